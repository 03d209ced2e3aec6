#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QRect>

#include <xcb/xcb.h>

class QSocketNotifier;
class QTimer;

// Keeps one X window on top of the screen from an X connection of its own.
//
// The connection listens to the root window for every top-level window that
// is mapped, moved, restacked, reparented or destroyed. The watched window is
// raised again in the same pass that sees another window go on top of it,
// mapped again when someone unmaps it, put back under the root when someone
// reparents it and stretched back when someone shrinks it. Its destruction
// cannot be undone from here: `windowLost` tells the owner to make a new one.
//
// Nothing here waits for the X server: requests are sent without waiting and
// replies are picked up when the connection's socket has data.
class X11LockWatch : public QObject
{
    Q_OBJECT
public:
    // Connects to the display named in DISPLAY; see isConnected().
    explicit X11LockWatch(QObject* parent = nullptr);
    ~X11LockWatch() override;

    bool isConnected() const;

    // The window to keep on top (0: none). It must cover the root window.
    // Setting a window raises it at once.
    void setWindow(quint32 window);
    quint32 window() const { return m_window; }

    // Raises the window above every other child of the root now.
    void raiseNow();

    // Takes the pointer for the window on this connection, so that no click
    // reaches another window; pointer events come here and are dropped.
    // The server's answer arrives later, through pointerGrabAnswered().
    void grabPointer();
    // The last answer: held, refused (another client holds a grab), or
    // none yet since the window was set or lost its grab.
    bool pointerHeld() const { return m_pointer == Grab::Held; }
    bool pointerRefused() const { return m_pointer == Grab::Refused; }

    // Counters for diagnostics and tests.
    int raises() const { return m_raises; }
    int restores() const { return m_restores; }

Q_SIGNALS:
    // The window was destroyed by another client.
    void windowLost();
    // The window became viewable again (after a restore); grabs taken while
    // it was unmapped have failed and may be taken again now.
    void windowMapped();
    // The connection to the X server broke; nothing is watched any more.
    void connectionLost();
    // The server answered grabPointer(), or the grab ended with the window.
    void pointerGrabAnswered();

private:
    void readEvents();
    void handleEvent(const xcb_generic_event_t* event);
    void checkReplies();
    void requestStackCheck();
    void requestRaise();
    void restoreWindow();
    void dropConnection();

    xcb_connection_t* m_conn = nullptr;
    quint32 m_root = 0;
    quint32 m_window = 0;
    QRect m_area; // the root window's, in the X server's pixels
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_deferredRaise = nullptr;

    // What the pass over the pending events found.
    bool m_needRaise = false;
    bool m_needRestore = false;
    bool m_needStackCheck = false;
    bool m_lost = false;
    bool m_mapped = false;
    // Another client moved the window under a parent of its own.
    bool m_reparented = false;

    // One stacking query in flight at a time; a further request while it is
    // out asks again once it is answered.
    bool m_treePending = false;
    bool m_treeAgain = false;
    unsigned int m_treeSequence = 0;

    // Raises are limited to a burst per period so that a client that raises
    // itself in answer to every raise cannot make the two spin.
    QElapsedTimer m_raisePeriod;
    int m_raisesInPeriod = 0;

    enum class Grab
    {
        Unknown,
        Held,
        Refused
    };
    Grab m_pointer = Grab::Unknown;
    bool m_pointerPending = false;
    bool m_pointerAnswered = false;
    unsigned int m_pointerSequence = 0;
    quint32 m_pointerWindow = 0; // the window the pending request is for

    int m_raises = 0;
    int m_restores = 0;
};
