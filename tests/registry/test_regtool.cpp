// tarvolt-reg run as a user would, on a store in a temporary directory.
#include "registry/RegTool.h"
#include "registry/RegistryStore.h"
#include "registry/cRegistry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Result of one run of the tool, with stdout and stderr decoded as UTF-8. If the process does not
// finish within 30 seconds or does not exit normally, exitCode stays -1 and both texts stay empty,
// so any check that expects 0 or 1 fails.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Like Run, but stdout and stderr are kept as raw bytes, so tests can compare output that is not
// valid UTF-8 byte for byte.
struct ByteRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// One argument of the command line, byte for byte.
QByteArray operator""_b(const char* text, std::size_t size)
{
    // The size from the literal is passed on, so embedded NUL bytes are kept: "one\xff\0"_b is
    // five bytes. Building from the pointer alone would stop at the first NUL.
    return QByteArray(text, qsizetype(size));
}

} // namespace

// Each test function gets a fresh temporary store through init(). Most tests start the built tool
// at TARVOLT_REG_TOOL as a separate process, with TARVOLT_REGISTRY naming the store. Others call
// runRegTool, decodeArgument or argumentBytes in this process. Some open the store with
// RegistryStore or cRegistry to check what the tool wrote, or to seed data before running it.
class TestRegTool : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Store file for the current test. It lies in a "store" subdirectory that init() never
    // creates, so the first write goes to a directory that does not exist yet.
    QString m_path;

    // Starts the tool with the given text arguments and waits for it to finish. stdin is closed at
    // once, so the tool reads end of input from a stdin that is not a terminal. This is the script
    // case that addQueryDelete relies on for overwriting and deleting without an answer.
    Run reg(const QStringList& args, const QString& storePath = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An empty storePath selects this test's store. unusableStore passes its own path to point
        // the tool at a broken file or a directory.
        env.insert(QStringLiteral("TARVOLT_REGISTRY"), storePath.isEmpty() ? m_path : storePath);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TARVOLT_REG_TOOL), args);
        p.closeWriteChannel();
        Run r;
        // Waits at most 30000 ms. On a timeout or a crash, r is returned with exitCode -1.
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Runs the tool with arguments given as bytes. QProcess would encode
    // text arguments as UTF-8, so a shell puts the bytes together.
    ByteRun regBytes(const QList<QByteArray>& args)
    {
        // Each argument byte becomes a three-digit octal escape for printf. For example "Run"
        // becomes \122\165\156 and 0xff becomes \377. Shell variable aN holds argument N. The
        // script ends with exec "$0" "$a0" "$a1" ..., and $0 is the tool path given after the
        // script. Command substitution strips trailing newlines, so an X is printed last and then
        // removed with ${aN%X}. For "copy\r\n", printf yields copy\r\nX and the removal leaves
        // copy\r\n intact.
        QString script;
        // exec replaces the shell with the tool, so the exit code and the output seen by QProcess
        // are the tool's own.
        QString call = QStringLiteral("exec \"$0\"");
        for (qsizetype i = 0; i < args.size(); ++i) {
            QString octal;
            for (const char c : args.at(i))
                octal += QStringLiteral("\\%1").arg(uint(std::uint8_t(c)), 3, 8, QLatin1Char('0'));
            // The X keeps trailing line breaks from being dropped.
            script += QStringLiteral("a%1=$(printf '%2X'); a%1=${a%1%X}\n").arg(i).arg(octal);
            // Double quotes keep each variable as exactly one argument, with no word splitting or
            // globbing of its bytes.
            call += QStringLiteral(" \"$a%1\"").arg(i);
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARVOLT_REGISTRY"), m_path);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), script + call, QStringLiteral(TARVOLT_REG_TOOL)});
        p.closeWriteChannel();
        ByteRun r;
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.exitCode = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    // Runs a command that must succeed and returns its output.
    QString ok(const QStringList& args)
    {
        // Any non-zero exit code, or any text on stderr even with exit code 0, counts as failure.
        // The failure is returned as a "<failed code: stderr>" string, so a QCOMPARE against the
        // expected output shows why the command failed.
        const Run r = reg(args);
        if (r.exitCode != 0 || !r.err.isEmpty())
            return QStringLiteral("<failed %1: %2>").arg(r.exitCode).arg(r.err);
        return r.out;
    }

    // Runs the tool logic in this process with a scripted confirmation.
    int inProcess(const QStringList& args, const std::function<bool(const QString&)>& confirm, QString& err)
    {
        // Normal output goes to a local string and is discarded. Only the exit code and the error
        // text reach the caller.
        QString outText;
        // err is cleared so that a caller can reuse one string across several calls, as
        // confirmation() does.
        err.clear();
        QTextStream out(&outText);
        QTextStream errStream(&err);
        // RegToolIo carries the store path and the confirmation callback. This lets a test answer
        // the Yes/No question without a terminal.
        return runRegTool(args, out, errStream, RegToolIo{m_path, confirm});
    }

private Q_SLOTS:
    // Qt Test runs this before each test function. Resetting the unique_ptr destroys the previous
    // QTemporaryDir and its files, so no test sees a store left by another.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath(QStringLiteral("store/registry.sqlite3"));
    }

    // End-to-end run of add, query and delete through the real binary. It also checks that the
    // tool writes what the program's cRegistry reads back from the same store file.
    void addQueryDelete()
    {
        const QString run = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
        const QString done = QStringLiteral("The operation completed successfully.\n");
        QCOMPARE(ok({QStringLiteral("add"), run, QStringLiteral("/v"), QStringLiteral("Updater"),
                     QStringLiteral("/d"), QStringLiteral("/opt/updater --quiet")}),
                 done);
        // The operation name is matched regardless of case: "ADD" works like "add".
        QCOMPARE(ok({QStringLiteral("ADD"), run, QStringLiteral("/v"), QStringLiteral("Path"),
                     QStringLiteral("/t"), QStringLiteral("REG_EXPAND_SZ"), QStringLiteral("/d"),
                     QStringLiteral("%HOME%/bin/x")}),
                 done);
        // /ve sets the key's default value. Its non-ASCII data must survive the UTF-8 round trip
        // to the query output.
        QCOMPARE(ok({QStringLiteral("add"), run, QStringLiteral("/ve"), QStringLiteral("/d"),
                     QStringLiteral("Grüße")}),
                 done);
        const QString settings = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Corvane\\Tarvolt");
        QCOMPARE(ok({QStringLiteral("add"), settings, QStringLiteral("/v"),
                     QStringLiteral("MinimiseAtStartup"), QStringLiteral("/t"), QStringLiteral("REG_DWORD"),
                     QStringLiteral("/d"), QStringLiteral("1")}),
                 done);
        // add with only a key path creates an empty subkey and no value.
        QCOMPARE(ok({QStringLiteral("add"), settings + QStringLiteral("\\Net-Guard Ignored IPs")}), done);

        // The key is found although it was typed in lower case. The output expands the root to
        // HKEY_CURRENT_USER but echoes the rest of the path as typed. Values appear in the order
        // they were added, and the default value is shown as (Default).
        QCOMPARE(ok({QStringLiteral("query"),
                     QStringLiteral("hkcu\\software\\microsoft\\windows\\currentversion\\run")}),
                 QStringLiteral("\nHKEY_CURRENT_USER\\software\\microsoft\\windows\\currentversion\\run\n"
                                "    Updater    REG_SZ    /opt/updater --quiet\n"
                                "    Path    REG_EXPAND_SZ    %HOME%/bin/x\n"
                                "    (Default)    REG_SZ    Grüße\n\n"));
        // REG_DWORD data prints in hex. After the key's values and a blank line, each subkey is
        // listed by its full path.
        QCOMPARE(ok({QStringLiteral("query"), QStringLiteral("HKLM\\Software\\Corvane\\Tarvolt")}),
                 QStringLiteral("\nHKEY_LOCAL_MACHINE\\Software\\Corvane\\Tarvolt\n"
                                "    MinimiseAtStartup    REG_DWORD    0x1\n\n"
                                "HKEY_LOCAL_MACHINE\\Software\\Corvane\\Tarvolt\\Net-Guard Ignored IPs\n"));
        // The value name is matched regardless of case, and the output shows it as stored,
        // "Updater".
        QCOMPARE(ok({QStringLiteral("query"), run, QStringLiteral("/v"), QStringLiteral("UPDATER")}),
                 QStringLiteral("\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\n"
                                "    Updater    REG_SZ    /opt/updater --quiet\n\n"));

        // What the tool wrote is what the program reads.
        {
            // cRegistry returns value names in insertion order, with the default value as an empty
            // QString. Reading the REG_EXPAND_SZ value replaces %HOME% with the HOME environment
            // variable.
            cRegistry r(m_path);
            r.setClassKey(Reg::HKEY_CURRENT_USER);
            r.setSectionKey(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run"));
            QStringList names;
            std::int32_t count = 0;
            r.EnumerateValues(names, count);
            QCOMPARE(names, (QStringList{QStringLiteral("Updater"), QStringLiteral("Path"), QString()}));
            r.setValueKey(QStringLiteral("Path"));
            QCOMPARE(r.Value().toText(), QString::fromLocal8Bit(qgetenv("HOME")) + QStringLiteral("/bin/x"));
            r.setClassKey(Reg::HKEY_LOCAL_MACHINE);
            r.setSectionKey(QStringLiteral("Software\\Corvane\\Tarvolt"));
            r.setValueKey(QStringLiteral("MinimiseAtStartup"));
            QVERIFY(r.Value().equalsOne());
        }

        // Overwriting from a script (stdin not a terminal) needs no answer.
        QCOMPARE(ok({QStringLiteral("add"), run, QStringLiteral("/v"), QStringLiteral("updater"),
                     QStringLiteral("/d"), QStringLiteral("/opt/other")}),
                 done);
        // "updater" matched the existing "Updater", so that value was overwritten and kept its
        // stored spelling.
        QCOMPARE(ok({QStringLiteral("query"), run, QStringLiteral("/v"), QStringLiteral("Updater")}),
                 QStringLiteral("\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\n"
                                "    Updater    REG_SZ    /opt/other\n\n"));

        QCOMPARE(ok({QStringLiteral("delete"), run, QStringLiteral("/v"), QStringLiteral("Updater"),
                     QStringLiteral("/f")}),
                 done);
        // Like the overwrite above, a delete without /f proceeds when stdin is not a terminal.
        QCOMPARE(ok({QStringLiteral("delete"), run, QStringLiteral("/ve")}), done);
        QCOMPARE(ok({QStringLiteral("query"), run}),
                 QStringLiteral("\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\n"
                                "    Path    REG_EXPAND_SZ    %HOME%/bin/x\n\n"));
        // /va removes every value but keeps the key. The query then shows only the key path and an
        // empty line.
        QCOMPARE(ok({QStringLiteral("delete"), run, QStringLiteral("/va"), QStringLiteral("/f")}), done);
        QCOMPARE(
            ok({QStringLiteral("query"), run}),
            QStringLiteral("\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\n\n"));
        // Deleting HKLM\Software\Corvane removes its whole subtree, including Tarvolt and
        // Net-Guard Ignored IPs. The query of settings then fails with exit code 1, while the
        // parent Software remains with no values and no subkeys.
        QCOMPARE(
            ok({QStringLiteral("delete"), QStringLiteral("HKLM\\Software\\Corvane"), QStringLiteral("/f")}),
            done);
        QCOMPARE(reg({QStringLiteral("query"), settings}).exitCode, 1);
        QCOMPARE(ok({QStringLiteral("query"), QStringLiteral("HKLM\\Software")}),
                 QStringLiteral("\nHKEY_LOCAL_MACHINE\\Software\n\n"));
        // /? prints exactly the text of regToolUsage(), exits with 0 and writes nothing to stderr.
        QCOMPARE(ok({QStringLiteral("/?")}), regToolUsage());
    }

    // Each row gives a value type, optional extra arguments and the text the query shows after the
    // value name. Without /d, the data is empty, or 0 for REG_DWORD. Type names match regardless
    // of case. REG_DWORD takes decimal or 0X/0x hex and is shown in lowercase hex. REG_BINARY
    // takes hex digits and is shown in uppercase.
    void dataFormats_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("shown");
        QTest::newRow("sz, no data") << QStringLiteral("REG_SZ") << QStringList()
                                     << QStringLiteral("REG_SZ    ");
        QTest::newRow("dword, no data: 0")
            << QStringLiteral("REG_DWORD") << QStringList() << QStringLiteral("REG_DWORD    0x0");
        QTest::newRow("dword, largest decimal")
            << QStringLiteral("reg_dword") << QStringList{QStringLiteral("/d"), QStringLiteral("4294967295")}
            << QStringLiteral("REG_DWORD    0xffffffff");
        QTest::newRow("dword, hex") << QStringLiteral("REG_DWORD")
                                    << QStringList{QStringLiteral("/d"), QStringLiteral("0X1F")}
                                    << QStringLiteral("REG_DWORD    0x1f");
        QTest::newRow("binary") << QStringLiteral("REG_BINARY")
                                << QStringList{QStringLiteral("/d"), QStringLiteral("00ff7A")}
                                << QStringLiteral("REG_BINARY    00FF7A");
        QTest::newRow("binary, empty")
            << QStringLiteral("REG_BINARY") << QStringList() << QStringLiteral("REG_BINARY    ");
        // Here "\\0" in C++ is the two characters backslash and zero, which act as the part
        // separator on input and are shown the same way on output.
        QTest::newRow("multi-sz") << QStringLiteral("REG_MULTI_SZ")
                                  << QStringList{QStringLiteral("/d"), QStringLiteral("one\\0two\\0three")}
                                  << QStringLiteral("REG_MULTI_SZ    one\\0two\\0three");
        // /s ";" makes ';' the separator, yet the query still shows the parts joined by \0.
        QTest::newRow("multi-sz, own separator") << QStringLiteral("REG_MULTI_SZ")
                                                 << QStringList{QStringLiteral("/s"), QStringLiteral(";"),
                                                                QStringLiteral("/d"), QStringLiteral("a;b")}
                                                 << QStringLiteral("REG_MULTI_SZ    a\\0b");
    }
    void dataFormats()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, extra);
        QFETCH(QString, shown);
        // A key under HKCR whose name starts with a dot, written fresh for each row of data.
        const QString key = QStringLiteral("HKCR\\.test");
        QCOMPARE(ok(QStringList{QStringLiteral("add"), key, QStringLiteral("/v"), QStringLiteral("V"),
                                QStringLiteral("/t"), type} +
                    extra),
                 QStringLiteral("The operation completed successfully.\n"));
        QCOMPARE(ok({QStringLiteral("query"), key, QStringLiteral("/v"), QStringLiteral("V")}),
                 QStringLiteral("\nHKEY_CLASSES_ROOT\\.test\n    V    ") + shown + QStringLiteral("\n\n"));
    }

    // Checks how REG_MULTI_SZ data is stored: each part is followed by a NUL, and one more NUL
    // ends the list. For "a\0b" that gives the five bytes a, NUL, b, NUL, NUL.
    void multiStringReadsAsParts()
    {
        QCOMPARE(reg({QStringLiteral("add"), QStringLiteral("HKLM\\M"), QStringLiteral("/v"),
                      QStringLiteral("L"), QStringLiteral("/t"), QStringLiteral("REG_MULTI_SZ"),
                      QStringLiteral("/d"), QStringLiteral("a\\0b")})
                     .exitCode,
                 0);
        RegistryStore store(m_path);
        RegistryStore::Value v;
        QCOMPARE(store.readValue(Reg::HKEY_LOCAL_MACHINE, QStringLiteral("M"), QStringLiteral("L"), v),
                 RegistryStore::Status::Ok);
        // The explicit length 5 is needed because the literal contains NULs that a plain C string
        // would cut off.
        QCOMPARE(v.data, QByteArray("a\0b\0\0", 5));
    }

    // Each row gives arguments that must fail and the exact error line expected on stderr. dword
    // builds an add of REG_DWORD value D with the given data, and badDword builds the message for
    // rejected DWORD data.
    void errors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        const QString key = QStringLiteral("HKLM\\Software\\Corvane\\Tarvolt");
        const QString notFound =
            QStringLiteral("ERROR: The system was unable to find the specified registry key or value.");
        const auto dword = [&](const char* data) {
            return QStringList{QStringLiteral("add"), key,
                               QStringLiteral("/v"),  QStringLiteral("D"),
                               QStringLiteral("/t"),  QStringLiteral("REG_DWORD"),
                               QStringLiteral("/d"),  QString::fromLatin1(data)};
        };
        const auto badDword = [](const char* data) {
            return QStringLiteral(
                       "ERROR: Invalid DWORD data \"%1\": give a number from 0 to 4294967295, or 0x0 to "
                       "0xFFFFFFFF.")
                .arg(QLatin1String(data));
        };
        QTest::newRow("nothing")
            << QStringList()
            << QStringLiteral(
                   "ERROR: Invalid syntax: no operation given. Type \"tarvolt-reg /?\" for usage.");
        QTest::newRow("unknown operation")
            << QStringList{QStringLiteral("copy"), key}
            << QStringLiteral("ERROR: Invalid operation \"copy\" (use query, add or delete).");
        QTest::newRow("no key")
            << QStringList{QStringLiteral("query")}
            << QStringLiteral("ERROR: Invalid syntax: no key given. Type \"tarvolt-reg /?\" for usage.");
        QTest::newRow("unknown root")
            << QStringList{QStringLiteral("query"), QStringLiteral("HKU\\Software")}
            << QStringLiteral("ERROR: Invalid key name: unknown root \"HKU\" (use HKLM, "
                              "HKCU, HKCR or HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, "
                              "HKEY_CLASSES_ROOT).");
        QTest::newRow("missing key") << QStringList{QStringLiteral("query"), QStringLiteral("HKCU\\Nowhere")}
                                     << notFound;
        QTest::newRow("missing value")
            << QStringList{QStringLiteral("query"), key, QStringLiteral("/v"), QStringLiteral("Nope")}
            << notFound;
        QTest::newRow("missing default value")
            << QStringList{QStringLiteral("query"), key, QStringLiteral("/ve")} << notFound;
        QTest::newRow("delete missing value")
            << QStringList{QStringLiteral("delete"), key, QStringLiteral("/v"), QStringLiteral("Nope"),
                           QStringLiteral("/f")}
            << notFound;
        QTest::newRow("delete missing key")
            << QStringList{QStringLiteral("delete"), QStringLiteral("HKCU\\Nowhere"), QStringLiteral("/f")}
            << notFound;
        // "HKLM\\" names only the root, which delete refuses, and the message uses the full root
        // name.
        QTest::newRow("delete a root")
            << QStringList{QStringLiteral("delete"), QStringLiteral("HKLM\\"), QStringLiteral("/f")}
            << QStringLiteral("ERROR: Invalid key name: the root key HKEY_LOCAL_MACHINE "
                              "cannot be deleted.");
        QTest::newRow("dword: text") << dword("one") << badDword("one");
        QTest::newRow("dword: negative") << dword("-1") << badDword("-1");
        // 4294967296 is 2^32, one above the largest DWORD. The hex row below is the same number in
        // hex.
        QTest::newRow("dword: too big") << dword("4294967296") << badDword("4294967296");
        QTest::newRow("dword: hex too big") << dword("0x100000000") << badDword("0x100000000");
        QTest::newRow("dword: bad hex") << dword("0xfg") << badDword("0xfg");
        QTest::newRow("binary: odd digits")
            << QStringList{QStringLiteral("add"), key,
                           QStringLiteral("/v"),  QStringLiteral("B"),
                           QStringLiteral("/t"),  QStringLiteral("REG_BINARY"),
                           QStringLiteral("/d"),  QStringLiteral("abc")}
            << QStringLiteral(
                   "ERROR: Invalid REG_BINARY data \"abc\": give an even number of hex digits, e.g. 0AFF10.");
        QTest::newRow("binary: not hex")
            << QStringList{QStringLiteral("add"), key,
                           QStringLiteral("/v"),  QStringLiteral("B"),
                           QStringLiteral("/t"),  QStringLiteral("REG_BINARY"),
                           QStringLiteral("/d"),  QStringLiteral("zz")}
            << QStringLiteral(
                   "ERROR: Invalid REG_BINARY data \"zz\": give an even number of hex digits, e.g. 0AFF10.");
        QTest::newRow("unknown type")
            << QStringList{QStringLiteral("add"), key,
                           QStringLiteral("/v"),  QStringLiteral("Q"),
                           QStringLiteral("/t"),  QStringLiteral("REG_QWORD")}
            << QStringLiteral(
                   "ERROR: Invalid type \"REG_QWORD\" (use REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY or "
                   "REG_MULTI_SZ).");
        // These rows check option parsing: /v needs a following name, only one of /v, /ve and /va
        // may be given, /d at most once, /va is not accepted for add, and /s takes exactly one
        // character.
        QTest::newRow("/v without a name") << QStringList{QStringLiteral("query"), key, QStringLiteral("/v")}
                                           << QStringLiteral("ERROR: Invalid syntax: /v needs a value name.");
        QTest::newRow("/v with /ve")
            << QStringList{QStringLiteral("delete"), key, QStringLiteral("/v"), QStringLiteral("A"),
                           QStringLiteral("/ve")}
            << QStringLiteral(
                   "ERROR: Invalid syntax: /ve cannot be combined with another of /v, /ve and /va.");
        QTest::newRow("/d given twice") << QStringList{QStringLiteral("add"), key,
                                                       QStringLiteral("/d"),  QStringLiteral("a"),
                                                       QStringLiteral("/d"),  QStringLiteral("b")}
                                        << QStringLiteral("ERROR: Invalid syntax: /d given twice.");
        QTest::newRow("/va with add")
            << QStringList{QStringLiteral("add"), key, QStringLiteral("/va")}
            << QStringLiteral("ERROR: Invalid syntax: unexpected \"/va\" for add. Type "
                              "\"tarvolt-reg /?\" for usage.");
        QTest::newRow("/s of two characters")
            << QStringList{QStringLiteral("add"), key, QStringLiteral("/s"), QStringLiteral("ab")}
            << QStringLiteral("ERROR: Invalid syntax: the separator of /s must be one character.");
    }
    // A value Keep is written first, so every rejected command, including deletes of missing items
    // and of a root, can be shown to leave the key as it was. A failure must exit with 1, write
    // exactly one error line to stderr and write nothing to stdout.
    void errors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        QCOMPARE(
            ok({QStringLiteral("add"), QStringLiteral("HKLM\\Software\\Corvane\\Tarvolt"),
                QStringLiteral("/v"), QStringLiteral("Keep"), QStringLiteral("/d"), QStringLiteral("x")}),
            QStringLiteral("The operation completed successfully.\n"));
        const Run r = reg(args);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, error + QLatin1Char('\n'));
        QCOMPARE(r.out, QString());
        // Nothing was changed.
        QCOMPARE(
            ok({QStringLiteral("query"), QStringLiteral("HKLM\\Software\\Corvane\\Tarvolt")}),
            QStringLiteral("\nHKEY_LOCAL_MACHINE\\Software\\Corvane\\Tarvolt\n    Keep    REG_SZ    x\n\n"));
    }

    // Two kinds of unusable store path: a 1500-byte text file that is not a database, and a
    // directory, selected by empty contents. why is the reason text expected at the end of the
    // error.
    void unusableStore_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("why");
        QTest::newRow("not a database")
            << QByteArray("just some text\n").repeated(100) << QStringLiteral("file is not a database");
        QTest::newRow("a directory") << QByteArray() << QStringLiteral("not a file");
    }
    void unusableStore()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, why);
        const QString path = m_dir->filePath(QStringLiteral("bad"));
        if (contents.isEmpty()) {
            // Empty contents stand for the directory case, so a directory is made where the store
            // file would be.
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents);
        }
        // query, add and delete must all report the same error and exit with 1, so none of them
        // gets past opening the store.
        for (const QStringList& args :
             {QStringList{QStringLiteral("query"), QStringLiteral("HKLM")},
              QStringList{QStringLiteral("add"), QStringLiteral("HKLM\\A"), QStringLiteral("/v"),
                          QStringLiteral("B")},
              QStringList{QStringLiteral("delete"), QStringLiteral("HKLM\\A"), QStringLiteral("/f")}}) {
            const Run r = reg(args, path);
            QCOMPARE(r.exitCode, 1);
            QCOMPARE(r.err, QStringLiteral("ERROR: Cannot use the registry store %1: %2.\n").arg(path, why));
        }
        // The text file must be left byte for byte as written. The tool may neither overwrite nor
        // initialise a file it cannot use as a store.
        if (!contents.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), contents);
        }
    }

    // decodeArgument turns argument bytes into text. Valid UTF-8 decodes normally, and each byte
    // that is not part of a valid sequence becomes U+F700 plus the byte: 0xE4 gives U+F7E4.
    // Overlong forms, encoded surrogates and code points above U+10FFFF are treated byte by byte.
    // argumentBytes must undo this exactly.
    void argumentsKeepTheirBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // Builds a QString from UTF-32 code points, so U+1F600 becomes a surrogate pair in the
        // QString.
        const auto chars = [](std::initializer_list<char32_t> cs) {
            return QString::fromUcs4(std::data(cs), qsizetype(cs.size()));
        };
        QTest::newRow("ASCII") << "Run"_b << QStringLiteral("Run");
        QTest::newRow("UTF-8") << "K\xc3\xa4se \xe2\x82\xac \xf0\x9f\x98\x80"_b
                               << chars({U'K', 0xE4, U's', U'e', U' ', 0x20AC, U' ', 0x1F600});
        QTest::newRow("Latin-1 byte") << "K\xe4se"_b << chars({U'K', 0xF7E4, U's', U'e'});
        QTest::newRow("stray continuation") << "\x80"_b << chars({0xF780});
        // The first two bytes of a three-byte sequence with nothing after them become two byte
        // characters.
        QTest::newRow("cut sequence") << "\xe2\x82"_b << chars({0xF7E2, 0xF782});
        QTest::newRow("overlong /") << "\xc0\xaf"_b << chars({0xF7C0, 0xF7AF});
        QTest::newRow("surrogate") << "\xed\xa0\x80"_b << chars({0xF7ED, 0xF7A0, 0xF780});
        QTest::newRow("beyond U+10FFFF") << "\xf4\x90\x80\x80"_b << chars({0xF7F4, 0xF790, 0xF780, 0xF780});
        // The characters that stand for bytes, given as UTF-8, stay apart
        // from the bytes they stand for.
        QTest::newRow("U+F7FF spelt out") << "\xef\x9f\xbf"_b << chars({0xF7EF, 0xF79F, 0xF7BF});
        QTest::newRow("U+F7FF's neighbour") << "\xef\xa0\x80"_b << chars({0xF800});
    }
    // Both directions are checked, so the mapping is a round trip for every row.
    void argumentsKeepTheirBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decodeArgument(bytes), text);
        QCOMPARE(argumentBytes(text), bytes);
    }

    // Names that are no UTF-8 stay apart, and come back out as given.
    void nonUtf8NamesStayApart()
    {
        const QByteArray key = "HKLM\\K"_b;
        const QByteArray add = "add"_b;
        for (const QList<QByteArray>& args :
             QList<QList<QByteArray>>{{add, key, "/v"_b, "a\xff"_b, "/d"_b, "one\xff"_b},
                                      {add, key, "/v"_b, "a\xfe"_b, "/d"_b, "two"_b},
                                      {add, key, "/v"_b, "a\xef\x9f\xbf"_b, "/d"_b, "three"_b},
                                      {add, key + "\\\xe4"_b},
                                      {add, key + "\\\xc4"_b}}) {
            const ByteRun r = regBytes(args);
            QCOMPARE(r.err, QByteArray());
            QCOMPARE(r.exitCode, 0);
        }
        // Values come out in insertion order. The subkeys are listed with \xc4 before \xe4,
        // although they were added the other way round. Every name and piece of data is written
        // back as the exact bytes given.
        const ByteRun all = regBytes({"query"_b, key});
        QCOMPARE(all.exitCode, 0);
        QCOMPARE(all.out, "\nHKEY_LOCAL_MACHINE\\K\n"
                          "    a\xff    REG_SZ    one\xff\n"
                          "    a\xfe    REG_SZ    two\n"
                          "    a\xef\x9f\xbf    REG_SZ    three\n\n"
                          "HKEY_LOCAL_MACHINE\\K\\\xc4\n"
                          "HKEY_LOCAL_MACHINE\\K\\\xe4\n"_b);

        RegistryStore store(m_path);
        RegistryStore::Value v;
        // In the store, the name is the decoded text, so the lookup goes through decodeArgument.
        // The REG_SZ data is the original bytes plus a terminating NUL.
        QCOMPARE(store.readValue(Reg::HKEY_LOCAL_MACHINE, QStringLiteral("K"), decodeArgument("a\xff"_b), v),
                 RegistryStore::Status::Ok);
        QCOMPARE(v.data, "one\xff\0"_b);

        // Deleting "a\xff" removes only that value: a query for it then fails, and "a\xfe" is
        // still there.
        QCOMPARE(regBytes({"delete"_b, key, "/v"_b, "a\xff"_b, "/f"_b}).exitCode, 0);
        QCOMPARE(regBytes({"query"_b, key, "/v"_b, "a\xff"_b}).exitCode, 1);
        QCOMPARE(regBytes({"query"_b, key, "/v"_b, "a\xfe"_b}).out,
                 "\nHKEY_LOCAL_MACHINE\\K\n    a\xfe    REG_SZ    two\n\n"_b);
    }

    void errorIsOneLine_data()
    {
        QTest::addColumn<QList<QByteArray>>("args");
        QTest::addColumn<QByteArray>("error");
        const QByteArray key = "HKLM\\K"_b;
        QTest::newRow("line break in the operation")
            << QList<QByteArray>{"co\npy"_b, key}
            << "ERROR: Invalid operation \"co\\npy\" (use query, add or delete)."_b;
        QTest::newRow("trailing line break") << QList<QByteArray>{"copy\r\n"_b, key}
                                             << "ERROR: Invalid operation \"copy\\r\\n\" (use query, "
                                                "add or delete)."_b;
        QTest::newRow("bytes that are no UTF-8")
            << QList<QByteArray>{"\xff\xfe"_b, key}
            << "ERROR: Invalid operation \"\\xff\\xfe\" (use query, add or delete)."_b;
        QTest::newRow("control characters in the root")
            << QList<QByteArray>{"query"_b, "HK\x01U\x7f\\Software"_b}
            << "ERROR: Invalid key name: unknown root \"HK\\x01U\\x7f\" (use HKLM, HKCU, HKCR or "
               "HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT)."_b;
        QTest::newRow("tab and line break in data")
            << QList<QByteArray>{"add"_b, key, "/v"_b, "D"_b, "/t"_b, "REG_DWORD"_b, "/d"_b, "1\n\t2"_b}
            << "ERROR: Invalid DWORD data \"1\\n\\t2\": give a number from 0 to 4294967295, or 0x0 to "
               "0xFFFFFFFF."_b;
        QTest::newRow("escape sequence")
            << QList<QByteArray>{"query"_b, key, "/x\x1b[31m"_b}
            << "ERROR: Invalid syntax: unexpected \"/x\\x1b[31m\" for query. Type \"tarvolt-reg /?\" for "
               "usage."_b;
        QTest::newRow("next line and line separator")
            << QList<QByteArray>{"a\xc2\x85"
                                 "b\xe2\x80\xa8"
                                 "c"_b,
                                 key}
            << "ERROR: Invalid operation \"a\\u0085b\\u2028c\" (use query, add or delete)."_b;
        QTest::newRow("printable UTF-8 stays")
            << QList<QByteArray>{"k\xc3\xa4se"_b, key}
            << "ERROR: Invalid operation \"k\xc3\xa4se\" (use query, add or delete)."_b;
    }
    // The error must be exactly the expected bytes plus one newline, with nothing on stdout and
    // exit code 1.
    void errorIsOneLine()
    {
        QFETCH(QList<QByteArray>, args);
        QFETCH(QByteArray, error);
        const ByteRun r = regBytes(args);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.err, error + '\n');
    }

    // Each row gives a command without /f and the exact question it must pass to the confirmation
    // callback. The question names the value, shows (Default) for /ve, and uses the full key path
    // for /va and for deleting a key.
    void confirmation_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("question");
        QTest::newRow("overwrite") << QStringList{QStringLiteral("add"), QStringLiteral("HKLM\\K"),
                                                  QStringLiteral("/v"),  QStringLiteral("v"),
                                                  QStringLiteral("/d"),  QStringLiteral("new")}
                                   << QStringLiteral("Value v exists, overwrite(Yes/No)?");
        QTest::newRow("overwrite default")
            << QStringList{QStringLiteral("add"), QStringLiteral("HKLM\\K"), QStringLiteral("/ve"),
                           QStringLiteral("/d"), QStringLiteral("new")}
            << QStringLiteral("Value (Default) exists, overwrite(Yes/No)?");
        QTest::newRow("delete value") << QStringList{QStringLiteral("delete"), QStringLiteral("HKLM\\K"),
                                                     QStringLiteral("/v"), QStringLiteral("V")}
                                      << QStringLiteral("Delete the registry value V (Yes/No)?");
        QTest::newRow("delete all values")
            << QStringList{QStringLiteral("delete"), QStringLiteral("HKLM\\K"), QStringLiteral("/va")}
            << QStringLiteral("Delete all values under the registry key HKEY_LOCAL_MACHINE\\K (Yes/No)?");
        QTest::newRow("delete key") << QStringList{QStringLiteral("delete"), QStringLiteral("HKLM\\K")}
                                    << QStringLiteral(
                                           "Permanently delete the registry key HKEY_LOCAL_MACHINE\\K "
                                           "(Yes/No)?");
    }
    // setUp writes V and the default value under HKLM\K, each with the four bytes "old" plus NUL.
    // unchanged checks that both are still present with that data. The test runs three phases:
    // declining cancels with exit code 1, the message shown and the store untouched; /F skips the
    // question and changes the store; after a new setUp, accepting also changes it.
    void confirmation()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, question);
        const auto setUp = [&] {
            RegistryStore store(m_path);
            return store.writeValue(Reg::HKEY_LOCAL_MACHINE, QStringLiteral("K"), QStringLiteral("V"),
                                    Reg::REG_SZ, QByteArray("old", 4)) &&
                   store.writeValue(Reg::HKEY_LOCAL_MACHINE, QStringLiteral("K"), QString(), Reg::REG_SZ,
                                    QByteArray("old", 4));
        };
        const auto unchanged = [&] {
            RegistryStore store(m_path);
            QList<RegistryStore::Value> values;
            store.values(Reg::HKEY_LOCAL_MACHINE, QStringLiteral("K"), values);
            return values.size() == 2 && values.at(0).data == QByteArray("old", 4) &&
                   values.at(1).data == QByteArray("old", 4);
        };
        QVERIFY(setUp());

        QStringList asked;
        QString err;
        // The comma expression records the question and then answers No.
        QCOMPARE(inProcess(
                     args, [&](const QString& q) { return asked.append(q), false; }, err),
                 1);
        QCOMPARE(asked, QStringList{question});
        QCOMPARE(err, QStringLiteral("ERROR: The operation was cancelled; nothing was changed.\n"));
        QVERIFY(unchanged());

        asked.clear();
        // Upper-case /F is accepted like /f and means no question is asked. asked stays empty, so
        // it needs no clearing before the third phase.
        QCOMPARE(inProcess(
                     args + QStringList{QStringLiteral("/F")},
                     [&](const QString& q) { return asked.append(q), false; }, err),
                 0);
        QVERIFY(asked.isEmpty());
        QVERIFY(!unchanged());

        // The /F run changed or removed the data, so the key and both values are written again
        // before the accepting run.
        QVERIFY(setUp());
        QCOMPARE(inProcess(
                     args, [&](const QString& q) { return asked.append(q), true; }, err),
                 0);
        QCOMPARE(asked, QStringList{question});
        QVERIFY(!unchanged());
    }
};

// Builds main() with a QCoreApplication and no GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestRegTool)
#include "test_regtool.moc"
