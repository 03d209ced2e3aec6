/*
 * Tests the alert windows and the alarm through the TestEnv and TestGuards helpers. Each test
 * builds a fresh environment, shows an alert or sounds the alarm, then acts as a user would by
 * clicking, pressing keys or closing. It then checks the shared alert gate (showing and take), the
 * rows the event log gained, and the sounds recorded in alarmsPlayed. ProbeAlert is the smallest
 * AlertWindow that takes a token from the gate. The gate tests use it to watch how and when that
 * token is given back.
 */
#include "netguard/NetGuard.h"
#include "support/TestSupport.h"
#include "systemguard/SystemGuard.h"
#include "ui/AlertWindow.h"
#include "virusguard/VirusGuard.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>

#include <utility>

namespace {
// A minimal alert window: one value field and one button that answers.
class ProbeAlert : public AlertWindow
{
public:
    // The token is taken once, when the window is built, and captured by value in the release
    // callback. A window can therefore only hand back its own token.
    // lateCloseOfAnOldAlertKeepsTheNewOne relies on this to check that an old window cannot free a
    // newer holder.
    ProbeAlert(AlertGate& gate, QWidget* owner)
        : AlertWindow(owner, QStringLiteral("ProbeMSG"), [&gate, t = gate.take()] { gate.release(t); })
    {
        // The label is kept in value so that fill and outsideTextShowsAsPlainText can reach it;
        // the numeric geometry arguments are passed through as given.
        value = addLabel(QStringLiteral("value"), QStringLiteral("________"), Value, 240, 1830);
        auto* button =
            addButton(QStringLiteral("Command1"), QStringLiteral("&Ignore Event"), 6015, 4755, 2025, 375);
        // Answering with an empty action is enough for the gate tests: a click is expected to free
        // the gate and destroy the window through AlertWindow alone.
        QObject::connect(button, &QPushButton::clicked, this, [this] { answer([] {}); });
    }
    // Goes through setValue rather than QLabel::setText, so the test sees the text format and
    // sizing that AlertWindow applies to outside text.
    void fill(const QString& text) { setValue(value, text); }
    QLabel* value;
};

} // namespace

class TestAlerts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void alarm_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("validPath");
        QTest::addColumn<bool>("emptyPath");
        QTest::addColumn<QString>("expected");
        QTest::newRow("box clear") << false << true << false << QString();
        QTest::newRow("empty path") << true << false << true << "<default>";
        QTest::newRow("missing file") << true << false << false << "<default>";
        QTest::newRow("wav file") << true << true << false << "<file>";
    }
    void alarm()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, validPath);
        QFETCH(bool, emptyPath);
        QFETCH(QString, expected);
        TestEnv env;
        // An empty file is enough here: the "wav file" row expects its path to be played, so the
        // alarm is only required to find the file.
        const QString wav = env.dir.filePath(QStringLiteral("alarm.wav"));
        QFile f(wav);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        env.settings.alarmOn = enabled;
        // emptyPath takes precedence over validPath, so the "empty path" row sets no path at all
        // rather than the missing file.
        env.settings.alarmPath =
            emptyPath ? QString() : (validPath ? wav : env.dir.filePath(QStringLiteral("no.wav")));
        env.alarm->PlayAlarm();
        QCOMPARE(env.alarmsPlayed,
                 expected.isEmpty() ? QStringList() : QStringList{expected == "<file>" ? wav : expected});
    }

    // The first alarm has no path set and plays the default; only after that is the path set and
    // the file created, so the second alarm plays the file.
    void secondAlarmFollowsTheFirst()
    {
        TestEnv env;
        env.settings.alarmOn = true;
        env.alarm->PlayAlarm();
        // The path is set before the file exists. That order does not matter, because the file
        // only has to exist by the time PlayAlarm runs.
        env.settings.alarmPath = env.dir.filePath(QStringLiteral("x.wav"));
        QFile f(env.settings.alarmPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        env.alarm->PlayAlarm(); // the settings are read at the moment of each alarm
        QCOMPARE(env.alarmsPlayed, (QStringList{QStringLiteral("<default>"), env.settings.alarmPath}));
    }

    // The multimedia stack is mapped when the alarm first sounds, not before;
    // a module that cannot be loaded leaves the default alert sound.
    void soundModuleLoadsOnFirstAlarm()
    {
        // Reads the process's memory map, which is specific to Linux, and looks for the Qt
        // Multimedia library among the mapped files.
        const auto multimediaMapped = [] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Multimedia");
        };
        // If the library is already mapped, loading it on demand cannot be observed, so the test
        // skips instead of failing.
        if (multimediaMapped())
            QSKIP("Qt Multimedia is mapped already (a platform plugin brought it)");
        FakeSettings settings;
        settings.alarmOn = true;
        Alarm missing(settings);
        // A module path that cannot be loaded must still let PlayAlarm return, and must not pull
        // in the multimedia library.
        missing.setBackend(Alarm::moduleBackend(QStringLiteral("/nonexistent/tarvolt_sound.so")));
        missing.PlayAlarm();
        QVERIFY(!multimediaMapped());

        // The built sound module is found through the test binary directory given in the
        // environment; QVERIFY2 prints the path if the file is absent.
        const QString module = qEnvironmentVariable("TARVOLT_TEST_BINARY_DIR") + "/tarvolt_sound.so";
        QVERIFY2(QFile::exists(module), qPrintable(module));
        Alarm alarm(settings);
        alarm.setBackend(Alarm::moduleBackend(module));
        // Installing the backend alone must not load the library; only the first PlayAlarm may do
        // so.
        QVERIFY(!multimediaMapped());
        alarm.PlayAlarm();
        QVERIFY(multimediaMapped());
    }

    // how selects a click on the answer button, close() or accept(). The switch below handles
    // exactly these three values.
    void gateFreedHoweverTheWindowCloses_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("button") << 0;
        QTest::newRow("close()") << 1;
        QTest::newRow("accept()") << 3;
    }
    void gateFreedHoweverTheWindowCloses()
    {
        QFETCH(int, how);
        TestEnv env;
        // QPointer turns null once the window is destroyed, which is how the test tells
        // destruction apart from hiding.
        QPointer<ProbeAlert> window = new ProbeAlert(env.alert, env.owner.get());
        window->showAlert();
        // Alerts must stay on top, delete themselves on close and leave the rest of the UI usable,
        // so they are not modal.
        QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!window->isModal());
        QVERIFY(env.alert.showing());
        switch (how) {
        case 0:
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
            break;
        case 1:
            window->close();
            break;
        case 3:
            window->accept();
            break;
        }
        QVERIFY(!env.alert.showing());
        // QTRY_VERIFY keeps spinning the event loop, because the deletion is expected to be
        // deferred rather than immediate.
        QTRY_VERIFY(window.isNull()); // destroyed, not hidden
    }

    // The old window's deferred destruction and any late close must not
    // free the gate a newer alert holds.
    void lateCloseOfAnOldAlertKeepsTheNewOne()
    {
        TestEnv env;
        // First the old window answers: the gate is freed at once while its deferred deletion is
        // still queued.
        QPointer<ProbeAlert> first = new ProbeAlert(env.alert, env.owner.get());
        first->showAlert();
        QTest::mouseClick(first->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
        QVERIFY(!env.alert.showing());
        QVERIFY(first); // its deletion is still pending
        // The second window now takes the gate. The old window's close and its destruction that
        // follow must leave the second window's token in place.
        auto* second = new ProbeAlert(env.alert, env.owner.get());
        second->showAlert();
        first->close();
        delete first.data();
        QVERIFY(env.alert.showing());
        // take() must fail while another alert holds the gate.
        QVERIFY(!env.alert.take());
        delete second; // destroyed without closing: gives nothing back either
        QVERIFY(env.alert.showing());
    }

    // Every button of every alert answers once: a second click, Escape or a
    // close arriving while the first answer is being logged does nothing.
    void everyAnswerRunsOnce_data()
    {
        // rows is the number of log rows one answer must add; "Both" performs two actions and so
        // logs two rows.
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("rows");
        QTest::newRow("Net-Guard ignore event") << "NetGuardMSG"
                                                << "Command1" << 1;
        QTest::newRow("Net-Guard ignore attacker") << "NetGuardMSG"
                                                   << "Ignore" << 1;
        QTest::newRow("Net-Guard disconnect") << "NetGuardMSG"
                                              << "DisconnectConnections" << 1;
        QTest::newRow("Net-Guard both") << "NetGuardMSG"
                                        << "Both" << 2;
        QTest::newRow("System-Guard ignore event") << "SystemGuardMSG"
                                                   << "Command1" << 1;
        QTest::newRow("System-Guard ignore only") << "SystemGuardMSG"
                                                  << "Ignore" << 1;
        QTest::newRow("System-Guard terminate") << "SystemGuardMSG"
                                                << "Terminate" << 1;
        QTest::newRow("Virus-Guard ignore event") << "VirusGuardMSG"
                                                  << "Command1" << 1;
        QTest::newRow("Virus-Guard ignore only") << "VirusGuardMSG"
                                                 << "Ignore" << 1;
        QTest::newRow("Virus-Guard remove") << "VirusGuardMSG"
                                            << "Remove" << 1;
        QTest::newRow("Virus-Guard terminate/remove") << "VirusGuardMSG"
                                                      << "TerminateRemove" << 1;
    }
    void everyAnswerRunsOnce()
    {
        QFETCH(QString, window);
        QFETCH(QString, button);
        QFETCH(int, rows);
        TestEnv env;
        env.settings.systemSilent = env.settings.virusSilent = true; // no result box after terminate
        // TestGuards shows the real guard alerts by object name, so each row tests the actual
        // window and button named in the data.
        TestGuards guards(env);
        QPointer<AlertWindow> alert = guards.show(window);
        QVERIFY(alert);
        auto* target = alert->findChild<QPushButton*>(button);
        QVERIFY(target && target->isEnabled());

        // While the first answer's row is being logged, the user clicks again,
        // presses Escape and the window manager asks the window to close.
        bool pressed = false;
        // Using alert as the context object disconnects the lambda when the window is destroyed.
        // std::exchange lets only the first rowLogged trigger the extra input, because the nested
        // click could log rows itself.
        QObject::connect(env.log.get(), &EventLog::rowLogged, alert, [&] {
            if (std::exchange(pressed, true))
                return;
            target->click();
            QTest::keyClick(alert, Qt::Key_Escape);
            alert->close();
            // The window must still be up while the first answer is being logged, so the close
            // request has to be ignored rather than carried out.
            QVERIFY(alert->isVisible());
        });
        // Only the difference is compared, because showing the alert may already have logged rows.
        const int before = env.log->loggedRows();
        target->click();
        QTRY_VERIFY(alert.isNull());
        // Lets any queued second answer run; if one ran, the row count would be too high.
        QCoreApplication::processEvents();
        QCOMPARE(env.log->loggedRows() - before, rows);
        QVERIFY(!env.alert.showing());
    }

    // initial is the objectName of the button expected to hold focus, and row is the expected
    // prefix of the last logged text after Enter.
    void alertLeavesTheKeyboardAlone_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("row");
        QTest::newRow("Net-Guard") << "NetGuardMSG"
                                   << "Command1"
                                   << "Ignored Event...";
        QTest::newRow("System-Guard") << "SystemGuardMSG"
                                      << "Ignore"
                                      << "Ignored: evil.exe";
        QTest::newRow("Virus-Guard") << "VirusGuardMSG"
                                     << "Ignore"
                                     << "Ignoring suspicious Registry entry.";
    }
    void alertLeavesTheKeyboardAlone()
    {
        QFETCH(QString, window);
        QFETCH(QString, initial);
        QFETCH(QString, row);
        TestEnv env;
        TestGuards guards(env);
        // The owner is made the active window first, so the test can check that showing the alert
        // does not take activation away from it.
        env.owner->show();
        env.owner->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(env.owner.get()));
        QPointer<AlertWindow> alert = guards.show(window);
        QVERIFY(alert && alert->isVisible());
        // WA_ShowWithoutActivating makes the alert appear without taking focus, which is why the
        // owner stays active.
        QVERIFY(alert->testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(QApplication::activeWindow(), env.owner.get());
        // Once the user comes to it, the keyboard starts on an answer that
        // stores nothing, and Enter presses the focused answer.
        QCOMPARE(alert->focusWidget()->objectName(), initial);
        alert->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(alert));
        // Return is sent to whatever widget holds focus, so the row that gets logged proves which
        // answer Enter pressed.
        QTest::keyClick(alert->focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(alert.isNull());
        QVERIFY(env.texts().constLast().startsWith(row));
    }

    // Escape must neither close ProbeAlert nor free the gate; the window is deleted by hand
    // because nothing else closes it.
    void escapeDoesNotCloseByDefault()
    {
        TestEnv env;
        auto* window = new ProbeAlert(env.alert, env.owner.get());
        window->showAlert();
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(window->isVisible());
        QVERIFY(env.alert.showing());
        delete window;
    }

    void outsideTextShowsAsPlainText()
    {
        TestEnv env;
        auto* window = new ProbeAlert(env.alert, env.owner.get());
        // The text carries markup and an image link that rich text would render or fetch; the
        // .invalid domain never resolves.
        const QString hostile = QStringLiteral("<img src=\"http://example.invalid/x.png\"><b>evil</b>");
        window->fill(hostile);
        QCOMPARE(window->value->textFormat(), Qt::PlainText);
        QCOMPARE(window->value->text(), hostile);
        // Sized to the raw text, which is far wider than the rendered "evil" would be.
        QVERIFY(window->value->width() >
                window->value->fontMetrics().horizontalAdvance(QStringLiteral("evil")) * 4);
        delete window;
    }
};

// QTEST_MAIN creates the application object that the widget tests need and runs every private slot
// as a test.
QTEST_MAIN(TestAlerts)
#include "test_alerts.moc"
