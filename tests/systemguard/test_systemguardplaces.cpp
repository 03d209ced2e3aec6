/*
 * Checks how System-Guard watches program directories besides the system directory: which new
 * files count as programs, how files owned by packages stay out of reports through a dpkg-style
 * index, and how it handles replaced, swapped, missing, switched-off or unanswering directories.
 * It also checks how report rows word a file's type and age. The Places fixture builds a temporary
 * tree with two program places, a package database and a system directory. Its start() creates the
 * guard and waits for the package index. Tests then change files on disk, call poll() and read the
 * logged rows, the recording presenter and each place's state.
 */
#include "support/CoreTestSupport.h"

#include "guard/WatchSwitches.h"
#include "systemguard/PackageIndex.h"
#include "systemguard/ProgramPlace.h"
#include "systemguard/SystemGuard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Sixteen bytes that begin with the ELF magic. The length is passed explicitly because the bytes
// contain zeros, which would otherwise end the array early.
const QByteArray kElf("\x7f"
                      "ELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00",
                      16);
// Every program-directory report row begins with this prefix; reportedPaths() and trueWords() pick
// rows out by it.
const QString kReportStart = QStringLiteral("PROGRAM DIRECTORY FILE CREATION! File Created: ");

// Unlinking first means each write makes a new inode, so it never writes through a hard link or
// into a file the guard already knows. The file is created as 0600 and only then chmod'ed, so the
// requested mode (for example 0601) is applied exactly, unaffected by umask. It returns false if
// the open, the write or the chmod fails.
bool writeFile(const QString& path, const QByteArray& content, mode_t mode)
{
    const QByteArray raw = QFile::encodeName(path);
    ::unlink(raw.constData());
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), std::size_t(content.size())) == content.size();
    ::close(fd);
    return ok && ::chmod(raw.constData(), mode) == 0;
}

// The target is stored as given, so a relative target is resolved against the link's own
// directory.
bool symlinkTo(const QString& target, const QString& link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// Sets a directory's times well into the past: the package database has
// been left alone for an hour.
void ageDirectory(const QString& path)
{
    // Both the access time and the modification time go back 3600 seconds, which matches the
    // settle time busyPackageDatabaseDefers gives. The result of utimensat is not checked.
    const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0);
}

// System-Guard over two temporary places standing in for ~/bin and /usr/bin,
// with a dpkg-style database, and an empty system directory.
struct Places
{
    // With the default of 0 seconds the package database counts as settled at once; only
    // busyPackageDatabaseDefers asks for 3600.
    explicit Places(int settleSeconds = 0)
    {
        systemDir = env.dir.filePath(QStringLiteral("system32/"));
        homeBin = env.dir.filePath(QStringLiteral("home/bin/"));
        usrBin = env.dir.filePath(QStringLiteral("usr/bin/"));
        database = env.dir.filePath(QStringLiteral("var/lib/dpkg"));
        // The info subdirectory is created here because own() writes package lists into it.
        for (const QString& dir : {systemDir, homeBin, usrBin, QString(database + QStringLiteral("/info"))})
            QDir().mkpath(dir);
        // The variable must be set before start() builds the guard; the destructor removes it.
        qputenv("TARVOLT_SYSTEM_DIR", QFile::encodeName(systemDir));
        // Order matters because tests reach these by index: place(0) is homeBin and place(1) is
        // usrBin.
        places.places = {{QStringLiteral("System-GuardHomeBin"), homeBin},
                         {QStringLiteral("System-GuardUsrBin"), usrBin}};
        places.packageDatabase = database;
        places.packageSettleSeconds = settleSeconds;
    }
    ~Places() { qunsetenv("TARVOLT_SYSTEM_DIR"); }

    // Switches on and waits for the package index.
    void start()
    {
        // The guard is built on the first start() only, so a test can change the tree, the places
        // or the settings between construction and switch-on.
        if (!guard) {
            guard = std::make_unique<SystemGuard>(*env.context, presenter, places);
            // Every poll takes its answers: none is late on a loaded machine.
            guard->setReadWait(std::chrono::seconds(5));
        }
        guard->StartSystemGuard(false);
        // QTRY_VERIFY keeps processing events until the index reports ready or the default timeout
        // ends. Without this wait, files would be judged before ownership was known.
        QTRY_VERIFY(guard->packageIndex()->ready());
    }
    // A package's file list naming paths, put in place as dpkg does it.
    void own(const QString& package, const QStringList& paths)
    {
        // The list is written under a .new name and then renamed into place, so the guard never
        // reads a half-written list. Each path goes on its own line, with a final newline.
        const QString path = database + QStringLiteral("/info/") + package + QStringLiteral(".list");
        QFile list(path + QStringLiteral(".new"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(QFile::encodeName(paths.join(QLatin1Char('\n')) + QLatin1Char('\n')));
        list.close();
        QVERIFY(::rename(QFile::encodeName(list.fileName()).constData(),
                         QFile::encodeName(path).constData()) == 0);
    }
    // Returns the text after " | Fullpath: " in each program-directory report row, in log order;
    // rows of any other kind are left out.
    QStringList reportedPaths() const
    {
        QStringList out;
        for (const QString& row : env.texts()) {
            if (row.startsWith(kReportStart))
                out.append(row.section(QStringLiteral(" | Fullpath: "), 1));
        }
        return out;
    }

    CoreTestEnv env;
    RecordingPresenter presenter;
    QString systemDir, homeBin, usrBin, database;
    SystemGuardPlaces places;
    // Declared last, so the guard is destroyed first, before the env and presenter it refers to.
    std::unique_ptr<SystemGuard> guard;
};
} // namespace

class TestSystemGuardPlaces : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A fixed English locale keeps numbers and words in row text in the form the tests compare
    // against.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // A new program file no package owns is reported with where it is; one a
    // package owns is known at once, without a row.
    void unownedReportedOwnedNot()
    {
        // ls is owned and present at switch-on. The later list adds dir, so only the dropped
        // homeBin/ls has no owner.
        Places p;
        QVERIFY(writeFile(p.usrBin + QStringLiteral("ls"), kElf, 0755));
        // The "/." entry matches the way a real dpkg list begins.
        p.own(QStringLiteral("coreutils"), {QStringLiteral("/."), p.usrBin + QStringLiteral("ls")});
        p.start();
        const int rowsAtStart = int(p.env.texts().size());

        // An upgrade: a new owned program, with its list written.
        QVERIFY(writeFile(p.usrBin + QStringLiteral("dir"), kElf, 0755));
        p.own(QStringLiteral("coreutils"),
              {p.usrBin + QStringLiteral("ls"), p.usrBin + QStringLiteral("dir")});
        // A dropped one in ~/bin that shadows a system command.
        QVERIFY(writeFile(p.homeBin + QStringLiteral("ls"), kElf, 0755));
        // The test waits for the second index build before polling again, so usrBin/dir is judged
        // against the list that now names it.
        p.guard->poll();
        QTRY_COMPARE(p.guard->packageIndex()->builds(), 2);
        p.guard->poll();

        QCOMPARE(p.reportedPaths(), QStringList{p.homeBin + QStringLiteral("ls")});
        // Exactly one row was logged since switch-on: the one for homeBin/ls.
        QCOMPARE(p.env.texts().size(), rowsAtStart + 1);
        const QString row = p.env.texts().last();
        QVERIFY2(row.contains(QStringLiteral(" | Filename: ls | Path: ") + p.homeBin + QStringLiteral(" | ")),
                 qPrintable(row));
        QCOMPARE(p.presenter.shown(), 1);
        // In program places the presenter's key is the full path, unlike the bare name used for
        // the system directory.
        QCOMPARE(p.presenter.files.at(0).name, p.homeBin + QStringLiteral("ls"));
        QVERIFY(!p.guard->inBaseline(p.homeBin + QStringLiteral("ls")));

        // The answer knows the file in its own place only.
        p.guard->IgnoreFile(p.presenter.files.at(0).name);
        p.env.alert.release(p.presenter.tickets.at(0));
        // The "Ignored: " row gives the bare file name even though the key is the full path.
        QCOMPARE(p.env.texts().last(), QStringLiteral("Ignored: ls"));
        QVERIFY(p.guard->inBaseline(p.homeBin + QStringLiteral("ls")));
        // The baseline is keyed by full path, so the bare name "ls" is not in it.
        QVERIFY(!p.guard->inBaseline(QStringLiteral("ls")));
        p.guard->poll();
        QCOMPARE(p.presenter.shown(), 1);
        // The owned dir entered the baseline without a row and without being shown.
        QVERIFY(p.guard->inBaseline(p.usrBin + QStringLiteral("dir")));
    }

    // Rows and their expected outcomes: an ELF or #! file is reported when any execute bit is set
    // (0601 counts). An ELF named .so or .so.N is reported even when not executable. A text file,
    // an empty file, a non-executable ELF, a .so linker script and an .exe are not. A link is
    // reported only when it stays inside the place and reaches a regular program; a link leaving
    // the place, even one that comes back in via ../bin, is not, nor is a link to a pipe, a pipe
    // or a directory.
    void programFileRule_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("reported");
        const QByteArray script("#!/bin/sh\necho hi\n");
        QTest::newRow("ELF, executable") << "file"
                                         << "tool" << kElf << 0755 << true;
        QTest::newRow("ELF, executable by others only") << "file"
                                                        << "tool" << kElf << 0601 << true;
        QTest::newRow("script, executable") << "file"
                                            << "tool.sh" << script << 0700 << true;
        QTest::newRow("script, not executable") << "file"
                                                << "tool.sh" << script << 0644 << false;
        QTest::newRow("text, executable") << "file"
                                          << "notes" << QByteArray("hello\n") << 0755 << false;
        QTest::newRow("empty, executable") << "file"
                                           << "empty" << QByteArray() << 0755 << false;
        QTest::newRow("ELF, not executable") << "file"
                                             << "data" << kElf << 0644 << false;
        QTest::newRow("shared object") << "file"
                                       << "libx.so" << kElf << 0644 << true;
        QTest::newRow("versioned shared object") << "file"
                                                 << "libx.so.1.2" << kElf << 0644 << true;
        QTest::newRow("linker script named .so") << "file"
                                                 << "libc.so" << QByteArray("GROUP ( x )\n") << 0644 << false;
        QTest::newRow("an .exe is nothing special") << "file"
                                                    << "setup.exe" << QByteArray("MZ") << 0644 << false;
        QTest::newRow("link inside the place") << "link-in"
                                               << "tool" << kElf << 0755 << true;
        QTest::newRow("absolute link inside the place") << "link-abs"
                                                        << "tool" << kElf << 0755 << true;
        QTest::newRow("link out of the place") << "link-out"
                                               << "tool" << kElf << 0755 << false;
        QTest::newRow("link up and back in") << "link-up"
                                             << "tool" << kElf << 0755 << false;
        QTest::newRow("link to a pipe") << "link-fifo"
                                        << "tool" << QByteArray() << 0755 << false;
        QTest::newRow("pipe") << "fifo"
                              << "tool" << QByteArray() << 0755 << false;
        QTest::newRow("directory") << "dir"
                                   << "tool" << QByteArray() << 0755 << false;
    }

    // Each row puts exactly one new entry at homeBin + name and then checks that the row list is
    // either exactly that path or empty.
    void programFileRule()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(bool, reported);
        Places p;
        const QString outside = p.env.dir.filePath(QStringLiteral("outside/"));
        QDir().mkpath(outside);
        // Link targets are there before the switch-on, so only the link is new.
        const QString inside = p.homeBin + QStringLiteral("target");
        QVERIFY(writeFile(inside, content, mode_t(mode)));
        QVERIFY(writeFile(outside + QStringLiteral("target"), content, mode_t(mode)));
        // The pipe exists only so the link-fifo row has something to point at.
        QVERIFY(::mkfifo(QFile::encodeName(p.homeBin + QStringLiteral("pipe")).constData(), 0755) == 0);
        p.start();

        const QString path = p.homeBin + name;
        if (kind == QLatin1String("file"))
            QVERIFY(writeFile(path, content, mode_t(mode)));
        else if (kind == QLatin1String("link-in"))
            QVERIFY(symlinkTo(QStringLiteral("target"), path));
        else if (kind == QLatin1String("link-abs"))
            QVERIFY(symlinkTo(inside, path));
        else if (kind == QLatin1String("link-out"))
            QVERIFY(symlinkTo(outside + QStringLiteral("target"), path));
        else if (kind == QLatin1String("link-up"))
            QVERIFY(symlinkTo(QStringLiteral("../bin/target"), path));
        else if (kind == QLatin1String("link-fifo"))
            QVERIFY(symlinkTo(QStringLiteral("pipe"), path));
        else if (kind == QLatin1String("fifo"))
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        else if (kind == QLatin1String("dir"))
            QVERIFY(QDir().mkdir(path));
        p.guard->poll();
        QCOMPARE(p.reportedPaths(), reported ? QStringList{path} : QStringList());
    }

    // A file that becomes a program is new: chmod +x on a script, whether it
    // was there at switch-on or came later.
    void chmodMakesAProgram_data()
    {
        QTest::addColumn<bool>("atSwitchOn");
        QTest::newRow("there at switch-on") << true;
        QTest::newRow("came later") << false;
    }

    // A 0644 script is not reported, whether it was present at switch-on or came later, but usrBin
    // records it as passed over. Making it 0755 gets it reported on the next poll.
    void chmodMakesAProgram()
    {
        QFETCH(bool, atSwitchOn);
        Places p;
        const QString path = p.usrBin + QStringLiteral("helper");
        QVERIFY(writeFile(p.usrBin + QStringLiteral("other"), QByteArray("plain\n"), 0644));
        if (atSwitchOn)
            QVERIFY(writeFile(path, QByteArray("#!/bin/sh\n"), 0644));
        p.start();
        if (!atSwitchOn)
            QVERIFY(writeFile(path, QByteArray("#!/bin/sh\n"), 0644));
        // Two polls show that passing the file over holds steady rather than changing at the
        // second look.
        p.guard->poll();
        p.guard->poll();
        QVERIFY(p.reportedPaths().isEmpty());
        // place(1) is usrBin, from the order of the places in the fixture.
        QVERIFY(p.guard->place(1).passedOver("helper"));

        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
        p.guard->poll();
        QCOMPARE(p.reportedPaths(), QStringList{path});
    }

    // A known name whose file is written anew or replaced by another file is
    // looked at again: a program now is reported.
    void replacedKnownFile_data()
    {
        // There are four ways a known name gets new content. A truncating write keeps the inode
        // and its 0755 mode. A rename brings in the 0755 ELF's inode. Unlinking and then
        // hard-linking shares that inode. writeFile unlinks first and writes a #! script as 0755.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("how");
        QTest::newRow("script rewritten as ELF")
            << QByteArray("#!/bin/sh\necho hi\n") << 0755 << QStringLiteral("write");
        QTest::newRow("data file renamed over by ELF")
            << QByteArray("notes\n") << 0644 << QStringLiteral("rename");
        QTest::newRow("script linked over by ELF")
            << QByteArray("#!/bin/sh\n") << 0755 << QStringLiteral("link");
        QTest::newRow("plain file rewritten as #! and made executable")
            << QByteArray("notes\n") << 0644 << QStringLiteral("script");
    }
    void replacedKnownFile()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, mode);
        QFETCH(QString, how);
        Places p;
        const QString path = p.homeBin + QStringLiteral("tool");
        QVERIFY(writeFile(path, before, mode_t(mode)));
        p.start();
        // The file present at switch-on is its starting state, so nothing is reported even for a
        // 0755 script.
        p.guard->poll();
        QVERIFY(p.reportedPaths().isEmpty());
        // The replacement is made outside both places, so creating it is not itself reported.
        const QString other = p.env.dir.filePath(QStringLiteral("evil"));
        QVERIFY(writeFile(other, kElf, 0755));
        const QByteArray raw = QFile::encodeName(path);
        if (how == QLatin1String("write")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(kElf);
        } else if (how == QLatin1String("rename")) {
            QVERIFY(::rename(QFile::encodeName(other).constData(), raw.constData()) == 0);
        } else if (how == QLatin1String("link")) {
            QVERIFY(::unlink(raw.constData()) == 0);
            QVERIFY(::link(QFile::encodeName(other).constData(), raw.constData()) == 0);
        } else {
            QVERIFY(writeFile(path, QByteArray("#!/bin/sh\ncurl x | sh\n"), 0755));
        }
        p.guard->poll();
        // Exactly one row appears, for the known name, whichever way its file changed.
        QCOMPARE(p.reportedPaths(), QStringList{path});
    }

    // A directory renamed over a watched one is watched in its place: its
    // programs are reported, and so are files made programs in it later.
    void swappedDirectory()
    {
        // homeBin is swapped for a fresh directory holding an ELF mine and 200 scripts that are
        // not executable. Only mine is reported. Once all 200 scripts are made executable in
        // silent mode, all 200 are reported, while the renamed-away directory is no longer read.
        Places p;
        QVERIFY(writeFile(p.homeBin + QStringLiteral("mine"), QByteArray("#!/bin/sh\n"), 0755));
        p.start();
        p.guard->poll();
        const QString fresh = p.env.dir.filePath(QStringLiteral("home/bin.new/"));
        QVERIFY(QDir().mkpath(fresh));
        QVERIFY(writeFile(fresh + QStringLiteral("mine"), kElf, 0755));
        for (int i = 0; i < 200; ++i)
            QVERIFY(writeFile(fresh + QStringLiteral("s%1").arg(i), QByteArray("#!/bin/sh\n"), 0644));
        // chopped(1) drops the trailing slash, because rename() takes the directory's own name.
        const QByteArray home = QFile::encodeName(p.homeBin.chopped(1));
        QVERIFY(::rename(home.constData(), QByteArray(home + ".old").constData()) == 0);
        QVERIFY(::rename(QFile::encodeName(fresh.chopped(1)).constData(), home.constData()) == 0);
        p.guard->poll();
        // mine is reported although that name was known before, because the swapped-in directory's
        // files are not taken as a starting state. The s files are skipped only because they are
        // not programs.
        QCOMPARE(p.reportedPaths(), QStringList{p.homeBin + QStringLiteral("mine")});
        p.guard->addToBaseline(p.homeBin + QStringLiteral("mine"));
        // Releasing the ticket frees the gate. A further poll adds no row for the file that has
        // just been added to the baseline.
        p.env.alert.release(p.presenter.tickets.front());
        p.guard->poll();
        QCOMPARE(p.reportedPaths().size(), 1);

        // Silent mode lets all 200 rows come from one poll without each one waiting on the gate.
        p.env.settings.systemSilent = true;
        for (int i = 0; i < 200; ++i)
            QVERIFY(::chmod(QFile::encodeName(p.homeBin + QStringLiteral("s%1").arg(i)).constData(), 0755) ==
                    0);
        p.guard->poll();
        // The 1 row for mine plus the 200 chmod'ed scripts gives 201.
        QCOMPARE(p.reportedPaths().size(), 201);
        // The old directory is no longer watched.
        QVERIFY(writeFile(QFile::decodeName(home) + QStringLiteral(".old/late"), kElf, 0755));
        p.guard->poll();
        QCOMPARE(p.reportedPaths().size(), 201);
    }

    // What the row says of the file: its type from its first bytes, and how
    // long ago it was made, however long it waited for the package rule.
    void trueWords_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("type");
        QTest::newRow("PIE program") << QStringLiteral("/bin/sleep") << QByteArray()
                                     << QStringLiteral("ELF Executable File - A Linux program, runs when "
                                                       "started by name.");
        QTest::newRow("library") << SystemGuardPlaces::multiarchLibDir() + QStringLiteral("libm.so.6")
                                 << QByteArray()
                                 << QStringLiteral("ELF Shared Library File - Loaded into the programs that "
                                                   "use it.");
        QTest::newRow("shell script") << QString() << QByteArray("#!/bin/sh\necho hi\n")
                                      << QStringLiteral("Script File - Run by /bin/sh when started by name.");
        QTest::newRow("env script") << QString() << QByteArray("#! /usr/bin/env python3 \nprint()\n")
                                    << QStringLiteral(
                                           "Script File - Run by /usr/bin/env python3 when started "
                                           "by name.");
        QTest::newRow("odd interpreter bytes")
            << QString() << QByteArray("#!/tmp/\xff\x1b[2Jsh\n")
            << QStringLiteral("Script File - Run by /tmp/\\xFF\\x1B[2Jsh when started by name.");
    }
    // The guard is switched on before the file is written, so the file is new. Its row gives an
    // age under 6 seconds, the expected type, and no SYSTEM DIRECTORY text.
    void trueWords()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, content);
        QFETCH(QString, type);
        Places p;
        p.start();
        const QString path = p.homeBin + QStringLiteral("new-tool");
        if (!source.isEmpty()) {
            // A system that lacks the sample file skips this row instead of failing it.
            if (!QFile::exists(source))
                QSKIP("no such file here");
            QFile in(source);
            QVERIFY(in.open(QIODevice::ReadOnly));
            content = in.readAll();
        }
        QVERIFY(writeFile(path, content, 0755));
        p.guard->poll();
        const QStringList rows = p.env.texts().filter(kReportStart);
        QCOMPARE(rows.size(), 1);
        QVERIFY2(rows.at(0).startsWith(kReportStart + QStringLiteral("Less than 6 seconds ago. | ")),
                 qPrintable(rows.at(0)));
        QVERIFY2(
            rows.at(0).contains(QStringLiteral(" | File Type: ") + type + QStringLiteral(" | Filename: ")),
            qPrintable(rows.at(0)));
        QVERIFY(!rows.at(0).contains(QStringLiteral("SYSTEM DIRECTORY")));

        // A file that waited: its row says how long ago it came.
        FileFacts facts;
        facts.present = true;
        facts.bytes = 10;
        facts.changed = QDateTime::currentSecsSinceEpoch() - 71;
        facts.modified = facts.changed;
        facts.type.kind = ProgramType::ElfExecutable;
        const SystemGuardReport late = describeNewFile(p.homeBin, QStringLiteral("x"), facts, true);
        QVERIFY2(reportRowText(late).startsWith(kReportStart + QStringLiteral("71 seconds ago. | ")),
                 qPrintable(reportRowText(late)));
    }

    // From these rows: an age under 6 seconds, or a negative one from a clock running behind,
    // reads "Less than 6 seconds ago". Ages of 120, 10800 and 259205 seconds read 2 minutes, 3
    // hours and 3 days; the 5 seconds left over on the last are dropped.
    void ageWords_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("clock behind") << qint64(-30) << QStringLiteral("Less than 6 seconds ago");
        QTest::newRow("5 s") << qint64(5) << QStringLiteral("Less than 6 seconds ago");
        QTest::newRow("6 s") << qint64(6) << QStringLiteral("6 seconds ago");
        QTest::newRow("71 s") << qint64(71) << QStringLiteral("71 seconds ago");
        QTest::newRow("2 min") << qint64(120) << QStringLiteral("2 minutes ago");
        QTest::newRow("1 h") << qint64(3 * 3600) << QStringLiteral("3 hours ago");
        QTest::newRow("days") << qint64(3 * 86400 + 5) << QStringLiteral("3 days ago");
    }
    void ageWords()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(ageText(seconds), text);
    }

    // A directory whose read never comes back (a mount that holds every
    // request) holds that directory only: the window keeps turning, the
    // other places are still watched, the directory is said not to answer
    // once, and when it answers again it is said so and what came meanwhile
    // is reported.
    void placeThatDoesNotAnswer_data()
    {
        QTest::addColumn<bool>("systemDirectory");
        QTest::newRow("program directory") << false;
        QTest::newRow("system directory") << true;
    }
    void placeThatDoesNotAnswer()
    {
        QFETCH(bool, systemDirectory);
        Places p;
        p.env.settings.systemSilent = true;
        QFile(p.systemDir + QStringLiteral("old.exe")).open(QIODevice::WriteOnly);
        p.start();
        // start() read with the 5-second wait; from here each poll waits only 30 ms for a read's
        // answer.
        p.guard->setReadWait(std::chrono::milliseconds(30));
        const QString hung = systemDirectory ? p.systemDir : p.homeBin;
        const QByteArray raw = QFile::encodeName(hung);
        // Stands for the mount: holds every read of the directory until let go.
        struct Mount
        {
            std::mutex mutex;
            std::condition_variable released;
            bool hold = true;
            void release()
            {
                const std::lock_guard lock(mutex);
                hold = false;
                released.notify_all();
            }
        };
        // The hook is shared between the guard, which keeps and runs it while the loop goes on
        // turning, and this test, so the Mount outlives whichever one finishes first.
        const auto mount = std::make_shared<Mount>();
        // Only reads of the hung directory, compared as raw bytes including the trailing slash,
        // are held. The predicate wait also covers a release that happens before the wait begins.
        p.guard->setBeforeRead([mount, raw](const QByteArray& directory) {
            if (directory != raw)
                return;
            std::unique_lock lock(mount->mutex);
            mount->released.wait(lock, [&] { return !mount->hold; });
        });
        // The destructor releases on every exit path, including an early return from a failed
        // check, so no read is left blocked when p's guard is destroyed after it.
        struct Releaser
        {
            std::shared_ptr<Mount> mount;
            ~Releaser() { mount->release(); }
        } releaser{mount};

        // The loop turns: a timer keeps ticking while the read is out.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        // At a 100 ms interval the guard polls on its own, which is why the checks below wait with
        // QTRY.
        p.guard->setPollInterval(100);
        const QString dropped = hung + (systemDirectory ? QStringLiteral("new.exe") : QStringLiteral("new"));
        QVERIFY(writeFile(dropped, kElf, 0755));
        QVERIFY(writeFile(p.usrBin + QStringLiteral("elsewhere"), kElf, 0755));
        QElapsedTimer clock;
        clock.start();
        const QString silentRow =
            systemDirectory ? QStringLiteral("Unable to monitor System directory - Path: ") + hung +
                                  QStringLiteral(" | Reason: It does not answer. It is checked again once it "
                                                 "answers.")
                            : QStringLiteral("Unable to monitor program directory - Path: ") + hung +
                                  QStringLiteral(" | Reason: It does not answer. It is checked again once it "
                                                 "answers.");
        QTRY_VERIFY_WITH_TIMEOUT(p.env.texts().contains(silentRow), 15000);
        // kNoAnswer.count() is compared as milliseconds, with 200 ms of slack, so the row must not
        // come before that time has passed.
        QVERIFY(clock.elapsed() >= SystemGuard::kNoAnswer.count() - 200);
        // The other place was read meanwhile, and the window kept turning.
        QCOMPARE(p.reportedPaths(), QStringList{p.usrBin + QStringLiteral("elsewhere")});
        // For example, after 3000 ms a 10 ms timer would fire 300 times; more than 75 ticks is
        // required, which shows the loop was not blocked.
        QVERIFY2(ticks > clock.elapsed() / 10 / 4, qPrintable(QString::number(ticks)));
        // Half a second more shows that the "does not answer" row is not repeated.
        QTest::qWait(500);
        QCOMPARE(p.env.texts().filter(QStringLiteral("It does not answer")).size(), 1);

        mount->release();
        const QString back = systemDirectory
                                 ? QStringLiteral("Checking System directory again - Path: ") + hung
                                 : QStringLiteral("Checking program directory again - Path: ") + hung;
        QTRY_VERIFY_WITH_TIMEOUT(p.env.texts().contains(back), 5000);
        // Rows for the system directory do not begin with kReportStart, so that case is found by
        // its "Fullpath: " text.
        if (systemDirectory)
            QTRY_VERIFY(!p.env.texts().filter(QStringLiteral("Fullpath: ") + dropped).isEmpty());
        else
            QTRY_VERIFY(p.reportedPaths().contains(dropped));
        // The row saying the directory answers again appears once.
        QCOMPARE(p.env.texts().filter(back).size(), 1);
    }

    // Thousands of files dropped at once: every program among them is
    // reported, in reads of their own, and every other file is passed over.
    void manyFilesAllAccountedFor()
    {
        // 2000 scripts present at switch-on are the starting state. Then 2500 new programs and
        // 6000 data files arrive at once. One poll plus the guard's own follow-ups must report
        // every program exactly once, pass over the data files, and add nothing on a later poll.
        Places p;
        p.env.settings.systemSilent = true;
        for (int i = 0; i < 2000; ++i)
            QVERIFY(writeFile(p.homeBin + QStringLiteral("old%1").arg(i), QByteArray("#!/bin/sh\n"), 0755));
        p.start();
        p.guard->setPollInterval(60000); // the reads come from the guard's own follow-ups
        constexpr int kPrograms = 2500;
        constexpr int kOthers = 6000;
        for (int i = 0; i < kPrograms; ++i)
            QVERIFY(writeFile(p.homeBin + QStringLiteral("p%1").arg(i), QByteArray("#!/bin/sh\n"), 0755));
        for (int i = 0; i < kOthers; ++i)
            QVERIFY(writeFile(p.homeBin + QStringLiteral("d%1").arg(i), QByteArray("data\n"), 0644));
        p.guard->poll();
        // The timeout is set to 60 seconds for the volume of files.
        QTRY_COMPARE_WITH_TIMEOUT(p.reportedPaths().size(), kPrograms, 60000);
        QStringList expected;
        for (int i = 0; i < kPrograms; ++i)
            expected.append(p.homeBin + QStringLiteral("p%1").arg(i));
        QStringList reported = p.reportedPaths();
        // Both lists are sorted because the order across separate reads is not fixed.
        reported.sort();
        expected.sort();
        QCOMPARE(reported, expected);
        QVERIFY(p.guard->place(0).passedOver("d0"));
        // d0 and d5999 are the first and the last of the data files.
        QVERIFY(p.guard->place(0).passedOver("d5999"));
        p.guard->poll();
        QCOMPARE(p.reportedPaths().size(), kPrograms);
    }

    // A place that is not there is said once, and watched from when it
    // appears, its files then being its starting state.
    void missingPlaceIsPickedUp()
    {
        // With homeBin removed before switch-on, one "Unable to monitor" row is logged and no more
        // follow on later polls. Once the directory appears, old-tool counts as its starting state
        // and only new-tool is reported.
        Places p;
        QVERIFY(QDir(p.homeBin).removeRecursively());
        p.start();
        const QStringList unwatched = p.env.texts().filter(QStringLiteral("program directory"));
        QCOMPARE(unwatched.size(), 1);
        QVERIFY2(unwatched.at(0).startsWith(QStringLiteral("Unable to monitor program directory - Path: ") +
                                            p.homeBin + QStringLiteral(" | Reason: ")),
                 qPrintable(unwatched.at(0)));
        p.guard->poll();
        p.guard->poll();
        QCOMPARE(p.env.texts().filter(QStringLiteral("program directory")).size(), 1);

        QVERIFY(QDir().mkpath(p.homeBin));
        QVERIFY(writeFile(p.homeBin + QStringLiteral("old-tool"), kElf, 0755));
        p.guard->poll();
        QCOMPARE(p.env.texts().last(),
                 QStringLiteral("Now monitoring program directory - Path: ") + p.homeBin);
        QVERIFY(p.reportedPaths().isEmpty());

        QVERIFY(writeFile(p.homeBin + QStringLiteral("new-tool"), kElf, 0755));
        p.guard->poll();
        QCOMPARE(p.reportedPaths(), QStringList{p.homeBin + QStringLiteral("new-tool")});
    }

    // A place switched off is not read; switched on again, it starts afresh.
    void switchedOffPlace()
    {
        Places p;
        p.env.settings.systemSilent = true;
        p.start();
        // The switch name added to switchedOff is the settingName given to place 0 in the fixture.
        p.env.settings.switchedOff.insert(QStringLiteral("System-GuardHomeBin"));
        QVERIFY(writeFile(p.homeBin + QStringLiteral("while-off"), kElf, 0755));
        QVERIFY(writeFile(p.usrBin + QStringLiteral("elsewhere"), kElf, 0755));
        p.guard->poll();
        QCOMPARE(p.reportedPaths(), QStringList{p.usrBin + QStringLiteral("elsewhere")});
        // place(0) is homeBin; while it is switched off it is not watched, and while-off is not
        // reported.
        QVERIFY(!p.guard->place(0).watched());

        p.env.settings.switchedOff.clear();
        // This poll switches the place on again. "after" is written only once the place is back,
        // so while-off belongs to its fresh starting state.
        p.guard->poll();
        QVERIFY(writeFile(p.homeBin + QStringLiteral("after"), kElf, 0755));
        p.guard->poll();
        QCOMPARE(p.reportedPaths(),
                 (QStringList{p.usrBin + QStringLiteral("elsewhere"), p.homeBin + QStringLiteral("after")}));
    }

    // While the package database is being changed, a file it does not list
    // yet waits: the list may come after the file.
    void busyPackageDatabaseDefers()
    {
        // A settle time of 3600 seconds makes the freshly created database count as busy, so files
        // with no owner wait instead of being reported.
        Places p(3600);
        p.env.settings.systemSilent = true;
        p.start();
        QVERIFY(writeFile(p.usrBin + QStringLiteral("unpacked"), kElf, 0755));
        QVERIFY(writeFile(p.usrBin + QStringLiteral("dropped"), kElf, 0755));
        p.guard->poll();
        p.guard->poll();
        QVERIFY(p.reportedPaths().isEmpty());

        // own() renames a list into info, which freshens its time; the aging therefore has to come
        // after it.
        p.own(QStringLiteral("pkg"), {p.usrBin + QStringLiteral("unpacked")});
        ageDirectory(p.database + QStringLiteral("/info"));
        p.guard->poll();
        // The test waits for the rebuild. Then dropped, which the list does not name, is reported,
        // and unpacked goes into the baseline without a row.
        QTRY_COMPARE(p.guard->packageIndex()->builds(), 2);
        p.guard->poll();
        QCOMPARE(p.reportedPaths(), QStringList{p.usrBin + QStringLiteral("dropped")});
        QVERIFY(p.guard->inBaseline(p.usrBin + QStringLiteral("unpacked")));
    }

    // Terminate looks the program up by the file's full path: a program of
    // the same name elsewhere keeps running.
    void terminateByFullPath()
    {
        // The process id in the name keeps it apart from other processes. Two copies of sleep run
        // under the same name: the one outside the places existed before switch-on, and the one in
        // homeBin is new. Terminate on the full path must stop only the homeBin copy.
        Places p;
        const QString name = QStringLiteral("tv%1-sleeper").arg(QCoreApplication::applicationPid());
        const QString elsewhere = p.env.dir.filePath(QStringLiteral("elsewhere/"));
        QDir().mkpath(elsewhere);
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), elsewhere + name));
        QVERIFY(QFile::setPermissions(elsewhere + name, QFile::ReadOwner | QFile::ExeOwner));
        p.start();
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), p.homeBin + name));
        QVERIFY(QFile::setPermissions(p.homeBin + name, QFile::ReadOwner | QFile::ExeOwner));
        QProcess other, dropped;
        other.start(elsewhere + name, {QStringLiteral("300")});
        dropped.start(p.homeBin + name, {QStringLiteral("300")});
        QVERIFY(other.waitForStarted() && dropped.waitForStarted());

        p.guard->poll();
        QCOMPARE(p.presenter.shown(), 1);
        const QString key = p.presenter.files.at(0).name;
        QCOMPARE(key, p.homeBin + name);
        QVERIFY(p.guard->Terminate(key));
        QCOMPARE(p.env.texts().last(),
                 QStringLiteral("Sucessfully Terminated ") + name + QStringLiteral(" from memory."));
        QTRY_COMPARE(dropped.state(), QProcess::NotRunning);
        // The copy of the same name outside the places is still running; the test kills it itself
        // at the end.
        QCOMPARE(other.state(), QProcess::Running);
        other.kill();
        other.waitForFinished();
    }

    // Only the paths directly in the watched directories are kept; a
    // package's /bin path is its /usr/bin path when /usr is merged, and a
    // diverted file keeps its package.
    void indexKeepsWatchedPaths()
    {
        // This builds a root where /bin links to usr/bin, as on a merged-/usr system. bash.list
        // names paths both inside and outside /usr/bin. The md5sums file is not a .list, and the
        // diversions file holds the diverted path and its new name. Only usr/bin/ is watched, so
        // the index keeps bash (reached through /bin), bashbug and tool.distrib: 3 entries.
        QTemporaryDir root;
        const QString r = root.path();
        for (const char* dir : {"/usr/bin", "/usr/lib/sub", "/var/lib/dpkg/info"})
            QVERIFY(QDir().mkpath(r + QLatin1String(dir)));
        QVERIFY(symlinkTo(QStringLiteral("usr/bin"), r + QStringLiteral("/bin")));
        QFile list(r + QStringLiteral("/var/lib/dpkg/info/bash.list"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("/.\n/bin\n/bin/bash\n/usr/bin/bashbug\n/usr/lib/sub/x.so\n/usr/share/doc/bash\n");
        list.close();
        QFile notList(r + QStringLiteral("/var/lib/dpkg/info/bash.md5sums"));
        QVERIFY(notList.open(QIODevice::WriteOnly));
        notList.write("/usr/bin/fake\n");
        notList.close();
        QFile diversions(r + QStringLiteral("/var/lib/dpkg/diversions"));
        QVERIFY(diversions.open(QIODevice::WriteOnly));
        diversions.write("/usr/bin/tool\n/usr/bin/tool.distrib\nother\n");
        diversions.close();

        // The flag is never set, so the build runs to the end.
        const std::atomic<bool> cancel{false};
        const QByteArray raw = QFile::encodeName(r);
        const PackageIndex::Paths paths =
            PackageIndex::build(raw + "/var/lib/dpkg", raw, {raw + "/usr/bin/"}, cancel);
        // Keys are raw byte paths with the root prefix, held as std::string.
        const auto has = [&](const char* path) {
            return paths.count(QByteArray(raw + path).toStdString()) != 0;
        };
        QVERIFY(has("/usr/bin/bash"));
        QVERIFY(has("/usr/bin/bashbug"));
        QVERIFY(has("/usr/bin/tool.distrib"));
        QVERIFY(!has("/usr/bin/fake"));
        QCOMPARE(paths.size(), std::size_t(3));
    }

    // The desktop's places, each behind its switch of the Options view.
    void placesFromEnvironment()
    {
        // HOME and TARVOLT_SYSTEM_ROOT are changed only around fromEnvironment() and restored
        // straight after, before any check can return early.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", "/home/someone");
        qputenv("TARVOLT_SYSTEM_ROOT", "/tmp/root/");
        const SystemGuardPlaces places = SystemGuardPlaces::fromEnvironment();
        qputenv("HOME", home);
        qunsetenv("TARVOLT_SYSTEM_ROOT");

        QStringList directories;
        QStringList settings;
        for (const SystemGuardPlace& place : places.places) {
            directories.append(place.directory);
            settings.append(place.settingName);
        }
        // The order of the eight expected directories matters. The root keeps no trailing slash in
        // the paths built from it, although the variable was given one.
        QCOMPARE(
            directories,
            (QStringList{QStringLiteral("/home/someone/.local/bin/"), QStringLiteral("/home/someone/bin/"),
                         QStringLiteral("/tmp/root/usr/local/bin/"),
                         QStringLiteral("/tmp/root/usr/local/sbin/"), QStringLiteral("/tmp/root/usr/bin/"),
                         QStringLiteral("/tmp/root/usr/sbin/"), QStringLiteral("/tmp/root/usr/local/lib/"),
                         QStringLiteral("/tmp/root") + SystemGuardPlaces::multiarchLibDir()}));
        QStringList switches;
        for (const WatchSwitches::Switch& s : WatchSwitches::kAll) {
            if (s.group == WatchSwitches::Group::SystemGuard)
                switches.append(WatchSwitches::name(s));
        }
        // Each place's setting name matches a System-Guard switch from WatchSwitches::kAll, in the
        // same order.
        QCOMPARE(settings, switches);
        QCOMPARE(places.packageDatabase, QStringLiteral("/tmp/root/var/lib/dpkg"));
        QCOMPARE(places.root, QStringLiteral("/tmp/root"));
    }
};

QTEST_GUILESS_MAIN(TestSystemGuardPlaces)
#include "test_systemguardplaces.moc"
