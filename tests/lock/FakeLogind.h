#pragma once

// A stand-in logind on a private bus, which the test makes the system bus,
// for the lock tests that talk to logind. It records every call it answers,
// so a test asks it what happened instead of waiting for a while.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Answers Manager.GetSession, Manager.Inhibit, Session.Lock and
// Session.SetLockedHint as logind does, for the one session "7".
class FakeLogind : public QDBusVirtualObject
{
public:
    static inline const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_37");

    QStringList calls;
    QString lockError;    // empty: Lock succeeds
    QString inhibitError; // empty: Inhibit hands out an inhibitor
    // Session.Lock also sends the session's Lock signal, as logind does.
    bool signalOnLock = false;
    int lockedHintCalls = 0;
    bool lockedHint = false;

    ~FakeLogind() override
    {
        for (int fd : std::as_const(m_inhibitors))
            ::close(fd);
    }

    // Inhibitors handed out whose holder has not let go.
    int inhibitorsHeld() const
    {
        int held = 0;
        for (int fd : m_inhibitors) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 0)
                ++held;
        }
        return held;
    }
    int inhibitorsTaken() const { return int(m_inhibitors.size()); }

    // Sends a signal as logind (from its own connection).
    void emitSignal(const QDBusConnection& bus, const QString& path, const QString& interface,
                    const QString& member, const QVariantList& args = {}) const
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
        signal.setArguments(args);
        bus.send(signal);
    }
    void prepareForSleep(const QDBusConnection& bus, bool start) const
    {
        emitSignal(bus, QStringLiteral("/org/freedesktop/login1"),
                   QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                   {start});
    }
    void sessionLock(const QDBusConnection& bus) const
    {
        emitSignal(bus, kSessionPath, QStringLiteral("org.freedesktop.login1.Session"),
                   QStringLiteral("Lock"));
    }

    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString call = message.path() + u' ' + message.interface() + u'.' + message.member();
        const QVariantList args = message.arguments();
        if (message.member() == QLatin1String("GetSession")) {
            calls.append(call + u' ' + args.value(0).toString());
            const QString id = args.value(0).toString();
            if (id != QLatin1String("7")) {
                connection.send(
                    message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"),
                                             QStringLiteral("No session '%1' known").arg(id)));
                return true;
            }
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(kSessionPath))));
            return true;
        }
        if (message.member() == QLatin1String("Inhibit")) {
            QStringList parts;
            for (const QVariant& arg : args)
                parts.append(arg.toString());
            calls.append(call + u' ' + parts.join(u'|'));
            if (!inhibitError.isEmpty()) {
                connection.send(message.createErrorReply(
                    QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), inhibitError));
                return true;
            }
            // The holder keeps the write end; its closing ends the inhibitor.
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0)
                return false;
            m_inhibitors.append(ends[0]);
            {
                const QDBusUnixFileDescriptor handed(ends[1]);
                ::close(ends[1]);
                connection.send(message.createReply(QVariant::fromValue(handed)));
            }
            return true;
        }
        if (message.member() == QLatin1String("Lock")) {
            calls.append(call);
            connection.send(lockError.isEmpty()
                                ? message.createReply()
                                : message.createErrorReply(
                                      QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), lockError));
            if (lockError.isEmpty() && signalOnLock)
                sessionLock(connection);
            return true;
        }
        if (message.member() == QLatin1String("SetLockedHint")) {
            calls.append(call + u' ' + (args.value(0).toBool() ? u"true" : u"false"));
            ++lockedHintCalls;
            lockedHint = args.value(0).toBool();
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    QList<int> m_inhibitors; // read ends of the inhibitors handed out
};

// Starts a private dbus-daemon and makes it the system bus, before anything
// connects to one. skipReason says why not when it cannot.
class PrivateSystemBus
{
public:
    PrivateSystemBus()
    {
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address")});
        if (!m_bus.waitForStarted(10000) || !m_bus.waitForReadyRead(10000)) {
            skipReason = QStringLiteral("dbus-daemon is not installed");
            return;
        }
        address = QString::fromUtf8(m_bus.readLine().trimmed());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
    }
    ~PrivateSystemBus()
    {
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }

    QString address;
    QString skipReason;

private:
    QProcess m_bus;
};
