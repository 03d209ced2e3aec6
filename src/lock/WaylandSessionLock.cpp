/*
 * Locks a Wayland session from this process over a display connection of its own, through
 * libwayland-client and xkbcommon. start binds the compositor's globals, then takes either an
 * ext-session-lock-v1 lock or, without it, an input inhibitor with an overlay layer surface on
 * every output. Each output's surface shows the frmLockSystem panel rendered into a shared-memory
 * buffer. Keys from the compositor become QKeyEvents for the window's password box, after which
 * all outputs are drawn again. The C listener callbacks reach the shared State through their data
 * pointer and report through the owner's locked and failed signals, while dispatch and flush drive
 * the connection from Qt's event loop.
 */
#include "lock/WaylandSessionLock.h"

#include "lock/frmLockSystem.h"

#include "ext-session-lock-v1-client-protocol.h"
#include "wlr-input-inhibitor-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSocketNotifier>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Fills the whole buffer before the panel is painted over it, so any area the panel does not cover
// is grey.
const QColor kLockGrey(0xE0, 0xE0, 0xE0);
// A buffer larger than this is not drawn (a compositor's bogus size).
constexpr qint64 kMaxBufferBytes = qint64(16384) * 16384 * 4;

// One per wl_output global, where name is its registry name, matched on removal. Callbacks keep a
// raw pointer to it as listener data, which is why it lives behind unique_ptr and keeps its
// address while the vector grows.
struct Output
{
    WaylandSessionLock::State* state = nullptr;
    uint32_t name = 0;
    wl_output* output = nullptr;
    wl_surface* surface = nullptr;
    ext_session_lock_surface_v1* lockSurface = nullptr;
    zwlr_layer_surface_v1* layerSurface = nullptr;
    int width = 0;
    int height = 0;
};

} // namespace

// Listener data for every callback. It must outlive the display connection, and it does, because
// the owner's destructor disconnects in its body before m_state is destroyed.
struct WaylandSessionLock::State
{
    WaylandSessionLock* owner = nullptr;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    ext_session_lock_manager_v1* manager = nullptr;
    ext_session_lock_v1* lock = nullptr;
    // Compositors without the session lock (wlroots before 0.16, e.g. sway
    // 1.7): the input inhibitor and a layer-shell surface on every output.
    zwlr_layer_shell_v1* layerShell = nullptr;
    zwlr_input_inhibit_manager_v1* inhibitManager = nullptr;
    zwlr_input_inhibitor_v1* inhibitor = nullptr;
    wl_callback* confirm = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* keys = nullptr;
    // Set only once the compositor confirmed the lock, by its locked event or by the sync answer
    // in confirmDone.
    bool locked = false;
    bool over = false; // finished, unlocked or the connection lost

    // True as soon as a lock or inhibitor object exists, confirmed or not.
    bool holding() const { return lock || inhibitor; }
    void addLockSurface(Output& out);
    void removeLockSurface(Output& out);
    void draw(Output& out);
    void drawAll();
    void key(uint32_t key);
    void dropKeymap();
    void confirmInhibitor();
};

namespace {

// Buffers are made for one frame and freed when the compositor lets go.
void bufferRelease(void*, wl_buffer* buffer)
{
    // Each buffer is attached only once, so freeing it when the compositor releases it is all the
    // cleanup it needs.
    wl_buffer_destroy(buffer);
}
const wl_buffer_listener kBufferListener = {bufferRelease};

void lockSurfaceConfigure(void* data, ext_session_lock_surface_v1* surface, uint32_t serial, uint32_t width,
                          uint32_t height)
{
    auto* out = static_cast<Output*>(data);
    // The configure is acknowledged before draw commits, and the size is the one the compositor
    // chose for the output.
    ext_session_lock_surface_v1_ack_configure(surface, serial);
    out->width = int(width);
    out->height = int(height);
    out->state->draw(*out);
}
const ext_session_lock_surface_v1_listener kLockSurfaceListener = {lockSurfaceConfigure};

void layerSurfaceConfigure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t width,
                           uint32_t height)
{
    auto* out = static_cast<Output*>(data);
    zwlr_layer_surface_v1_ack_configure(surface, serial);
    out->width = int(width);
    out->height = int(height);
    out->state->draw(*out);
    // Each configure may be the last output still without a size, so the inhibitor path checks
    // here whether the lock can be confirmed.
    out->state->confirmInhibitor();
}

void layerSurfaceClosed(void* data, zwlr_layer_surface_v1*)
{
    // The output went away.
    auto* out = static_cast<Output*>(data);
    // Only the surfaces go; the Output and its wl_output stay until registryGlobalRemove.
    out->state->removeLockSurface(*out);
}
const zwlr_layer_surface_v1_listener kLayerSurfaceListener = {layerSurfaceConfigure, layerSurfaceClosed};

// The sync answer means the compositor has handled every request sent before it, including the
// commits of the layer surfaces. locked is then emitted once, unless unlock or a lost connection
// came first.
void confirmDone(void* data, wl_callback* callback, uint32_t)
{
    auto* state = static_cast<WaylandSessionLock::State*>(data);
    wl_callback_destroy(callback);
    state->confirm = nullptr;
    if (state->over || state->locked)
        return;
    state->locked = true;
    Q_EMIT state->owner->locked();
}
const wl_callback_listener kConfirmListener = {confirmDone};

// The compositor's confirmation that the session is locked.
void lockLocked(void* data, ext_session_lock_v1*)
{
    auto* state = static_cast<WaylandSessionLock::State*>(data);
    state->locked = true;
    Q_EMIT state->owner->locked();
}

// Comes both as a refusal before locked and as the compositor ending a lock after it; wasLocked
// picks the message. over is set first, so unlock and a later connection error do nothing more.
void lockFinished(void* data, ext_session_lock_v1*)
{
    auto* state = static_cast<WaylandSessionLock::State*>(data);
    if (state->over)
        return;
    state->over = true;
    const bool wasLocked = state->locked;
    state->locked = false;
    for (auto& out : state->outputs)
        state->removeLockSurface(*out);
    ext_session_lock_v1_destroy(state->lock);
    state->lock = nullptr;
    Q_EMIT state->owner->failed(
        wasLocked ? QStringLiteral("The desktop ended the lock without the password.")
                  : QStringLiteral("The desktop refused to lock the session; another screen locker may be "
                                   "running."));
}
const ext_session_lock_v1_listener kLockListener = {lockLocked, lockFinished};

void keyboardKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size)
{
    auto* state = static_cast<WaylandSessionLock::State*>(data);
    // Any earlier keymap and state are released first. If the format is not XKB or the mapping
    // fails, keys stays null and key() ignores presses until a usable keymap arrives.
    state->dropKeymap();
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            // The keymap is a text that may or may not end with its NUL.
            const std::string text(static_cast<const char*>(map),
                                   strnlen(static_cast<const char*>(map), size));
            munmap(map, size);
            state->keymap = xkb_keymap_new_from_string(state->xkb, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                       XKB_KEYMAP_COMPILE_NO_FLAGS);
            if (state->keymap)
                state->keys = xkb_state_new(state->keymap);
        }
    }
    // The fd the compositor sent is closed on every path.
    close(fd);
}

// The protocol needs these handlers, even though they do nothing.
void keyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void keyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}

void keyboardKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t pressed)
{
    // Only presses act. Releases are ignored, and the repeat handler is empty, so a held key types
    // once.
    if (pressed == WL_KEYBOARD_KEY_STATE_PRESSED)
        static_cast<WaylandSessionLock::State*>(data)->key(key);
}

void keyboardModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                       uint32_t locked, uint32_t group)
{
    auto* state = static_cast<WaylandSessionLock::State*>(data);
    // Keeps Shift, Caps Lock and the layout group in step with the compositor; updates that come
    // before any keymap are dropped.
    if (state->keys)
        xkb_state_update_mask(state->keys, depressed, latched, locked, 0, 0, group);
}

void keyboardRepeat(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener kKeyboardListener = {keyboardKeymap, keyboardEnter,     keyboardLeave,
                                                keyboardKey,    keyboardModifiers, keyboardRepeat};

void seatCapabilities(void* data, wl_seat* seat, uint32_t caps)
{
    auto* state = static_cast<WaylandSessionLock::State*>(data);
    const bool has = caps & WL_SEAT_CAPABILITY_KEYBOARD;
    // The keyboard object follows the seat's capability as it comes and goes.
    if (has && !state->keyboard) {
        state->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(state->keyboard, &kKeyboardListener, state);
    } else if (!has && state->keyboard) {
        wl_keyboard_destroy(state->keyboard);
        state->keyboard = nullptr;
    }
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {seatCapabilities, seatName};

void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* state = static_cast<WaylandSessionLock::State*>(data);
    // Each singleton global is bound at its first announcement only, at a version capped to 4 for
    // the compositor and 5 for the seat.
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !state->compositor) {
        state->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !state->shm) {
        state->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !state->seat) {
        state->seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
        wl_seat_add_listener(state->seat, &kSeatListener, state);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto out = std::make_unique<Output>();
        out->state = state;
        out->name = name;
        out->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
        // An output announced while a lock or inhibitor is held gets its surface at once, so a
        // screen plugged in later is covered too.
        if (state->holding())
            state->addLockSurface(*out);
        state->outputs.push_back(std::move(out));
    } else if (std::strcmp(interface, ext_session_lock_manager_v1_interface.name) == 0 && !state->manager) {
        state->manager = static_cast<ext_session_lock_manager_v1*>(
            wl_registry_bind(registry, name, &ext_session_lock_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 && !state->layerShell) {
        state->layerShell = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
    } else if (std::strcmp(interface, zwlr_input_inhibit_manager_v1_interface.name) == 0 &&
               !state->inhibitManager) {
        state->inhibitManager = static_cast<zwlr_input_inhibit_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_input_inhibit_manager_v1_interface, 1));
    }
}

// Only outputs are looked for; other removed globals are ignored. The loop returns right after
// erase, because the iterator is no longer valid.
void registryGlobalRemove(void* data, wl_registry*, uint32_t name)
{
    auto* state = static_cast<WaylandSessionLock::State*>(data);
    for (auto it = state->outputs.begin(); it != state->outputs.end(); ++it) {
        if ((*it)->name == name) {
            state->removeLockSurface(**it);
            wl_output_destroy((*it)->output);
            state->outputs.erase(it);
            return;
        }
    }
}
const wl_registry_listener kRegistryListener = {registryGlobal, registryGlobalRemove};

// A Qt key event for a key the compositor sent: the keys the password box
// acts on by code, every other one by the text it makes.
QKeyEvent keyEventFor(xkb_keysym_t sym, const QString& text)
{
    // Every event carries NoModifier, because text from xkb already reflects Shift and the layout.
    switch (sym) {
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
        return QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    case XKB_KEY_BackSpace:
        return QKeyEvent(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    case XKB_KEY_Escape:
        return QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    case XKB_KEY_Delete:
        return QKeyEvent(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    case XKB_KEY_Left:
        return QKeyEvent(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    case XKB_KEY_Right:
        return QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    case XKB_KEY_Home:
        return QKeyEvent(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
    case XKB_KEY_End:
        return QKeyEvent(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    default:
        break;
    }
    // Control characters (a key held with Ctrl) type nothing.
    QString printable = text;
    // With Ctrl held, xkb yields a control character (Ctrl+A gives 0x01), which is removed here;
    // key() then drops the event as empty.
    printable.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, printable);
}

} // namespace

void WaylandSessionLock::State::addLockSurface(Output& out)
{
    // Does nothing when the output already has a surface, nothing is held, or there is no
    // compositor, so start and the registry may both call it for the same output.
    if (out.surface || !holding() || !compositor)
        return;
    out.surface = wl_compositor_create_surface(compositor);
    if (lock) {
        out.lockSurface = ext_session_lock_v1_get_lock_surface(lock, out.surface, out.output);
        ext_session_lock_surface_v1_add_listener(out.lockSurface, &kLockSurfaceListener, &out);
        return;
    }
    // Over everything on the output, all of it, taking the keyboard.
    out.layerSurface = zwlr_layer_shell_v1_get_layer_surface(layerShell, out.surface, out.output,
                                                             ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "lockscreen");
    zwlr_layer_surface_v1_add_listener(out.layerSurface, &kLayerSurfaceListener, &out);
    zwlr_layer_surface_v1_set_anchor(
        out.layerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                              ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // -1 keeps the surface over the full output, even where other surfaces reserve space for
    // themselves.
    zwlr_layer_surface_v1_set_exclusive_zone(out.layerSurface, -1);
    // The compositor sends this surface the keyboard.
    zwlr_layer_surface_v1_set_keyboard_interactivity(out.layerSurface, 1);
    // The first commit has no buffer; it asks the compositor for the configure that gives the
    // size.
    wl_surface_commit(out.surface);
}

void WaylandSessionLock::State::confirmInhibitor()
{
    // Held once every output shows the lock and the compositor has seen it.
    if (!inhibitor || locked || over || confirm)
        return;
    // Returns while any layer surface has no size yet. For two outputs, one configured at 1920
    // wide and one still 0, nothing is sent until the second configure calls this again. At least
    // one layer surface is needed, and confirm keeps a second sync from going out.
    bool any = false;
    for (auto& out : outputs) {
        if (out->layerSurface && out->width <= 0)
            return;
        any = any || out->layerSurface;
    }
    if (!any)
        return;
    confirm = wl_display_sync(display);
    wl_callback_add_listener(confirm, &kConfirmListener, this);
}

void WaylandSessionLock::State::removeLockSurface(Output& out)
{
    // Role objects go before their wl_surface, and the size is reset so draw skips the output
    // until a new configure.
    if (out.lockSurface)
        ext_session_lock_surface_v1_destroy(out.lockSurface);
    if (out.layerSurface)
        zwlr_layer_surface_v1_destroy(out.layerSurface);
    if (out.surface)
        wl_surface_destroy(out.surface);
    out.lockSurface = nullptr;
    out.layerSurface = nullptr;
    out.surface = nullptr;
    out.width = out.height = 0;
}

void WaylandSessionLock::State::draw(Output& out)
{
    // Makes a new buffer every time. A 1920 by 1080 output gives stride 7680 and 8294400 bytes, in
    // a memfd mapped only while painting.
    if (!out.surface || !shm || out.width <= 0 || out.height <= 0)
        return;
    const int stride = out.width * 4;
    const qint64 bytes = qint64(stride) * out.height;
    if (bytes > kMaxBufferBytes)
        return;
    const int fd = memfd_create("tarvolt-lock", MFD_CLOEXEC);
    if (fd < 0)
        return;
    if (ftruncate(fd, off_t(bytes)) != 0) {
        close(fd);
        return;
    }
    void* data = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        close(fd);
        return;
    }
    {
        // XRGB8888 in memory is what QImage calls RGB32.
        QImage image(static_cast<uchar*>(data), out.width, out.height, stride, QImage::Format_RGB32);
        image.fill(kLockGrey);
        QPainter painter(&image);
        // The panel is drawn with its children at the buffer's top-left corner.
        owner->m_window->panel()->render(&painter, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
    }
    // The image and painter ended with the block above, so nothing writes to the mapping once it
    // is unmapped.
    munmap(data, size_t(bytes));
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(bytes));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, out.width, out.height, stride, WL_SHM_FORMAT_XRGB8888);
    // The pool can go right after the buffer is made, and so can the fd; the buffer keeps the
    // memory.
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(buffer, &kBufferListener, nullptr);
    wl_surface_attach(out.surface, buffer, 0, 0);
    wl_surface_damage(out.surface, 0, 0, out.width, out.height);
    wl_surface_commit(out.surface);
}

void WaylandSessionLock::State::drawAll()
{
    for (auto& out : outputs)
        draw(*out);
}

void WaylandSessionLock::State::key(uint32_t key)
{
    if (!keys || over)
        return;
    // Wayland key codes are evdev codes; XKB's are 8 higher.
    const xkb_keycode_t code = key + 8;
    // Each press gives one keysym and the UTF-8 text for the current modifiers.
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(keys, code);
    char utf8[64] = {};
    xkb_state_key_get_utf8(keys, code, utf8, sizeof utf8);
    QKeyEvent event = keyEventFor(sym, QString::fromUtf8(utf8));
    // Keys with no special code and no text, such as a lone Shift, are not sent.
    if (event.key() == Qt::Key_unknown && event.text().isEmpty())
        return;
    // The password box gets the key directly, and every output is drawn again because the panel's
    // look may have changed.
    QCoreApplication::sendEvent(owner->m_window->passwordBox(), &event);
    drawAll();
}

void WaylandSessionLock::State::dropKeymap()
{
    if (keys)
        xkb_state_unref(keys);
    if (keymap)
        xkb_keymap_unref(keymap);
    keys = nullptr;
    keymap = nullptr;
}

WaylandSessionLock::WaylandSessionLock(frmLockSystem* window, QObject* parent)
    : QObject(parent), m_window(window), m_state(std::make_unique<State>())
{
    // Lets the callbacks, which only get the State, emit this object's signals.
    m_state->owner = this;
}

WaylandSessionLock::~WaylandSessionLock()
{
    State& s = *m_state;
    // Nothing was connected if start never ran or the connection failed.
    if (!s.display)
        return;
    // The notifier is disabled so no dispatch runs during teardown. Surfaces go before their
    // outputs, and the final flush sends the destroy requests before the disconnect.
    if (m_notifier)
        m_notifier->setEnabled(false);
    for (auto& out : s.outputs) {
        s.removeLockSurface(*out);
        wl_output_destroy(out->output);
    }
    s.outputs.clear();
    // A lock still held stays held: the compositor keeps the session locked
    // when its client goes.
    if (s.lock)
        ext_session_lock_v1_destroy(s.lock);
    if (s.confirm)
        wl_callback_destroy(s.confirm);
    if (s.inhibitor)
        zwlr_input_inhibitor_v1_destroy(s.inhibitor);
    if (s.inhibitManager)
        zwlr_input_inhibit_manager_v1_destroy(s.inhibitManager);
    if (s.layerShell)
        zwlr_layer_shell_v1_destroy(s.layerShell);
    if (s.keyboard)
        wl_keyboard_destroy(s.keyboard);
    if (s.seat)
        wl_seat_destroy(s.seat);
    if (s.manager)
        ext_session_lock_manager_v1_destroy(s.manager);
    if (s.shm)
        wl_shm_destroy(s.shm);
    if (s.compositor)
        wl_compositor_destroy(s.compositor);
    if (s.registry)
        wl_registry_destroy(s.registry);
    s.dropKeymap();
    if (s.xkb)
        xkb_context_unref(s.xkb);
    wl_display_flush(s.display);
    wl_display_disconnect(s.display);
}

// Returns an empty string on success, else the reason. Early returns leave the display connected,
// and the destructor releases what was bound.
QString WaylandSessionLock::start()
{
    State& s = *m_state;
    s.display = wl_display_connect(nullptr);
    if (!s.display)
        return QStringLiteral("Tarvolt cannot reach this session's Wayland display.");
    s.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    s.registry = wl_display_get_registry(s.display);
    wl_registry_add_listener(s.registry, &kRegistryListener, &s);
    // The globals, then what binding them sent (outputs, seat).
    for (int round = 0; round < 2; ++round) {
        if (wl_display_roundtrip(s.display) < 0)
            return QStringLiteral("The connection to the Wayland display was lost.");
    }
    // Set only when neither a lock manager nor both the layer shell and inhibit manager are
    // offered.
    m_lacksProtocol = !s.manager && !(s.layerShell && s.inhibitManager);
    if (m_lacksProtocol)
        return QStringLiteral("This desktop does not let programs lock the session "
                              "(it offers no ext-session-lock-v1).");
    if (!s.compositor || !s.shm || !s.xkb)
        return QStringLiteral("This Wayland display lacks what the lock needs to draw itself.");

    if (s.manager) {
        s.lock = ext_session_lock_manager_v1_lock(s.manager);
        ext_session_lock_v1_add_listener(s.lock, &kLockListener, &s);
    } else {
        // The compositor ends the connection of a second inhibitor.
        s.inhibitor = zwlr_input_inhibit_manager_v1_get_inhibitor(s.inhibitManager);
        if (wl_display_roundtrip(s.display) < 0) {
            // Left without destroying, because the connection it belonged to has failed.
            s.inhibitor = nullptr;
            return QStringLiteral("The desktop refused to lock the session; another screen locker may be "
                                  "running.");
        }
    }
    for (auto& out : s.outputs)
        s.addLockSurface(*out);
    wl_display_flush(s.display);

    // Tied to the display's fd, so compositor events are read from Qt's event loop.
    m_notifier = new QSocketNotifier(wl_display_get_fd(s.display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WaylandSessionLock::dispatch);
    // Requests made while handling Qt's events go out before it sleeps.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &WaylandSessionLock::flush);
    return QString();
}

// True only after the compositor confirmed, not merely once a lock was asked for.
bool WaylandSessionLock::isLocked() const
{
    return m_state->locked;
}

// over is set first, so a late finished or sync answer does nothing. Unlock-and-destroy is only
// allowed after locked; before that the lock object is just destroyed.
void WaylandSessionLock::unlock()
{
    State& s = *m_state;
    if (!s.display || s.over)
        return;
    s.over = true;
    for (auto& out : s.outputs)
        s.removeLockSurface(*out);
    if (s.lock) {
        if (s.locked)
            ext_session_lock_v1_unlock_and_destroy(s.lock);
        else
            ext_session_lock_v1_destroy(s.lock);
        s.lock = nullptr;
    }
    if (s.inhibitor) {
        zwlr_input_inhibitor_v1_destroy(s.inhibitor);
        s.inhibitor = nullptr;
    }
    s.locked = false;
    // The compositor has it once it answered what came after.
    wl_display_roundtrip(s.display);
}

void WaylandSessionLock::dispatch()
{
    State& s = *m_state;
    if (!s.display)
        return;
    // Reads and handles events. On error the notifier is switched off and failed is emitted at
    // most once, unless unlock or finished already set over.
    if (wl_display_dispatch(s.display) < 0) {
        m_notifier->setEnabled(false);
        if (!s.over) {
            s.over = true;
            s.locked = false;
            Q_EMIT failed(QStringLiteral("The connection to the desktop's compositor was lost."));
        }
    }
}

void WaylandSessionLock::flush()
{
    State& s = *m_state;
    if (!s.display || (m_notifier && !m_notifier->isEnabled()))
        return;
    // Handles events already read by other calls, such as a roundtrip, before this thread sleeps.
    // Once the notifier is off after a lost connection, nothing is flushed.
    wl_display_dispatch_pending(s.display);
    wl_display_flush(s.display);
}
