/*
 * Runs System-Guard's decision logic against a temporary system directory, with a presenter that
 * only records what it is asked to show. Each test builds the guard, switches it on, creates files
 * and then calls poll() by hand, so new files are judged only at those calls. Reports are counted
 * as the "Filename: " rows in the environment's log. The environment's alert gate decides whether
 * a found file is reported now or waits until a held ticket is released.
 */
#include "support/CoreTestSupport.h"

#include "systemguard/SystemGuard.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {
// System-Guard's decisions on a temporary system directory, with a presenter
// that only records: no widgets.
struct Fixture
{
    // The directory and the variable must both be in place before StartSystemGuard, so that files
    // created later by a test count as new.
    Fixture()
    {
        // The trailing slash matters because create() joins systemDir and the name with no
        // separator.
        systemDir = env.dir.filePath(QStringLiteral("system32/"));
        QDir().mkpath(systemDir);
        qputenv("TARVOLT_SYSTEM_DIR", systemDir.toLocal8Bit());
        // Every poll takes its answers: none is late on a loaded machine.
        guard.setReadWait(std::chrono::seconds(5));
        guard.StartSystemGuard(false);
    }
    // Unsetting the variable stops a later test's guard from picking up this test's directory.
    ~Fixture() { qunsetenv("TARVOLT_SYSTEM_DIR"); }
    // A failing QVERIFY here returns from create() only, so the test is marked failed but the
    // caller goes on.
    void create(const QString& name)
    {
        QFile file(systemDir + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Every report row has one "Filename: ", so two reported files give 2.
    int reports() const { return int(env.texts().filter(QStringLiteral("Filename: ")).size()); }

    CoreTestEnv env;
    RecordingPresenter presenter;
    QString systemDir;
    // Declared last, so the guard is built after, and destroyed before, the env and presenter it
    // is given by reference.
    SystemGuard guard{*env.context, presenter};
};
} // namespace

class TestSystemGuardLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Two files are found by one poll, but the first alert holds the gate, so the second file is
    // neither logged nor dropped until the ticket is released.
    void newFileTakesTheGateAndAlerts()
    {
        Fixture f;
        f.create(QStringLiteral("dropped.exe"));
        f.create(QStringLiteral("second.dll"));
        f.guard.poll();
        // One report per alert: the second file waits for the gate.
        QCOMPARE(f.reports(), 1);
        QCOMPARE(f.presenter.shown(), 1);
        QCOMPARE(f.presenter.alarms, 1);
        // The ticket the presenter was handed is the one the gate now holds.
        QVERIFY(f.env.alert.holds(f.presenter.tickets.at(0)));
        // The test does not assume which of the two files comes first; it takes the shown name and
        // later checks only that the second one differs.
        const QString first = f.presenter.files.at(0).name;

        f.guard.poll();
        QCOMPARE(f.reports(), 1); // still held: nothing logged

        // The answer is given while the ticket is still held, and the gate is freed only after
        // that.
        f.guard.IgnoreFile(first);
        f.env.alert.release(f.presenter.tickets.at(0));
        QVERIFY(f.guard.inBaseline(first));
        QVERIFY(f.env.texts().contains(QStringLiteral("Ignored: ") + first));
        f.guard.poll();
        QCOMPARE(f.reports(), 2);
        QCOMPARE(f.presenter.shown(), 2);
        QVERIFY(f.presenter.files.at(1).name != first);
    }

    // A ticket taken elsewhere blocks this guard's report, and the file is kept for a later poll
    // rather than dropped: 0 rows, then 1 row.
    void anotherGuardsAlertDefersTheReport()
    {
        Fixture f;
        const AlertGate::Ticket other = f.env.alert.take();
        f.create(QStringLiteral("late.vbs"));
        f.guard.poll();
        QCOMPARE(f.reports(), 0);
        f.env.alert.release(other);
        f.guard.poll();
        QCOMPARE(f.reports(), 1);
    }

    // In silent mode both files are logged by one poll, nothing is shown or sounded, and both go
    // into the baseline.
    void silentModeLogsIntoTheBaselineAndFreesTheGate()
    {
        Fixture f;
        f.env.settings.systemSilent = true;
        f.create(QStringLiteral("a.exe"));
        f.create(QStringLiteral("b.exe"));
        f.guard.poll();
        QCOMPARE(f.reports(), 2);
        QCOMPARE(f.presenter.shown(), 0);
        QCOMPARE(f.presenter.alarms, 0);
        QVERIFY(!f.env.alert.showing());
        QVERIFY(f.guard.inBaseline(QStringLiteral("a.exe")) && f.guard.inBaseline(QStringLiteral("b.exe")));
    }

    // Names that would hide or reorder what the row shows come out visibly
    // escaped; names that are not UTF-8 stay apart.
    void spoofingNamesAreShownAsTheyAre()
    {
        // Silent mode lets all four rows come from one poll without waiting on the gate.
        Fixture f;
        f.env.settings.systemSilent = true;
        // Two of the names are not UTF-8, so the files are made with open() on raw bytes rather
        // than through a QString.
        const QByteArray dir = QFile::encodeName(f.systemDir);
        const QList<QByteArray> raw = {QByteArray("svchost.exe\nx.dll"),
                                       QByteArray("invoice\xE2\x80\xAE"
                                                  "fdp.exe"),
                                       QByteArray("a\xFF.exe"), QByteArray("a\xFE.exe")};
        for (const QByteArray& name : raw) {
            const int fd = ::open(QByteArray(dir + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "MZ", 2), ssize_t(2));
            ::close(fd);
        }
        f.guard.poll();
        const QStringList rows = f.env.texts().filter(QStringLiteral("Filename: "));
        // Four rows means the two invalid names, \xFF and \xFE, were not merged into one.
        QCOMPARE(rows.size(), 4);
        const QString all = rows.join(QLatin1Char('\n'));
        QVERIFY2(all.contains(QStringLiteral("Filename: svchost.exe\\nx.dll |")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("Filename: invoice<U+202E>fdp.exe |")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("Filename: a\\xFF.exe |")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("Filename: a\\xFE.exe |")), qPrintable(all));
        // Neither the raw override character nor a newline reaches any row.
        for (const QString& row : rows)
            QVERIFY2(!row.contains(QChar(0x202E)) && !row.contains(QLatin1Char('\n')), qPrintable(row));
        for (const QByteArray& name : raw)
            ::unlink(QByteArray(dir + name).constData());
    }

    // A directory that is not there is not "monitored": the guard says it
    // cannot watch it, looks again at every tick and says once when it can.
    void missingDirectoryIsReportedUntilItAppears()
    {
        // The guard is built by hand here because the directory has to be missing at switch-on,
        // which Fixture cannot arrange.
        CoreTestEnv env;
        RecordingPresenter presenter;
        const QString systemDir = env.dir.filePath(QStringLiteral("prefix/drive_c/windows/system32/"));
        qputenv("TARVOLT_SYSTEM_DIR", systemDir.toLocal8Bit());
        SystemGuard guard(*env.context, presenter);
        guard.setReadWait(std::chrono::seconds(5));
        guard.StartSystemGuard(false);
        // The variable is unset straight after switch-on, yet the directory is found later, so the
        // guard keeps the path it resolved at start.
        qunsetenv("TARVOLT_SYSTEM_DIR");
        QCOMPARE(env.texts().size(), 1);
        QVERIFY2(env.texts().at(0).startsWith(QStringLiteral("Unable to monitor System directory - Path: ")),
                 qPrintable(env.texts().at(0)));
        guard.poll();
        guard.poll();
        QCOMPARE(env.texts().size(), 1); // said once, not at every tick

        // Both DLLs exist before the next poll, so they become the starting state rather than new
        // files.
        QVERIFY(QDir().mkpath(systemDir));
        for (const char* name : {"kernel32.dll", "user32.dll"}) {
            QFile file(systemDir + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        guard.poll();
        QCOMPARE(env.texts().size(), 2);
        QCOMPARE(
            env.texts().at(1),
            QStringLiteral("Activated! Your System is now being monitored for System Integrity changes."));
        QCOMPARE(presenter.shown(), 0); // what the new directory held is its starting state

        QFile dropped(systemDir + QStringLiteral("dropped.exe"));
        QVERIFY(dropped.open(QIODevice::WriteOnly));
        dropped.close();
        guard.poll();
        QCOMPARE(presenter.shown(), 1);
        QCOMPARE(presenter.files.at(0).name, QStringLiteral("dropped.exe"));
    }

    // Once the gate is shut down, a new file produces no report.
    void noReportAfterShutDown()
    {
        Fixture f;
        f.env.alert.shutDown();
        f.create(QStringLiteral("x.exe"));
        f.guard.poll();
        QCOMPARE(f.reports(), 0);
    }
};

// The guiless main provides a QCoreApplication, which the guard's objects and event processing
// need.
QTEST_GUILESS_MAIN(TestSystemGuardLogic)
#include "test_systemguardlogic.moc"
