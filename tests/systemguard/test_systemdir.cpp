#include "systemguard/SystemDir.h"
#include "systemguard/SystemDirScanner.h"
#include "systemguard/SystemGuardReport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {
void writeFile(const QString& path, qint64 size = 0)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

void setEnv(const char* name, const QString& value)
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value.toLocal8Bit());
}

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
    for (const char* name : {"A.EXE", "b.dll", "c.Vbs", ".hidden.exe", ".exe", "readme.txt", "x.exe.bak",
                             "exe", "notexe", "y.ex", "Z.DlL"})
        writeFile(dir.filePath(QString::fromLatin1(name)));
    QVERIFY(dir.mkdir(QStringLiteral("folder.dll")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("A.EXE")), dir.filePath(QStringLiteral("link.dll"))));
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("dangling.exe"))));
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("folder.dll")), dir.filePath(QStringLiteral("dirlink.exe"))));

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
    QVERIFY(listProgramFiles(QString()).empty());
}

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

    for (const char* name : {"zeta.exe", "Beta.vbs", "alpha.DLL", "OLD.DLL"})
        writeFile(dir.filePath(QString::fromLatin1(name)));
    scanner.refresh(tmp.path());
    const std::vector<QString> expected = {QStringLiteral("alpha.DLL"), QStringLiteral("Beta.vbs"),
                                           QStringLiteral("zeta.exe")};
    QCOMPARE(scanner.newNames(), expected);
    scanner.addToBaseline(QStringLiteral("ALPHA.dll"));
    QCOMPARE(scanner.newNames().front(), QStringLiteral("Beta.vbs"));
    QCOMPARE(scanner.listing().size(), std::size_t(5));
}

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
    const SystemGuardReport report = describeNewFile(tmp.path() + u'/', QStringLiteral("gone.dll"), kUs);
    QVERIFY(report.time.isEmpty());
    QVERIFY(report.size.isEmpty());
    QCOMPARE(report.name, QStringLiteral("gone.dll"));
}

QTEST_GUILESS_MAIN(TestSystemDir)
#include "test_systemdir.moc"
