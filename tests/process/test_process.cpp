#include "process/ProcFsProcessTable.h"
#include "process/Process.h"
#include "process/ProcessTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <map>
#include <memory>

namespace {

// A process table held in memory.
class FakeTable : public ProcessTable
{
public:
    struct Proc
    {
        QString path;
        std::uint64_t start = 1;
        bool readable = true;
    };
    std::map<std::int32_t, Proc> procs;
    std::int32_t own = 2;
    int killCalls = 0;
    std::vector<std::int32_t> killed;

    std::vector<std::int32_t> processIds() const override
    {
        std::vector<std::int32_t> ids;
        for (const auto& [id, proc] : procs)
            ids.push_back(id);
        return ids;
    }
    std::optional<QString> executablePath(std::int32_t id) const override
    {
        const auto it = procs.find(id);
        if (it == procs.end() || !it->second.readable)
            return std::nullopt;
        return it->second.path;
    }
    std::optional<std::uint64_t> startTime(std::int32_t id) const override
    {
        const auto it = procs.find(id);
        if (it == procs.end())
            return std::nullopt;
        return it->second.start;
    }
    std::int32_t ownId() const override { return own; }
    bool kill(std::int32_t id, const std::function<bool()>& isSame) override
    {
        ++killCalls;
        if (!procs.count(id) || !isSame())
            return false;
        killed.push_back(id);
        procs.erase(id);
        return true;
    }
};

FakeTable sampleTable()
{
    FakeTable table;
    table.procs[2] = {QStringLiteral("/opt/tarvolt/tarvolt"), 1, true};
    table.procs[5] = {QStringLiteral("/secret/target.exe"), 1, false};
    table.procs[12] = {QStringLiteral("/usr/bin/abc-tool"), 1, true};
    table.procs[15] = {QStringLiteral("/srv/app/newfile.exe"), 1, true};
    table.procs[20] = {QStringLiteral("/srv/app/a?c-tool"), 1, true};
    table.procs[31] = {QStringLiteral("/srv/app/x[1]y"), 1, true};
    table.procs[40] = {QStringLiteral("/srv/app/copy.exe"), 7, true};
    table.procs[41] = {QStringLiteral("/srv/other/copy.exe"), 8, true};
    table.procs[50] = {QStringLiteral("/srv/app/d7.exe"), 1, true};
    return table;
}

// A copy of a small program, running under a chosen name.
class Child
{
public:
    Child(const QString& directory, const QString& name) : m_path(directory + u'/' + name)
    {
        QFile::remove(m_path);
        if (!QFile::copy(QStringLiteral("/bin/sleep"), m_path))
            return;
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_process.start(m_path, {QStringLiteral("300")});
        m_process.waitForStarted();
    }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    std::int32_t id() const { return std::int32_t(m_process.processId()); }
    bool running() const { return m_process.state() == QProcess::Running; }
    QProcess& process() { return m_process; }
    const QString& path() const { return m_path; }

private:
    QString m_path;
    QProcess m_process;
};

// Names unique on this machine, so no other process matches them.
QString unique(const QString& name)
{
    return QStringLiteral("tv%1-").arg(QCoreApplication::applicationPid()) + name;
}

} // namespace

class TestProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stripNulls_data();
    void stripNulls();
    void platformIsNtFamily();

    void findMatchesLiterally_data();
    void findMatchesLiterally();
    void killRefusesGroupAndOwnIds_data();
    void killRefusesGroupAndOwnIds();
    void killHitsOnlyTheProcessThatWasFound();
    void killWithoutLookupTakesTheProcessAsItIs();

    void findsRunningCopy();
    void lowestIdWinsAmongCopies();
    void realNamesMatchLiterally_data();
    void realNamesMatchLiterally();
    void killTerminatesRunningCopy();
    void killStopsOnlyTheCopyThatWasFound();
    void killOfEndedProcessFails();
    void deletedExecutableKeepsItsPath();
    void realKillRefusesGroupAndOwnIds();
};

void TestProcess::stripNulls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("NUL first") << QString(QChar(0) + QStringLiteral("abc")) << QString();
    QTest::newRow("spaces around, no NUL") << QStringLiteral("  a  ") << QStringLiteral("a");
    QTest::newRow("NUL then spaces") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("  "))
                                     << QStringLiteral("a");
    QTest::newRow("spaces then NUL") << QString(QStringLiteral("a  ") + QChar(0)) << QStringLiteral("a  ");
    QTest::newRow("tabs stay") << QStringLiteral("\ta \t") << QStringLiteral("\ta \t");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("only spaces") << QStringLiteral("   ") << QString();
    QTest::newRow("padded fixed-length text")
        << QString(QStringLiteral("C:\\A.EXE") + QChar(0) + QStringLiteral("garbage"))
        << QStringLiteral("C:\\A.EXE");
}

void TestProcess::stripNulls()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(StripNulls(text), expected);
}

void TestProcess::platformIsNtFamily()
{
    QCOMPARE(GetWindowsPlatform(), 2);
}

void TestProcess::findMatchesLiterally_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("no path contains it") << QStringLiteral("nothing-like-this") << 0;
    QTest::newRow("? is a plain character") << QStringLiteral("a?c-tool") << 20;
    QTest::newRow("? matches no other character") << QStringLiteral("ab?-tool") << 0;
    QTest::newRow("[ ] is plain text") << QStringLiteral("x[1]y") << 31;
    QTest::newRow("[ ] is no character set") << QStringLiteral("[a]bc-tool") << 0;
    QTest::newRow("unclosed [") << QStringLiteral("x[1") << 31;
    QTest::newRow("# is no digit") << QStringLiteral("d#.exe") << 0;
    QTest::newRow("* is no run") << QStringLiteral("copy*.exe") << 0;
    QTest::newRow("letter case counts") << QStringLiteral("NEWFILE.EXE") << 0;
    QTest::newRow("same case") << QStringLiteral("newfile.exe") << 15;
    QTest::newRow("first of two in id order") << QStringLiteral("copy.exe") << 40;
    QTest::newRow("unreadable path never found") << QStringLiteral("target.exe") << 0;
    QTest::newRow("empty text: first readable") << QString() << 2;
}

void TestProcess::findMatchesLiterally()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    FakeTable table = sampleTable();
    ProcessControl control(table);
    QCOMPARE(control.findProcessId(text), expected);
}

void TestProcess::killRefusesGroupAndOwnIds_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("zero") << 0;
    QTest::newRow("minus one") << -1;
    QTest::newRow("negative group") << -12;
    QTest::newRow("lowest") << INT_MIN;
    QTest::newRow("own id") << 2;
}

void TestProcess::killRefusesGroupAndOwnIds()
{
    QFETCH(int, id);
    FakeTable table = sampleTable();
    ProcessControl control(table);
    QCOMPARE(control.killProcess(id), 0);
    QCOMPARE(table.killCalls, 0);
}

void TestProcess::killHitsOnlyTheProcessThatWasFound()
{
    FakeTable table = sampleTable();
    ProcessControl control(table);

    QCOMPARE(control.findProcessId(QStringLiteral("copy.exe")), 40);
    QVERIFY(control.killProcess(40) != 0);
    QCOMPARE(table.killed, std::vector<std::int32_t>{40});

    // The id passes to another process between lookup and kill.
    QCOMPARE(control.findProcessId(QStringLiteral("copy.exe")), 41);
    table.procs[41] = {QStringLiteral("/srv/other/copy.exe"), 99, true};
    QCOMPARE(control.killProcess(41), 0);
    QVERIFY(table.procs.count(41));

    // Same start time, other program.
    QCOMPARE(control.findProcessId(QStringLiteral("d7.exe")), 50);
    table.procs[50].path = QStringLiteral("/usr/bin/editor");
    QCOMPARE(control.killProcess(50), 0);
    QVERIFY(table.procs.count(50));
    QCOMPARE(table.killed, std::vector<std::int32_t>{40});
}

void TestProcess::killWithoutLookupTakesTheProcessAsItIs()
{
    FakeTable table = sampleTable();
    ProcessControl control(table);
    QVERIFY(control.killProcess(15) != 0);
    QCOMPARE(control.killProcess(15), 0); // gone now
    QCOMPARE(control.killProcess(77), 0); // never there
    QCOMPARE(table.killed, std::vector<std::int32_t>{15});
}

void TestProcess::findsRunningCopy()
{
    QTemporaryDir dir;
    const QString name = unique(QStringLiteral("probe.exe"));
    Child child(dir.path(), name);
    QVERIFY(child.running());
    QCOMPARE(FindProcessId(name), child.id());
    QCOMPARE(FindProcessId(child.path()), child.id());
    QCOMPARE(FindProcessId(unique(QStringLiteral("absent.exe"))), 0);
}

void TestProcess::lowestIdWinsAmongCopies()
{
    QTemporaryDir one;
    QTemporaryDir two;
    const QString name = unique(QStringLiteral("twin.exe"));
    Child first(one.path(), name);
    Child second(two.path(), name);
    QVERIFY(first.running() && second.running());
    QCOMPARE(FindProcessId(name), std::min(first.id(), second.id()));
}

void TestProcess::realNamesMatchLiterally_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::newRow("? against a letter") << QStringLiteral("abc.exe") << QStringLiteral("a?c.exe") << false;
    QTest::newRow("? against itself") << QStringLiteral("a?c.exe") << QStringLiteral("a?c.exe") << true;
    QTest::newRow("[set] against a member")
        << QStringLiteral("x1y.exe") << QStringLiteral("x[1]y.exe") << false;
    QTest::newRow("[set] against itself")
        << QStringLiteral("x[1]y.exe") << QStringLiteral("x[1]y.exe") << true;
    QTest::newRow("other case") << QStringLiteral("newfile.exe") << QStringLiteral("NEWFILE.EXE") << false;
}

void TestProcess::realNamesMatchLiterally()
{
    QFETCH(QString, fileName);
    QFETCH(QString, text);
    QFETCH(bool, found);
    QTemporaryDir dir;
    Child child(dir.path(), unique(fileName));
    QVERIFY(child.running());
    QCOMPARE(FindProcessId(unique(text)), found ? child.id() : 0);
}

void TestProcess::killTerminatesRunningCopy()
{
    QTemporaryDir dir;
    const QString name = unique(QStringLiteral("victim.exe"));
    Child child(dir.path(), name);
    const std::int32_t id = FindProcessId(name);
    QCOMPARE(id, child.id());
    QVERIFY(KillProcess(id) != 0);
    QTRY_COMPARE(child.process().state(), QProcess::NotRunning);
    QCOMPARE(child.process().exitStatus(), QProcess::CrashExit);
    QCOMPARE(FindProcessId(name), 0);
    QCOMPARE(KillProcess(id), 0);
}

void TestProcess::killStopsOnlyTheCopyThatWasFound()
{
    QTemporaryDir one;
    QTemporaryDir two;
    const QString name = unique(QStringLiteral("pair.exe"));
    Child first(one.path(), name);
    Child second(two.path(), name);
    QVERIFY(first.running() && second.running());
    Child& lower = first.id() < second.id() ? first : second;
    Child& higher = first.id() < second.id() ? second : first;
    QVERIFY(KillProcess(FindProcessId(name)) != 0);
    QTRY_COMPARE(lower.process().state(), QProcess::NotRunning);
    QVERIFY(higher.running());
    QCOMPARE(FindProcessId(name), higher.id());
}

void TestProcess::killOfEndedProcessFails()
{
    QTemporaryDir dir;
    const QString name = unique(QStringLiteral("gone.exe"));
    Child child(dir.path(), name);
    const std::int32_t id = FindProcessId(name);
    QCOMPARE(id, child.id());
    child.process().kill();
    QVERIFY(child.process().waitForFinished(10000));
    QCOMPARE(KillProcess(id), 0);
}

void TestProcess::deletedExecutableKeepsItsPath()
{
    QTemporaryDir dir;
    const QString name = unique(QStringLiteral("deleted.exe"));
    Child child(dir.path(), name);
    QVERIFY(child.running());
    QVERIFY(QFile::remove(child.path()));

    ProcFsProcessTable table;
    QCOMPARE(table.executablePath(child.id()), std::optional<QString>(child.path()));
    QCOMPARE(FindProcessId(QStringLiteral("deleted.exe (deleted)")), 0);
    const std::int32_t id = FindProcessId(name);
    QCOMPARE(id, child.id());
    QVERIFY(KillProcess(id) != 0);
    QTRY_COMPARE(child.process().state(), QProcess::NotRunning);
}

void TestProcess::realKillRefusesGroupAndOwnIds()
{
    QTemporaryDir dir;
    Child child(dir.path(), unique(QStringLiteral("bystander.exe")));
    QVERIFY(child.running());
    QCOMPARE(KillProcess(0), 0);
    QCOMPARE(KillProcess(-1), 0);
    QCOMPARE(KillProcess(-child.id()), 0);
    QCOMPARE(KillProcess(std::int32_t(QCoreApplication::applicationPid())), 0);
    QCOMPARE(FindProcessId(unique(QStringLiteral("bystander.exe"))), child.id());
    QVERIFY(child.running());
}

QTEST_GUILESS_MAIN(TestProcess)
#include "test_process.moc"
