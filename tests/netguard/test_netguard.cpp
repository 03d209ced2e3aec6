#include "NetGuardTestUtil.h"
#include "support/TestSupport.h"

#include "net/WinsockError.h"
#include "netguard/HostNameCache.h"
#include "netguard/IgnoreList.h"
#include "netguard/NetGuard.h"
#include "netguard/NetGuardMSG.h"

#include <QHostInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace ngtest;

namespace {

// The tests compare rows verbatim, so these texts must match NetGuard's messages character for
// character.
const QString kActivated =
    QStringLiteral("Activated! Your System is now secure from Internet/Network attacks.");
const QString kDeactivated =
    QStringLiteral("Deactivated! Your System is now vunerable from Internet/Network attacks.");
const QString kBlocked =
    QStringLiteral("Internet usage has been blocked! Tarvolt cannot start Net-Guard's protection systems.");

QString attackRow(int port, const QString& attacker, const QString& attackerName)
{
    return QStringLiteral("INTERNET/NETWORK SECURITY ALERT! Attacked Port: %1 | Attacker IP: %2 | Attacker "
                          "Hostname: %3 | Your Current IP: 127.0.0.1 | Your Current Hostname: %4")
        .arg(port)
        .arg(attacker, attackerName, QHostInfo::localHostName());
}

// A guard on free ports, with a resolver that names 127.0.0.1 at once and
// a recorded hang-up.
struct Fixture
{
    // Declared before guard because guard's initializer dereferences env's members, and members
    // are initialized in declaration order.
    TestEnv env;
    NetGuard guard{*env.context, *env.netWindows};
    int hangUps = 0;

    Fixture()
    {
        guard.setPorts(freePorts());
        guard.setHangUp([this] { ++hangUps; });
        guard.hostNames().setLookup([](const QString& address, QObject*, auto done) {
            done(address == QLatin1String("127.0.0.1") ? QStringLiteral("trap-peer.example") : QString());
        });
    }
    int port(int k) const { return guard.ports()[size_t(k)]; }
    // Yields an empty string when there is no alert window or no label of that name, so a missing
    // window fails a comparison instead of crashing.
    QString label(const char* name) const
    {
        auto* window = env.netWindows->alertWindow();
        auto* l = window ? window->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
        return l ? l->text() : QString();
    }
};

} // namespace

class TestNetGuard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startOpensAsManyAsTheSetting_data();
    void startOpensAsManyAsTheSetting();
    void portTakenByAnotherSocket();
    void secondStartOnlyConfirms();
    void quietRestartWritesNothing();
    void invalidArgumentBlocksEvenWhenQuiet();
    void stopClosesAllSix();
    void errorEventReopensTheListener();

    void attackIsLoggedAndAlerted();
    void secondAttackWhileAlertShowsIsOnlyLogged();
    void otherGuardsAlertShowing();
    void silentModeOnlyLogs();
    void ignoredAddressProducesNothing();
    void slowLookupDoesNotHoldTheRequest();
    void systemResolverNamesTheAttacker();
    void requestsQueuedAtStopAreStillLogged();
    void floodLosesNoRow();
    void sustainedAttackNeverShowsTwoAlerts();
};

// The setting is clamped to 0..6: -2 opens none and 9 opens all six.
void TestNetGuard::startOpensAsManyAsTheSetting_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("listening");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("6") << 6 << 6;
    QTest::newRow("below range") << -2 << 0;
    QTest::newRow("above range") << 9 << 6;
}

// The first `listening` listeners in port-table order open; the rest stay closed and refuse the
// knock.
void TestNetGuard::startOpensAsManyAsTheSetting()
{
    QFETCH(int, setting);
    QFETCH(int, listening);
    Fixture f;
    f.env.settings.resource = setting;
    f.guard.StartNetGuard(false);
    // rows() keeps the "Net-Guard: " prefix that texts() leaves off.
    QCOMPARE(f.env.rows(), QStringList{QStringLiteral("Net-Guard: ") + kActivated});
    for (int k = 0; k < NetGuard::kListeners; ++k) {
        WinsockListener& w = f.guard.Winsock(k);
        if (k < listening) {
            QCOMPARE(w.State(), int(WinsockListener::sckListening));
            QCOMPARE(w.LocalPort(), f.port(k));
            QCOMPARE(w.Tag(), NetGuard::portDescription(k));
            QVERIFY(knock(f.port(k)));
        } else {
            QCOMPARE(w.State(), int(WinsockListener::sckClosed));
            QVERIFY(!knock(f.port(k)));
        }
    }
}

void TestNetGuard::portTakenByAnotherSocket()
{
    Fixture f;
    QTcpServer other;
    // Port 1 is taken on every interface before start: one error row names that port, and start
    // still opens the other five and reports activation.
    QVERIFY(other.listen(QHostAddress::Any, quint16(f.port(1))));
    f.guard.StartNetGuard(false);
    QCOMPARE(f.env.texts(),
             (QStringList{QStringLiteral("Unable to create server socket - %1").arg(f.port(1)), kActivated}));
    for (int k = 0; k < NetGuard::kListeners; ++k)
        QCOMPARE(f.guard.Winsock(k).State(),
                 int(k == 1 ? WinsockListener::sckClosed : WinsockListener::sckListening));
}

void TestNetGuard::secondStartOnlyConfirms()
{
    Fixture f;
    f.guard.StartNetGuard(false);
    // A connection waiting in a listener's queue survives the second start:
    // the listeners are left as they are.
    QVERIFY(knock(f.port(2)));
    f.guard.StartNetGuard(false);
    // The second start writes the activation row again; the third row is the attack queued before
    // it.
    QCOMPARE(f.env.texts().mid(0, 2), (QStringList{kActivated, kActivated}));
    QTRY_COMPARE(f.env.texts().size(), 3);
    QCOMPARE(f.env.texts().at(2),
             attackRow(f.port(2), QStringLiteral("127.0.0.1"), QStringLiteral("trap-peer.example")));
    for (int k = 0; k < NetGuard::kListeners; ++k)
        QCOMPARE(f.guard.Winsock(k).State(), int(WinsockListener::sckListening));
}

void TestNetGuard::quietRestartWritesNothing()
{
    Fixture f;
    f.guard.StartNetGuard(false);
    // Changed between the quiet stop and start, so the restart opens only two listeners: the
    // setting is read at each start.
    f.env.settings.resource = 2;
    f.guard.StopNetGuard(true);
    f.guard.StartNetGuard(true);
    QCOMPARE(f.env.texts(), QStringList{kActivated});
    for (int k = 0; k < NetGuard::kListeners; ++k)
        QCOMPARE(f.guard.Winsock(k).State(),
                 int(k < 2 ? WinsockListener::sckListening : WinsockListener::sckClosed));

    // Quiet, a port that cannot be opened is not reported either.
    QTcpServer other;
    f.guard.StopNetGuard(true);
    // Port 0 is taken only after the quiet stop, so the quiet start that follows fails on it
    // without a row.
    QVERIFY(other.listen(QHostAddress::Any, quint16(f.port(0))));
    f.guard.StartNetGuard(true);
    QCOMPARE(f.env.texts(), QStringList{kActivated});
}

void TestNetGuard::invalidArgumentBlocksEvenWhenQuiet()
{
    Fixture f;
    NetGuard::PortTable ports = f.guard.ports();
    ports[3] = 70000; // no such port: the Windows Sockets "invalid argument"
    f.guard.setPorts(ports);
    f.guard.StartNetGuard(true);
    // Even a quiet start writes the blocked row.
    QCOMPARE(f.env.texts(), QStringList{kBlocked});
    f.guard.StopNetGuard(true);
    f.guard.StartNetGuard(false);
    // The loud start writes activation and then the blocked row again for the same bad port.
    QCOMPARE(f.env.texts(), (QStringList{kBlocked, kActivated, kBlocked}));
}

void TestNetGuard::stopClosesAllSix()
{
    Fixture f;
    f.guard.StartNetGuard(false);
    // Lowered before stopping, yet all six listeners close: stopping does not go by the setting.
    f.env.settings.resource = 2;
    f.guard.StopNetGuard(false);
    QCOMPARE(f.env.texts(), (QStringList{kActivated, kDeactivated}));
    for (int k = 0; k < NetGuard::kListeners; ++k) {
        QCOMPARE(f.guard.Winsock(k).State(), int(WinsockListener::sckClosed));
        QVERIFY(!knock(f.port(k)));
    }
    // A second, quiet stop of a stopped guard writes nothing.
    f.guard.StopNetGuard(true);
    QCOMPARE(f.env.texts().size(), 2);
}

void TestNetGuard::errorEventReopensTheListener()
{
    Fixture f;
    f.env.settings.resource = 1;
    f.guard.StartNetGuard(true);
    // Emitting the listener's Error signal directly acts as a socket error: the guard writes "Port
    // Error" and reopens on the same port.
    Q_EMIT f.guard.Winsock(0).Error(WinsockError::WSAECONNABORTED,
                                    WinsockError::description(WinsockError::WSAECONNABORTED));
    QCOMPARE(f.env.texts(), QStringList{QStringLiteral("Port Error - %1").arg(f.port(0))});
    QCOMPARE(f.guard.Winsock(0).State(), int(WinsockListener::sckListening));
    QCOMPARE(f.guard.Winsock(0).LocalPort(), f.port(0));
    QVERIFY(knock(f.port(0)));
    // The reopened listener takes the knock and logs it as a second row.
    QTRY_COMPARE(f.env.texts().size(), 2);
}

void TestNetGuard::attackIsLoggedAndAlerted()
{
    Fixture f;
    f.env.settings.resource = 2;
    f.env.settings.alarmOn = true; // no path: the default sound
    f.guard.StartNetGuard(true);
    QVERIFY(knock(f.port(1)));
    QTRY_COMPARE(f.env.texts().size(), 1);
    QCOMPARE(f.env.rows().at(0),
             QStringLiteral("Net-Guard: ") +
                 attackRow(f.port(1), QStringLiteral("127.0.0.1"), QStringLiteral("trap-peer.example")));
    // "<default>" is what TestEnv records when the default sound is played.
    QCOMPARE(f.env.alarmsPlayed, QStringList{QStringLiteral("<default>")});
    QVERIFY(f.env.alert.showing());
    NetGuardMSG* window = f.env.netWindows->alertWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    // The alert belongs to env.owner, which sustainedAttackNeverShowsTwoAlerts relies on when it
    // counts windows.
    QCOMPARE(window->parentWidget(), f.env.owner.get());
    QCOMPARE(f.label("ngYourIp"), QStringLiteral("127.0.0.1"));
    QCOMPARE(f.label("ngYourHostname"), QHostInfo::localHostName());
    QCOMPARE(f.label("ngAttackerIP"), QStringLiteral("127.0.0.1"));
    QCOMPARE(f.label("ngAttackerHostname"), QStringLiteral("trap-peer.example"));
    QCOMPARE(f.label("ngAttackedPort"), QString::number(f.port(1)));
    QCOMPARE(f.label("ngAttackedPortDesc"),
             QStringLiteral("Intercepts 'Win32.Trojan.Subseven' connection attempts."));
    // Shown for this attack, which came from 127.0.0.1.
    QVERIFY(window->findChild<QLabel*>(QStringLiteral("lblLocalAttack"))->isVisible());
    // The listener goes on listening after a reported request.
    QCOMPARE(f.guard.Winsock(1).State(), int(WinsockListener::sckListening));
    QVERIFY(knock(f.port(1)));
    QTRY_COMPARE(f.env.texts().size(), 2);
}

void TestNetGuard::secondAttackWhileAlertShowsIsOnlyLogged()
{
    Fixture f;
    f.env.settings.alarmOn = true;
    f.guard.StartNetGuard(true);
    QVERIFY(knock(f.port(0)));
    QTRY_VERIFY(f.env.netWindows->alertWindow());
    NetGuardMSG* first = f.env.netWindows->alertWindow();
    if (!knock(f.port(4), "127.0.0.2"))
        QSKIP("cannot bind 127.0.0.2 here");
    QTRY_COMPARE(f.env.texts().size(), 2);
    QCOMPARE(f.env.texts().at(1), attackRow(f.port(4), QStringLiteral("127.0.0.2"), QString()));
    // Still the first window, with the first attack's labels; the second attack only logged a row
    // and played no alarm.
    QCOMPARE(f.env.netWindows->alertWindow(), first);
    QCOMPARE(f.label("ngAttackerIP"), QStringLiteral("127.0.0.1"));
    QCOMPARE(f.label("ngAttackedPort"), QString::number(f.port(0)));
    QCOMPARE(f.env.alarmsPlayed.size(), 1);
}

void TestNetGuard::otherGuardsAlertShowing()
{
    Fixture f;
    f.env.settings.alarmOn = true;
    // Holding the gate's ticket acts as another guard's alert on screen: this guard logs but shows
    // no window and plays no alarm, and the gate stays showing because of the held ticket.
    const AlertGate::Ticket other = f.env.alert.take();
    QVERIFY(other);
    f.guard.StartNetGuard(true);
    QVERIFY(knock(f.port(5)));
    QTRY_COMPARE(f.env.texts().size(), 1);
    QVERIFY(!f.env.netWindows->alertWindow());
    QVERIFY(f.env.alarmsPlayed.isEmpty());
    QVERIFY(f.env.alert.showing());
}

void TestNetGuard::silentModeOnlyLogs()
{
    Fixture f;
    f.env.settings.alarmOn = true;
    // Silent mode wins over alarmOn: a row is written, but no window, no gate and no sound.
    f.env.settings.netSilent = true;
    f.guard.StartNetGuard(true);
    QVERIFY(knock(f.port(3)));
    QTRY_COMPARE(f.env.texts().size(), 1);
    QCOMPARE(f.env.texts().at(0),
             attackRow(f.port(3), QStringLiteral("127.0.0.1"), QStringLiteral("trap-peer.example")));
    QVERIFY(!f.env.netWindows->alertWindow());
    QVERIFY(!f.env.alert.showing());
    QVERIFY(f.env.alarmsPlayed.isEmpty());
    QCOMPARE(f.guard.Winsock(3).State(), int(WinsockListener::sckListening));
}

void TestNetGuard::ignoredAddressProducesNothing()
{
    Fixture f;
    f.env.settings.netSilent = true;
    // The ignore entry is the exact address string; the knock from it leaves no row at all.
    f.guard.ignoreList().append(QStringLiteral("127.0.0.2"));
    f.guard.StartNetGuard(true);
    if (!knock(f.port(0), "127.0.0.2"))
        QSKIP("cannot bind 127.0.0.2 here");
    QVERIFY(knock(f.port(0), "127.0.0.1"));
    // Requests are handled in arrival order: once the second is logged the
    // first has been dropped.
    QTRY_COMPARE(f.env.texts().size(), 1);
    QCOMPARE(f.env.texts().at(0),
             attackRow(f.port(0), QStringLiteral("127.0.0.1"), QStringLiteral("trap-peer.example")));
    QCOMPARE(f.guard.Winsock(0).State(), int(WinsockListener::sckListening));
}

void TestNetGuard::slowLookupDoesNotHoldTheRequest()
{
    Fixture f;
    f.env.settings.netSilent = true;
    // A resolver that never answers: the request waits for the time limit
    // only, and the attacker's name stays empty.
    f.guard.hostNames().setLookup([](const QString&, QObject*, auto) {});
    // Each request waits at most 200 ms for its name; both rows come out with an empty name, in
    // the order the ports were knocked.
    f.guard.hostNames().setTimeout(200);
    f.guard.StartNetGuard(true);
    QVERIFY(knock(f.port(0)));
    QVERIFY(knock(f.port(1)));
    QTRY_COMPARE(f.env.texts().size(), 2);
    QCOMPARE(f.env.texts().at(0), attackRow(f.port(0), QStringLiteral("127.0.0.1"), QString()));
    QCOMPARE(f.env.texts().at(1), attackRow(f.port(1), QStringLiteral("127.0.0.1"), QString()));
}

void TestNetGuard::systemResolverNamesTheAttacker()
{
    TestEnv env;
    env.settings.netSilent = true;
    NetGuard guard(*env.context, *env.netWindows);
    guard.setPorts(freePorts());
    guard.StartNetGuard(true);
    QVERIFY(knock(guard.ports()[0]));
    QTRY_COMPARE(env.texts().size(), 1);
    static const QRegularExpression row(QStringLiteral(
        "^INTERNET/NETWORK SECURITY ALERT! Attacked Port: \\d+ \\| Attacker IP: 127\\.0\\.0\\.1 \\| "
        "Attacker Hostname: ([^|]*) \\| Your Current IP: 127\\.0\\.0\\.1 \\| Your Current Hostname: "));
    const auto match = row.match(env.texts().at(0));
    QVERIFY2(match.hasMatch(), qPrintable(env.texts().at(0)));
    // A name, never the address itself.
    QVERIFY(match.captured(1) != QLatin1String("127.0.0.1"));
}

void TestNetGuard::requestsQueuedAtStopAreStillLogged()
{
    Fixture f;
    f.env.settings.netSilent = true;
    bool asked = false;
    // The lookup only records that it was asked and never answers, so the request stays pending
    // until the 300 ms limit.
    f.guard.hostNames().setLookup([&asked](const QString&, QObject*, auto) { asked = true; });
    f.guard.hostNames().setTimeout(300);
    f.guard.StartNetGuard(true);
    QVERIFY(knock(f.port(0)));
    // The request has been taken and waits for its attacker's name.
    QTRY_VERIFY(asked);
    // Stopping while the request waits: the deactivation row comes first, and the attack row
    // follows once the lookup times out.
    f.guard.StopNetGuard(false);
    QTRY_COMPARE(f.env.texts().size(), 2);
    QCOMPARE(f.env.texts(),
             (QStringList{kDeactivated, attackRow(f.port(0), QStringLiteral("127.0.0.1"), QString())}));
    // Handling it did not open a port of the stopped guard again.
    QCOMPARE(f.guard.Winsock(0).State(), int(WinsockListener::sckClosed));
    QVERIFY(!knock(f.port(0)));
}

void TestNetGuard::floodLosesNoRow()
{
    constexpr int kAttempts = 10000;
    Fixture f;
    f.env.settings.resource = 1;
    f.guard.StartNetGuard(true);
    // Atomics, because the client thread writes these while the main thread reads them inside
    // QTRY.
    std::atomic<int> connected{0};
    std::atomic<bool> done{false};
    std::atomic<int> clientError{0};
    std::thread client([&connected, &done, &clientError, port = f.port(0)] {
        for (int i = 0; i < kAttempts; ++i)
            if (knock(port))
                connected.fetch_add(1);
        // Read inside the client thread, where the knocks ran, and reported only if some
        // connection failed.
        clientError = lastKnockError();
        done = true;
    });
    // Waits until the client has finished and the logged count has caught up with the connections
    // made, for at most 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(done && f.guard.attemptsLogged() >= connected, 30000);
    client.join();
    // Every attempt made a connection: none was refused or dropped ...
    QVERIFY2(connected == kAttempts, qPrintable(QStringLiteral("%1 connected, last error %2")
                                                    .arg(connected.load())
                                                    .arg(qt_error_string(clientError))));
    // ... and every one is in the list and the file, in a row of its own or
    // counted in a row with the source's other attempts of that second.
    const QStringList texts = f.env.texts();
    // attemptsInTexts adds one for each plain row plus the count in each folded row, so 10000
    // means no attempt was lost between the rows and the folds.
    QCOMPARE(attemptsInTexts(texts), qint64(kAttempts));
    QCOMPARE(attemptsInHtml(f.env.htmlFile()), qint64(kAttempts));
    // At least the first attempt got a plain row before folding began.
    QVERIFY(texts.count(
                attackRow(f.port(0), QStringLiteral("127.0.0.1"), QStringLiteral("trap-peer.example"))) >= 1);
    // The first attack raised the one alert; the rest were only logged,
    // and the open alert counts them.
    QVERIFY(f.env.netWindows->alertWindow());
    auto* further = f.env.netWindows->alertWindow()->findChild<QLabel*>(QStringLiteral("ngFurtherAttempts"));
    // The alert window shows a further-attempts label once later attacks were counted into it.
    QVERIFY(further && !further->isHidden());
}

// Attacks keep arriving while the user answers one alert after another as
// fast as the windows come: at no moment are two alerts on screen.
void TestNetGuard::sustainedAttackNeverShowsTwoAlerts()
{
    Fixture f;
    f.guard.StartNetGuard(true);
    int mostOnScreen = 0;
    int answered = 0;
    // Counts every visible NetGuardMSG under the owner, not only alertWindow(), so a second window
    // would be seen.
    auto onScreen = [&f] {
        int n = 0;
        for (NetGuardMSG* w : f.env.owner->findChildren<NetGuardMSG*>())
            n += w->isVisible() ? 1 : 0;
        return n;
    };
    QTimer attacker;
    // A knock every 5 ms against an answer at most every 15 ms keeps new attacks arriving while
    // windows are answered.
    QObject::connect(&attacker, &QTimer::timeout, [&] {
        knock(f.port(0));
        mostOnScreen = std::max(mostOnScreen, onScreen());
    });
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        mostOnScreen = std::max(mostOnScreen, onScreen());
        // answered() keeps one window from being clicked twice while it closes.
        if (NetGuardMSG* w = f.env.netWindows->alertWindow(); w && w->isVisible() && !w->answered()) {
            ++answered;
            w->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        }
    });
    attacker.start(5);
    user.start(15);
    QTRY_VERIFY_WITH_TIMEOUT(answered >= 25, 30000);
    attacker.stop();
    user.stop();
    // Sampled at every attacker and user tick; more than one visible window at any sample fails
    // here.
    QCOMPARE(mostOnScreen, 1);
    // Each answer writes one "Ignored Event..." row, so the rows must match the clicks.
    QCOMPARE(f.env.texts().count(QStringLiteral("Ignored Event...")), answered);
}

QTEST_MAIN(TestNetGuard)
#include "test_netguard.moc"
