#include "support/CoreTestSupport.h"

#include "systemguard/SystemGuard.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {
// System-Guard's decisions on a temporary system directory, with a presenter
// that only records: no widgets.
struct Fixture
{
    Fixture()
    {
        systemDir = env.dir.filePath(QStringLiteral("system32/"));
        QDir().mkpath(systemDir);
        qputenv("TARVOLT_SYSTEM_DIR", systemDir.toLocal8Bit());
        guard.StartSystemGuard(false);
    }
    ~Fixture() { qunsetenv("TARVOLT_SYSTEM_DIR"); }
    void create(const QString& name)
    {
        QFile file(systemDir + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    int reports() const { return int(env.texts().filter(QStringLiteral("Filename: ")).size()); }

    CoreTestEnv env;
    RecordingPresenter presenter;
    QString systemDir;
    SystemGuard guard{*env.context, presenter};
};
} // namespace

class TestSystemGuardLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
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
        QVERIFY(f.env.alert.holds(f.presenter.tickets.at(0)));
        const QString first = f.presenter.files.at(0).name;

        f.guard.poll();
        QCOMPARE(f.reports(), 1); // still held: nothing logged

        f.guard.IgnoreFile(first);
        f.env.alert.release(f.presenter.tickets.at(0));
        QVERIFY(f.guard.inBaseline(first));
        QVERIFY(f.env.texts().contains(QStringLiteral("Ignored: ") + first));
        f.guard.poll();
        QCOMPARE(f.reports(), 2);
        QCOMPARE(f.presenter.shown(), 2);
        QVERIFY(f.presenter.files.at(1).name != first);
    }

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

    void noReportAfterShutDown()
    {
        Fixture f;
        f.env.alert.shutDown();
        f.create(QStringLiteral("x.exe"));
        f.guard.poll();
        QCOMPARE(f.reports(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSystemGuardLogic)
#include "test_systemguardlogic.moc"
