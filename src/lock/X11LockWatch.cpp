/*
 * Keeps one window on top of the X screen from a connection of its own, which listens to the root
 * for changes to its children. The socket notifier calls readEvents, which drains up to
 * kEventsPerPass events through handleEvent. handleEvent only sets the m_need* flags. checkReplies
 * then collects answers to the pointer grab and the stacking query. Only after that does
 * readEvents act once per pass: restore, or a rate-limited raise, then a stack check. Signals go
 * out last. Nothing is watched until setWindow gives a non-zero window, and any connection error
 * ends all work through dropConnection.
 */
#include "lock/X11LockWatch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <utility>

namespace {

// Events handled in one pass before the rest waits for the next turn of the
// event loop, so a client that floods the root cannot hold the window.
constexpr int kEventsPerPass = 512;
// At most this many raises per period; further ones wait for kDeferMs.
constexpr int kRaisesPerPeriod = 50;
// With these values, 50 raises fit in each 100 ms; the 51st request in the same period starts a 20
// ms one-shot that calls raiseNow directly.
constexpr qint64 kRaisePeriodMs = 100;
constexpr int kDeferMs = 20;

} // namespace

X11LockWatch::X11LockWatch(QObject* parent) : QObject(parent)
{
    int screenNumber = 0;
    // A null name means the display in DISPLAY, and screenNumber receives that display's default
    // screen index.
    m_conn = xcb_connect(nullptr, &screenNumber);
    if (!m_conn || xcb_connection_has_error(m_conn)) {
        dropConnection();
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
    // If the setup lists fewer screens than the index, the iterator runs out and the connection is
    // dropped below.
    for (int i = 0; it.rem && i < screenNumber; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        dropConnection();
        return;
    }
    m_root = it.data->root;
    m_area = QRect(0, 0, it.data->width_in_pixels, it.data->height_in_pixels);
    // Substructure notify reports map, unmap, configure, reparent, destroy and circulate of the
    // root's children; structure notify adds the root's own resizes.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_conn);

    // The notifier fires only when the socket has unread data, not for events xcb has already
    // buffered; see the rescheduled pass in readEvents.
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_conn), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11LockWatch::readEvents);

    m_deferredRaise = new QTimer(this);
    m_deferredRaise->setSingleShot(true);
    m_deferredRaise->setInterval(kDeferMs);
    connect(m_deferredRaise, &QTimer::timeout, this, &X11LockWatch::raiseNow);
    m_raisePeriod.start();
}

X11LockWatch::~X11LockWatch()
{
    dropConnection();
}

bool X11LockWatch::isConnected() const
{
    return m_conn != nullptr;
}

void X11LockWatch::dropConnection()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        // deleteLater, since this can run from readEvents inside the notifier's own activated
        // signal.
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_deferredRaise)
        m_deferredRaise->stop();
    if (m_conn)
        xcb_disconnect(m_conn);
    m_conn = nullptr;
    // With m_window at 0, raiseNow, grabPointer, restoreWindow and handleEvent do nothing.
    m_window = 0;
}

void X11LockWatch::setWindow(quint32 window)
{
    // A grab on the same window is kept on the server even though its state below becomes Unknown.
    // A reply still pending for an old window is discarded in checkReplies because m_pointerWindow
    // no longer matches.
    if (m_conn && m_pointer == Grab::Held && window != m_window) {
        xcb_ungrab_pointer(m_conn, XCB_CURRENT_TIME);
        xcb_flush(m_conn);
    }
    m_pointer = Grab::Unknown;
    m_window = window;
    m_needRaise = m_needRestore = m_needStackCheck = m_lost = m_mapped = false;
    m_reparented = false;
    if (!m_conn || !window)
        return;
    // Raising at once and then asking for the tree confirms the window really ended on top.
    raiseNow();
    requestStackCheck();
    xcb_flush(m_conn);
}

void X11LockWatch::raiseNow()
{
    if (!m_conn || !m_window)
        return;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_conn, m_window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(m_conn);
    // Raises made outside requestRaise (setWindow, the deferred timer) also use up the period's
    // budget.
    ++m_raises;
    ++m_raisesInPeriod;
}

void X11LockWatch::requestRaise()
{
    if (m_raisePeriod.elapsed() >= kRaisePeriodMs) {
        m_raisePeriod.restart();
        m_raisesInPeriod = 0;
    }
    if (m_raisesInPeriod < kRaisesPerPeriod)
        raiseNow();
    else if (!m_deferredRaise->isActive())
        m_deferredRaise->start();
}

void X11LockWatch::grabPointer()
{
    // Only one grab request is out at a time; repeated calls while it is pending return here.
    if (!m_conn || !m_window || m_pointerPending)
        return;
    // Owner events off with an empty event mask: pointer events are reported to this window on
    // this connection, which selects none, so they are dropped.
    m_pointerSequence = xcb_grab_pointer(m_conn, 0, m_window, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                         XCB_NONE, XCB_NONE, XCB_CURRENT_TIME)
                            .sequence;
    m_pointerPending = true;
    m_pointerWindow = m_window;
    xcb_flush(m_conn);
}

void X11LockWatch::requestStackCheck()
{
    if (!m_conn || !m_window)
        return;
    if (m_treePending) {
        m_treeAgain = true;
        return;
    }
    // Not flushed here; setWindow and readEvents flush after calling this.
    m_treeSequence = xcb_query_tree(m_conn, m_root).sequence;
    m_treePending = true;
}

void X11LockWatch::restoreWindow()
{
    if (!m_conn || !m_window)
        return;
    ++m_restores;
    if (m_reparented) {
        // Put back at the root-area origin; the configure below sets the full geometry anyway.
        xcb_reparent_window(m_conn, m_window, m_root, int16_t(m_area.x()), int16_t(m_area.y()));
        m_reparented = false;
    }
    // Others may have cleared the flag that keeps window managers away.
    const uint32_t overrideRedirect = 1;
    xcb_change_window_attributes(m_conn, m_window, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    // xcb takes values in ascending mask-bit order, so this array must keep the order X, Y, width,
    // height, stack mode.
    const uint32_t values[] = {uint32_t(m_area.x()), uint32_t(m_area.y()), uint32_t(m_area.width()),
                               uint32_t(m_area.height()), XCB_STACK_MODE_ABOVE};
    xcb_configure_window(m_conn, m_window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
    // The resulting MapNotify sets m_mapped, which becomes windowMapped on the next pass.
    xcb_map_window(m_conn, m_window);
}

void X11LockWatch::readEvents()
{
    if (!m_conn)
        return;
    int handled = 0;
    while (handled < kEventsPerPass) {
        xcb_generic_event_t* event = xcb_poll_for_event(m_conn);
        if (!event)
            break;
        handleEvent(event);
        std::free(event);
        ++handled;
    }
    // xcb_poll_for_event also returns null once the connection has failed, so the error is checked
    // after the loop.
    if (xcb_connection_has_error(m_conn)) {
        dropConnection();
        Q_EMIT connectionLost();
        return;
    }
    checkReplies();

    // The window is gone, so any restore or raise found in this pass is dropped with it.
    if (m_lost) {
        m_lost = m_needRaise = m_needRestore = m_needStackCheck = m_mapped = m_pointerAnswered = false;
        m_window = 0;
        m_pointer = Grab::Unknown;
        Q_EMIT windowLost();
        return;
    }
    // A restore already stacks the window above, so a raise would be redundant.
    if (m_needRestore)
        restoreWindow();
    else if (m_needRaise)
        requestRaise();
    if (m_needStackCheck)
        requestStackCheck();
    m_needRaise = m_needRestore = m_needStackCheck = false;
    if (m_conn)
        xcb_flush(m_conn);
    // Events left in xcb's buffer would not wake the notifier again, so another pass is queued.
    if (handled == kEventsPerPass)
        QTimer::singleShot(0, this, &X11LockWatch::readEvents);
    // Flags are cleared before emitting, so slots that call grabPointer or setWindow start from
    // clean state.
    const bool answered = std::exchange(m_pointerAnswered, false);
    if (std::exchange(m_mapped, false))
        Q_EMIT windowMapped();
    if (answered)
        Q_EMIT pointerGrabAnswered();
}

void X11LockWatch::handleEvent(const xcb_generic_event_t* event)
{
    // The top bit marks events delivered by SendEvent; masking it treats them like server events.
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_CONFIGURE_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        // The root's own ConfigureNotify (structure notify) has both fields equal to the root.
        if (e->event == m_root && e->window == m_root) {
            // The screens changed size; the window's owner follows them.
            m_area = QRect(0, 0, e->width, e->height);
            return;
        }
    }
    if (!m_window)
        return;
    switch (type) {
    case XCB_MAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (e->event != m_root)
            return;
        if (e->window == m_window) {
            m_mapped = true;
            m_needStackCheck = true;
        } else {
            // A newly mapped window starts above all that were created before it.
            m_needRaise = true;
        }
        return;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        if (e->event == m_root && e->window == m_window) {
            m_needRestore = true;
            // The server ends grabs on a window that stops being viewable.
            if (m_pointer == Grab::Held) {
                m_pointer = Grab::Unknown;
                m_pointerAnswered = true;
            }
        }
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (e->window == m_window)
            m_lost = true;
        return;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (e->window == m_window) {
            if (e->parent != m_root) {
                m_reparented = true;
                m_needRestore = true;
            }
        } else if (e->parent == m_root) {
            // A window moved under the root lands on top of its new siblings.
            m_needRaise = true;
        }
        return;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (e->event != m_root)
            return;
        if (e->window == m_window) {
            const QRect now(e->x, e->y, e->width, e->height);
            // Example: area 0,0,1920x1080 and the window moved to x=10 gives 10,0,1920x1080, which
            // no longer contains the area, so a restore follows.
            if (!m_area.isEmpty() && !now.contains(m_area))
                m_needRestore = true;
            // Restacked by us or by someone else: find out where it stands.
            m_needStackCheck = true;
        } else if (e->above_sibling == m_window) {
            m_needRaise = true;
        }
        return;
    }
    case XCB_CIRCULATE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_circulate_notify_event_t*>(event);
        if (e->event != m_root)
            return;
        // Raise when the watched window goes to the bottom or another window goes to the top; the
        // other two cases leave it on top.
        if ((e->window == m_window) == (e->place == XCB_PLACE_ON_BOTTOM))
            m_needRaise = true;
        return;
    }
    default:
        // Errors for requests about a window that has just gone are expected.
        return;
    }
}

void X11LockWatch::checkReplies()
{
    if (!m_conn)
        return;
    if (m_pointerPending) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // Returns non-zero once a reply or an error has arrived; zero means wait for a later pass.
        if (xcb_poll_for_reply(m_conn, m_pointerSequence, &reply, &error)) {
            m_pointerPending = false;
            const auto* grab = static_cast<xcb_grab_pointer_reply_t*>(reply);
            if (m_window && m_window == m_pointerWindow) {
                // An error leaves reply null and is treated like not viewable, so the state goes
                // back to Unknown.
                const int status = grab ? int(grab->status) : int(XCB_GRAB_STATUS_NOT_VIEWABLE);
                // Not viewable: the window is being put back; it is tried again once mapped.
                m_pointer = status == XCB_GRAB_STATUS_SUCCESS        ? Grab::Held
                            : status == XCB_GRAB_STATUS_NOT_VIEWABLE ? Grab::Unknown
                                                                     : Grab::Refused;
                m_pointerAnswered = true;
            }
            std::free(reply);
            std::free(error);
        }
    }
    if (!m_treePending)
        return;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (!xcb_poll_for_reply(m_conn, m_treeSequence, &reply, &error))
        return;
    m_treePending = false;
    if (auto* tree = static_cast<xcb_query_tree_reply_t*>(reply); tree && m_window) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        // Children come bottom to top.
        if (count > 0 && children[count - 1] != m_window) {
            for (int i = 0; i < count; ++i) {
                if (children[i] == m_window) {
                    m_needRaise = true;
                    break;
                }
            }
        }
    }
    std::free(reply);
    std::free(error);
    // A check asked for while this query was out is sent now.
    if (m_treeAgain) {
        m_treeAgain = false;
        requestStackCheck();
    }
}
