/*
 * Tests finding the system directory, listing its program files, the scanner that compares
 * listings with a baseline, and the texts of a new-file report. Helpers create files either
 * through Qt paths or by raw byte names in temporary directories. Scanner tests call refresh() to
 * list again, takeBaseline() or addToBaseline() to mark names as known, and then read newNames(),
 * listing() and directoryStatus(). Dates and sizes are checked under fixed US and German locales,
 * so results do not depend on the machine's own locale.
 */
#include "systemguard/SystemDir.h"
#include "systemguard/SystemDirScanner.h"
#include "systemguard/SystemGuardReport.h"
#include "text/DisplayText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Writes size bytes of 'x'; the default size gives an empty file.
void writeFile(const QString& path, qint64 size = 0)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

// A file by its raw name, as a program that does not care for encodings makes it.
void writeRawFile(const QString& directory, const QByteArray& name, qint64 size)
{
    // open() is handed the bytes without Qt's name decoding, so the name on disk is exactly the
    // given bytes.
    const QByteArray path = QFile::encodeName(directory) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    const QByteArray content(size, 'x');
    // The whole content must be written in a single call.
    QCOMPARE(::write(fd, content.constData(), std::size_t(size)), ssize_t(size));
    ::close(fd);
}

// A temporary directory whose files may have names that are not UTF-8,
// which QDir cannot remove: they are unlinked by their raw names first.
class RawTempDir : public QTemporaryDir
{
public:
    // Every entry is unlinked by its raw bytes before the base destructor removes the now-empty
    // directory. The "." and ".." entries simply fail to unlink.
    ~RawTempDir()
    {
        if (DIR* d = ::opendir(QFile::encodeName(path()).constData())) {
            while (const dirent* entry = ::readdir(d))
                ::unlinkat(::dirfd(d), entry->d_name, 0);
            ::closedir(d);
        }
    }
};

void setEnv(const char* name, const QString& value)
{
    // A null QString unsets the variable, while an empty one sets it to empty. The "empty counts
    // as unset" row depends on this difference.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value.toLocal8Bit());
}

// The listing is sorted with listingLess, so the comparisons below do not depend on the order in
// which the directory is read.
std::vector<QString> sortedListing(const QString& directory)
{
    std::vector<QString> names = listProgramFiles(directory);
    std::sort(names.begin(), names.end(), listingLess);
    return names;
}

const QLocale kUs(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);
} // namespace

class TestSystemDir : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void systemDir_data();
    void systemDir();
    void systemDirIsReadAtEachCall();

    void listingKeepsProgramFilesOnly();
    void missingDirectoryListsEmpty();
    void rawNamesListedByPattern();

    void spoofingNameShownTruthfully_data();
    void spoofingNameShownTruthfully();
    void undecodableNamesAreTwoFiles();
    void missingDirectoryThenCreated();
    void unreadableDirectory();

    void baselineIgnoresLetterCase_data();
    void baselineIgnoresLetterCase();
    void newNamesInListingOrder();
    void refreshTellsChanges();

    void generalDate_data();
    void generalDate();
    void kilobytes_data();
    void kilobytes();
    void fileType_data();
    void fileType();
    void reportOfRealFile();
    void reportOfVanishedFile();
};

// Precedence is the own directory, then the wine prefix, then HOME/.wine. In each case the result
// ends in exactly one separator, whether or not the input had one.
void TestSystemDir::systemDir_data()
{
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("expected");
    const QString unset;
    QTest::newRow("own directory") << QStringLiteral("/srv/sys") << unset << QStringLiteral("/home/u")
                                   << QStringLiteral("/srv/sys/");
    QTest::newRow("own directory with separator")
        << QStringLiteral("/srv/sys/") << unset << QStringLiteral("/home/u") << QStringLiteral("/srv/sys/");
    QTest::newRow("own directory wins") << QStringLiteral("/srv/sys") << QStringLiteral("/opt/wp")
                                        << QStringLiteral("/home/u") << QStringLiteral("/srv/sys/");
    QTest::newRow("wine prefix") << unset << QStringLiteral("/opt/wp") << QStringLiteral("/home/u")
                                 << QStringLiteral("/opt/wp/drive_c/windows/system32/");
    QTest::newRow("wine prefix with separator")
        << unset << QStringLiteral("/opt/wp/") << QStringLiteral("/home/u")
        << QStringLiteral("/opt/wp/drive_c/windows/system32/");
    QTest::newRow("default prefix") << unset << unset << QStringLiteral("/home/u")
                                    << QStringLiteral("/home/u/.wine/drive_c/windows/system32/");
    QTest::newRow("empty counts as unset")
        << QStringLiteral("") << QStringLiteral("") << QStringLiteral("/home/v")
        << QStringLiteral("/home/v/.wine/drive_c/windows/system32/");
}

void TestSystemDir::systemDir()
{
    QFETCH(QString, own);
    QFETCH(QString, prefix);
    QFETCH(QString, home);
    QFETCH(QString, expected);
    // HOME is restored and the two other variables are unset after the call, so later tests see
    // the normal environment.
    const QByteArray oldHome = qgetenv("HOME");
    setEnv("TARVOLT_SYSTEM_DIR", own);
    setEnv("WINEPREFIX", prefix);
    setEnv("HOME", home);
    const QString dir = GetSystemDir();
    qputenv("HOME", oldHome);
    qunsetenv("TARVOLT_SYSTEM_DIR");
    qunsetenv("WINEPREFIX");
    QCOMPARE(dir, expected);
}

// The second call sees the new value, which shows that no result is cached between calls.
void TestSystemDir::systemDirIsReadAtEachCall()
{
    qputenv("TARVOLT_SYSTEM_DIR", "/a");
    QCOMPARE(GetSystemDir(), QStringLiteral("/a/"));
    qputenv("TARVOLT_SYSTEM_DIR", "/b");
    QCOMPARE(GetSystemDir(), QStringLiteral("/b/"));
    qunsetenv("TARVOLT_SYSTEM_DIR");
}

void TestSystemDir::listingKeepsProgramFilesOnly()
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    // Only regular files, or links to files, whose name ends in .exe, .dll or .vbs in any case are
    // listed; ".exe" and hidden names count. A directory, a dangling link, a link to a directory,
    // "x.exe.bak", "exe", "notexe" and "y.ex" are all left out.
    for (const char* name : {"A.EXE", "b.dll", "c.Vbs", ".hidden.exe", ".exe", "readme.txt", "x.exe.bak",
                             "exe", "notexe", "y.ex", "Z.DlL"})
        writeFile(dir.filePath(QString::fromLatin1(name)));
    QVERIFY(dir.mkdir(QStringLiteral("folder.dll")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("A.EXE")), dir.filePath(QStringLiteral("link.dll"))));
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("dangling.exe"))));
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("folder.dll")), dir.filePath(QStringLiteral("dirlink.exe"))));

    // "A.EXE" sorts before "b.dll" and "Z.DlL" comes last, so listingLess ignores letter case.
    const std::vector<QString> expected = {QStringLiteral(".exe"),  QStringLiteral(".hidden.exe"),
                                           QStringLiteral("A.EXE"), QStringLiteral("b.dll"),
                                           QStringLiteral("c.Vbs"), QStringLiteral("link.dll"),
                                           QStringLiteral("Z.DlL")};
    QCOMPARE(sortedListing(tmp.path()), expected);
    QCOMPARE(sortedListing(tmp.path() + u'/'), expected);
}

void TestSystemDir::missingDirectoryListsEmpty()
{
    QTemporaryDir tmp;
    QVERIFY(listProgramFiles(tmp.filePath(QStringLiteral("absent"))).empty());
    // An absent or empty path lists nothing. readProgramFileNames still reports an empty path as
    // listed.
    QVERIFY(listProgramFiles(QString()).empty());
    std::string names;
    QVERIFY(readProgramFileNames(QString(), names).listed());
}

void TestSystemDir::rawNamesListedByPattern()
{
    RawTempDir tmp;
    // Only two of these raw names are expected back: bytes that are not valid UTF-8 before a
    // proper ending still match, but names whose ending differs in any byte or is followed by a
    // newline do not.
    for (const QByteArray& name : {QByteArray("\xFF.EXE"), QByteArray("a\xE9.dll"), QByteArray("x.ex\xFF"),
                                   QByteArray("x.\xC3\xA9xe"), QByteArray("y.vbs\n")})
        writeRawFile(tmp.path(), name, 1);
    std::vector<QByteArray> listed;
    for (const QString& name : sortedListing(tmp.path())) {
        QVERIFY(matchesProgramPattern(name));
        // encodeFileName turns each listed name back into its bytes, so the check compares exact
        // bytes on disk.
        listed.push_back(encodeFileName(name));
    }
    std::sort(listed.begin(), listed.end());
    QCOMPARE(listed, (std::vector<QByteArray>{QByteArray("a\xE9.dll"), QByteArray("\xFF.EXE")}));
}

void TestSystemDir::spoofingNameShownTruthfully_data()
{
    // Each row pairs raw name bytes with their expected display form: control characters escaped
    // as in C, an undecodable byte as \xNN, and invisible formatting characters as <U+XXXX>.
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("shown");
    QTest::newRow("newline") << QByteArray("svchost.exe\nx.dll") << QStringLiteral("svchost.exe\\nx.dll");
    QTest::newRow("right-to-left override") << QByteArray("invoice\xE2\x80\xAE"
                                                          "fdp.exe")
                                            << QStringLiteral("invoice<U+202E>fdp.exe");
    QTest::newRow("carriage return") << QByteArray("ok.dll\r\xFF.dll")
                                     << QStringLiteral("ok.dll\\r\\xFF.dll");
    QTest::newRow("zero width space")
        << QByteArray("kernel32\xE2\x80\x8B.dll") << QStringLiteral("kernel32<U+200B>.dll");
}

void TestSystemDir::spoofingNameShownTruthfully()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, shown);
    RawTempDir tmp;
    const QString dir = tmp.path() + u'/';
    // 2500 bytes gives the size text "2.5" under the US locale.
    writeRawFile(tmp.path(), raw, 2500);

    // A new scanner has no baseline, so its single file counts as new.
    SystemDirScanner scanner;
    QVERIFY(scanner.refresh(dir));
    QCOMPARE(scanner.newNames().size(), std::size_t(1));
    const QString name = scanner.newNames().front();
    QCOMPARE(encodeFileName(name), raw);

    const SystemGuardReport report = describeNewFile(dir, name, kUs);
    QCOMPARE(report.name, name);
    QCOMPARE(report.shownName, shown);
    QCOMPARE(report.shownFullPath, visibleFileName(QFile::encodeName(dir)) + shown);
    QCOMPARE(report.size, QStringLiteral("2.5"));
    QVERIFY(!report.time.isEmpty());
    const QString row = reportRowText(report);
    QVERIFY(row.contains(QStringLiteral("Filename: ") + shown + QStringLiteral(" | Path: ")));
    QVERIFY(row.endsWith(QStringLiteral("Fullpath: ") + report.shownFullPath));
    // Every character of the row must be printable and not a format character, so no file name can
    // hide or reorder text in the log.
    for (const QChar c : row)
        QVERIFY2(c.isPrint() && c.category() != QChar::Other_Format, qPrintable(row));
}

void TestSystemDir::undecodableNamesAreTwoFiles()
{
    // Two Latin-1 names that a lossy decoding turns into the same text.
    RawTempDir tmp;
    const QString dir = tmp.path() + u'/';
    writeRawFile(tmp.path(), QByteArray("caf\xE9.exe"), 1000);
    SystemDirScanner scanner;
    // The first file is taken into the baseline before the two near-identical names appear.
    scanner.refresh(dir);
    scanner.takeBaseline();
    QVERIFY(scanner.newNames().empty());

    writeRawFile(tmp.path(), QByteArray("caf\xE8.exe"), 3000);
    writeRawFile(tmp.path(), QByteArray("CAF\xE8.EXE"), 4000);
    QVERIFY(scanner.refresh(dir));
    const std::vector<QString> fresh = scanner.newNames();
    // The two new names differ only in letter case and must be reported as two separate files, not
    // merged into one.
    QCOMPARE(fresh.size(), std::size_t(2));
    QCOMPARE(encodeFileName(fresh[0]), QByteArray("CAF\xE8.EXE"));
    QCOMPARE(encodeFileName(fresh[1]), QByteArray("caf\xE8.exe"));

    // Each report reads its own file, and shows the byte that set it apart.
    const SystemGuardReport upper = describeNewFile(dir, fresh[0], kUs);
    const SystemGuardReport lower = describeNewFile(dir, fresh[1], kUs);
    // Sizes of 4000 and 3000 bytes show as "4" and "3", which proves that each report examined its
    // own file.
    QCOMPARE(upper.size, QStringLiteral("4"));
    QCOMPARE(lower.size, QStringLiteral("3"));
    QVERIFY(!upper.time.isEmpty() && !lower.time.isEmpty());
    QCOMPARE(lower.shownName, QStringLiteral("caf\\xE8.exe"));

    // Letter case is still ignored around the raw bytes.
    scanner.addToBaseline(fresh[1]);
    // Adding the lower-case name to the baseline also covers its upper-case twin, but not a name
    // that differs in the raw byte. With both new files covered, newNames() becomes empty.
    QVERIFY(scanner.inBaseline(decodeFileName(QByteArray("CAF\xE8.EXE"))));
    QVERIFY(!scanner.inBaseline(decodeFileName(QByteArray("caf\xE7.exe"))));
    QVERIFY(scanner.newNames().empty());
}

void TestSystemDir::missingDirectoryThenCreated()
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("system32")) + u'/';
    SystemDirScanner scanner;
    // refresh() returns false because the empty listing did not change, yet the status still
    // records the directory as Missing with ENOENT.
    QVERIFY(!scanner.refresh(dir));
    QCOMPARE(scanner.directoryStatus().state, DirectoryStatus::Missing);
    QCOMPARE(scanner.directoryStatus().error, ENOENT);
    QVERIFY(!scanner.directoryStatus().reason.isEmpty());
    QCOMPARE(unwatchableRowText(dir, scanner.directoryStatus()),
             QStringLiteral("Unable to monitor System directory - Path: ") + dir +
                 QStringLiteral(" | Reason: ") + scanner.directoryStatus().reason);

    QVERIFY(QDir().mkpath(dir));
    writeFile(dir + QStringLiteral("new.dll"));
    // Creating the directory with a file in it changes the listing, so refresh() now returns true.
    QVERIFY(scanner.refresh(dir));
    QVERIFY(scanner.directoryStatus().listed());
    QVERIFY(scanner.directoryStatus().reason.isEmpty());
    QCOMPARE(scanner.listing(), std::vector<QString>{QStringLiteral("new.dll")});

    // Gone again: the listing empties, the baseline stays.
    scanner.takeBaseline();
    QVERIFY(QDir(dir).removeRecursively());
    // Removing the directory empties a listing that held a file, so this counts as a change. The
    // baseline keeps "new.dll".
    QVERIFY(scanner.refresh(dir));
    QCOMPARE(scanner.directoryStatus().state, DirectoryStatus::Missing);
    QVERIFY(scanner.listing().empty());
    QVERIFY(scanner.inBaseline(QStringLiteral("new.dll")));

    // A file where the directory should be.
    writeFile(tmp.filePath(QStringLiteral("system32")));
    scanner.refresh(dir);
    // A plain file in the directory's place still counts as Missing, but with ENOTDIR as the
    // error.
    QCOMPARE(scanner.directoryStatus().state, DirectoryStatus::Missing);
    QCOMPARE(scanner.directoryStatus().error, ENOTDIR);

    // Clearing the listing also resets the status to listed.
    scanner.clearListing();
    QVERIFY(scanner.directoryStatus().listed());
}

void TestSystemDir::unreadableDirectory()
{
    QTemporaryDir tmp;
    // A link that leads to itself is there but cannot be opened.
    const QString loop = tmp.filePath(QStringLiteral("loop"));
    QVERIFY(QFile::link(loop, loop));
    SystemDirScanner scanner;
    // The listing was already empty, so refresh() reports no change even though the status is now
    // Unreadable with ELOOP.
    QVERIFY(!scanner.refresh(loop + u'/'));
    QCOMPARE(scanner.directoryStatus().state, DirectoryStatus::Unreadable);
    QCOMPARE(scanner.directoryStatus().error, ELOOP);

    // chmod 0 cannot stop root from reading, so the rest of the test is skipped for root.
    if (::geteuid() == 0)
        QSKIP("the superuser reads every directory");
    const QString dir = tmp.filePath(QStringLiteral("locked")) + u'/';
    QVERIFY(QDir().mkpath(dir));
    writeFile(dir + QStringLiteral("a.exe"));
    QVERIFY(scanner.refresh(dir));
    QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0) == 0);
    const bool changed = scanner.refresh(dir);
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    // This refresh counts as a change because the listing lost a.exe.
    QVERIFY(changed);
    QCOMPARE(scanner.directoryStatus().state, DirectoryStatus::Unreadable);
    QCOMPARE(scanner.directoryStatus().error, EACCES);
    QVERIFY(scanner.listing().empty());
    // With read access restored, a.exe comes back, so the listing changes once more.
    QVERIFY(scanner.refresh(dir));
    QVERIFY(scanner.directoryStatus().listed());
}

// Baseline lookup ignores letter case, non-ASCII letters included, and matches only whole names,
// never prefixes.
void TestSystemDir::baselineIgnoresLetterCase_data()
{
    QTest::addColumn<QString>("known");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("member");
    QTest::newRow("same") << QStringLiteral("KERNEL32.DLL") << QStringLiteral("KERNEL32.DLL") << true;
    QTest::newRow("other case") << QStringLiteral("KERNEL32.DLL") << QStringLiteral("kernel32.dll") << true;
    QTest::newRow("mixed case") << QStringLiteral("Setup.Exe") << QStringLiteral("sETUP.eXE") << true;
    QTest::newRow("non-ASCII letters") << QStringLiteral("ÄRGER.DLL") << QStringLiteral("ärger.dll") << true;
    QTest::newRow("whole name only") << QStringLiteral("KERNEL32.DLL") << QStringLiteral("KERNEL.DLL")
                                     << false;
    QTest::newRow("no prefix match") << QStringLiteral("A.DLL") << QStringLiteral("A.DLL2") << false;
}

void TestSystemDir::baselineIgnoresLetterCase()
{
    QFETCH(QString, known);
    QFETCH(QString, asked);
    QFETCH(bool, member);
    SystemDirScanner scanner;
    scanner.addToBaseline(known);
    QCOMPARE(scanner.inBaseline(asked), member);
}

void TestSystemDir::newNamesInListingOrder()
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    writeFile(dir.filePath(QStringLiteral("old.dll")));
    SystemDirScanner scanner;
    scanner.refresh(tmp.path());
    scanner.takeBaseline();
    QCOMPARE(scanner.baseline(), QStringList{QStringLiteral("old.dll")});

    // "OLD.DLL" is a separate file on disk but is not new, because the baseline's "old.dll" covers
    // it when case is ignored.
    for (const char* name : {"zeta.exe", "Beta.vbs", "alpha.DLL", "OLD.DLL"})
        writeFile(dir.filePath(QString::fromLatin1(name)));
    scanner.refresh(tmp.path());
    // New names come out in listing order with case ignored: alpha, Beta, zeta.
    const std::vector<QString> expected = {QStringLiteral("alpha.DLL"), QStringLiteral("Beta.vbs"),
                                           QStringLiteral("zeta.exe")};
    QCOMPARE(scanner.newNames(), expected);
    scanner.addToBaseline(QStringLiteral("ALPHA.dll"));
    QCOMPARE(scanner.newNames().front(), QStringLiteral("Beta.vbs"));
    // The listing still holds all five files, including both old.dll and OLD.DLL; the baseline
    // affects only newNames().
    QCOMPARE(scanner.listing().size(), std::size_t(5));
}

// refresh() returns whether the listing changed. Empty to empty gives false, adding a.exe gives
// true, and an unchanged listing gives false. Replacing a.exe with b.exe gives true even though
// the count stays the same.
void TestSystemDir::refreshTellsChanges()
{
    QTemporaryDir tmp;
    SystemDirScanner scanner;
    QVERIFY(!scanner.refresh(tmp.path()));
    writeFile(tmp.filePath(QStringLiteral("a.exe")));
    QVERIFY(scanner.refresh(tmp.path()));
    QVERIFY(!scanner.refresh(tmp.path()));
    QVERIFY(QFile::remove(tmp.filePath(QStringLiteral("a.exe"))));
    writeFile(tmp.filePath(QStringLiteral("b.exe")));
    QVERIFY(scanner.refresh(tmp.path()));
    QCOMPARE(scanner.listing(), std::vector<QString>{QStringLiteral("b.exe")});
}

void TestSystemDir::generalDate_data()
{
    // US output is a short date with a 12-hour time, and German output uses a 24-hour time. A time
    // of exactly midnight drops the time part entirely, while one second past midnight keeps it.
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("expected");
    const QDate day(2023, 3, 4);
    QTest::newRow("morning") << kUs << QDateTime(day, QTime(5, 6, 7)) << QStringLiteral("3/4/23 5:06:07 AM");
    QTest::newRow("afternoon") << kUs << QDateTime(day, QTime(13, 0, 0))
                               << QStringLiteral("3/4/23 1:00:00 PM");
    QTest::newRow("midnight: date only") << kUs << QDateTime(day, QTime(0, 0, 0)) << QStringLiteral("3/4/23");
    QTest::newRow("one second past midnight")
        << kUs << QDateTime(day, QTime(0, 0, 1)) << QStringLiteral("3/4/23 12:00:01 AM");
    QTest::newRow("German") << kGerman << QDateTime(day, QTime(5, 6, 7))
                            << QStringLiteral("04.03.23 05:06:07");
}

void TestSystemDir::generalDate()
{
    QFETCH(QLocale, locale);
    QFETCH(QDateTime, when);
    QFETCH(QString, expected);
    QCOMPARE(generalDateText(when, locale), expected);
}

void TestSystemDir::kilobytes_data()
{
    // The size is bytes divided by 1000, with up to three decimals, trailing zeros dropped, no
    // grouping, and the locale's decimal mark. For example, 1234567 becomes "1234.567" in US and
    // "1234,567" in German.
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("500 bytes") << kUs << qint64(500) << QStringLiteral("0.5");
    QTest::newRow("1 byte") << kUs << qint64(1) << QStringLiteral("0.001");
    QTest::newRow("empty file") << kUs << qint64(0) << QStringLiteral("0");
    QTest::newRow("whole thousands") << kUs << qint64(2000) << QStringLiteral("2");
    QTest::newRow("no thousands separator") << kUs << qint64(1234567) << QStringLiteral("1234.567");
    QTest::newRow("large") << kUs << qint64(123456789012) << QStringLiteral("123456789.012");
    QTest::newRow("German separator") << kGerman << qint64(1234567) << QStringLiteral("1234,567");
    QTest::newRow("German half") << kGerman << qint64(500) << QStringLiteral("0,5");
}

void TestSystemDir::kilobytes()
{
    QFETCH(QLocale, locale);
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    QCOMPARE(kilobyteText(bytes, locale), expected);
}

void TestSystemDir::fileType_data()
{
    // The ending is matched without regard to case. "x.exe." and "exe" have no matching ending, so
    // they get an empty text.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    const QString exe = QStringLiteral("Executable (.EXE) File - Application's Executable File.");
    const QString dll =
        QStringLiteral("Dyanmic Link Library (.DLL) File - Used by another application, contains "
                       "complicated functions for other programs.");
    const QString vbs = QStringLiteral("Visual Basic Script (.VBS) File - Used in Script Worms viruses.");
    QTest::newRow("exe") << QStringLiteral("setup.exe") << exe;
    QTest::newRow("EXE") << QStringLiteral("SETUP.EXE") << exe;
    QTest::newRow("dll") << QStringLiteral("x.Dll") << dll;
    QTest::newRow("vbs") << QStringLiteral("love.vbs") << vbs;
    QTest::newRow("other ending") << QStringLiteral("x.exe.") << QString();
    QTest::newRow("short") << QStringLiteral("exe") << QString();
}

void TestSystemDir::fileType()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(fileTypeText(name), expected);
}

void TestSystemDir::reportOfRealFile()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + u'/';
    const QString path = dir + QStringLiteral("Newer.exe");
    writeFile(path, 1500);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Setting the modification time fixes the time text, so the whole row can be compared exactly.
    // 1500 bytes gives "1.5".
    QVERIFY(
        file.setFileTime(QDateTime(QDate(2023, 3, 4), QTime(5, 6, 7)), QFileDevice::FileModificationTime));
    file.close();

    const SystemGuardReport report = describeNewFile(dir, QStringLiteral("Newer.exe"), kUs);
    QCOMPARE(report.time, QStringLiteral("3/4/23 5:06:07 AM"));
    QCOMPARE(report.size, QStringLiteral("1.5"));
    QCOMPARE(report.fullPath, path);
    QCOMPARE(reportRowText(report),
             QStringLiteral(
                 "SYSTEM DIRECTORY FILE CREATION! File Created: Less than 6 seconds ago. | File "
                 "Creation/Modified Timestamp: 3/4/23 5:06:07 AM | File Size (kb): 1.5 kilobytes (kb) | "
                 "Filename: Newer.exe | Path: ") +
                 dir + QStringLiteral(" | Fullpath: ") + path);
}

void TestSystemDir::reportOfVanishedFile()
{
    QTemporaryDir tmp;
    // With no file at the path, time and size are empty while the name is still reported.
    const SystemGuardReport report = describeNewFile(tmp.path() + u'/', QStringLiteral("gone.dll"), kUs);
    QVERIFY(report.time.isEmpty());
    QVERIFY(report.size.isEmpty());
    QCOMPARE(report.name, QStringLiteral("gone.dll"));
}

QTEST_GUILESS_MAIN(TestSystemDir)
#include "test_systemdir.moc"
