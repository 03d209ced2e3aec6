/*
 * Tests process lookup and killing in ProcessControl against two tables: FakeTable, an in-memory
 * map whose kill only records, and the real /proc through ProcFsProcessTable with RunningCopy
 * children. The lookup tests check that a text names an executable only as a whole trailing run of
 * its path components, compared literally and case-sensitively. Among matches the lowest id wins,
 * with processes of our own user ranked first. The kill tests check that non-positive ids, init,
 * our own id and other users' processes are refused. They also check that success means the
 * process found earlier is still the same one and has ended.
 */
#include "process/ProcFsProcessTable.h"
#include "process/Process.h"
#include "process/ProcessTable.h"
#include "support/RunningCopy.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

// The program's lookups over the real /proc, as the main window makes them.
ProcessControl& control()
{
    // Function-local statics shared by every real-/proc test and built on first use; table comes
    // first because processes is built from it.
    static ProcFsProcessTable table;
    static ProcessControl processes(table);
    return processes;
}
// FindProcessId and KillProcess are free functions with the program's call names over the shared
// control.
std::int32_t FindProcessId(const QString& text)
{
    return control().findProcessId(text);
}
std::int32_t KillProcess(std::int32_t id)
{
    return control().killProcess(id);
}

// A process table held in memory.
class FakeTable : public ProcessTable
{
public:
    // One process in FakeTable; aggregate order matters, because sampleTable fills these fields by
    // position.
    struct Proc
    {
        QString path;
        // What startTime reports; a different value between lookup and kill marks the process as
        // another one.
        std::uint64_t start = 1;
        // False makes executablePath fail, so the entry can never be found by name.
        bool readable = true;
        // Reported as both ids of ProcessOwner by owner().
        std::uint32_t uid = 1000;
        bool survives = false; // takes the signal but does not end
    };
    std::map<std::int32_t, Proc> procs;
    // Our own id and owner; id 2 is the table's own-program entry, and 1000 is the default uid of
    // every entry.
    std::int32_t own = 2;
    ProcessOwner us{1000, 1000};
    // killCalls counts every call into kill; killed lists only the ids that passed mayKill.
    int killCalls = 0;
    std::vector<std::int32_t> killed;

    // std::map iterates in ascending key order, so ids come out sorted.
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
    std::optional<ProcessOwner> owner(std::int32_t id) const override
    {
        const auto it = procs.find(id);
        if (it == procs.end())
            return std::nullopt;
        return ProcessOwner{it->second.uid, it->second.uid};
    }
    std::int32_t ownId() const override { return own; }
    ProcessOwner ownOwner() const override { return us; }
    // Checks presence, then mayKill, records the id, and returns true only when the entry is
    // actually removed; the wait argument is ignored.
    bool kill(std::int32_t id, const std::function<bool()>& mayKill, std::chrono::milliseconds) override
    {
        ++killCalls;
        // mayKill is the caller's check run just before the signal; when it refuses, nothing is
        // recorded in killed.
        if (!procs.count(id) || !mayKill())
            return false;
        killed.push_back(id);
        if (procs[id].survives)
            return false;
        procs.erase(id);
        return true;
    }
};

// Each entry gives path, start, readable, uid and survives in that order; omitted fields keep
// their defaults, uid 1000 and survives false.
FakeTable sampleTable()
{
    FakeTable table;
    // Init, owned by uid 0.
    table.procs[1] = {QStringLiteral("/usr/bin/bash"), 1, true, 0};
    table.procs[2] = {QStringLiteral("/opt/tarvolt/tarvolt"), 1, true};
    // Unreadable path: never found by name.
    table.procs[5] = {QStringLiteral("/secret/target.exe"), 1, false};
    table.procs[12] = {QStringLiteral("/usr/bin/abc-tool"), 1, true};
    table.procs[15] = {QStringLiteral("/srv/app/newfile.exe"), 1, true};
    table.procs[20] = {QStringLiteral("/srv/app/a?c-tool"), 1, true};
    table.procs[31] = {QStringLiteral("/srv/app/x[1]y"), 1, true};
    // Same file name in two directories with different start times, for the lowest-id and
    // by-directory cases.
    table.procs[40] = {QStringLiteral("/srv/app/copy.exe"), 7, true};
    table.procs[41] = {QStringLiteral("/srv/other/copy.exe"), 8, true};
    table.procs[50] = {QStringLiteral("/srv/app/d7.exe"), 1, true};
    table.procs[60] = {QStringLiteral("/usr/sbin/daemon"), 1, true, 0};
    // 61 and 62 share init's path: 61 belongs to uid 0, 62 to us.
    table.procs[61] = {QStringLiteral("/usr/bin/bash"), 1, true, 0};
    table.procs[62] = {QStringLiteral("/usr/bin/bash"), 1, true};
    // Takes the signal but stays, so kill must report failure.
    table.procs[70] = {QStringLiteral("/srv/app/stuck"), 1, true, 1000, true};
    return table;
}

} // namespace

// Our own children, signalled, end as zombies until QProcess reaps them.
bool endedNow(std::int32_t id)
{
    // A missing stat file means the process is gone and already reaped.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(id));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may itself contain ')', so the state letter is read two
    // characters after the last one; Z or X counts as ended.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && (text.mid(close + 2, 1) == "Z" || text.mid(close + 2, 1) == "X");
}

// The real process table, as seen by a user other than the one we run as.
class OtherUserTable : public ProcFsProcessTable
{
public:
    ProcessOwner ownOwner() const override
    {
        // Picks 65533 when our uid is 65534, so the result never equals getuid().
        const std::uint32_t other = ::getuid() == 65534 ? 65533 : 65534;
        return {other, other};
    }
};

class TestProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stripNulls_data();
    void stripNulls();
    void platformIsNtFamily();

    void namesExecutable_data();
    void namesExecutable();
    void findMatchesWholeExecutables_data();
    void findMatchesWholeExecutables();
    void killRefuses_data();
    void killRefuses();
    void rootMayKillOtherUsers();
    void killReportsOnlyAnEnd();
    void killHitsOnlyTheProcessThatWasFound();
    void killWithoutLookupTakesTheProcessAsItIs();

    void findsRunningCopy();
    void lowestIdWinsAmongCopies();
    void realNamesMatchLiterally_data();
    void realNamesMatchLiterally();
    void killTerminatesRunningCopy();
    void partialNamesKillNothing();
    void killOfEndedProcessFails();
    void deletedExecutableKeepsItsPath();
    void realKillRefusesGroupInitAndOwnIds();
    void realKillRefusesOtherUsersProcess();
};

void TestProcess::stripNulls_data()
{
    // With a NUL, the text before the first NUL is kept exactly, trailing spaces included. Without
    // one, spaces (not tabs) are trimmed from both ends.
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
    // Pins the fixed platform number the code reports.
    QCOMPARE(GetWindowsPlatform(), 2);
}

void TestProcess::namesExecutable_data()
{
    // A text names the path only when it equals the whole path or one of its trailing component
    // runs, with or without the leading '/'. It must match exactly: same case, no trimming, no
    // arguments and no wildcards.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("names");
    // All against /opt/updater.
    QTest::newRow("whole path") << QStringLiteral("/opt/updater") << true;
    QTest::newRow("file name") << QStringLiteral("updater") << true;
    QTest::newRow("last components") << QStringLiteral("opt/updater") << true;
    QTest::newRow("last component from /") << QStringLiteral("/updater") << true;
    QTest::newRow("root") << QStringLiteral("/") << false;
    QTest::newRow("directory") << QStringLiteral("/opt") << false;
    QTest::newRow("directory with /") << QStringLiteral("/opt/") << false;
    QTest::newRow("directory name") << QStringLiteral("opt") << false;
    QTest::newRow("tail of a name") << QStringLiteral("pdater") << false;
    QTest::newRow("tail across /") << QStringLiteral("t/updater") << false;
    QTest::newRow("head of a name") << QStringLiteral("update") << false;
    QTest::newRow("longer path") << QStringLiteral("/x/opt/updater") << false;
    QTest::newRow("other case") << QStringLiteral("Updater") << false;
    QTest::newRow("with arguments") << QStringLiteral("/opt/updater --quiet") << false;
    QTest::newRow("trailing space") << QStringLiteral("updater ") << false;
    QTest::newRow("wildcard") << QStringLiteral("*updater") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestProcess::namesExecutable()
{
    QFETCH(QString, text);
    QFETCH(bool, names);
    QCOMPARE(NamesExecutable(text, QStringLiteral("/opt/updater")), names);
}

void TestProcess::findMatchesWholeExecutables_data()
{
    // expected is the id found in sampleTable, 0 for none.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("no executable of that name") << QStringLiteral("nothing-like-this") << 0;
    QTest::newRow("root directory") << QStringLiteral("/") << 0;
    QTest::newRow("directory") << QStringLiteral("/srv/app") << 0;
    QTest::newRow("directory with /") << QStringLiteral("/srv/app/") << 0;
    QTest::newRow("part of a name") << QStringLiteral("file.exe") << 0;
    // ? and [ ] have no pattern meaning; they match only themselves.
    QTest::newRow("? is a plain character") << QStringLiteral("a?c-tool") << 20;
    QTest::newRow("[ ] is plain text") << QStringLiteral("x[1]y") << 31;
    QTest::newRow("letter case counts") << QStringLiteral("NEWFILE.EXE") << 0;
    QTest::newRow("same case") << QStringLiteral("newfile.exe") << 15;
    // 40 and 41 both end in copy.exe; the lower id wins.
    QTest::newRow("first of two in id order") << QStringLiteral("copy.exe") << 40;
    QTest::newRow("the other by its directory") << QStringLiteral("other/copy.exe") << 41;
    // 62 wins over the lower 1 and 61 because it is ours.
    QTest::newRow("ours before init and root's") << QStringLiteral("/usr/bin/bash") << 62;
    // Ownership only ranks matches; a root-owned process is still found.
    QTest::newRow("root's only: still found") << QStringLiteral("daemon") << 60;
    QTest::newRow("unreadable path never found") << QStringLiteral("target.exe") << 0;
    QTest::newRow("empty text names nothing") << QString() << 0;
}

void TestProcess::findMatchesWholeExecutables()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    FakeTable table = sampleTable();
    ProcessControl control(table);
    QCOMPARE(control.findProcessId(text), expected);
}

void TestProcess::killRefuses_data()
{
    // Every case is refused before the table's kill is reached, so killCalls stays 0.
    QTest::addColumn<int>("id");
    QTest::newRow("zero") << 0;
    QTest::newRow("minus one") << -1;
    QTest::newRow("negative group") << -12;
    QTest::newRow("lowest") << INT_MIN;
    QTest::newRow("init") << 1;
    QTest::newRow("own id") << 2;
    // 60 belongs to uid 0 while we are 1000.
    QTest::newRow("another user's") << 60;
}

void TestProcess::killRefuses()
{
    QFETCH(int, id);
    FakeTable table = sampleTable();
    ProcessControl control(table);
    QCOMPARE(control.killProcess(id), 0);
    QCOMPARE(table.killCalls, 0);
}

void TestProcess::rootMayKillOtherUsers()
{
    FakeTable table = sampleTable();
    // As root, the root-owned 61 counts as ours and wins the lookup; init stays refused.
    table.us = {0, 0};
    ProcessControl control(table);
    QCOMPARE(control.findProcessId(QStringLiteral("/usr/bin/bash")), 61);
    QCOMPARE(control.killProcess(1), 0);
    QVERIFY(control.killProcess(61) != 0);
    QCOMPARE(table.killed, std::vector<std::int32_t>{61});
}

void TestProcess::killReportsOnlyAnEnd()
{
    FakeTable table = sampleTable();
    ProcessControl control(table);
    // The signal went out, since 70 is recorded, yet the result is 0 because the process did not
    // end.
    QCOMPARE(control.killProcess(control.findProcessId(QStringLiteral("stuck"))), 0);
    QCOMPARE(table.killed, std::vector<std::int32_t>{70});
}

void TestProcess::killHitsOnlyTheProcessThatWasFound()
{
    FakeTable table = sampleTable();
    ProcessControl control(table);

    // The lookup notes 40's identity; the kill below checks it still holds.
    QCOMPARE(control.findProcessId(QStringLiteral("copy.exe")), 40);
    QVERIFY(control.killProcess(40) != 0);
    QCOMPARE(table.killed, std::vector<std::int32_t>{40});

    // The id passes to another process between lookup and kill.
    QCOMPARE(control.findProcessId(QStringLiteral("copy.exe")), 41);
    // Same id and path, new start time: a different process, so neither a kill nor a signal.
    table.procs[41] = {QStringLiteral("/srv/other/copy.exe"), 99, true};
    QCOMPARE(control.killProcess(41), 0);
    QVERIFY(table.procs.count(41));

    // Same start time, other program.
    QCOMPARE(control.findProcessId(QStringLiteral("d7.exe")), 50);
    // Start time unchanged but a different executable: also refused.
    table.procs[50].path = QStringLiteral("/usr/bin/editor");
    QCOMPARE(control.killProcess(50), 0);
    QVERIFY(table.procs.count(50));

    // Same program, now run by another user.
    QCOMPARE(control.findProcessId(QStringLiteral("newfile.exe")), 15);
    // Now owned by uid 0, so the ownership check refuses it as well.
    table.procs[15].uid = 0;
    QCOMPARE(control.killProcess(15), 0);
    // None of the three mismatches reached the signal; killed still holds only 40.
    QCOMPARE(table.killed, std::vector<std::int32_t>{40});
}

void TestProcess::killWithoutLookupTakesTheProcessAsItIs()
{
    FakeTable table = sampleTable();
    ProcessControl control(table);
    // An id never looked up is killed as whatever it is now, with no earlier identity to compare.
    QVERIFY(control.killProcess(15) != 0);
    QCOMPARE(control.killProcess(15), 0); // gone now
    QCOMPARE(control.killProcess(77), 0); // never there
    QCOMPARE(table.killed, std::vector<std::int32_t>{15});
}

void TestProcess::findsRunningCopy()
{
    QTemporaryDir dir;
    const QString name = uniqueName(QStringLiteral("probe.exe"));
    RunningCopy child(dir.path() + u'/' + name);
    QVERIFY(child.running());
    QCOMPARE(FindProcessId(name), child.id());
    QCOMPARE(FindProcessId(child.path()), child.id());
    // The directory's last component plus the file name also names the copy.
    QCOMPARE(FindProcessId(QFileInfo(dir.path()).fileName() + u'/' + name), child.id());
    // Dropping the first character leaves only a tail of the name, which names nothing.
    QCOMPARE(FindProcessId(name.mid(1)), 0);
    QCOMPARE(FindProcessId(uniqueName(QStringLiteral("absent.exe"))), 0);
}

void TestProcess::lowestIdWinsAmongCopies()
{
    QTemporaryDir one;
    QTemporaryDir two;
    const QString name = uniqueName(QStringLiteral("twin.exe"));
    RunningCopy first(one.path() + u'/' + name);
    RunningCopy second(two.path() + u'/' + name);
    QVERIFY(first.running() && second.running());
    QCOMPARE(FindProcessId(name), std::min(first.id(), second.id()));
    // A whole path picks its own copy even when that copy is not the lowest id.
    QCOMPARE(FindProcessId(second.path()), second.id());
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
    RunningCopy child(dir.path() + u'/' + uniqueName(fileName));
    QVERIFY(child.running());
    // Both names go through uniqueName alike, so only the ?, [ ] and case differences decide the
    // match.
    QCOMPARE(FindProcessId(uniqueName(text)), found ? child.id() : 0);
}

void TestProcess::killTerminatesRunningCopy()
{
    QTemporaryDir dir;
    const QString name = uniqueName(QStringLiteral("victim.exe"));
    RunningCopy child(dir.path() + u'/' + name);
    const std::int32_t id = FindProcessId(name);
    QCOMPARE(id, child.id());
    QVERIFY(KillProcess(id) != 0);
    // Success means it has already ended, not that a signal went out.
    QVERIFY(endedNow(id));
    QTRY_COMPARE(child.process().state(), QProcess::NotRunning);
    // It ended by a signal, so QProcess reports a crash exit.
    QCOMPARE(child.process().exitStatus(), QProcess::CrashExit);
    QCOMPARE(FindProcessId(name), 0);
    // The process is gone, so a second kill has nothing to end.
    QCOMPARE(KillProcess(id), 0);
}

// Two copies of one program in two directories: texts that name a
// directory, or a piece of a name, stop neither; a whole path stops only
// its own copy.
void TestProcess::partialNamesKillNothing()
{
    QTemporaryDir one;
    QTemporaryDir two;
    const QString name = uniqueName(QStringLiteral("pair.exe"));
    RunningCopy first(one.path() + u'/' + name);
    RunningCopy second(two.path() + u'/' + name);
    QVERIFY(first.running() && second.running());

    // Root, a directory with and without '/', the directory's name, the file name's head and tail,
    // and the directory's parent.
    const QStringList nothing = {QStringLiteral("/"),         one.path(),
                                 one.path() + u'/',           QFileInfo(one.path()).fileName(),
                                 name.left(name.size() - 1),  name.mid(1),
                                 QFileInfo(one.path()).path()};
    for (const QString& text : nothing)
        QCOMPARE(KillProcess(FindProcessId(text)), 0);
    QVERIFY(first.running() && second.running());

    // A whole path stops only its own copy; the other keeps running and is then the only match for
    // the name.
    QVERIFY(KillProcess(FindProcessId(second.path())) != 0);
    QTRY_COMPARE(second.process().state(), QProcess::NotRunning);
    QVERIFY(first.running());
    QCOMPARE(FindProcessId(name), first.id());
}

void TestProcess::killOfEndedProcessFails()
{
    QTemporaryDir dir;
    const QString name = uniqueName(QStringLiteral("gone.exe"));
    RunningCopy child(dir.path() + u'/' + name);
    const std::int32_t id = FindProcessId(name);
    QCOMPARE(id, child.id());
    // Ended and reaped by QProcess before the kill, so the id no longer names it.
    child.process().kill();
    QVERIFY(child.process().waitForFinished(10000));
    QCOMPARE(KillProcess(id), 0);
}

void TestProcess::deletedExecutableKeepsItsPath()
{
    QTemporaryDir dir;
    const QString name = uniqueName(QStringLiteral("deleted.exe"));
    RunningCopy child(dir.path() + u'/' + name);
    QVERIFY(child.running());
    // Removing the file while it runs makes the kernel append " (deleted)" to the /proc exe link.
    QVERIFY(QFile::remove(child.path()));

    ProcFsProcessTable table;
    // The table reports the path without that suffix.
    QCOMPARE(table.executablePath(child.id()), std::optional<QString>(child.path()));
    // The suffix is not part of any name a text can match.
    QCOMPARE(FindProcessId(name + QStringLiteral(" (deleted)")), 0);
    const std::int32_t id = FindProcessId(name);
    QCOMPARE(id, child.id());
    QVERIFY(KillProcess(id) != 0);
    QTRY_COMPARE(child.process().state(), QProcess::NotRunning);
}

void TestProcess::realKillRefusesGroupInitAndOwnIds()
{
    QTemporaryDir dir;
    RunningCopy child(dir.path() + u'/' + uniqueName(QStringLiteral("bystander.exe")));
    QVERIFY(child.running());
    QCOMPARE(KillProcess(0), 0);
    QCOMPARE(KillProcess(-1), 0);
    // A negative id would address a process group, here the child's.
    QCOMPARE(KillProcess(-child.id()), 0);
    QCOMPARE(KillProcess(1), 0);
    // Our own id is refused too, by its real number.
    QCOMPARE(KillProcess(std::int32_t(QCoreApplication::applicationPid())), 0);
    // The child survived every refused call and is still found.
    QCOMPARE(FindProcessId(uniqueName(QStringLiteral("bystander.exe"))), child.id());
    QVERIFY(child.running());
}

void TestProcess::realKillRefusesOtherUsersProcess()
{
    QTemporaryDir dir;
    const QString name = uniqueName(QStringLiteral("foreign.exe"));
    RunningCopy child(dir.path() + u'/' + name);
    QVERIFY(child.running());

    OtherUserTable table;
    // owner() reads the real uid, which is ours, while ownOwner() claims another uid, so the child
    // looks foreign.
    const std::optional<ProcessOwner> owner = table.owner(child.id());
    QVERIFY(owner);
    QCOMPARE(owner->real, std::uint32_t(::getuid()));
    ProcessControl control(table);
    const std::int32_t id = control.findProcessId(name);
    QCOMPARE(id, child.id());
    QCOMPARE(control.killProcess(id), 0);
    // Refused before any signal: the child neither ended nor stopped running.
    QVERIFY(!endedNow(id));
    QVERIFY(child.running());
}

// The tests need no GUI, so a core application object is enough.
QTEST_GUILESS_MAIN(TestProcess)
#include "test_process.moc"
