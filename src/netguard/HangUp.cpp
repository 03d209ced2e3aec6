/*
 * Finds NetworkManager's active connections over D-Bus and asks each one of a dial-up kind to
 * deactivate. Each hang-up creates a HangUpRun object that chains asynchronous calls: first
 * NameHasOwner, then the ActiveConnections property, then each connection's Type, and for
 * Bluetooth connections their settings. Each reply's continuation issues the next call. m_calls
 * counts outstanding calls; when it reaches zero, the run hands the paths it asked to deactivate
 * to done and deletes itself. All calls share one deadline of twice the per-call timeout.
 * hangUpSystemBus gets the system bus on a worker thread, then starts the run back on the caller's
 * thread.
 */
#include "netguard/HangUp.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QMap>
#include <QObject>
#include <QThreadPool>
#include <QVariantMap>

#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManagerInterface = QStringLiteral("org.freedesktop.NetworkManager");
// Active connection objects expose the Type and Connection properties; Connection points at an
// object implementing kSettingsInterface.
const QString kActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

using SettingsMap = QMap<QString, QVariantMap>;
using Then = std::function<void(const QList<QVariant>& arguments)>;

// A property value unmarshalled inside a variant arrives as a QDBusArgument, which qdbus_cast
// demarshals into the path list; a value already demarshalled is converted directly.
QList<QDBusObjectPath> toPaths(const QVariant& v)
{
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<QList<QDBusObjectPath>>(v.value<QDBusArgument>());
    return v.value<QList<QDBusObjectPath>>();
}

// Properties.Get answers with one variant argument; this returns its inner value, or an invalid
// QVariant for a reply without arguments.
QVariant unwrap(const QList<QVariant>& arguments)
{
    if (arguments.isEmpty())
        return {};
    QVariant v = arguments.first();
    if (v.canConvert<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}

// One hang-up: a chain of D-Bus calls on the starting thread's event loop.
// It deletes itself once no call is outstanding.
class HangUpRun : public QObject
{
public:
    HangUpRun(int callTimeoutMs, DialUp::Done done) : m_callTimeoutMs(callTimeoutMs), m_done(std::move(done))
    {
    }

    // Must run on the run's own thread, since the watchers become children of this object. An
    // unconnected bus, or a budget too small for any call, still reports through a queued finish,
    // so done never runs before hangUp returns.
    void start(const QDBusConnection& bus)
    {
        m_bus = bus;
        // One deadline covers the whole run: with the default 1000 ms, each call waits at most
        // 1000 ms and no call is issued after 2000 ms.
        m_deadline.setRemainingTime(2 * qint64(m_callTimeoutMs));
        if (!m_bus.isConnected()) {
            QMetaObject::invokeMethod(
                this, [this] { finish(); }, Qt::QueuedConnection);
            return;
        }
        // Asking the bus first keeps an absent NetworkManager from costing a
        // call timeout (or a service activation).
        QDBusMessage has = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        has << kService;
        // When the name has no owner the chain stops here; the watcher's completion then brings
        // m_calls to zero and finish reports an empty list.
        call(has, [this](const QList<QVariant>& owned) {
            if (owned.isEmpty() || !owned.first().toBool())
                return;
            property(kManagerPath, kManagerInterface, QStringLiteral("ActiveConnections"),
                     [this](const QVariant& active) { examine(toPaths(active)); });
        });
        // call issues nothing when the deadline is already spent (for example callTimeoutMs of 0),
        // so no watcher would ever reach finish.
        if (m_calls == 0) // no time at all
            QMetaObject::invokeMethod(
                this, [this] { finish(); }, Qt::QueuedConnection);
    }

private:
    void examine(const QList<QDBusObjectPath>& active)
    {
        // At most kMaxConnections paths are kept; m_asked runs in step with m_active so finish can
        // report paths by index.
        m_active = active.mid(0, DialUp::kMaxConnections);
        m_asked = QList<bool>(m_active.size(), false);
        for (qsizetype i = 0; i < m_active.size(); ++i) {
            const QString path = m_active.at(i).path();
            // Every Type query is sent at once, so connections are examined concurrently; i and
            // path are captured by value because the lambda runs after this loop has ended.
            property(path, kActiveInterface, QStringLiteral("Type"), [this, i, path](const QVariant& type) {
                const QString kind = type.toString();
                if (kind == QLatin1String("bluetooth"))
                    examineBluetooth(i, path);
                else if (DialUp::isDialUpKind(kind))
                    deactivate(i);
            });
        }
    }

    void examineBluetooth(qsizetype i, const QString& path)
    {
        // A Bluetooth connection may or may not be dial-up, so its settings decide; the Connection
        // property gives the settings object's path.
        property(path, kActiveInterface, QStringLiteral("Connection"), [this, i](const QVariant& conn) {
            const QString settingsPath = conn.value<QDBusObjectPath>().path();
            // A variant that held no object path yields an empty path and ends this branch without
            // another call.
            if (settingsPath.isEmpty())
                return;
            call(QDBusMessage::createMethodCall(kService, settingsPath, kSettingsInterface,
                                                QStringLiteral("GetSettings")),
                 [this, i](const QList<QVariant>& args) {
                     if (args.isEmpty() || !args.first().canConvert<QDBusArgument>())
                         return;
                     // Demarshalling this map relies on the SettingsMap metatype registered in
                     // hangUp or hangUpSystemBus.
                     const SettingsMap settings =
                         qdbus_cast<SettingsMap>(args.first().value<QDBusArgument>());
                     const QString btType =
                         settings.value(QStringLiteral("bluetooth")).value(QStringLiteral("type")).toString();
                     if (DialUp::isDialUpKind(QStringLiteral("bluetooth"), btType))
                         deactivate(i);
                 });
        });
    }

    void deactivate(qsizetype i)
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface,
                                                          QStringLiteral("DeactivateConnection"));
        // send adds no watcher, so this request neither counts in m_calls nor delays the run's
        // end.
        msg << QVariant::fromValue(m_active.at(i));
        // The line drops in its own time; the answer is not waited for.
        m_bus.send(msg);
        // Marked when the request is sent, not when it is answered.
        m_asked[i] = true;
    }

    // Sends message; then gets the reply's arguments. A call that fails or
    // runs out of time ends that branch of the run.
    void call(const QDBusMessage& message, Then then)
    {
        // Zero means the run's deadline has passed; this branch then ends without a call.
        const qint64 left = m_deadline.remainingTime();
        if (left == 0)
            return;
        // The wait is the smaller of the per-call timeout and the time left: with 1000 ms per call
        // and 300 ms left, the call waits 300 ms.
        const int timeout = int(qMin<qint64>(m_callTimeoutMs, left));
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, timeout), this);
        ++m_calls;
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, then = std::move(then)](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    const QDBusMessage reply = w->reply();
                    // Error replies and timeouts skip the continuation but still count down, so a
                    // failed branch cannot keep the run alive.
                    if (reply.type() == QDBusMessage::ReplyMessage)
                        then(reply.arguments());
                    // The continuation runs before the decrement, so any calls it issues keep
                    // m_calls above zero; the run ends only when the whole chain is done.
                    if (--m_calls == 0)
                        finish();
                });
    }

    void property(const QString& path, const QString& interface, const QString& name,
                  std::function<void(const QVariant&)> then)
    {
        QDBusMessage msg =
            QDBusMessage::createMethodCall(kService, path, kPropertiesInterface, QStringLiteral("Get"));
        msg << interface << name;
        // Replies without arguments are dropped, so then always receives an unwrapped value.
        call(msg, [then = std::move(then)](const QList<QVariant>& args) {
            if (!args.isEmpty())
                then(unwrap(args));
        });
    }

    void finish()
    {
        QStringList asked;
        for (qsizetype i = 0; i < m_active.size(); ++i) {
            if (m_asked.at(i))
                asked.append(m_active.at(i).path());
        }
        // Deletion is deferred, so this object stays valid while done runs.
        deleteLater();
        if (m_done)
            m_done(asked);
    }

    // QDBusConnection has no default constructor; an empty name gives a disconnected placeholder
    // until start assigns the real bus.
    QDBusConnection m_bus{QString()};
    int m_callTimeoutMs;
    QDeadlineTimer m_deadline;
    DialUp::Done m_done;
    int m_calls = 0;
    QList<QDBusObjectPath> m_active;
    QList<bool> m_asked;
};

} // namespace

bool DialUp::isDialUpKind(const QString& connectionType, const QString& bluetoothType)
{
    // Examples: "gsm" gives true, "bluetooth" with "dun" gives true, and "bluetooth" with "panu"
    // gives false.
    static const QStringList kinds = {QStringLiteral("ppp"), QStringLiteral("pppoe"), QStringLiteral("adsl"),
                                      QStringLiteral("gsm"), QStringLiteral("cdma")};
    if (kinds.contains(connectionType))
        return true;
    return connectionType == QLatin1String("bluetooth") && bluetoothType == QLatin1String("dun");
}

void DialUp::hangUp(const QDBusConnection& bus, Done done, int callTimeoutMs)
{
    // Registered before the run starts, so the a{sa{sv}} reply of GetSettings can be cast to
    // SettingsMap.
    qDBusRegisterMetaType<SettingsMap>();
    auto* run = new HangUpRun(callTimeoutMs, std::move(done));
    run->start(bus);
}

void DialUp::hangUpSystemBus(Done done, int callTimeoutMs)
{
    qDBusRegisterMetaType<SettingsMap>();
    // Connecting to the bus the first time waits for the bus daemon's
    // answer: a worker thread does that wait, and the run goes on here.
    auto* run = new HangUpRun(callTimeoutMs, std::move(done));
    // The worker thread only calls QDBusConnection::systemBus() and never touches the run; start
    // is queued to the run's own thread.
    QThreadPool::globalInstance()->start([run] {
        const QDBusConnection bus = QDBusConnection::systemBus();
        QMetaObject::invokeMethod(
            run, [run, bus] { run->start(bus); }, Qt::QueuedConnection);
    });
}

// No done callback, and the default per-call timeout.
void HangUpAllConnections()
{
    DialUp::hangUpSystemBus();
}
