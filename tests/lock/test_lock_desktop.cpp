// A Wayland desktop that lets no program lock it: the lock is handed to the
// desktop's own lock screen through logind. logind is a stand-in on a
// private bus, which the test makes the system bus.

#include "FakeLogind.h"
#include "lock/SystemLock.h"
#include "support/TestSupport.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

namespace {

QString g_busAddress;
QString g_skipReason;

} // namespace

class TestLockDesktop : public QObject
{
    Q_OBJECT

    // A lock program that finds a Wayland desktop without a lock protocol.
    static QString unsupportedProgram(const QString& dir)
    {
        const QString program = dir + QStringLiteral("/fake-lock");
        QFile file(program);
        // On failure an empty path is returned and handed to SystemLock as the program.
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        // The script consumes one input line before it prints its single "unsupported" status line
        // and exits.
        file.write("#!/bin/sh\nread line\necho 'unsupported This desktop does not let programs lock the "
                   "session.'\n");
        file.close();
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return program;
    }

private Q_SLOTS:
    void init()
    {
        // A non-empty reason from the private bus setup skips every test function.
        if (!g_skipReason.isEmpty())
            QSKIP(qPrintable(g_skipReason));
        MessageBox::clearHistory();
        // Boxes answer themselves and are recorded, so the test never blocks on a dialog.
        MessageBox::setAutoAnswer(MessageBox::Ok);
    }

    // sessionId: XDG_SESSION_ID; logindUp: the stand-in owns its name.
    void handsTheLockToTheDesktop_data()
    {
        QTest::addColumn<QByteArray>("sessionId");
        QTest::addColumn<bool>("logindUp");
        QTest::addColumn<QString>("lockError");
        QTest::addColumn<QString>("failure"); // empty: handed over
        QTest::newRow("logind locks") << QByteArray("7") << true << QString() << QString();
        QTest::newRow("logind refuses") << QByteArray("7") << true << QStringLiteral("Permission denied")
                                        << QStringLiteral("it refused: Permission denied");
        QTest::newRow("unknown session")
            << QByteArray("8") << true << QString() << QStringLiteral("logind did not name this session");
        QTest::newRow("no logind") << QByteArray("7") << false << QString()
                                   << QStringLiteral("logind did not name this session");
    }
    void handsTheLockToTheDesktop()
    {
        QFETCH(QByteArray, sessionId);
        QFETCH(bool, logindUp);
        QFETCH(QString, lockError);
        QFETCH(QString, failure);
        TestEnv env;
        env.settings.lockPassword = QStringLiteral("pw");
        // The environment variable outlives the row, so every row sets it again.
        qputenv("XDG_SESSION_ID", sessionId);

        QDBusConnection logindBus = QDBusConnection::connectToBus(g_busAddress, QStringLiteral("logind"));
        FakeLogind logind;
        logind.lockError = lockError;
        if (logindUp) {
            QVERIFY(logindBus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                                    QDBusConnection::SubPath));
            QVERIFY(logindBus.registerService(QStringLiteral("org.freedesktop.login1")));
        }
        // Unregistering runs even when a QVERIFY returns early, so the next row can register the
        // same name and path again.
        const auto release = qScopeGuard([&] {
            logindBus.unregisterService(QStringLiteral("org.freedesktop.login1"));
            logindBus.unregisterObject(QStringLiteral("/org/freedesktop/login1"),
                                       QDBusConnection::UnregisterTree);
        });

        SystemLock lock(env.settings, nullptr, unsupportedProgram(env.dir.path()));
        QSignalSpy handed(&lock, &SystemLock::handedToDesktop);
        QSignalSpy failed(&lock, &SystemLock::failed);
        lock.LockSystem();
        // Exactly one of the two signals is expected within 10 seconds, whichever outcome the row
        // leads to.
        QTRY_COMPARE_WITH_TIMEOUT(handed.size() + failed.size(), 1, 10000);
        QVERIFY(!lock.isLocked());

        // First the box in our words, then logind.
        const QList<MessageBox::Shown> boxes = MessageBox::history();
        QVERIFY(!boxes.isEmpty());
        QCOMPARE(boxes.first().icon, MessageBox::Information);
        QVERIFY2(boxes.first().text.contains(QStringLiteral("desktop's own lock screen")),
                 qPrintable(boxes.first().text));
        QVERIFY(boxes.first().text.contains(QStringLiteral("login password")));
        if (failure.isEmpty()) {
            QCOMPARE(handed.size(), 1);
            QCOMPARE(boxes.size(), 1);
            // Session "7" comes back as path ".../session/_37" because of the D-Bus object path
            // escaping of the leading digit.
            QCOMPARE(
                logind.calls,
                QStringList(
                    {QStringLiteral("/org/freedesktop/login1 org.freedesktop.login1.Manager.GetSession 7"),
                     QStringLiteral(
                         "/org/freedesktop/login1/session/_37 org.freedesktop.login1.Session.Lock")}));
            return;
        }
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.first().first().toString().contains(failure),
                 qPrintable(failed.first().first().toString()));
        // On failure the information box is followed by one critical box.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.last().icon, MessageBox::Critical);
        QVERIFY(boxes.last().text.startsWith(QStringLiteral("System-Lock is not active.")));
    }
};

int main(int argc, char** argv)
{
    // The private bus is created before QApplication and lives until qExec returns.
    PrivateSystemBus bus;
    g_busAddress = bus.address;
    g_skipReason = bus.skipReason;
    QApplication app(argc, argv);
    TestLockDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_lock_desktop.moc"
