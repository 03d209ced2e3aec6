#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <sys/types.h>

class LiveSettings;
class QSocketNotifier;
class QTimer;

// System-Lock: the full-screen password lock.
//
// The lock is held by a separate lock program (tarvolt-lock), so that it
// stays up when this process dies: this side checks that a password is set,
// hands the program the password's Argon2id hash (never the text) and hears
// over a pipe when the lock holds, when the password matched and when the
// lock has ended. A lock that cannot be had is shown as a failure, with the
// program's reason. On a Wayland desktop that lets no program lock it (GNOME,
// KDE), the lock is handed to the desktop's own lock screen through logind,
// after a box that says so.
class SystemLock : public QObject
{
    Q_OBJECT
public:
    // program: the lock program to run; empty for the one beside this
    // executable.
    explicit SystemLock(const LiveSettings& settings, QObject* parent = nullptr,
                        const QString& program = QString());
    // Lets go of the pipe; a lock that is up stays up.
    ~SystemLock() override;

    // Refuses with a message when no usable password is set; otherwise starts
    // the lock (or brings the one already up to the front) and returns at once.
    void LockSystem();

    // From LockSystem() until the lock has ended or failed.
    bool isLocked() const { return m_state != State::Idle; }
    // The lock program reported the lock held.
    bool isConfirmed() const { return m_confirmed; }
    // This desktop lets no program lock it: the lock went to the desktop's
    // own lock screen, and stays with it.
    bool desktopLocks() const { return m_desktopLocks; }
    // The lock program's process id while it runs, else 0.
    pid_t lockProcessId() const { return m_pid; }

    // The lock program beside the running executable.
    static QString defaultProgram();

Q_SIGNALS:
    // The lock holds: on X11 the window is up with both grabs, on Wayland
    // the compositor has locked the session.
    void locked();
    // The password was typed and the lock has ended.
    void unlocked();
    // The lock could not be had, or was lost; reason says why (also shown in
    // a message box).
    void failed(const QString& reason);
    // logind locked the session with the desktop's own lock screen.
    void handedToDesktop();

private:
    enum class State
    {
        Idle,
        Hashing,
        Running
    };
    void start(const QString& hash);
    void readReplies();
    void handleLine(const QByteArray& line);
    void pipeClosed();
    void reap();
    void fail(const QString& reason);
    void handToDesktop(const QString& why);
    void lockSession(const QString& path);
    void closePipes();

    const LiveSettings& m_settings;
    QString m_program;
    State m_state = State::Idle;
    bool m_confirmed = false;
    bool m_ended = false;
    pid_t m_pid = 0;
    int m_toLock = -1;
    int m_fromLock = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_reaper = nullptr;
    QByteArray m_buffer;
    QString m_reason;            // the lock program's own account of a failure
    bool m_unsupported = false;  // the desktop lets no program lock it
    bool m_desktopLocks = false; // learnt from an earlier lock
};
