/*
 * A Qt Test suite for the main window. Each test builds a window whose log directory, auto-start
 * places and registry store all sit in a fresh temporary directory, then drives it through its
 * public hooks, its toolbar actions, accessibility interfaces and simulated keys. The tests check
 * what it shows, logs and asks. `MessageBox` keeps a static history and queued or automatic
 * answers, so tests script each question's reply and count the boxes shown. An exit hook counts
 * exits, so tests can check that unloading reached its exit step.
 */
#include "app/frmMain.h"
#include "guard/AlertGate.h"
#include "lock/LogindLink.h"
#include "log/EventLog.h"
#include "netguard/NetGuardWindows.h"
#include "registry/cRegistry.h"
#include "systemguard/SystemGuardReport.h"
#include "systemguard/SystemGuardWindows.h"
#include "ui/AlertWindow.h"
#include "ui/MessageBox.h"
#include "ui/Twips.h"
#include "virusguard/VirusGuardWindows.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

namespace {
// Members are destroyed in reverse order, so the window goes before the temporary directory is
// removed.
struct Fixture
{
    QTemporaryDir dir;
    std::unique_ptr<frmMain> window;
    // Counts how many times the window's exit hook has run.
    int exits = 0;

    // The exit hook is set before `load` so that any exit reached while loading is counted. `show`
    // comes last, so visibility checks see the loaded window.
    explicit Fixture(const QString& commandLine = QString())
    {
        frmMain::Options options;
        options.logDirectory = dir.path();
        // Auto-start places are rooted in a subdirectory of the temporary directory.
        options.autoStartPlaces = AutoStartPlaces::under(dir.filePath(QStringLiteral("root")));
        options.registryPath = dir.filePath(QStringLiteral("registry.sqlite3"));
        options.journalSocket.clear(); // never the machine's own journal
        window = std::make_unique<frmMain>(options);
        window->setExitHook([this] { ++exits; });
        window->load(commandLine);
        window->show();
    }
    // Collects the fourth column of every logged row, in logging order; these tests compare that
    // column against message texts.
    QStringList texts() const
    {
        QStringList out;
        for (int i = 0; i < window->eventLog().loggedRows(); ++i)
            out << window->eventLog().rowTexts(i).at(3);
        return out;
    }
    // Searches all descendants by object name and returns null when none matches, which tests use
    // to check that a widget was never built.
    QWidget* view(const char* name) const { return window->findChild<QWidget*>(QString::fromLatin1(name)); }
    // Returns the HTML log file's bytes, or an empty array when it cannot be opened, so
    // `startsWith` checks then fail instead of reading garbage.
    QByteArray file() const
    {
        QFile f(window->eventLog().htmlPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
} // namespace

// QtTest runs each private slot below as a test, and calls `init` before each one.
class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The message box history is static and outlives a test, so it is cleared here; a later
    // `history().size() == 1` then counts only the current test's boxes.
    void init() { MessageBox::clearHistory(); }

    // Only the exact text "/debug" turns debug mode on. A case change, a blank before or after, or
    // an extra argument all leave it off.
    void commandLine_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<bool>("debug");
        QTest::newRow("none") << "" << false;
        QTest::newRow("/debug") << "/debug" << true;
        QTest::newRow("case differs") << "/DEBUG" << false;
        QTest::newRow("leading blank") << " /debug" << false;
        QTest::newRow("trailing blank") << "/debug " << false;
        QTest::newRow("other argument") << "/debug x" << false;
    }
    void commandLine()
    {
        QFETCH(QString, commandLine);
        QFETCH(bool, debug);
        Fixture f(commandLine);
        QCOMPARE(f.window->debugMode(), debug);
        // Heights are kept in twips and converted to pixels; debug mode uses the taller design
        // height.
        const int height = Twips::px(debug ? frmMain::kDesignHeight : frmMain::kNormalHeight);
        QCOMPARE(f.window->height(), height);
        if (debug) {
            QCOMPARE(f.texts(), (QStringList{"Running in Debug mode.", "Sucessfully Loaded!"}));
            // The debug row lands before this run's session header.
            const QByteArray file = f.file();
            QVERIFY(file.startsWith("<tr>"));
            // The debug row's offset must come before the session header marker.
            QVERIFY(file.indexOf("Running in Debug mode.") < file.indexOf("</table></html><html>"));
        } else {
            // All start-up boxes clear: the only row after the header.
            QCOMPARE(f.texts(), QStringList{"Sucessfully Loaded!"});
            // Without debug mode nothing is written ahead of the session header marker.
            QVERIFY(f.file().startsWith("</table></html><html>"));
        }
    }

    void windowShape()
    {
        Fixture f;
        QWidget* w = f.window.get();
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(w->width(), Twips::px(frmMain::kWidth));
        // Each widget name is passed as the failure message, so a missing widget is named in the
        // report.
        for (const char* name :
             {"fTitleBar", "TB_Minimise", "TB_Close", "frmToolbar", "LoggingFrame", "frmLog", "OptionsFrame"})
            QVERIFY2(f.view(name), name);
        QCOMPARE(f.view("TB_Minimise")->toolTip(), QStringLiteral("Minimise Tarvolt"));
        QCOMPARE(f.view("TB_Close")->toolTip(), QStringLiteral("Unload Tarvolt"));
        // `toolbarButton` counts from 1, hence `i - 1` below. Empty captions mark the separators
        // at positions 5 and 7, and `&` marks each caption's Alt key letter.
        const QStringList captions{
            "&Net-Guard", "&System-Guard", "&Virus-Guard", "System-&Lock", "", "ISP-Lookup",
            "",           "&Options",      "&About",       "&Unload"};
        for (int i = 1; i <= 10; ++i) {
            QAction* a = f.window->toolbarButton(i);
            QVERIFY(a);
            QCOMPARE(a->isSeparator(), captions[i - 1].isEmpty());
            if (!a->isSeparator())
                QCOMPARE(a->text(), captions[i - 1]);
            // Checkable buttons: the three guards (1–3), ISP-Lookup (6) and Options (8).
            // System-Lock (4), About (9) and Unload (10) are plain buttons.
            QCOMPARE(a->isCheckable(), i <= 3 || i == 6 || i == 8);
        }
        QCOMPARE(f.window->trayIcon()->toolTip(), QStringLiteral("Tarvolt"));
        // With nothing stored in the fresh registry, minimise-at-startup is off.
        QVERIFY(!f.window->minimiseAtStartup());
    }

    void viewButtonsWorkAsAPair()
    {
        Fixture f;
        QWidget* log = f.view("LoggingFrame");
        QWidget* options = f.view("OptionsFrame");
        QAction* ispButton = f.window->toolbarButton(6);
        QAction* optionsButton = f.window->toolbarButton(8);
        // The ISP-Lookup frame is built lazily on first show.
        QVERIFY(!f.view("ISPLookupFrame")); // made when first shown
        // Reports visibility as [log, ISP-Lookup, Options]. An ISP-Lookup frame that does not
        // exist yet counts as hidden.
        auto visible = [&] {
            const QWidget* isp = f.view("ISPLookupFrame");
            return QList<bool>{log->isVisible(), isp && isp->isVisible(), options->isVisible()};
        };
        QCOMPARE(visible(), (QList<bool>{true, false, false}));

        optionsButton->trigger();
        QCOMPARE(visible(), (QList<bool>{false, false, true}));
        ispButton->trigger(); // releases Options
        QCOMPARE(visible(), (QList<bool>{false, true, false}));
        QVERIFY(!optionsButton->isChecked());
        ispButton->trigger(); // released: back to the log
        QCOMPARE(visible(), (QList<bool>{true, false, false}));

        // The view follows the button's state however it is set.
        f.window->setToolbarPressed(8, true);
        QCOMPARE(visible(), (QList<bool>{false, false, true}));
        f.window->setToolbarPressed(8, false);
        QCOMPARE(visible(), (QList<bool>{true, false, false}));
        // Separators do nothing.
        f.window->toolbarClicked(5, true);
        f.window->toolbarClicked(7, false);
        QCOMPARE(visible(), (QList<bool>{true, false, false}));
    }

    void guardFollowsItsButtonHoweverItIsToggled()
    {
        Fixture f;
        // `widgetForAction` gives the tool button the toolbar made for action 3; `qobject_cast`
        // yields null if that widget is not a `QToolButton`.
        auto* button = qobject_cast<QToolButton*>(f.window->findChild<QToolBar*>(QStringLiteral("frmToolbar"))
                                                      ->widgetForAction(f.window->toolbarButton(3)));
        QVERIFY(button);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
        QVERIFY(iface && iface->actionInterface());
        // The accessible name drops the `&` of the caption "&Virus-Guard".
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Virus-Guard"));
        // Only rows logged after this count are searched for the activation message.
        const int before = f.window->eventLog().loggedRows();
        iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(f.window->toolbarButton(3)->isChecked());
        // `QTRY_VERIFY` keeps processing events until the row appears or the timeout ends, so a
        // row logged after the toggle returns is still found.
        QTRY_VERIFY(f.texts().mid(before).join('|').contains("Activated!"));
        iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(!f.window->toolbarButton(3)->isChecked());
        QTRY_VERIFY(f.texts().constLast().startsWith("Deactivated!"));
    }

    // The guard and view buttons stay pressed while their thing is on: to
    // assistive tools they are buttons that can be checked (toggle buttons),
    // never check boxes; the others are plain buttons.
    void toolbarOnOffButtonsAreToggleButtons()
    {
        Fixture f;
        auto* toolbar = f.window->findChild<QToolBar*>(QStringLiteral("frmToolbar"));
        const QStringList names{"Net-Guard", "System-Guard", "Virus-Guard", "System-Lock", "", "ISP-Lookup",
                                "",          "Options",      "About",       "Unload"};
        for (int i = 1; i <= 10; ++i) {
            QAction* action = f.window->toolbarButton(i);
            if (action->isSeparator())
                continue;
            QAccessibleInterface* iface =
                QAccessible::queryAccessibleInterface(toolbar->widgetForAction(action));
            QVERIFY(iface);
            // The button number as text, reported when a check on that button fails.
            const QByteArray what = QByteArray::number(i);
            QCOMPARE(iface->text(QAccessible::Name), names[i - 1]);
            QVERIFY2(iface->role() == QAccessible::Button, what.constData());
            // The accessible checkable state must mirror the action's, so plain buttons are not
            // reported as toggles.
            QCOMPARE(bool(iface->state().checkable), action->isCheckable());
            if (!action->isCheckable())
                continue;
            QVERIFY2(
                iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()),
                what.constData());
            // In a fresh window, every checkable button starts released.
            QVERIFY2(!iface->state().checked && !iface->state().pressed, what.constData());
            if (i == 6 || i == 8) { // a view button: pressing it from code shows its view
                f.window->setToolbarPressed(i, true);
                QVERIFY2(iface->state().checked && iface->state().pressed, what.constData());
                f.window->setToolbarPressed(i, false);
                QVERIFY2(!iface->state().checked, what.constData());
            }
        }
        // Ten buttons' worth of Alt keys, as the captions underline them.
        QAccessibleInterface* netGuard =
            QAccessible::queryAccessibleInterface(toolbar->widgetForAction(f.window->toolbarButton(1)));
        // Compared through `QKeySequence::toString`, so the platform's formatting of "Alt+N" (from
        // "&Net-Guard") matches.
        QCOMPARE(netGuard->text(QAccessible::Accelerator), QKeySequence(QStringLiteral("Alt+N")).toString());
    }

    // Focus starts on the event list, so a key typed right after start (Space
    // on the title bar's minimise button would hide the window) does no harm.
    void keyboardStartsOnTheEventList()
    {
        Fixture f;
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        // Focus may be assigned only after activation, so the comparison is retried while events
        // run.
        QTRY_COMPARE(QApplication::focusWidget(), f.view("frmLog"));
        // Space and Return go to the focused list. They must not minimise the window, exit, or
        // open a box.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(f.window->isVisible());
        QVERIFY(!f.window->isMinimized());
        QCOMPARE(f.exits, 0);
        QVERIFY(MessageBox::history().isEmpty());
        // Shown again from the tray (hiding took the focus), it starts on the
        // list again.
        f.window->minimiseToTray();
        QVERIFY(!f.window->isVisible());
        f.window->restoreFromTray();
        QCOMPARE(f.window->focusWidget(), f.view("frmLog")); // what gets the keys once it is active
    }

    // A close from the window manager asks the unload question. Answering No makes `close` return
    // false and leaves the window shown with no exit. Answering Yes runs the exit hook once.
    void windowManagerCloseAsksToUnload()
    {
        Fixture f;
        MessageBox::setNextAnswer(MessageBox::No);
        QVERIFY(!f.window->close());
        QVERIFY(f.window->isVisible());
        QCOMPARE(f.exits, 0);
        QCOMPARE(MessageBox::history().size(), 1);
        QCOMPARE(MessageBox::history().constLast().text,
                 QStringLiteral("Are you sure you want to unload Tarvolt?"));
        MessageBox::setNextAnswer(MessageBox::Yes);
        f.window->close();
        QCOMPARE(f.exits, 1);
    }

    void keyboardReachesEveryToolbarButton()
    {
        Fixture f;
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        auto* toolbar = f.window->findChild<QToolBar*>(QStringLiteral("frmToolbar"));
        // Shift+Tab leaves the event list for the toolbar.
        QWidget* list = f.view("frmLog");
        list->setFocus(Qt::TabFocusReason);
        // Shift+Tab from the list lands on the last toolbar button, Unload (10).
        QTest::keyClick(list, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), toolbar->widgetForAction(f.window->toolbarButton(10)));
        QWidget* first = toolbar->widgetForAction(f.window->toolbarButton(1));
        first->setFocus(Qt::TabFocusReason);
        QVERIFY(first->hasFocus());
        // Arrows walk the buttons, wrapping; Enter presses the focused one.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), toolbar->widgetForAction(f.window->toolbarButton(10)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), toolbar->widgetForAction(f.window->toolbarButton(2)));
        // Four Rights from button 2 visit 3, 4, 6 and 8; the separators at 5 and 7 are skipped.
        for (int i = 0; i < 4; ++i) // Virus-Guard, System-Lock, ISP-Lookup, Options
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), toolbar->widgetForAction(f.window->toolbarButton(8)));
        // Return presses the focused Options button and swaps in the Options frame.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(f.view("OptionsFrame")->isVisible());
        // Each caption's Alt key.
        QTest::keyClick(f.window.get(), Qt::Key_O, Qt::AltModifier); // releases Options
        QTRY_VERIFY(f.view("LoggingFrame")->isVisible());
        MessageBox::setNextAnswer(MessageBox::No);
        // Alt+U triggers Unload. The queued No answer keeps the window, and the question makes the
        // history size 1.
        QTest::keyClick(f.window.get(), Qt::Key_U, Qt::AltModifier);
        QTRY_COMPARE(MessageBox::history().size(), 1);
        // The title bar's two pictures are buttons in the Tab chain.
        for (const char* name : {"TB_Minimise", "TB_Close"}) {
            auto* b = f.window->findChild<QAbstractButton*>(QString::fromLatin1(name));
            QVERIFY2(b && (b->focusPolicy() & Qt::TabFocus), name);
        }
        MessageBox::setNextAnswer(MessageBox::No);
        auto* close = f.window->findChild<QAbstractButton*>(QStringLiteral("TB_Close"));
        close->setFocus(Qt::TabFocusReason);
        // Return on the focused close button asks the same question again, bringing the history to
        // 2.
        QTest::keyClick(close, Qt::Key_Return);
        QTRY_COMPARE(MessageBox::history().size(), 2);
    }

    void debugAreaIsOutOfReachOutsideDebugMode_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::newRow("normal") << "";
        QTest::newRow("/debug") << "/debug";
    }
    void debugAreaIsOutOfReachOutsideDebugMode()
    {
        QFETCH(QString, commandLine);
        Fixture f(commandLine);
        // The data rows are only "" and "/debug", so a non-empty command line means debug mode.
        const bool debug = !commandLine.isEmpty();
        // Outside debug mode the area is not built at all.
        for (const char* name : {"Command3", "TestAlarm", "DebugArea", "VirusGuardDebug"}) {
            const QWidget* w = f.view(name);
            // A widget that exists must be visible exactly in debug mode. A missing widget is
            // accepted only outside debug mode.
            QVERIFY2(w ? w->isVisible() == debug : !debug, name);
        }
    }

    void unloadQuestion()
    {
        Fixture f;
        // Rows logged during loading are counted first, so the checks below see only rows the
        // unload logs.
        const int rows = f.window->eventLog().loggedRows();
        MessageBox::setNextAnswer(MessageBox::No);
        f.window->toolbarButton(10)->trigger();
        QCOMPARE(MessageBox::history().size(), 1);
        QCOMPARE(MessageBox::history().first().text,
                 QStringLiteral("Are you sure you want to unload Tarvolt?"));
        QCOMPARE(MessageBox::history().first().title, QStringLiteral("Tarvolt"));
        QCOMPARE(MessageBox::history().first().buttons, MessageBox::YesNo);
        QCOMPARE(f.exits, 0);
        QVERIFY(f.window->isVisible());
        QVERIFY(f.window->trayIcon()->isVisible());
        // Declining the unload logs nothing and keeps both the window and the tray icon.
        QCOMPARE(f.window->eventLog().loggedRows(), rows);

        MessageBox::setNextAnswer(MessageBox::Yes);
        f.window->unload();
        QCOMPARE(f.exits, 1);
        QVERIFY(!f.window->trayIcon()->isVisible());
        // Accepting hides the tray icon and calls the exit hook once without adding a row.
        QCOMPARE(f.window->eventLog().loggedRows(), rows); // no further row
    }

    // Unload with an alert on screen, answered from the alert itself or while
    // one of its answers is being logged: nothing further is logged or shown,
    // and the main window then goes without touching freed memory (the
    // sanitizer build checks the last part).
    void unloadWithAnAlertOpen_data()
    {
        // Each of the three alert windows gets two rows: one unloaded directly, one unloaded from
        // inside the logging of its answer.
        QTest::addColumn<QString>("guard");
        QTest::addColumn<bool>("duringAnswer");
        for (const char* guard : {"NetGuardMSG", "SystemGuardMSG", "VirusGuardMSG"}) {
            QTest::addRow("%s", guard) << guard << false;
            QTest::addRow("%s, during its answer", guard) << guard << true;
        }
    }
    void unloadWithAnAlertOpen()
    {
        QFETCH(QString, guard);
        QFETCH(bool, duringAnswer);
        Fixture f;
        frmMain& w = *f.window;
        // A ticket is taken from the alert gate and handed to `showAlert`. After unloading,
        // `take()` must yield nothing, which is checked below.
        const AlertGate::Ticket ticket = w.alertGate().take();
        if (guard == QLatin1String("NetGuardMSG"))
            w.netGuardWindows().showAlert(w.netGuard(), {"10.0.0.2", "me", "10.0.0.9", "them", "1080", "x"},
                                          ticket);
        else if (guard == QLatin1String("SystemGuardMSG"))
            w.systemGuardWindows().showAlert(
                w.systemGuard(), {"evil.exe", "/s/", "/s/evil.exe", "evil.exe", "/s/", "/s/evil.exe", "", ""},
                false, ticket);
        else
            w.virusGuardWindows().showAlert(w.virusGuard(), {1, "evil", "/x/evil", 0, "HKLM", "Run", false},
                                            ticket);
        // The `QPointer` turns null when the alert is destroyed, so the later wait for deletion
        // never touches a dangling pointer.
        QPointer<AlertWindow> alert = w.findChild<AlertWindow*>(guard);
        QVERIFY(alert && alert->isVisible());
        const int rows = w.eventLog().loggedRows();

        // Auto-answering Yes lets the unload question pass with no queued answer. The reset
        // afterwards keeps later tests from being answered automatically.
        MessageBox::setAutoAnswer(MessageBox::Yes);
        if (duringAnswer) {
            // The single-shot connection makes `unload` run from the first `rowLogged` signal,
            // which comes while the alert's `Command1` answer is being logged.
            QObject::connect(
                &w.eventLog(), &EventLog::rowLogged, &w, [&w] { w.unload(); }, Qt::SingleShotConnection);
            alert->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        } else {
            w.unload();
        }
        MessageBox::setAutoAnswer(MessageBox::NoButton);
        QCOMPARE(f.exits, 1);
        QTRY_VERIFY(alert.isNull());
        // When unloading happens during the answer, that answer's own row is already logged, hence
        // one row more. Otherwise no row is added.
        QCOMPARE(w.eventLog().loggedRows(), rows + (duringAnswer ? 1 : 0));
        // Nothing is raised or logged any more.
        QVERIFY(!w.alertGate().take());
        // A direct `LogEvent` after unloading must add no row.
        w.eventLog().LogEvent(QStringLiteral("LOAD"), QStringLiteral("late"));
        QCOMPARE(w.eventLog().loggedRows(), rows + (duringAnswer ? 1 : 0));
        // The window is destroyed here, inside the test row, while the alert's teardown can still
        // be observed.
        f.window.reset();
    }

    // `Command4` clears the ignore list. It must show one OK-only box with no icon and log exactly
    // one row.
    void clearIgnoreListTellsTheUser()
    {
        Fixture f;
        const int rows = f.window->eventLog().loggedRows();
        MessageBox::setNextAnswer(MessageBox::Ok);
        f.window->findChild<QPushButton*>(QStringLiteral("Command4"))->click();
        QCOMPARE(MessageBox::history().size(), 1);
        const MessageBox::Shown& box = MessageBox::history().at(0);
        QCOMPARE(box.title, QStringLiteral("Tarvolt"));
        QCOMPARE(box.text,
                 QStringLiteral("The previously Ignored IP addresses have been cleared from memory."));
        QCOMPARE(box.icon, MessageBox::NoIcon);
        QCOMPARE(box.buttons, MessageBox::OkOnly);
        QCOMPARE(f.window->eventLog().loggedRows(), rows + 1);
        QCOMPARE(f.texts().last(), QStringLiteral("All Ignored IP addresses have been cleared."));
    }

    void minimiseAtStartupStillStartsTheGuards()
    {
        QTemporaryDir dir;
        const QString store = dir.filePath("registry.sqlite3");
        {
            cRegistry r(store);
            r.setClassKey(Reg::HKEY_LOCAL_MACHINE);
            r.setSectionKey("Software\\Corvane\\Tarvolt");
            r.setValueType(Reg::REG_DWORD);
            // Stores 1 for minimise-at-startup and for starting System-Guard and Virus-Guard, all
            // as DWORDs under the section key.
            for (const char* name : {"MinimiseAtStartup", "System-GuardAtStartup", "Virus-GuardAtStartup"}) {
                r.setValueKey(name);
                r.setValue(RegVariant::fromInt32(1));
            }
        }
        qputenv("TARVOLT_SYSTEM_DIR", dir.path().toUtf8());
        frmMain::Options options;
        options.logDirectory = dir.path();
        options.autoStartPlaces = AutoStartPlaces::under(dir.filePath(QStringLiteral("root")));
        options.registryPath = store;
        frmMain window(options);
        // The window is loaded but never shown here, so staying hidden with the tray icon visible
        // comes from the stored setting.
        window.load(QString());
        QVERIFY(window.minimiseAtStartup());
        QVERIFY(!window.isVisible());
        QVERIFY(window.trayIcon()->isVisible());
        QVERIFY(window.toolbarButton(2)->isChecked());
        QVERIFY(window.toolbarButton(3)->isChecked());
        QStringList texts;
        for (int i = 0; i < window.eventLog().loggedRows(); ++i)
            texts << window.eventLog().rowTexts(i).at(3);
        // Both guard activations are logged before the loaded message, in System-Guard then
        // Virus-Guard order.
        QCOMPARE(texts,
                 (QStringList{
                     "Activated! Your System is now being monitored for System Integrity changes.",
                     "Activated! Your System is now being heuristically monitored for Trojaneous activities.",
                     "Sucessfully Loaded!"}));
        // Cleared so that later tests do not read the environment variable set above.
        qunsetenv("TARVOLT_SYSTEM_DIR");
    }

    // "Lock before sleep" is off until stored as 1, and follows its box at
    // once, saved or not.
    void lockBeforeSleepFollowsItsSwitch()
    {
        MessageBox::setAutoAnswer(MessageBox::Ok); // the system bus may be missing here
        // The scope guard restores `NoButton` even when a `QVERIFY` returns early from this test.
        const auto answered = qScopeGuard([] { MessageBox::setAutoAnswer(MessageBox::NoButton); });
        {
            Fixture f;
            // The fresh store holds no value, so the link starts inactive.
            QVERIFY(!f.window->logindLink().isActive());
            auto* box = f.window->findChild<QCheckBox*>(QStringLiteral("chkLockBeforeSleep"));
            QVERIFY(box);
            // Toggling the box switches the link at once, with no save step.
            box->setChecked(true);
            QVERIFY(f.window->logindLink().isActive());
            box->setChecked(false);
            QVERIFY(!f.window->logindLink().isActive());
        }
        // The second part checks that a stored 1 turns the link on during `load`.
        QTemporaryDir dir;
        const QString store = dir.filePath("registry.sqlite3");
        {
            cRegistry r(store);
            r.setClassKey(Reg::HKEY_LOCAL_MACHINE);
            r.setSectionKey("Software\\Corvane\\Tarvolt");
            r.setValueType(Reg::REG_DWORD);
            r.setValueKey("System-LockBeforeSleep");
            r.setValue(RegVariant::fromInt32(1));
        }
        frmMain::Options options;
        options.logDirectory = dir.path();
        options.registryPath = store;
        options.journalSocket.clear();
        frmMain window(options);
        window.load(QString());
        QVERIFY(window.logindLink().isActive());
        // Off before the end, so that no answer from logind comes to a later test.
        window.findChild<QCheckBox*>(QStringLiteral("chkLockBeforeSleep"))->setChecked(false);
        QVERIFY(!window.logindLink().isActive());
    }

    void trayButtons()
    {
        Fixture f;
        // Calls are made directly with the message numbers, no real tray click involved.
        f.window->trayMessage(517); // right button up: hide
        QVERIFY(!f.window->isVisible());
        // After the hide, the press leaves the window hidden; only the release shows it.
        f.window->trayMessage(513); // a press alone does nothing
        QVERIFY(!f.window->isVisible());
        f.window->trayMessage(514); // left button up: show
        QVERIFY(f.window->isVisible());
        // Showing from the tray must also clear any minimised state, not just make the window
        // visible.
        QVERIFY(!(f.window->windowState() & Qt::WindowMinimized));
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
