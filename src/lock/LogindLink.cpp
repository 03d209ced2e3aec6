#include "lock/LogindLink.h"

#include "guard/LiveSettings.h"
#include "lock/SystemLock.h"
#include "ui/MessageBox.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

namespace {

// How long logind may take to answer.
constexpr int kLogindTimeoutMs = 5000;
// How long a lock before sleep is waited for before the inhibitor goes
// anyway; logind itself waits only a few seconds (InhibitDelayMaxSec).
constexpr int kSleepWaitMs = 20000;

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");

} // namespace

LogindLink::LogindLink(SystemLock& lock, const LiveSettings& settings, QObject* parent)
    : QObject(parent), m_lock(lock), m_settings(settings)
{
    m_sleepWait = new QTimer(this);
    m_sleepWait->setSingleShot(true);
    m_sleepWait->setInterval(kSleepWaitMs);
    connect(m_sleepWait, &QTimer::timeout, this, &LogindLink::releaseInhibitor);

    connect(&m_lock, &SystemLock::locked, this, &LogindLink::lockConfirmed);
    connect(&m_lock, &SystemLock::unlocked, this, &LogindLink::lockOver);
    connect(&m_lock, &SystemLock::failed, this, [this] {
        lockOver();
        stopWaiting();
    });
    // The desktop's lock screen is up, or on its way: that is its own
    // business, and logind's sleep waits for it.
    connect(&m_lock, &SystemLock::handedToDesktop, this, &LogindLink::stopWaiting);
}

LogindLink::~LogindLink()
{
    setActive(false);
}

void LogindLink::setActive(bool on)
{
    if (on == m_active)
        return;
    m_active = on;
    if (!on) {
        m_sleeping = false;
        stopWaiting();
        releaseInhibitor();
        if (m_signalsConnected) {
            bus().disconnect(QString(), kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this,
                             SLOT(prepareForSleep(bool)));
            m_signalsConnected = false;
        }
        if (m_lockConnected) {
            bus().disconnect(QString(), m_sessionPath, kSession, QStringLiteral("Lock"), this,
                             SLOT(sessionLock()));
            m_lockConnected = false;
        }
        return;
    }
    m_reported = false;
    if (!bus().isConnected()) {
        report(QStringLiteral("Lock before sleep is not active: the system bus cannot be reached (%1).")
                   .arg(bus().lastError().message()));
        return;
    }
    // Signals are taken from any sender here and checked against logind's
    // unique name when they come: naming logind in the match would make the
    // bus library ask the bus for its owner and wait for the answer.
    m_signalsConnected = bus().connect(QString(), kManagerPath, kManager, QStringLiteral("PrepareForSleep"),
                                       this, SLOT(prepareForSleep(bool)));
    if (m_sessionPath.isEmpty()) {
        // The session's Lock signal is listened for before the inhibitor is
        // asked for, so that holding the inhibitor means both are in place.
        findSession();
        return;
    }
    if (!m_lockConnected)
        m_lockConnected = bus().connect(QString(), m_sessionPath, kSession, QStringLiteral("Lock"), this,
                                        SLOT(sessionLock()));
    takeInhibitor();
}

void LogindLink::findSession()
{
    if (m_sessionAsked)
        return;
    m_sessionAsked = true;
    // This session, as logind knows it: the one named in XDG_SESSION_ID, else
    // the one logind finds for this process.
    QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (id.isEmpty())
        id = QStringLiteral("auto");
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogind, kManagerPath, kManager, QStringLiteral("GetSession"));
    call << id;
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(call, kLogindTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_sessionAsked = false;
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        m_sessionProblem.clear();
        if (reply.isError()) {
            m_sessionProblem = reply.error().message();
        } else {
            m_sessionPath = reply.value().path();
            m_logindOwner = reply.reply().service();
        }
        if (!m_sessionPath.isEmpty() && m_hintSet != m_lock.isConfirmed())
            setLockedHint(m_lock.isConfirmed());
        if (!m_active)
            return;
        if (!m_sessionPath.isEmpty() && !m_lockConnected)
            m_lockConnected = bus().connect(QString(), m_sessionPath, kSession, QStringLiteral("Lock"), this,
                                            SLOT(sessionLock()));
        takeInhibitor();
    });
}

void LogindLink::takeInhibitor()
{
    if (!m_active || m_inhibitPending || m_inhibitor.isValid())
        return;
    m_inhibitPending = true;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogind, kManagerPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Tarvolt")
         << QStringLiteral("System-Lock locks the screen before the system sleeps")
         << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(call, kLogindTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_inhibitPending = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        if (!m_active)
            return; // the descriptor closes with the reply
        if (reply.isError()) {
            report(
                QStringLiteral("Lock before sleep is not active: logind did not let Tarvolt delay the "
                               "system's sleep (%1), so the screen is not locked before the system sleeps.")
                    .arg(reply.error().message()));
            return;
        }
        if (!reply.value().isValid()) {
            report(QStringLiteral("Lock before sleep is not active: logind answered without an "
                                  "inhibitor, so the screen is not locked before the system sleeps."));
            return;
        }
        if (m_logindOwner.isEmpty())
            m_logindOwner = reply.reply().service();
        // A sleep that began meanwhile is held up only while its lock is
        // awaited.
        if (!m_sleeping || m_sleepWait->isActive()) {
            m_inhibitor = reply.value();
            Q_EMIT inhibitorTaken();
        }
        if (!m_sessionProblem.isEmpty()) {
            report(QStringLiteral("Lock before sleep is active, but Tarvolt cannot answer logind's "
                                  "requests to lock the session: logind did not name this session (%1).")
                       .arg(m_sessionProblem));
        }
    });
}

void LogindLink::releaseInhibitor()
{
    if (!m_inhibitor.isValid())
        return;
    m_inhibitor = QDBusUnixFileDescriptor();
    Q_EMIT inhibitorReleased();
}

void LogindLink::stopWaiting()
{
    if (!m_sleepWait->isActive())
        return;
    m_sleepWait->stop();
    releaseInhibitor();
}

QDBusConnection& LogindLink::bus()
{
    if (!m_bus)
        m_bus.emplace(QDBusConnection::systemBus());
    return *m_bus;
}

bool LogindLink::fromLogind()
{
    if (!calledFromDBus())
        return false;
    const QString sender = message().service();
    if (!m_logindOwner.isEmpty() && sender == m_logindOwner)
        return true;
    // Bounded: a peer that keeps changing its name is counted under one key.
    if (m_foreign.size() < 256 || m_foreign.contains(sender))
        ++m_foreign[sender];
    else
        ++m_foreign[QStringLiteral("(others)")];
    return false;
}

void LogindLink::prepareForSleep(bool start)
{
    if (!m_active || !fromLogind())
        return;
    if (!start) {
        // Awake again: ready for the next sleep.
        m_sleeping = false;
        stopWaiting();
        takeInhibitor();
        return;
    }
    m_sleeping = true;
    if (m_lock.isConfirmed() || m_lock.desktopLocks()) {
        // Already locked, or the desktop locks its own screen before sleep.
        releaseInhibitor();
        return;
    }
    if (!m_settings.lockPasswordReady()) {
        // Nothing to lock with: the sleep goes on at once, and the refusal
        // is shown as for the toolbar button.
        releaseInhibitor();
        m_lock.LockSystem();
        return;
    }
    m_sleepWait->start();
    m_lock.LockSystem();
}

void LogindLink::sessionLock()
{
    if (!m_active || !fromLogind() || m_lock.desktopLocks())
        return;
    m_lock.LockSystem();
}

void LogindLink::lockConfirmed()
{
    setLockedHint(true);
    stopWaiting();
}

void LogindLink::lockOver()
{
    if (m_hintSet)
        setLockedHint(false);
}

void LogindLink::setLockedHint(bool locked)
{
    if (m_sessionPath.isEmpty()) {
        if (locked && bus().isConnected())
            findSession(); // sets the hint once the session is known
        return;
    }
    m_hintSet = locked;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogind, m_sessionPath, kSession, QStringLiteral("SetLockedHint"));
    call << locked;
    // The hint only informs other programs; a refusal changes nothing here.
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(call, kLogindTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
}

void LogindLink::report(const QString& reason)
{
    if (m_reported)
        return;
    m_reported = true;
    Q_EMIT failed(reason);
    MessageBox::show(nullptr, MessageBox::Warning, QStringLiteral("Tarvolt"), reason);
}
