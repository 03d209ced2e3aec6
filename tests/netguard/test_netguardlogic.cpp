/*
 * Drives NetGuard through real loopback connections, using a stub host-name lookup and a presenter
 * that only records, then checks what reaches the log texts, the presenter and the alert gate.
 * Each test builds its own CoreTestEnv, so settings, the log and the registry file start fresh.
 * The Fixture installs an instant lookup and starts listening on free ports before any knock.
 * Lookups and log rows arrive asynchronously, so the QTRY_* macros spin the event loop until the
 * expected counts appear.
 */
#include "../log/JournalListener.h"
#include "NetGuardTestUtil.h"
#include "support/CoreTestSupport.h"

#include "log/JournalSender.h"

#include "netguard/HostNameCache.h"
#include "netguard/IgnoreList.h"
#include "netguard/NetGuard.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace ngtest;

namespace {
// Net-Guard's decisions with a presenter that only records: no widgets.
struct Fixture
{
    // Declared before guard: members are built in declaration order, and guard is constructed from
    // env's context and from presenter.
    CoreTestEnv env;
    RecordingPresenter presenter;
    NetGuard guard{*env.context, presenter};

    Fixture()
    {
        // Answers at once, inside the call, with one fixed name, so every row and alert carries
        // peer.example whatever the source address.
        guard.hostNames().setLookup([](const QString&, QObject*, std::function<void(const QString&)> done) {
            done(QStringLiteral("peer.example"));
        });
        // Ports are set before StartNetGuard; port(k) then indexes this list without checking k.
        guard.setPorts(freePorts());
        guard.StartNetGuard(true);
    }
    int port(int k) const { return guard.ports()[std::size_t(k)]; }
};
} // namespace

class TestNetGuardLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Only the first connection reaches the presenter while the alert gate holds its ticket. A
    // second one, on another port, is only logged. Once the ticket is released, the next
    // connection is shown again.
    void firstAttackAlertsTheRestOnlyLog()
    {
        Fixture f;
        QVERIFY(knock(f.port(0)));
        QTRY_COMPARE(f.env.texts().size(), 1);
        QCOMPARE(f.presenter.shown(), 1);
        QCOMPARE(f.presenter.alarms, 1);
        QCOMPARE(f.presenter.attacks.at(0).attackerIp, QStringLiteral("127.0.0.1"));
        QCOMPARE(f.presenter.attacks.at(0).attackerHostName, QStringLiteral("peer.example"));
        QCOMPARE(f.presenter.attacks.at(0).port, QString::number(f.port(0)));
        // The ticket handed to the presenter is the one the gate now holds, and it keeps later
        // connections from opening a second alert.
        QVERIFY(f.env.alert.holds(f.presenter.tickets.at(0)));

        QVERIFY(knock(f.port(1)));
        QTRY_COMPARE(f.env.texts().size(), 2);
        QCOMPARE(f.presenter.shown(), 1);
        QCOMPARE(f.presenter.alarms, 1);

        f.env.alert.release(f.presenter.tickets.at(0)); // the user answered
        QVERIFY(knock(f.port(2)));
        QTRY_COMPARE(f.presenter.shown(), 2);
    }

    // With netSilent set, the connection is still logged but neither shown nor sounded, and the
    // gate is never taken.
    void silentModeLeavesTheGateAlone()
    {
        Fixture f;
        // Set after StartNetGuard, yet it still takes effect, so the setting is read when a
        // connection is handled.
        f.env.settings.netSilent = true;
        QVERIFY(knock(f.port(3)));
        QTRY_COMPARE(f.env.texts().size(), 1);
        QCOMPARE(f.presenter.shown(), 0);
        QCOMPARE(f.presenter.alarms, 0);
        QVERIFY(!f.env.alert.showing());
    }

    // Ignoring an address writes one confirmation row at once and drops later rows from that
    // address while other sources still log. It also stores the address in the registry file.
    void ignoredAttackerIsNeitherLoggedNorShown()
    {
        Fixture f;
        f.guard.IgnoreAttacker(QStringLiteral("127.0.0.1"), QStringLiteral("peer.example"));
        QCOMPARE(f.env.texts().size(), 1);
        QVERIFY(f.env.texts().at(0).startsWith(
            QStringLiteral("Permanantly ignored Internet/Network attacker. | Attacker IP: 127.0.0.1")));
        // Silent, so no alert interferes and only rows are counted.
        f.env.settings.netSilent = true;
        QVERIFY(knock(f.port(0)));
        QVERIFY(knock(f.port(0), "127.0.0.2")); // rows keep arrival order: this one comes second
        QTRY_COMPARE(f.env.texts().size(), 2);
        QVERIFY(f.env.texts().at(1).contains(QStringLiteral("Attacker IP: 127.0.0.2 |")));

        // A fresh IgnoreList read from the same registry file shows the address outlives this
        // NetGuard.
        IgnoreList reloaded;
        cRegistry registry(f.env.registryPath);
        reloaded.load(registry);
        QVERIFY(reloaded.contains(QStringLiteral("127.0.0.1")));
    }

    // An address that cannot be stored is still ignored in this run, and the
    // user learns that the next run will not know it.
    void ignoreThatCannotBeStoredSaysSo()
    {
        Fixture f;
        // An ordinary file used as a directory component makes any registry path beneath it
        // impossible to create.
        QFile blocker(f.env.dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // Changed on the shared context after the guard started; the failure message below shows
        // the guard writes to this path.
        f.env.context->registryPath = blocker.fileName() + QStringLiteral("/registry.sqlite3");
        f.guard.IgnoreAttacker(QStringLiteral("10.9.8.7"), QString());
        QVERIFY(f.guard.ignoreList().contains(QStringLiteral("10.9.8.7")));
        // Row one is the ignore confirmation, row two is the storage failure.
        QCOMPARE(f.env.texts().size(), 2);
        QVERIFY2(f.env.texts().at(1).startsWith(QStringLiteral(
                     "Unable to store the ignored address for later runs - 10.9.8.7 | Reason: ")),
                 qPrintable(f.env.texts().at(1)));
    }

    // Rows follow the order of arrival although every attacker's name is
    // looked up at once and the answers come back in the reverse order.
    void concurrentLookupsKeepRowOrder()
    {
        CoreTestEnv env;
        env.settings.netSilent = true;
        RecordingPresenter presenter;
        NetGuard guard(*env.context, presenter);
        QStringList asked;
        // Each lookup's completion is stored instead of called, so nothing can be logged until the
        // test replays them.
        std::vector<std::function<void()>> answers;
        guard.hostNames().setLookup(
            [&](const QString& address, QObject*, std::function<void(const QString&)> done) {
                asked.append(address);
                answers.push_back([done, address] { done(QStringLiteral("host-") + address); });
            });
        guard.setPorts(freePorts());
        guard.StartNetGuard(true);
        const char* sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
        for (const char* source : sources)
            QVERIFY(knock(guard.ports()[0], source));
        QTRY_COMPARE(asked.size(), 3); // all three asked before any answer came
        QCOMPARE(env.texts().size(), 0);
        // Answers run last-asked first, yet the rows checked below must come out in arrival order.
        for (auto it = answers.rbegin(); it != answers.rend(); ++it)
            (*it)();
        QTRY_COMPARE(env.texts().size(), 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY(env.texts().at(i).contains(QStringLiteral("Attacker IP: %1 | Attacker Hostname: host-%1")
                                                   .arg(QLatin1String(sources[i]))));
    }

    // A fast source whose rows cannot be written (its name is slow to come)
    // folds into a few counted rows; quiet sources beside it keep a row per
    // attempt; the list, the file and the journal count the same attempts,
    // every one that connected.
    void floodCountsAgreeInListFileAndJournal()
    {
        CoreTestEnv env;
        env.settings.netSilent = true;
        const QString socketPath = env.dir.filePath(QStringLiteral("journal.socket"));
        JournalListener journal(socketPath);
        QVERIFY(journal.bound());
        JournalSender sender(env.settings, socketPath);
        env.log->setRowHook(
            [&sender](int number, const QString& category, const QString& text, const EventFields& fields) {
                sender.send(number, category, text, fields);
            });
        RecordingPresenter presenter;
        NetGuard guard(*env.context, presenter);
        guard.hostNames().setLookup(
            [](const QString& address, QObject* context, std::function<void(const QString&)> done) {
                const int delay = address == QLatin1String("127.0.0.1") ? 300 : 0;
                QTimer::singleShot(delay, context, [done] { done(QStringLiteral("peer.example")); });
            });
        guard.setPorts(freePorts());
        guard.StartNetGuard(true);

        constexpr int kLoud = 3000;
        constexpr int kQuiet = 40;
        std::atomic<int> connected{0};
        std::atomic<bool> done{false};
        // The client runs on its own thread so this thread's event loop keeps accepting and
        // logging while the flood goes on.
        std::thread client([&, port0 = guard.ports()[0], port1 = guard.ports()[1]] {
            for (int i = 0; i < kLoud; ++i) {
                // When i % 3 is nonzero the knock goes to port0, so two of every three loud knocks
                // hit port0 and the rest hit port1.
                connected += knock(i % 3 ? port0 : port1) ? 1 : 0;
                if (i % 75 == 0) {
                    const QByteArray quiet = "127.0.1." + QByteArray::number(i / 75 + 1);
                    connected += knock(port1, quiet.constData()) ? 1 : 0;
                }
            }
            done = true;
        });
        // Waits until the client is done and the guard has logged as many attempts as connected,
        // with folded rows counting by their attempt totals.
        QTRY_VERIFY_WITH_TIMEOUT(done && guard.attemptsLogged() == connected, 30000);
        client.join();
        // Every knock is expected to connect: 3000 loud plus 40 quiet.
        QCOMPARE(connected.load(), kLoud + kQuiet);
        QCOMPARE(guard.attemptsTaken(), qint64(connected));

        const QStringList texts = env.texts();
        QCOMPARE(attemptsInTexts(texts), qint64(connected));
        QCOMPARE(attemptsInHtml(env.htmlFile()), qint64(connected));
        // One journal entry per row, each carrying its row's attempt count in TARVOLT_ATTEMPTS.
        QTRY_COMPARE(journal.entries.size(), texts.size());
        qint64 inJournal = 0;
        for (const JournalEntry& e : journal.entries)
            inJournal += e.value("TARVOLT_ATTEMPTS").toLongLong();
        QCOMPARE(inJournal, qint64(connected));

        // The loud source: a handful of rows; each quiet one: its own row.
        QVERIFY2(texts.size() < 200, qPrintable(QString::number(texts.size())));
        QVERIFY(texts.filter(QStringLiteral("| Attacker IP: 127.0.0.1 | Attempts: ")).size() >=
                2); // both ports
        for (int q = 1; q <= kQuiet; ++q)
            QCOMPARE(
                texts.filter(QStringLiteral("Attacker IP: 127.0.1.%1 | Attacker Hostname: ").arg(q)).size(),
                1);
        // Once everything is logged, the ledger keeps no source and no row waiting for a name.
        QCOMPARE(guard.ledger().sourceCount(), 0);
        QCOMPARE(guard.ledger().rowsWaiting(), 0);
    }

    // While the alert is open, its attacker's further attempts only raise
    // the count it shows; other attackers' attempts do not.
    void openAlertCountsItsAttackersFurtherAttempts()
    {
        Fixture f;
        QVERIFY(knock(f.port(0), "127.0.0.2"));
        QTRY_COMPARE(f.presenter.shown(), 1);
        // Five more from the same source, alternating ports 0 and 1.
        for (int i = 0; i < 5; ++i)
            QVERIFY(knock(f.port(i % 2), "127.0.0.2"));
        // Another source while the alert is open: logged, but not added to furtherAttempts.
        QVERIFY(knock(f.port(0), "127.0.0.3"));
        QTRY_COMPARE(f.presenter.furtherAttempts, 5);
        // Seven rows: the shown one, the five further attempts and the other source's.
        QTRY_COMPARE(f.guard.attemptsLogged(), 7);
        QCOMPARE(f.presenter.shown(), 1);
        f.env.alert.release(f.presenter.tickets.at(0));
        QVERIFY(knock(f.port(0), "127.0.0.2"));
        QTRY_COMPARE(f.presenter.shown(), 2);
        // The new alert does not raise the earlier count.
        QCOMPARE(f.presenter.furtherAttempts, 5);
    }

    void noRowAfterShutDown()
    {
        Fixture f;
        bool seen = false;
        // Catching the listener's signal proves the connection arrived, so an empty log afterwards
        // comes from the shutdown, not from a missed knock.
        QObject::connect(&f.guard.Winsock(0), &WinsockListener::ConnectionRequest, &f.guard,
                         [&seen] { seen = true; });
        f.env.alert.shutDown();
        QVERIFY(knock(f.port(0)));
        QTRY_VERIFY(seen);
        // One more pass lets any queued handling run before checking that nothing was logged or
        // shown.
        QCoreApplication::processEvents();
        QCOMPARE(f.env.texts().size(), 0);
        QCOMPARE(f.presenter.shown(), 0);
    }
};

QTEST_GUILESS_MAIN(TestNetGuardLogic)
#include "test_netguardlogic.moc"
