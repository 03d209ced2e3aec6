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

const QString kManager = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kActivePrefix = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/");
const QString kSettingsPrefix = QStringLiteral("/org/freedesktop/NetworkManager/Settings/");

// Enough of NetworkManager's D-Bus interface for a hang-up: the active
// connections with their types and settings, and DeactivateConnection,
// which it records.
class FakeNetworkManager : public QDBusVirtualObject
{
public:
    struct Connection
    {
        QString type;
        QString bluetoothType;
    };
    QMap<QString, Connection> connections; // by number

    QStringList deactivated() const
    {
        QMutexLocker lock(&m_mutex);
        return m_deactivated;
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString path = message.path();
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        if (member == QLatin1String("Get") && args.size() == 2) {
            const QString name = args.at(1).toString();
            if (path == kManager && name == QLatin1String("ActiveConnections")) {
                QList<QDBusObjectPath> paths;
                for (const QString& id : connections.keys())
                    paths.append(QDBusObjectPath(kActivePrefix + id));
                return reply(connection, message, QVariant::fromValue(paths));
            }
            const QString id = path.mid(kActivePrefix.size());
            if (path.startsWith(kActivePrefix) && connections.contains(id)) {
                if (name == QLatin1String("Type"))
                    return reply(connection, message, connections.value(id).type);
                if (name == QLatin1String("Connection"))
                    return reply(connection, message,
                                 QVariant::fromValue(QDBusObjectPath(kSettingsPrefix + id)));
            }
        } else if (member == QLatin1String("GetSettings") && path.startsWith(kSettingsPrefix)) {
            const Connection c = connections.value(path.mid(kSettingsPrefix.size()));
            SettingsMap settings;
            settings[QStringLiteral("connection")][QStringLiteral("type")] = c.type;
            if (!c.bluetoothType.isEmpty())
                settings[QStringLiteral("bluetooth")][QStringLiteral("type")] = c.bluetoothType;
            connection.send(message.createReply(QVariant::fromValue(settings)));
            return true;
        } else if (member == QLatin1String("DeactivateConnection") && path == kManager && args.size() == 1) {
            QMutexLocker lock(&m_mutex);
            m_deactivated.append(args.at(0).value<QDBusObjectPath>().path().mid(kActivePrefix.size()));
            connection.send(message.createReply());
            return true;
        }
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not here")));
        return true;
    }

private:
    static bool reply(const QDBusConnection& connection, const QDBusMessage& message, const QVariant& value)
    {
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        return true;
    }

    mutable QMutex m_mutex;
    QStringList m_deactivated;
};

} // namespace

class TestHangUp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void hangsUpOnlyDialUpConnections();
    void nothingWithoutNetworkManager();
    void nothingWithoutBus();

private:
    QProcess m_daemon;
    QString m_address;
};

void TestHangUp::initTestCase()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        QSKIP("dbus-daemon is not installed");
    m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
    QVERIFY(m_daemon.waitForStarted());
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
    // The service lives on its own thread, where it answers while the
    // hang-up waits for it.
    QThread serviceThread;
    QObject serviceContext;
    serviceContext.moveToThread(&serviceThread);
    serviceThread.start();
    FakeNetworkManager* manager = nullptr;
    bool registered = false;
    QMetaObject::invokeMethod(
        &serviceContext,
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
            QDBusConnection service = QDBusConnection::connectToBus(m_address, QStringLiteral("fake-nm"));
            registered = service.isConnected() &&
                         service.registerVirtualObject(kManager, manager, QDBusConnection::SubPath) &&
                         service.registerService(QStringLiteral("org.freedesktop.NetworkManager"));
        },
        Qt::BlockingQueuedConnection);
    QVERIFY(registered);

    QDBusConnection client = QDBusConnection::connectToBus(m_address, QStringLiteral("client"));
    const QStringList asked = DialUp::hangUp(client);
    const QStringList expected = {kActivePrefix + QLatin1Char('2'), kActivePrefix + QLatin1Char('3'),
                                  kActivePrefix + QLatin1Char('4'), kActivePrefix + QLatin1Char('8')};
    QCOMPARE(asked, expected);
    QTRY_COMPARE(manager->deactivated(), (QStringList{QStringLiteral("2"), QStringLiteral("3"),
                                                      QStringLiteral("4"), QStringLiteral("8")}));

    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QMetaObject::invokeMethod(
        &serviceContext,
        [&] {
            QDBusConnection service(QStringLiteral("fake-nm"));
            service.unregisterService(QStringLiteral("org.freedesktop.NetworkManager"));
            service.unregisterObject(kManager, QDBusConnection::UnregisterTree);
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-nm"));
            delete manager;
            serviceContext.moveToThread(QCoreApplication::instance()->thread());
        },
        Qt::BlockingQueuedConnection);
    serviceThread.quit();
    serviceThread.wait();
}

void TestHangUp::nothingWithoutNetworkManager()
{
    QDBusConnection client = QDBusConnection::connectToBus(m_address, QStringLiteral("lonely"));
    QVERIFY(client.isConnected());
    QVERIFY(DialUp::hangUp(client).isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("lonely"));
}

void TestHangUp::nothingWithoutBus()
{
    QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/tarvolt-test-bus"), QStringLiteral("none"));
    QVERIFY(!none.isConnected());
    QVERIFY(DialUp::hangUp(none).isEmpty());
    // And on the machine's own system bus, present or not: no connection here
    // is a dial-up one.
    HangUpAllConnections();
}

QTEST_MAIN(TestHangUp)
#include "test_hangup.moc"
