/*
 * Tests drive SystemGuard against a temporary system directory, named through the
 * TARVOLT_SYSTEM_DIR environment variable, and check what it logs, which alert window it opens and
 * which names end up in its baseline. Fixture builds a TestEnv, a guard on its context and
 * windows, and the directory. Tests create or remove files, call poll() directly or let the timer
 * call it, and then read newly logged rows. Alert windows are SystemGuardMSG children of
 * env.owner, found by visibility and read through named labels and buttons. The env.alert gate
 * lets one alert on screen at a time, and tests take and release tickets on it to stand in for
 * another alert.
 */
#include "support/RunningCopy.h"
#include "support/TestSupport.h"
#include "systemguard/SystemGuard.h"
#include "systemguard/SystemGuardMSG.h"
#include "systemguard/SystemGuardReport.h"
#include "ui/MessageBox.h"
#include "ui/Twips.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {
// Rows read through env.texts() carry this text bare, while env.rows() prefixes it with
// "System-Guard: ", as the checks in newFileIsReportedOnce and offAndOnTakesNewBaseline show.
const QString kActivated =
    QStringLiteral("Activated! Your System is now being monitored for System Integrity changes.");
const QString kDeactivated =
    QStringLiteral("Deactivated! Your System is no longer being monitored for System Integrity changes.");
// Prefix of every creation report row; reportedNames and switchedOffWhileLogging pick report rows
// by it.
const QString kReportStart =
    QStringLiteral("SYSTEM DIRECTORY FILE CREATION! File Created: Less than 6 seconds ago.");
// Expected sgFiletype text when the file's ending matches none of the known types.
const QString kUnderscores = QStringLiteral("____________________");

// A guard on a temporary system directory.
class Fixture
{
public:
    // Members are built in declaration order, and env is declared before guard, so *env.context
    // exists when guard takes it.
    Fixture() : guard(*env.context, *env.systemWindows)
    {
        // The trailing slash lets systemDir + name form a path, and it matches the Path and
        // sgSystemDirectory values that end with a slash.
        systemDir = env.dir.filePath(QStringLiteral("system32")) + u'/';
        QDir().mkpath(systemDir);
        // Must be set before StartSystemGuard; the destructor unsets it so no later test inherits
        // this directory.
        qputenv("TARVOLT_SYSTEM_DIR", QFile::encodeName(systemDir));
        // Every poll takes its answers: none is late on a loaded machine.
        guard.setReadWait(std::chrono::seconds(5));
    }
    ~Fixture() { qunsetenv("TARVOLT_SYSTEM_DIR"); }

    // Writes size bytes of 'x'; the default of 0 makes an empty file. A failing QVERIFY here
    // returns from this helper only, but the test is still marked failed.
    void create(const QString& name, qint64 size = 0)
    {
        QFile file(systemDir + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    }
    void remove(const QString& name) { QVERIFY(QFile::remove(systemDir + name)); }

    // The alert window on screen, if any.
    SystemGuardMSG* window() const
    {
        // Returns the first visible window and skips hidden ones.
        for (SystemGuardMSG* w : env.owner->findChildren<SystemGuardMSG*>()) {
            if (w->isVisible())
                return w;
        }
        return nullptr;
    }
    QString field(const char* name) const
    {
        // Needs an open alert: window() is dereferenced unchecked, so call this only after a
        // window has been verified.
        return window()->findChild<QLabel*>(QLatin1String(name))->text();
    }
    void click(const char* button) { window()->findChild<QPushButton*>(QLatin1String(button))->click(); }

    // Reports logged since the last call.
    QStringList newRows()
    {
        // Uses texts() rather than rows(), so results come without the "System-Guard: " prefix.
        const QStringList texts = env.texts();
        // m_seen is a cursor into the log; when nothing new was logged, mid() returns an empty
        // list.
        const QStringList out = texts.mid(m_seen);
        m_seen = int(texts.size());
        return out;
    }
    QStringList reportedNames()
    {
        QStringList names;
        for (const QString& row : newRows()) {
            // Takes the text after "Filename: " up to the next " | ", so the report built in
            // newFileIsReportedOnce yields "Newer.exe".
            if (row.startsWith(kReportStart))
                names.append(
                    row.section(QStringLiteral("Filename: "), 1).section(QStringLiteral(" | "), 0, 0));
        }
        return names;
    }

    TestEnv env;
    SystemGuard guard;
    QString systemDir;

private:
    // Count of log rows already handed out by newRows().
    int m_seen = 0;
};

} // namespace

// Each slot builds its own Fixture or TestEnv, so no guard, directory or log carries over between
// tests.
class TestSystemGuard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void newFileIsReportedOnce();
    void twoNewFilesOneAlertAtATime();
    void nameDifferingInCaseIsKnown();
    void silentModeLogsEveryNewFile();
    void openAlertDefersReports();
    void offAndOnTakesNewBaseline();
    void deleteThenCreateIsReported();
    void switchedOffWhileLogging();
    void timerDrivesThePoll();

    void layout_data();
    void layout();
    void fileTypeField_data();
    void fileTypeField();
    void everyAnswerLeavesNameInBaseline_data();
    void everyAnswerLeavesNameInBaseline();
    void terminateOfEndedProgram_data();
    void terminateOfEndedProgram();

    void debugListsMirrorState();
    void programDirectoryFileAlert();
};

void TestSystemGuard::initTestCase()
{
    // Fixes the locale so timestamps format predictably, e.g. 3/4/23 5:06:07 AM.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Message boxes answer Ok at once instead of blocking, and are recorded in history for checks.
    MessageBox::setAutoAnswer(MessageBox::Ok);
}

void TestSystemGuard::init()
{
    // Empties the box history so each test sees only its own messages.
    MessageBox::clearHistory();
}

void TestSystemGuard::newFileIsReportedOnce()
{
    Fixture f;
    f.env.settings.alarmOn = true;
    f.create(QStringLiteral("Base.DLL"));
    // Checks the default interval before the test changes anything.
    QCOMPARE(f.guard.pollInterval(), 6000);
    f.guard.StartSystemGuard(false);
    QVERIFY(f.guard.isOn());
    QCOMPARE(f.env.rows(), QStringList{QStringLiteral("System-Guard: ") + kActivated});
    // Discards the activation row so the next newRows() holds only the report.
    f.newRows();

    f.create(QStringLiteral("Newer.exe"), 1500);
    QFile file(f.systemDir + QStringLiteral("Newer.exe"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // A fixed modification time makes the timestamp field predictable under the locale set in
    // initTestCase.
    QVERIFY(
        file.setFileTime(QDateTime(QDate(2023, 3, 4), QTime(5, 6, 7)), QFileDevice::FileModificationTime));
    file.close();

    // Records whether the alert gate is held at the moment the report row is logged, proving the
    // gate is taken before logging.
    bool flagWhileLogging = false;
    QObject::connect(f.env.log.get(), &EventLog::rowLogged, f.env.log.get(),
                     [&] { flagWhileLogging = f.env.alert.showing(); });
    f.guard.poll();
    // 1500 bytes shows as 1.5 kilobytes, so the size is divided by 1000: 1500 / 1024 would give
    // about 1.46.
    const QString expected =
        kReportStart +
        QStringLiteral(
            " | File Creation/Modified Timestamp: 3/4/23 5:06:07 AM | File Size (kb): 1.5 kilobytes (kb) | "
            "Filename: Newer.exe | Path: ") +
        f.systemDir + QStringLiteral(" | Fullpath: ") + f.systemDir + QStringLiteral("Newer.exe");
    QCOMPARE(f.newRows(), QStringList{expected});
    QCOMPARE(f.env.rows().last().section(u':', 0, 0), QStringLiteral("System-Guard"));
    QVERIFY(flagWhileLogging);
    QVERIFY(f.env.alert.showing());
    // With alarmOn the default alarm plays once for the report.
    QCOMPARE(f.env.alarmsPlayed, QStringList{QStringLiteral("<default>")});

    QVERIFY(f.window());
    QCOMPARE(f.field("sgFileTimestamp"), QStringLiteral("3/4/23 5:06:07 AM"));
    QCOMPARE(f.field("sgFileSize"), QStringLiteral("1.5 kilobytes (kb)"));
    QCOMPARE(f.field("sgFilename"), QStringLiteral("Newer.exe"));
    QCOMPARE(f.field("sgFullpath"), f.systemDir + QStringLiteral("Newer.exe"));
    QCOMPARE(f.field("sgSystemDirectory"), f.systemDir);
    QCOMPARE(f.field("sgFiletype"),
             QStringLiteral("Executable (.EXE) File - Application's Executable File."));
    QCOMPARE(f.window()->parentWidget(), f.env.owner.get());

    // While it is open the file is not reported again.
    f.guard.poll();
    f.guard.poll();
    QVERIFY(f.newRows().isEmpty());
    // The name joins the baseline only when the alert is answered, not when it is reported.
    QVERIFY(!f.guard.inBaseline(QStringLiteral("Newer.exe")));

    // "Ignore" logs "Ignored: <name>", closes the window and frees the gate; the next poll finds
    // the name known.
    f.click("Ignore");
    QCOMPARE(f.newRows(), QStringList{QStringLiteral("Ignored: Newer.exe")});
    QVERIFY(!f.env.alert.showing());
    QVERIFY(!f.window());
    f.guard.poll();
    QVERIFY(f.newRows().isEmpty());
    // The alarm count stays at one because no new report followed.
    QCOMPARE(f.env.alarmsPlayed.size(), 1);
}

void TestSystemGuard::twoNewFilesOneAlertAtATime()
{
    Fixture f;
    f.guard.StartSystemGuard(false);
    f.newRows();
    f.create(QStringLiteral("b.dll"));
    // Two new files but one alert: the second waits until the first is answered.
    f.create(QStringLiteral("A.exe"));
    f.guard.poll();
    QCOMPARE(f.reportedNames(), QStringList{QStringLiteral("A.exe")});
    f.guard.poll();
    QVERIFY(f.newRows().isEmpty());
    // Command1 answers with "Ignored Event..." and frees the gate, so the next poll reports the
    // waiting b.dll.
    f.click("Command1");
    QCOMPARE(f.newRows(), QStringList{QStringLiteral("Ignored Event...")});
    f.guard.poll();
    QCOMPARE(f.reportedNames(), QStringList{QStringLiteral("b.dll")});
    QCOMPARE(f.field("sgFilename"), QStringLiteral("b.dll"));
}

void TestSystemGuard::nameDifferingInCaseIsKnown()
{
    Fixture f;
    f.create(QStringLiteral("KERNEL32.DLL"));
    f.guard.StartSystemGuard(false);
    f.newRows();
    // The baseline compares names without case: recreating the file under other casings raises no
    // report, whether the filesystem treats them as one file or several.
    f.remove(QStringLiteral("KERNEL32.DLL"));
    f.create(QStringLiteral("kernel32.dll"));
    f.create(QStringLiteral("Kernel32.Dll"));
    f.guard.poll();
    QVERIFY(f.newRows().isEmpty());
    QVERIFY(!f.env.alert.showing());
}

void TestSystemGuard::silentModeLogsEveryNewFile()
{
    Fixture f;
    f.env.settings.alarmOn = true;
    // Silent mode logs reports without windows and without the alarm, even with alarmOn set.
    f.env.settings.systemSilent = true;
    f.guard.StartSystemGuard(false);
    f.newRows();
    for (const char* name : {"c.vbs", "a.exe", "B.DLL"})
        f.create(QString::fromLatin1(name));
    QList<bool> flagWhileLogging;
    QObject::connect(f.env.log.get(), &EventLog::rowLogged, f.env.log.get(),
                     [&] { flagWhileLogging.append(f.env.alert.showing()); });
    f.guard.poll();
    // Reports come in case-insensitive name order: a.exe precedes B.DLL although 'a' sorts after
    // 'B' by code.
    QCOMPARE(f.reportedNames(),
             (QStringList{QStringLiteral("a.exe"), QStringLiteral("B.DLL"), QStringLiteral("c.vbs")}));
    // The gate is held while each of the three rows is logged and free afterwards.
    QCOMPARE(flagWhileLogging, (QList<bool>{true, true, true}));
    QVERIFY(!f.env.alert.showing());
    QVERIFY(!f.window());
    QVERIFY(f.env.alarmsPlayed.isEmpty());
    // In silent mode reported names go into the baseline at once, so the second poll is quiet.
    QVERIFY(f.guard.inBaseline(QStringLiteral("B.DLL")));
    f.guard.poll();
    QVERIFY(f.newRows().isEmpty());
}

void TestSystemGuard::openAlertDefersReports()
{
    Fixture f;
    f.guard.StartSystemGuard(false);
    f.newRows();
    // Holding a ticket makes the gate busy as if another alert were on screen.
    const AlertGate::Ticket other = f.env.alert.take(); // another guard's alert is on screen
    f.create(QStringLiteral("late.dll"));
    f.guard.poll();
    f.guard.poll();
    QVERIFY(f.newRows().isEmpty());
    // While the gate is busy the file is neither reported nor added to the baseline, so it is
    // reported once the ticket is released.
    QVERIFY(!f.guard.inBaseline(QStringLiteral("late.dll")));
    f.env.alert.release(other);
    f.guard.poll();
    QCOMPARE(f.reportedNames(), QStringList{QStringLiteral("late.dll")});
}

void TestSystemGuard::offAndOnTakesNewBaseline()
{
    Fixture f;
    f.guard.StartSystemGuard(false);
    f.guard.StopSystemGuard();
    QVERIFY(!f.guard.isOn());
    QCOMPARE(f.newRows(), (QStringList{kActivated, kDeactivated}));
    // Stopping empties the baseline.
    QVERIFY(f.guard.scanner().baseline().isEmpty());
    f.create(QStringLiteral("while-off.exe"));
    f.guard.poll();
    // Polls while off log nothing.
    QVERIFY(f.newRows().isEmpty());
    f.guard.StartSystemGuard(false);
    QCOMPARE(f.newRows(), QStringList{kActivated});
    // Restarting takes the files present then as the new baseline, so while-off.exe is never
    // reported.
    f.guard.poll();
    QVERIFY(f.newRows().isEmpty());
    QVERIFY(f.guard.inBaseline(QStringLiteral("while-off.exe")));
}

void TestSystemGuard::deleteThenCreateIsReported()
{
    Fixture f;
    for (const char* name : {"one.dll", "two.dll", "three.dll", "four.dll"})
        f.create(QString::fromLatin1(name));
    f.guard.StartSystemGuard(false);
    f.newRows();
    // Set after starting so the reports below log without opening windows.
    f.env.settings.systemSilent = true;

    // One out, one in: the listing is no longer than the baseline.
    f.remove(QStringLiteral("one.dll"));
    f.create(QStringLiteral("swapped.exe"));
    f.guard.poll();
    QCOMPARE(f.reportedNames(), QStringList{QStringLiteral("swapped.exe")});

    // Three out, one in: far shorter, still reported.
    for (const char* name : {"two.dll", "three.dll", "four.dll"})
        f.remove(QString::fromLatin1(name));
    f.create(QStringLiteral("after.vbs"));
    f.guard.poll();
    QCOMPARE(f.reportedNames(), QStringList{QStringLiteral("after.vbs")});
}

void TestSystemGuard::switchedOffWhileLogging()
{
    Fixture f;
    f.guard.StartSystemGuard(false);
    f.newRows();
    f.create(QStringLiteral("racy.exe"));
    // Stops the guard from inside the rowLogged handler for the report row, while the guard is
    // still handling that report.
    QObject::connect(f.env.log.get(), &EventLog::rowLogged, &f.guard, [&](int row) {
        if (f.env.log->rowTexts(row).value(EventLog::InformationColumn).startsWith(kReportStart))
            f.guard.StopSystemGuard();
    });
    f.guard.poll();
    // The row is still logged, but no window opens and the gate ends up free.
    QCOMPARE(f.reportedNames(), QStringList{QStringLiteral("racy.exe")});
    QVERIFY(!f.guard.isOn());
    QVERIFY(!f.env.alert.showing());
    QVERIFY(!f.window());
}

void TestSystemGuard::timerDrivesThePoll()
{
    Fixture f;
    // A 20 ms interval lets QTRY_VERIFY see the timer-driven poll open the window without poll()
    // being called here.
    f.guard.setPollInterval(20);
    f.guard.StartSystemGuard(false);
    f.create(QStringLiteral("timed.dll"));
    QTRY_VERIFY(f.window());
    QCOMPARE(f.field("sgFilename"), QStringLiteral("timed.dll"));
}

void TestSystemGuard::layout_data()
{
    QTest::addColumn<bool>("running");
    QTest::newRow("program running") << true;
    QTest::newRow("no program running") << false;
}

void TestSystemGuard::layout()
{
    QFETCH(bool, running);
    Fixture f;
    f.guard.StartSystemGuard(false);
    // A unique name keeps runs from meeting each other's files or processes.
    const QString name = uniqueName(QStringLiteral("layout.exe"));
    std::unique_ptr<RunningCopy> copy;
    if (running) {
        // RunningCopy starts a program from this path, so the alert finds it running.
        copy = std::make_unique<RunningCopy>(f.systemDir + name);
        QVERIFY(copy->running());
    } else {
        f.create(name);
    }
    f.guard.poll();
    SystemGuardMSG* w = f.window();
    QVERIFY(w);
    QCOMPARE(w->size(), QSize(Twips::px(10380), Twips::px(5670)));
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("Label1"))->text(), QStringLiteral("Tarvolt System-Guard"));
    QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("Command1"))->text(), QStringLiteral("&Ignore Event"));
    QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("Ignore"))->text(), QStringLiteral("&Ignore Only"));
    QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("Terminate"))->text(), QStringLiteral("&Terminate"));
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("lblProgramRunning1"))->isVisible(), running);
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("lblProgramRunning2"))->isVisible(), running);
    QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("Terminate"))->isEnabled(), running);
    // Without a running program the two labels below sit Twips::px(375) higher, filling the space
    // of the hidden program-running labels.
    const int shift = running ? 0 : Twips::px(375);
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("Label13"))->y(), Twips::px(3645) - shift);
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("Label12"))->y(), Twips::px(3825) - shift);
    // Answers the alert, which closes it and frees the gate before the Fixture goes away.
    f.click("Command1");
}

void TestSystemGuard::fileTypeField_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("EXE") << QStringLiteral("a.EXE")
                         << QStringLiteral("Executable (.EXE) File - Application's Executable File.");
    QTest::newRow("dll") << QStringLiteral("a.dll")
                         << QStringLiteral("Dyanmic Link Library (.DLL) File - Used by another application, "
                                           "contains complicated functions for other programs.");
    QTest::newRow("Vbs") << QStringLiteral("a.Vbs")
                         << QStringLiteral("Visual Basic Script (.VBS) File - Used in Script Worms viruses.");
    // An ending with a trailing character matches no known type, so the label keeps its design
    // text.
    QTest::newRow("other ending keeps the design text") << QStringLiteral("a.exe~") << kUnderscores;
}

void TestSystemGuard::fileTypeField()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    TestEnv env;
    SystemGuard guard(*env.context, *env.systemWindows);
    // Builds the window directly on a taken ticket, without any poll; the guard is never started.
    auto* w = new SystemGuardMSG(guard, env.alert.take(), env.owner.get());
    SystemGuardReport report;
    report.name = name;
    // The report holds only a name; the file type is chosen from its ending without regard to
    // case.
    w->fill(report, false);
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("sgFiletype"))->text(), expected);
    w->findChild<QPushButton*>(QStringLiteral("Ignore"))->click();
    // Answering adds the name to the guard's baseline even though the guard never ran.
    QVERIFY(guard.inBaseline(name));
}

void TestSystemGuard::everyAnswerLeavesNameInBaseline_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("box");
    // The test function computes the same name again, so it relies on uniqueName giving the same
    // result for the same input in both calls.
    const QString name = uniqueName(QStringLiteral("answer.exe"));
    // An empty box column means no message box is expected.
    QTest::newRow("Ignore Event") << QStringLiteral("Command1") << QStringLiteral("Ignored Event...")
                                  << QString();
    QTest::newRow("Ignore Only") << QStringLiteral("Ignore") << QStringLiteral("Ignored: ") + name
                                 << QString();
    QTest::newRow("Terminate") << QStringLiteral("Terminate")
                               << QStringLiteral("Sucessfully Terminated ") + name +
                                      QStringLiteral(" from memory.")
                               << QStringLiteral("Sucessfully terminated ") + name +
                                      QStringLiteral(" from memory. The program is no longer running on your "
                                                     "computer.");
}

void TestSystemGuard::everyAnswerLeavesNameInBaseline()
{
    QFETCH(QString, button);
    QFETCH(QString, row);
    QFETCH(QString, box);
    const QString name = uniqueName(QStringLiteral("answer.exe"));
    Fixture f;
    f.guard.StartSystemGuard(false);
    f.newRows();
    RunningCopy copy(f.systemDir + name);
    QVERIFY(copy.running());
    f.guard.poll();
    QCOMPARE(f.reportedNames(), QStringList{name});
    QVERIFY(f.window()->findChild<QPushButton*>(QStringLiteral("Terminate"))->isEnabled());

    // Button names are object names of the alert's push buttons.
    f.click(button.toLatin1().constData());
    QCOMPARE(f.newRows(), QStringList{row});
    QVERIFY(f.guard.inBaseline(name));
    QVERIFY(!f.env.alert.showing());
    QVERIFY(!f.window());
    if (box.isEmpty()) {
        QVERIFY(MessageBox::history().isEmpty());
        // The two ignore answers leave the program running and show no box.
        QVERIFY(copy.running());
    } else {
        QCOMPARE(MessageBox::history().size(), 1);
        QCOMPARE(MessageBox::history().first().title, QStringLiteral("Tarvolt System-Guard"));
        QCOMPARE(MessageBox::history().first().text, box);
        QCOMPARE(MessageBox::history().first().icon, MessageBox::Information);
        QCOMPARE(MessageBox::history().first().buttons, MessageBox::OkOnly);
        QTRY_COMPARE(copy.process().state(), QProcess::NotRunning);
        // Terminate kills the process, which QProcess sees as a crash exit.
        QCOMPARE(copy.process().exitStatus(), QProcess::CrashExit);
    }
    // After any answer the name is known, so two more polls log nothing.
    f.guard.poll();
    f.guard.poll();
    QVERIFY(f.newRows().isEmpty());
}

void TestSystemGuard::terminateOfEndedProgram_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("with message") << false;
    QTest::newRow("silent ticked while open") << true;
}

void TestSystemGuard::terminateOfEndedProgram()
{
    QFETCH(bool, silent);
    const QString name = uniqueName(QStringLiteral("ended.exe"));
    Fixture f;
    f.guard.StartSystemGuard(false);
    f.newRows();
    RunningCopy copy(f.systemDir + name);
    QVERIFY(copy.running());
    f.guard.poll();
    QCOMPARE(f.reportedNames(), QStringList{name});
    QVERIFY(f.window());
    // The program has already ended when Terminate is clicked, so terminating it fails.
    copy.process().kill();
    QVERIFY(copy.process().waitForFinished(10000));
    // Silent is changed while the window is open; the box check below shows it is read when the
    // answer is given.
    f.env.settings.systemSilent = silent;

    f.click("Terminate");
    QCOMPARE(f.newRows(),
             QStringList{QStringLiteral("Unable to Terminate ") + name + QStringLiteral(" from memory.")});
    if (silent) {
        QVERIFY(MessageBox::history().isEmpty());
    } else {
        QCOMPARE(MessageBox::history().size(), 1);
        QCOMPARE(MessageBox::history().first().title, QStringLiteral("Tarvolt System-Guard"));
        QCOMPARE(MessageBox::history().first().icon, MessageBox::Information);
        QCOMPARE(
            MessageBox::history().first().text,
            QStringLiteral("Unable to terminate ") + name +
                QStringLiteral("! This program appears to be malicious because Tarvolt cannot stop it from "
                               "running on your computer."));
    }
    // Even a failed terminate leaves the name in the baseline and frees the gate.
    QVERIFY(f.guard.inBaseline(name));
    QVERIFY(!f.env.alert.showing());
}

void TestSystemGuard::debugListsMirrorState()
{
    Fixture f;
    f.create(QStringLiteral("b.dll"));
    f.create(QStringLiteral("A.exe"));
    QWidget area;
    // Builds the debug frame before the guard starts; its lists are checked by object name.
    QWidget* frame = SystemGuardWindows::createDebugFrame(f.guard, &area);
    auto* group = qobject_cast<QGroupBox*>(frame);
    QVERIFY(group);
    QCOMPARE(group->title(), QStringLiteral("System-Guard Debug"));
    auto* current = frame->findChild<QListWidget*>(QStringLiteral("SystemGuard_Current"));
    auto* boot = frame->findChild<QListWidget*>(QStringLiteral("SystemGuard_Boot"));
    QVERIFY(current && boot);
    const auto items = [](QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out.append(list->item(i)->text());
        return out;
    };

    // Starting while the area is hidden still fills both lists, as seen once the area is shown.
    f.guard.StartSystemGuard(false); // while the area is hidden
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QCOMPARE(items(current), (QStringList{QStringLiteral("A.exe"), QStringLiteral("b.dll")}));
    QCOMPARE(items(boot), (QStringList{QStringLiteral("A.exe"), QStringLiteral("b.dll")}));

    f.create(QStringLiteral("c.vbs"));
    // A poll updates the current list at once, while the boot list waits for the answer.
    f.guard.poll();
    QCOMPARE(items(current),
             (QStringList{QStringLiteral("A.exe"), QStringLiteral("b.dll"), QStringLiteral("c.vbs")}));
    QCOMPARE(boot->count(), 2);
    f.click("Ignore");
    QCOMPARE(items(boot),
             (QStringList{QStringLiteral("A.exe"), QStringLiteral("b.dll"), QStringLiteral("c.vbs")}));

    // Stopping clears both lists.
    f.guard.StopSystemGuard();
    QCOMPARE(current->count(), 0);
    QCOMPARE(boot->count(), 0);
}

// A file in a program directory beside the system directory: the alert says
// where it is, and its answers know it by its full path.
void TestSystemGuard::programDirectoryFileAlert()
{
    TestEnv env;
    const QString systemDir = env.dir.filePath(QStringLiteral("system32/"));
    const QString bin = env.dir.filePath(QStringLiteral("bin/"));
    QDir().mkpath(systemDir);
    QDir().mkpath(bin);
    // This guard is built here rather than through Fixture, so the variable is set and cleared by
    // hand; it is unset right after start.
    qputenv("TARVOLT_SYSTEM_DIR", QFile::encodeName(systemDir));
    SystemGuardPlaces places;
    // Adds one named program directory beside the system directory; a settle time of 0 lets a
    // fresh file be reported on the first poll.
    places.places = {{QStringLiteral("System-GuardHomeBin"), bin}};
    places.packageSettleSeconds = 0;
    SystemGuard guard(*env.context, *env.systemWindows, places);
    guard.setReadWait(std::chrono::seconds(5));
    guard.StartSystemGuard(false);
    qunsetenv("TARVOLT_SYSTEM_DIR");
    QFile file(bin + QStringLiteral("ls"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    // An owner-executable file starting with a shebang line is described as a script run by
    // /bin/sh.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    guard.poll();

    SystemGuardMSG* w = nullptr;
    for (SystemGuardMSG* candidate : env.owner->findChildren<SystemGuardMSG*>())
        w = candidate->isVisible() ? candidate : w;
    QVERIFY(w);
    const auto field = [w](const char* name) { return w->findChild<QLabel*>(QLatin1String(name))->text(); };
    QCOMPARE(field("sgFilename"), QStringLiteral("ls"));
    QCOMPARE(field("sgFullpath"), bin + QStringLiteral("ls"));
    QCOMPARE(field("sgSystemDirectory"), bin);
    // Words true to the place: not the system directory's.
    QCOMPARE(field("sgFiletype"), QStringLiteral("Script File - Run by /bin/sh when started by name."));
    QCOMPARE(field("Label4"), QStringLiteral("Event Type: Program Directory File Creation Warning"));
    QCOMPARE(field("Label5"), QStringLiteral("File Created:  Less than 6 seconds ago"));
    // Labels switch to program-directory wording instead of the system directory's.
    QCOMPARE(field("e"), QStringLiteral("Program directory:"));
    QVERIFY(field("lblCaption").contains(QStringLiteral("program directories")));
    QVERIFY(!field("lblCaption").contains(QStringLiteral("EXE, VBS or DLL")));
    w->findChild<QPushButton*>(QStringLiteral("Ignore"))->click();
    QCOMPARE(env.texts().last(), QStringLiteral("Ignored: ls"));
    // Files in program directories are kept in the baseline by full path, while system-directory
    // files are kept by bare name.
    QVERIFY(guard.inBaseline(bin + QStringLiteral("ls")));
    QVERIFY(!env.alert.showing());
}

QTEST_MAIN(TestSystemGuard)
#include "test_systemguard.moc"
