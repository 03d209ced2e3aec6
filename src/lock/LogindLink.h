#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class LiveSettings;
class SystemLock;
class QTimer;

// System-Lock's side of logind.
//
// While switched on ("Lock before sleep"): holds a delay inhibitor for
// sleep, and when logind says the system is about to sleep, locks and lets
// the inhibitor go only once the lock holds (or could not be had); after the
// system wakes it takes a new one. logind's Lock signal for this session
// locks too, unless this desktop keeps the lock screen itself (the lock was
// handed to it), so that the two never call each other in a loop. Unlock
// from logind does nothing: only the password opens the lock.
//
// Whether switched on or not, the session's LockedHint is set while the lock
// holds and cleared when it ends.
//
// Every call to logind is asynchronous and timed out; signals count only when
// they come from the peer that answered as logind.
class LogindLink : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    LogindLink(SystemLock& lock, const LiveSettings& settings, QObject* parent = nullptr);
    ~LogindLink() override;

    // Switches locking before sleep and on logind's Lock signal on or off.
    // Switching on when logind cannot be used shows a box that says why.
    void setActive(bool on);
    bool isActive() const { return m_active; }
    // The sleep inhibitor is held.
    bool holdsInhibitor() const { return m_inhibitor.isValid(); }
    // Signals in logind's name that came from another peer and were not
    // acted on, by that peer's bus name.
    int foreignSignals(const QString& sender) const { return m_foreign.value(sender); }

Q_SIGNALS:
    void inhibitorTaken();
    void inhibitorReleased();
    // Locking before sleep cannot work; reason says why (also shown in a box).
    void failed(const QString& reason);

private Q_SLOTS:
    // Receivers of logind's signals (the bus connects them by name).
    void prepareForSleep(bool start);
    void sessionLock();

private:
    void findSession();
    void takeInhibitor();
    void releaseInhibitor();
    void stopWaiting();
    void lockConfirmed();
    void lockOver();
    void setLockedHint(bool locked);
    void report(const QString& reason);
    // Whether the signal being delivered comes from logind; counts it
    // against its sender when not.
    bool fromLogind();
    // The system bus, connected at first use, so that a Tarvolt that never
    // needs logind never talks to the bus.
    QDBusConnection& bus();

    SystemLock& m_lock;
    const LiveSettings& m_settings;
    std::optional<QDBusConnection> m_bus;
    bool m_active = false;
    // Bumped whenever the link is switched, so that answers to calls made
    // before are dropped.
    quint64 m_generation = 0;
    QString m_logindOwner;    // the unique bus name that answered as logind
    QString m_sessionPath;    // this session's object, once logind named it
    QString m_sessionProblem; // why logind did not name it
    bool m_sessionAsked = false;
    bool m_signalsConnected = false;
    bool m_lockConnected = false;
    bool m_inhibitPending = false;
    bool m_sleeping = false; // between PrepareForSleep(true) and (false)
    bool m_reported = false; // one box per switching on
    bool m_hintSet = false;
    QHash<QString, int> m_foreign;
    QDBusUnixFileDescriptor m_inhibitor;
    QTimer* m_sleepWait = nullptr; // runs while a lock before sleep is awaited
};
