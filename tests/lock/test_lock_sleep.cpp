// Lock before sleep and when logind asks: System-Lock against a stand-in
// logind on a private bus, which the test makes the system bus. The lock
// program is a script that says "locked" and "ended" only when the test
// opens its gate, so every step waits for something it can see.

#include "FakeLogind.h"
#include "lock/LogindLink.h"
#include "lock/SystemLock.h"
#include "support/TestSupport.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString g_busAddress;
QString g_skipReason;

// Long enough for a loaded machine: hashing the password and starting the
// lock program come before most steps.
constexpr int kWait = 20000;

const QString kLogindName = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");

// The stand-in logind on a connection of its own, owning logind's name.
class LogindOnBus
{
public:
    explicit LogindOnBus(bool up = true)
        : bus(QDBusConnection::connectToBus(g_busAddress, QStringLiteral("logind")))
    {
        if (up) {
            m_up = bus.registerVirtualObject(kManagerPath, &logind, QDBusConnection::SubPath) &&
                   bus.registerService(kLogindName);
        }
    }
    ~LogindOnBus()
    {
        bus.unregisterService(kLogindName);
        bus.unregisterObject(kManagerPath, QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
    }
    bool isUp() const { return m_up; }
    int calls(const QString& member) const
    {
        int n = 0;
        for (const QString& call : logind.calls)
            n += call.endsWith(u'.' + member) || call.contains(u'.' + member + u' ') ? 1 : 0;
        return n;
    }

    FakeLogind logind;
    QDBusConnection bus;

private:
    bool m_up = false;
};

// A lock program that waits at a gate (a FIFO the test writes lines into)
// before it says "locked", and again before it says "ended"; it notes each
// start in a file. mode "fails" and "unsupported" answer at once instead.
class GatedLockProgram
{
public:
    GatedLockProgram(const QString& dir, const QByteArray& mode = "gated")
        : path(dir + QStringLiteral("/lock-program")), m_starts(dir + QStringLiteral("/starts"))
    {
        const QByteArray gate = QFile::encodeName(dir + QStringLiteral("/gate"));
        QByteArray script =
            "#!/bin/sh\nread line || exit 1\necho start >> '" + QFile::encodeName(m_starts) + "'\n";
        if (::mkfifo(gate.constData(), 0600) == 0)
            m_gate = ::open(gate.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        const QByteArray waitAtGate = "exec 3< '" + gate + "'\nread go <&3 || exit 0\n";
        if (mode == "fails") {
            script += "echo 'failed The compositor refused the lock.'\n";
        } else if (mode == "unsupported") {
            // A second start waits at the gate, so that it shows as a lock
            // that stays running.
            script += "[ \"$(wc -l < '" + QFile::encodeName(m_starts) + "')\" -gt 1 ] && { " + waitAtGate +
                      "}\necho 'unsupported This desktop does not let programs lock the session.'\n";
        } else {
            script += waitAtGate + "echo locked\nread go <&3 || exit 0\necho ended\n";
        }
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(script);
        file.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Closing the gate lets a waiting script run out.
    ~GatedLockProgram()
    {
        if (m_gate >= 0)
            ::close(m_gate);
    }
    // Lets the waiting lock program take its next step.
    bool open() const { return m_gate >= 0 && ::write(m_gate, "go\n", 3) == 3; }
    int starts() const
    {
        QFile file(m_starts);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

    const QString path;

private:
    QString m_starts;
    int m_gate = -1;
};

} // namespace

class TestLockSleep : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (!g_skipReason.isEmpty())
            QSKIP(qPrintable(g_skipReason));
        MessageBox::clearHistory();
        MessageBox::setAutoAnswer(MessageBox::Ok);
        qputenv("XDG_SESSION_ID", "7");
    }

    // The whole round: inhibitor held, lock before sleep, inhibitor let go
    // only once the lock holds, a new one after waking, LockedHint set and
    // cleared, logind's Lock signal locks, and signals from another peer in
    // logind's name do nothing.
    void locksBeforeSleepAndWhenAsked()
    {
        TestEnv env;
        env.settings.lockPassword = QStringLiteral("pw");
        LogindOnBus logindBus;
        QVERIFY(logindBus.isUp());
        FakeLogind& logind = logindBus.logind;
        GatedLockProgram program(env.dir.path());

        SystemLock lock(env.settings, nullptr, program.path);
        LogindLink link(lock, env.settings);
        QSignalSpy released(&link, &LogindLink::inhibitorReleased);
        QList<bool> confirmedAtRelease;
        connect(&link, &LogindLink::inhibitorReleased, this,
                [&] { confirmedAtRelease.append(lock.isConfirmed()); });
        QSignalSpy failed(&link, &LogindLink::failed);

        link.setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(link.holdsInhibitor(), kWait);
        QCOMPARE(logind.inhibitorsHeld(), 1);
        QVERIFY(logind.calls.contains(
            QStringLiteral("/org/freedesktop/login1 org.freedesktop.login1.Manager.Inhibit "
                           "sleep|Tarvolt|System-Lock locks the screen before the system sleeps|delay")));

        // Sleep: the lock starts, and until it holds the inhibitor stays.
        logind.prepareForSleep(logindBus.bus, true);
        QTRY_COMPARE_WITH_TIMEOUT(program.starts(), 1, kWait);
        QVERIFY(lock.isLocked());
        QVERIFY(!lock.isConfirmed());
        QCOMPARE(logind.inhibitorsHeld(), 1);
        QCOMPARE(released.size(), 0);
        QCOMPARE(logind.lockedHintCalls, 0);

        QVERIFY(program.open()); // the lock holds
        QTRY_COMPARE_WITH_TIMEOUT(logind.inhibitorsHeld(), 0, kWait);
        QCOMPARE(confirmedAtRelease, QList<bool>{true});
        QTRY_VERIFY_WITH_TIMEOUT(logind.lockedHint, kWait);

        // Awake: a new inhibitor, the lock still up.
        logind.prepareForSleep(logindBus.bus, false);
        QTRY_VERIFY_WITH_TIMEOUT(link.holdsInhibitor(), kWait);
        QCOMPARE(logind.inhibitorsHeld(), 1);
        QCOMPARE(logind.inhibitorsTaken(), 2);
        QVERIFY(lock.isConfirmed());

        // A second sleep while locked goes on at once.
        logind.prepareForSleep(logindBus.bus, true);
        QTRY_COMPARE_WITH_TIMEOUT(logind.inhibitorsHeld(), 0, kWait);
        QCOMPARE(program.starts(), 1);
        logind.prepareForSleep(logindBus.bus, false);
        QTRY_VERIFY_WITH_TIMEOUT(link.holdsInhibitor(), kWait);
        QCOMPARE(logind.inhibitorsHeld(), 1);

        // The password: the lock ends and the hint is cleared.
        QSignalSpy unlocked(&lock, &SystemLock::unlocked);
        QVERIFY(program.open());
        QTRY_COMPARE_WITH_TIMEOUT(unlocked.size(), 1, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!logind.lockedHint, kWait);
        QCOMPARE(logind.lockedHintCalls, 2);

        // Another peer sending in logind's name is counted and not obeyed.
        {
            QDBusConnection impostor =
                QDBusConnection::connectToBus(g_busAddress, QStringLiteral("impostor"));
            const auto drop =
                qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("impostor")); });
            logind.sessionLock(impostor);
            logind.prepareForSleep(impostor, true);
            QTRY_COMPARE_WITH_TIMEOUT(link.foreignSignals(impostor.baseService()), 2, kWait);
        }
        QVERIFY(!lock.isLocked());
        QCOMPARE(logind.inhibitorsHeld(), 1);

        // logind asks for the session to be locked (loginctl lock-session).
        logind.sessionLock(logindBus.bus);
        QTRY_COMPARE_WITH_TIMEOUT(program.starts(), 2, kWait);
        QVERIFY(program.open());
        QTRY_VERIFY_WITH_TIMEOUT(lock.isConfirmed(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(logind.lockedHint, kWait);
        QCOMPARE(logind.inhibitorsHeld(), 1); // no sleep: the inhibitor stays
        QVERIFY(program.open());
        QTRY_COMPARE_WITH_TIMEOUT(unlocked.size(), 2, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!logind.lockedHint, kWait);
        QCOMPARE(logindBus.calls(QStringLiteral("Lock")), 0); // never the desktop's lock

        // Switched off: the inhibitor goes and no new one is taken.
        link.setActive(false);
        QVERIFY(!link.holdsInhibitor());
        QTRY_COMPARE_WITH_TIMEOUT(logind.inhibitorsHeld(), 0, kWait);
        QCOMPARE(logind.inhibitorsTaken(), 3);
        QCOMPARE(failed.size(), 0);
        QVERIFY(MessageBox::history().isEmpty());
    }

    // A sleep that cannot be locked is not held up, and says why.
    void sleepThatCannotBeLocked_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("box"); // the start of the box shown
        QTest::newRow("no password") << QString() << QByteArray("gated")
                                     << QStringLiteral("Tarvolt cannot perform 'Lock-System'");
        QTest::newRow("lock refused")
            << QStringLiteral("pw") << QByteArray("fails") << QStringLiteral("System-Lock is not active.");
    }
    void sleepThatCannotBeLocked()
    {
        QFETCH(QString, password);
        QFETCH(QByteArray, mode);
        QFETCH(QString, box);
        TestEnv env;
        env.settings.lockPassword = password;
        LogindOnBus logindBus;
        FakeLogind& logind = logindBus.logind;
        GatedLockProgram program(env.dir.path(), mode);
        SystemLock lock(env.settings, nullptr, program.path);
        LogindLink link(lock, env.settings);
        link.setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(link.holdsInhibitor(), kWait);
        QCOMPARE(logind.inhibitorsHeld(), 1);

        logind.prepareForSleep(logindBus.bus, true);
        QTRY_COMPARE_WITH_TIMEOUT(logind.inhibitorsHeld(), 0, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(MessageBox::history().size(), 1, kWait);
        QVERIFY2(MessageBox::history().first().text.startsWith(box),
                 qPrintable(MessageBox::history().first().text));
        QVERIFY(!lock.isLocked());
        QCOMPARE(logind.lockedHintCalls, 0);

        logind.prepareForSleep(logindBus.bus, false);
        QTRY_VERIFY_WITH_TIMEOUT(link.holdsInhibitor(), kWait);
        QCOMPARE(logind.inhibitorsHeld(), 1);
    }

    // Where the desktop keeps the lock screen, its Lock signal is its own:
    // Tarvolt hands the lock over once and does not answer the Lock that
    // logind then sends, nor lock before sleep itself.
    void leavesTheDesktopItsOwnLock()
    {
        TestEnv env;
        env.settings.lockPassword = QStringLiteral("pw");
        LogindOnBus logindBus;
        FakeLogind& logind = logindBus.logind;
        logind.signalOnLock = true;
        GatedLockProgram program(env.dir.path(), "unsupported");
        SystemLock lock(env.settings, nullptr, program.path);
        LogindLink link(lock, env.settings);
        QSignalSpy handed(&lock, &SystemLock::handedToDesktop);
        link.setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(link.holdsInhibitor(), kWait);
        QCOMPARE(logind.inhibitorsHeld(), 1);

        logind.sessionLock(logindBus.bus);
        QTRY_COMPARE_WITH_TIMEOUT(handed.size(), 1, kWait);
        QVERIFY(lock.desktopLocks());
        // Comes after logind's own Lock signal on the same connection.
        logind.prepareForSleep(logindBus.bus, true);
        QTRY_COMPARE_WITH_TIMEOUT(logind.inhibitorsHeld(), 0, kWait);
        QVERIFY(!lock.isLocked()); // a second lock would still be running
        QCOMPARE(logindBus.calls(QStringLiteral("Lock")), 1);
        QCOMPARE(program.starts(), 1);
        QCOMPARE(logind.lockedHintCalls, 0);
    }

    // logind that cannot be used: a box that says so, and no inhibitor.
    void logindUnusable_data()
    {
        QTest::addColumn<bool>("logindUp");
        QTest::addColumn<QByteArray>("sessionId");
        QTest::addColumn<QString>("inhibitError");
        QTest::addColumn<bool>("inhibitorHeld");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no logind") << false << QByteArray("7") << QString() << false
                                   << QStringLiteral("Lock before sleep is not active: logind did not let");
        QTest::newRow("inhibit refused") << true << QByteArray("7") << QStringLiteral("Permission denied")
                                         << false << QStringLiteral("(Permission denied)");
        QTest::newRow("unknown session") << true << QByteArray("8") << QString() << true
                                         << QStringLiteral("Lock before sleep is active, but");
    }
    void logindUnusable()
    {
        QFETCH(bool, logindUp);
        QFETCH(QByteArray, sessionId);
        QFETCH(QString, inhibitError);
        QFETCH(bool, inhibitorHeld);
        QFETCH(QString, reason);
        qputenv("XDG_SESSION_ID", sessionId);
        TestEnv env;
        env.settings.lockPassword = QStringLiteral("pw");
        LogindOnBus logindBus(logindUp);
        logindBus.logind.inhibitError = inhibitError;
        SystemLock lock(env.settings);
        LogindLink link(lock, env.settings);
        QSignalSpy failed(&link, &LogindLink::failed);
        link.setActive(true);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, kWait);
        QVERIFY2(failed.first().first().toString().contains(reason),
                 qPrintable(failed.first().first().toString()));
        QCOMPARE(MessageBox::history().size(), 1);
        QCOMPARE(MessageBox::history().first().icon, MessageBox::Warning);
        QCOMPARE(MessageBox::history().first().text, failed.first().first().toString());
        QCOMPARE(link.holdsInhibitor(), inhibitorHeld);
        QCOMPARE(logindBus.logind.inhibitorsHeld(), inhibitorHeld ? 1 : 0);
        QVERIFY(!lock.isLocked());
    }
};

int main(int argc, char** argv)
{
    PrivateSystemBus bus;
    g_busAddress = bus.address;
    g_skipReason = bus.skipReason;
    QApplication app(argc, argv);
    TestLockSleep test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_lock_sleep.moc"
