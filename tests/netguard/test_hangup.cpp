/*
 * Tests DialUp::hangUp against a private dbus-daemon, on which a fake NetworkManager answers
 * property Gets, GetSettings and DeactivateConnection from a thread of its own. Each test builds a
 * StandIn, which registers the fake on the test bus, opens a separately named client connection,
 * calls hangUp with an Outcome callback and waits with QTRY for that callback. The fake records
 * which connections were deactivated and can hold calls unanswered, so tests can check time limits
 * and that hangUp returns before any reply. initTestCase must run first: it supplies the bus
 * address and registers the settings map type.
 */
#include "netguard/HangUp.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

namespace {

using SettingsMap = QMap<QString, QVariantMap>;

// Object path of the manager, and also the subtree root the fake registers with SubPath, so every
// path below it reaches handleMessage.
const QString kManager = QStringLiteral("/org/freedesktop/NetworkManager");
// Active connection paths end in the key used in connections; answer() strips this prefix to find
// the entry, so active "2" and settings "2" are the same connection.
const QString kActivePrefix = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/");
const QString kSettingsPrefix = QStringLiteral("/org/freedesktop/NetworkManager/Settings/");

// Enough of NetworkManager's D-Bus interface for a hang-up: the active
// connections with their types and settings, and DeactivateConnection,
// which it records. While held it keeps every call unanswered.
class FakeNetworkManager : public QDBusVirtualObject
{
public:
    // type is returned both as the active connection's Type property and as connection.type in
    // GetSettings; a non-empty bluetoothType adds bluetooth.type, which is all that separates
    // connection 4 ("dun", expected to be hung up) from 5 ("panu", expected not to be).
    struct Connection
    {
        QString type;
        QString bluetoothType;
    };
    // answer() reads this map without the mutex on the fake's thread, so it is filled before
    // registerVirtualObject and left alone afterwards.
    QMap<QString, Connection> connections; // by number, set before registering

    // Returns a copy under the lock, because handleMessage appends on the fake's thread while the
    // test reads from the main thread.
    QStringList deactivated() const
    {
        QMutexLocker lock(&m_mutex);
        return m_deactivated;
    }
    qsizetype heldCalls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_held.size();
    }
    // From here on, handleMessage queues each call instead of answering it, until release().
    void hold()
    {
        QMutexLocker lock(&m_mutex);
        m_holding = true;
    }
    // Answers the calls held so far and every later one at once.
    void release()
    {
        // The queue is swapped out under the lock and answered outside it, because answer() takes
        // the same non-recursive QMutex for DeactivateConnection.
        QList<std::pair<QDBusMessage, QDBusConnection>> held;
        {
            QMutexLocker lock(&m_mutex);
            m_holding = false;
            held.swap(m_held);
        }
        for (const auto& [message, connection] : held)
            connection.send(answer(message));
    }

    // No introspection data is offered; calls are dispatched by member name alone.
    QString introspect(const QString&) const override { return {}; }

    // Returning true in both branches marks the message as handled; a held call gets its reply
    // only when release() runs, at the latest from the StandIn destructor.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        {
            QMutexLocker lock(&m_mutex);
            if (m_holding) {
                m_held.append({message, connection});
                return true;
            }
        }
        connection.send(answer(message));
        return true;
    }

private:
    QDBusMessage answer(const QDBusMessage& message)
    {
        const QString path = message.path();
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        // Properties.Get carries (interface, property name), so the name is argument 1; the
        // interface is not checked.
        if (member == QLatin1String("Get") && args.size() == 2) {
            const QString name = args.at(1).toString();
            if (path == kManager && name == QLatin1String("ActiveConnections")) {
                QList<QDBusObjectPath> paths;
                // QMap keys come out sorted, so the paths are listed as connections 1 to 9 in that
                // order.
                for (const QString& id : connections.keys())
                    paths.append(QDBusObjectPath(kActivePrefix + id));
                return variantReply(message, QVariant::fromValue(paths));
            }
            // Computed before the prefix test; for a path outside the prefix the result is
            // meaningless, but the startsWith check in the next line rejects it.
            const QString id = path.mid(kActivePrefix.size());
            if (path.startsWith(kActivePrefix) && connections.contains(id)) {
                if (name == QLatin1String("Type"))
                    return variantReply(message, connections.value(id).type);
                if (name == QLatin1String("Connection"))
                    return variantReply(message, QVariant::fromValue(QDBusObjectPath(kSettingsPrefix + id)));
            }
        } else if (member == QLatin1String("GetSettings") && path.startsWith(kSettingsPrefix)) {
            // value() on an unknown key yields an empty Connection, so an unknown settings path
            // still gets a reply whose type is empty.
            const Connection c = connections.value(path.mid(kSettingsPrefix.size()));
            SettingsMap settings;
            // The nested map marshals as a{sa{sv}}, which needs SettingsMap registered with
            // qDBusRegisterMetaType in initTestCase.
            settings[QStringLiteral("connection")][QStringLiteral("type")] = c.type;
            if (!c.bluetoothType.isEmpty())
                settings[QStringLiteral("bluetooth")][QStringLiteral("type")] = c.bluetoothType;
            return message.createReply(QVariant::fromValue(settings));
        } else if (member == QLatin1String("DeactivateConnection") && path == kManager && args.size() == 1) {
            QMutexLocker lock(&m_mutex);
            // Only the number after the prefix is stored, e.g. ".../ActiveConnection/4" becomes
            // "4", which is what the tests compare against.
            m_deactivated.append(args.at(0).value<QDBusObjectPath>().path().mid(kActivePrefix.size()));
            return message.createReply();
        }
        // Any other call, including a Get of an unknown property, gets an UnknownMethod error
        // reply.
        return message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not here"));
    }

    // Properties.Get returns a variant, so each value is wrapped in QDBusVariant before going into
    // the reply.
    static QDBusMessage variantReply(const QDBusMessage& message, const QVariant& value)
    {
        return message.createReply(QVariant::fromValue(QDBusVariant(value)));
    }

    // Mutable so the const accessors can lock it.
    mutable QMutex m_mutex;
    QStringList m_deactivated;
    bool m_holding = false;
    QList<std::pair<QDBusMessage, QDBusConnection>> m_held;
};

// The stand-in NetworkManager, registered on the test bus from a thread of
// its own, with nine active connections of which 2, 3, 4 and 8 are dial-up
// ones.
class StandIn
{
public:
    // The setup runs as a blocking queued call on m_thread, so the fake and its "fake-nm"
    // connection are created in that thread, and the constructor returns only after registration
    // has finished or failed.
    explicit StandIn(const QString& busAddress)
    {
        // With m_context living in m_thread, invokeMethod with it as context runs the lambdas in
        // that thread.
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context,
            [&] {
                manager = new FakeNetworkManager;
                manager->connections = {
                    {QStringLiteral("1"), {QStringLiteral("802-3-ethernet"), {}}},
                    {QStringLiteral("2"), {QStringLiteral("gsm"), {}}},
                    {QStringLiteral("3"), {QStringLiteral("pppoe"), {}}},
                    {QStringLiteral("4"), {QStringLiteral("bluetooth"), QStringLiteral("dun")}},
                    {QStringLiteral("5"), {QStringLiteral("bluetooth"), QStringLiteral("panu")}},
                    {QStringLiteral("6"), {QStringLiteral("802-11-wireless"), {}}},
                    {QStringLiteral("7"), {QStringLiteral("vpn"), {}}},
                    {QStringLiteral("8"), {QStringLiteral("cdma"), {}}},
                    {QStringLiteral("9"), {QStringLiteral("wireguard"), {}}},
                };
                // A separately named connection keeps the service apart from the test's "client"
                // connection on the same bus.
                QDBusConnection service =
                    QDBusConnection::connectToBus(busAddress, QStringLiteral("fake-nm"));
                // Short-circuits: nothing is registered unless the connection is up; registered is
                // true only when all three steps succeeded.
                registered = service.isConnected() &&
                             service.registerVirtualObject(kManager, manager, QDBusConnection::SubPath) &&
                             service.registerService(QStringLiteral("org.freedesktop.NetworkManager"));
            },
            Qt::BlockingQueuedConnection);
    }
    // Held calls are answered first, while the fake still exists; the teardown then runs on
    // m_thread, where the fake was made.
    ~StandIn()
    {
        manager->release();
        QMetaObject::invokeMethod(
            &m_context,
            [&] {
                QDBusConnection service(QStringLiteral("fake-nm"));
                service.unregisterService(QStringLiteral("org.freedesktop.NetworkManager"));
                service.unregisterObject(kManager, QDBusConnection::UnregisterTree);
                QDBusConnection::disconnectFromBus(QStringLiteral("fake-nm"));
                delete manager;
                // moveToThread must be called from the object's own thread, so m_context is handed
                // back from inside m_thread before that thread stops.
                m_context.moveToThread(QCoreApplication::instance()->thread());
            },
            Qt::BlockingQueuedConnection);
        // The thread is stopped and joined before members are destroyed, as a QThread destroyed
        // while running aborts.
        m_thread.quit();
        m_thread.wait();
    }

    FakeNetworkManager* manager = nullptr;
    bool registered = false;

private:
    QThread m_thread;
    QObject m_context;
};

// What a hang-up reported when it ended.
struct Outcome
{
    bool done = false;
    QStringList asked;
    DialUp::Done callback()
    {
        // Captures this, so the Outcome must outlive the hang-up; each test keeps it on its stack
        // until QTRY has seen done.
        return [this](const QStringList& a) {
            done = true;
            asked = a;
        };
    }
};

// Full active paths of 2, 3, 4 and 8, in number order; the list reported to the callback is
// compared to this in that exact order.
QStringList dialUpPaths()
{
    return {kActivePrefix + QLatin1Char('2'), kActivePrefix + QLatin1Char('3'),
            kActivePrefix + QLatin1Char('4'), kActivePrefix + QLatin1Char('8')};
}

// Deactivation order can vary, since the Bluetooth connection needs a GetSettings answer first, so
// deactivated() is compared after sorting.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestHangUp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void hangsUpOnlyDialUpConnections();
    void returnsBeforeTheServiceAnswers();
    void silentServiceEndsTheRun();
    void nothingWithoutNetworkManager();
    void nothingWithoutBus();

private:
    // A session-config dbus-daemon owned by this run and killed in cleanupTestCase.
    QProcess m_daemon;
    QString m_address;
};

void TestHangUp::initTestCase()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    // A QSKIP in initTestCase skips every test of the class.
    if (daemon.isEmpty())
        QSKIP("dbus-daemon is not installed");
    // --print-address=1 writes the bus address on stdout as the first line; --nofork keeps the
    // daemon as the QProcess child, so kill() reaches it.
    m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
    QVERIFY(m_daemon.waitForStarted());
    // QTRY spins the event loop, which lets QProcess read the address as it arrives.
    QTRY_VERIFY(m_daemon.canReadLine());
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
    qDBusRegisterMetaType<SettingsMap>();
}

void TestHangUp::cleanupTestCase()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
}

void TestHangUp::hangsUpOnlyDialUpConnections()
{
    StandIn standIn(m_address);
    QVERIFY(standIn.registered);
    // Each test opens "client" anew and drops it at its end, so the next connectToBus with that
    // name makes a fresh connection.
    QDBusConnection client = QDBusConnection::connectToBus(m_address, QStringLiteral("client"));
    Outcome outcome;
    DialUp::hangUp(client, outcome.callback());
    QTRY_VERIFY(outcome.done);
    // Of the nine connections, only gsm, pppoe, Bluetooth "dun" and cdma are expected; ethernet,
    // Bluetooth "panu", wireless, vpn and wireguard must be left up.
    QCOMPARE(outcome.asked, dialUpPaths());
    // A connection is asked as soon as it is known to be dial-up: the
    // Bluetooth one, which takes more questions, may come later.
    QTRY_COMPARE(
        sorted(standIn.manager->deactivated()),
        (QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("8")}));
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
}

void TestHangUp::returnsBeforeTheServiceAnswers()
{
    StandIn standIn(m_address);
    QVERIFY(standIn.registered);
    // Held before the client exists, so even the first call goes unanswered.
    standIn.manager->hold();
    QDBusConnection client = QDBusConnection::connectToBus(m_address, QStringLiteral("client"));
    Outcome outcome;
    // The third argument is the time limit, here long enough that the held call does not run out
    // before release().
    DialUp::hangUp(client, outcome.callback(), 10000);
    // Checked right after the call returns, before any event loop turn, so the callback cannot
    // have run inside hangUp.
    QVERIFY(!outcome.done);
    // The stand-in has the question and keeps it; the caller went on.
    QTRY_COMPARE(standIn.manager->heldCalls(), 1);
    QVERIFY(!outcome.done);
    QVERIFY(standIn.manager->deactivated().isEmpty());
    standIn.manager->release();
    QTRY_VERIFY(outcome.done);
    QCOMPARE(outcome.asked, dialUpPaths());
    QTRY_COMPARE(standIn.manager->deactivated().size(), 4);
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
}

void TestHangUp::silentServiceEndsTheRun()
{
    // A NetworkManager that never answers: each call runs out of time and
    // the run ends having asked nothing.
    StandIn standIn(m_address);
    QVERIFY(standIn.registered);
    standIn.manager->hold();
    QDBusConnection client = QDBusConnection::connectToBus(m_address, QStringLiteral("client"));
    Outcome outcome;
    DialUp::hangUp(client, outcome.callback(), 200);
    QTRY_VERIFY(outcome.done);
    QVERIFY(outcome.asked.isEmpty());
    // Still one: after the first call went unanswered, nothing further was sent.
    QCOMPARE(standIn.manager->heldCalls(), 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
}

void TestHangUp::nothingWithoutNetworkManager()
{
    // The bus is up but nobody owns the NetworkManager name, so the first call fails and the
    // callback gets an empty list.
    QDBusConnection client = QDBusConnection::connectToBus(m_address, QStringLiteral("lonely"));
    QVERIFY(client.isConnected());
    Outcome outcome;
    DialUp::hangUp(client, outcome.callback());
    QTRY_VERIFY(outcome.done);
    QVERIFY(outcome.asked.isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("lonely"));
}

void TestHangUp::nothingWithoutBus()
{
    // The path cannot exist, so the connection is never established.
    QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/tarvolt-test-bus"), QStringLiteral("none"));
    QVERIFY(!none.isConnected());
    Outcome outcome;
    DialUp::hangUp(none, outcome.callback());
    // Told later, never inside the call.
    QVERIFY(!outcome.done);
    QTRY_VERIFY(outcome.done);
    QVERIFY(outcome.asked.isEmpty());
    // And on the machine's own system bus (what HangUpAllConnections uses),
    // present or not: no connection here is a dial-up one.
    Outcome system;
    DialUp::hangUpSystemBus(system.callback());
    QTRY_VERIFY_WITH_TIMEOUT(system.done, 30000);
    QVERIFY(system.asked.isEmpty());
}

QTEST_GUILESS_MAIN(TestHangUp)
#include "test_hangup.moc"
