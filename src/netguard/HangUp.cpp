#include "netguard/HangUp.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QMap>
#include <QVariantMap>

#include <optional>

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManagerInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

using SettingsMap = QMap<QString, QVariantMap>;

class Caller
{
public:
    Caller(const QDBusConnection& bus, int callTimeoutMs)
        : m_bus(bus), m_callTimeoutMs(callTimeoutMs), m_deadline(2 * qint64(callTimeoutMs))
    {
    }

    // The reply's arguments, or nothing when the call failed or time ran out.
    std::optional<QList<QVariant>> call(QDBusMessage message)
    {
        const qint64 left = m_deadline.remainingTime();
        if (left == 0)
            return std::nullopt;
        const int timeout = int(qMin<qint64>(m_callTimeoutMs, left));
        const QDBusMessage reply = m_bus.call(message, QDBus::Block, timeout);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return std::nullopt;
        return reply.arguments();
    }

    std::optional<QVariant> property(const QString& path, const QString& interface, const QString& name)
    {
        QDBusMessage msg =
            QDBusMessage::createMethodCall(kService, path, kPropertiesInterface, QStringLiteral("Get"));
        msg << interface << name;
        const auto args = call(msg);
        if (!args || args->isEmpty())
            return std::nullopt;
        QVariant v = args->first();
        if (v.canConvert<QDBusVariant>())
            v = v.value<QDBusVariant>().variant();
        return v;
    }

    const QDBusConnection& bus() const { return m_bus; }

private:
    QDBusConnection m_bus;
    int m_callTimeoutMs;
    QDeadlineTimer m_deadline;
};

QList<QDBusObjectPath> toPaths(const QVariant& v)
{
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<QList<QDBusObjectPath>>(v.value<QDBusArgument>());
    return v.value<QList<QDBusObjectPath>>();
}

QString bluetoothTypeOf(Caller& caller, const QString& activePath)
{
    const auto conn = caller.property(activePath, kActiveInterface, QStringLiteral("Connection"));
    if (!conn)
        return {};
    const QString settingsPath = conn->value<QDBusObjectPath>().path();
    if (settingsPath.isEmpty())
        return {};
    const auto args = caller.call(QDBusMessage::createMethodCall(kService, settingsPath, kSettingsInterface,
                                                                 QStringLiteral("GetSettings")));
    if (!args || args->isEmpty() || !args->first().canConvert<QDBusArgument>())
        return {};
    const SettingsMap settings = qdbus_cast<SettingsMap>(args->first().value<QDBusArgument>());
    return settings.value(QStringLiteral("bluetooth")).value(QStringLiteral("type")).toString();
}

} // namespace

bool DialUp::isDialUpKind(const QString& connectionType, const QString& bluetoothType)
{
    static const QStringList kinds = {QStringLiteral("ppp"), QStringLiteral("pppoe"), QStringLiteral("adsl"),
                                      QStringLiteral("gsm"), QStringLiteral("cdma")};
    if (kinds.contains(connectionType))
        return true;
    return connectionType == QLatin1String("bluetooth") && bluetoothType == QLatin1String("dun");
}

QStringList DialUp::hangUp(const QDBusConnection& bus, int callTimeoutMs)
{
    QStringList asked;
    if (!bus.isConnected())
        return asked;
    qDBusRegisterMetaType<SettingsMap>();
    Caller caller(bus, callTimeoutMs);

    // Asking the bus first keeps an absent NetworkManager from costing a
    // call timeout (or a service activation).
    QDBusMessage has = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    has << kService;
    const auto owned = caller.call(has);
    if (!owned || owned->isEmpty() || !owned->first().toBool())
        return asked;

    const auto active = caller.property(kManagerPath, kManagerInterface, QStringLiteral("ActiveConnections"));
    if (!active)
        return asked;
    for (const QDBusObjectPath& path : toPaths(*active)) {
        const auto type = caller.property(path.path(), kActiveInterface, QStringLiteral("Type"));
        if (!type)
            continue;
        const QString kind = type->toString();
        const QString btType =
            kind == QLatin1String("bluetooth") ? bluetoothTypeOf(caller, path.path()) : QString();
        if (!isDialUpKind(kind, btType))
            continue;
        QDBusMessage msg = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface,
                                                          QStringLiteral("DeactivateConnection"));
        msg << QVariant::fromValue(path);
        // The line drops in its own time; the answer is not waited for.
        bus.send(msg);
        asked.append(path.path());
    }
    return asked;
}

void HangUpAllConnections()
{
    DialUp::hangUp(QDBusConnection::systemBus());
}
