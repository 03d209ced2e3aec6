#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class frmLockSystem;
class QSocketNotifier;

struct wl_display;

// Locks a Wayland session through the compositor's ext-session-lock-v1: the
// compositor blanks every output, sends input to no other client, holds back
// its own key bindings and keeps the session locked should this process die.
//
// The lock window's controls (laid out off screen) are drawn into shared
// memory buffers on each output's lock surface; keys from the compositor go
// to the window's password box, which decides when the password matched.
class WaylandSessionLock : public QObject
{
    Q_OBJECT
public:
    // window: the lock window, shown on the offscreen platform.
    explicit WaylandSessionLock(frmLockSystem* window, QObject* parent = nullptr);
    ~WaylandSessionLock() override;

    // Connects and asks for the lock. Empty when asked, else why the session
    // cannot be locked this way (no display, no lock protocol).
    QString start();

    // Whether the compositor has locked the session.
    bool isLocked() const;
    // start() failed because the compositor offers programs no way to lock
    // (GNOME's Mutter, KDE's KWin): the desktop's own lock is the way left.
    bool lacksLockProtocol() const { return m_lacksProtocol; }

    // Hands the lock back to the compositor (after the password matched).
    void unlock();

    struct State;

Q_SIGNALS:
    // The compositor locked the session.
    void locked();
    // The compositor refused or ended the lock, or went away; reason says which.
    void failed(const QString& reason);

private:
    void dispatch();
    void flush();

    frmLockSystem* m_window;
    std::unique_ptr<State> m_state;
    QSocketNotifier* m_notifier = nullptr;
    bool m_lacksProtocol = false;
};
