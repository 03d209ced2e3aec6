// The registry store and the registry access object on real SQLite files.
#include "registry/RegistryStore.h"
#include "registry/cRegistry.h"
#include "support/CoreTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// Lets RegVariant travel in QTest data columns.
Q_DECLARE_METATYPE(RegVariant)

namespace {

using Reg::HKEY_CURRENT_USER;
using Reg::HKEY_LOCAL_MACHINE;

// The program's own settings key, where SaveSettingString writes under HKEY_LOCAL_MACHINE.
const QString kKey = QStringLiteral("Software\\Corvane\\Tarvolt");

// REG_SZ data as stored: UTF-8 followed by one terminating NUL.
QByteArray sz(const QString& text)
{
    return text.toUtf8() + QByteArray(1, '\0');
}

// Texts shorter than 255 characters come back from Value padded with NULs to 255, the default
// length.
QString nulPadded(const QString& text, qsizetype length = 255)
{
    return text + QString(length - text.size(), QChar(0));
}

// Empty when the file cannot be opened.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only when the whole buffer was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Runs a one-row query on the file with a connection of its own.
QString sqliteQuery(const QString& path, const char* sql)
{
    // Opens without SQLITE_OPEN_CREATE, so a missing file yields an error text instead of a new
    // database.
    sqlite3* db = nullptr;
    QString result;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        // Returns the first column of the first row, or "error: " plus SQLite's message; a
        // statement that yields no row is reported as an error too.
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        else
            result = QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
        // sqlite3_finalize and sqlite3_close accept null, so both run on every path.
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return result;
}

// The value as stored: type and bytes, or nothing.
std::optional<RegistryStore::Value> stored(const QString& path, std::uint32_t root, const QString& key,
                                           const QString& name)
{
    // A store of its own, so it sees only what other connections have committed.
    RegistryStore store(path);
    RegistryStore::Value v;
    if (store.readValue(root, key, name, v) != RegistryStore::Status::Ok)
        return std::nullopt;
    return v;
}

QStringList enumerate(cRegistry& reg, std::uint32_t root, const QString& key)
{
    // Overwrites the object's class and section keys, and later calls on the same object use them.
    reg.setClassKey(root);
    reg.setSectionKey(key);
    // Seeded with a stale entry and count -1 to prove EnumerateValues replaces both; a failure, or
    // a count out of step with the list, gives a marker list that matches no expected result.
    QStringList names{QStringLiteral("stale")};
    std::int32_t count = -1;
    if (!reg.EnumerateValues(names, count) || count != names.size())
        return {QStringLiteral("<bad result>")};
    return names;
}

// Child process modes, run as this executable with a first argument.
//   --writer STORE PREFIX COUNT: writes COUNT DWORD values PREFIX<i> = i;
//     exits 1 when a write did not land.
//   --churn STORE: rewrites a 256 KiB binary value, every byte equal to the
//     generation number, and prints each finished generation, until killed.
int runChild(const QStringList& args)
{
    // args.value(1) is empty when no argument was given, which falls through to exit code 2.
    const QString mode = args.value(1);
    if (mode == QStringLiteral("--writer") && args.size() == 5) {
        RegistryStore store(args.at(2));
        const int count = args.at(4).toInt();
        int failed = 0;
        for (int i = 0; i < count; ++i) {
            // Little-endian DWORD of i; only the low two bytes are set, which is enough for counts
            // up to 65535.
            QByteArray dword(4, '\0');
            dword[0] = char(i & 0xFF);
            dword[1] = char((i >> 8) & 0xFF);
            if (!store.writeValue(HKEY_CURRENT_USER, QStringLiteral("Software\\Shared"),
                                  args.at(3) + QString::number(i), Reg::REG_DWORD, dword))
                ++failed;
        }
        return failed == 0 ? 0 : 1;
    }
    if (mode == QStringLiteral("--churn") && args.size() == 3) {
        RegistryStore store(args.at(2));
        for (int generation = 1;; ++generation) {
            // Every byte equals the generation modulo 256, so a partly written value would show
            // two different bytes.
            const QByteArray blob(256 * 1024, char(generation & 0xFF));
            if (!store.writeValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("Blob"), Reg::REG_BINARY, blob))
                return 1;
            // Flushed after each line so the parent's waitForReadyRead sees every finished
            // generation at once.
            std::printf("%d\n", generation);
            std::fflush(stdout);
        }
    }
    // Unknown mode or wrong argument count.
    return 2;
}

} // namespace

class TestRegistry : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Set by init before each test; readOnlyStore points it into a subdirectory.
    QString m_path;

    // A new cRegistry on m_path for each call.
    std::unique_ptr<cRegistry> registry() { return std::make_unique<cRegistry>(m_path); }
    // Seeds data through RegistryStore directly, bypassing cRegistry's type rules.
    void put(std::uint32_t root, const QString& key, const QString& name, std::uint32_t type,
             const QByteArray& data)
    {
        RegistryStore store(m_path);
        QVERIFY(store.writeValue(root, key, name, type, data));
    }

private Q_SLOTS:
    void init()
    {
        // Runs before each test: a fresh temporary directory and store path, so no test sees
        // another's data.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath(QStringLiteral("registry.sqlite3"));
    }

    void readMissing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("missing value") << kKey << QStringLiteral("Nope");
        QTest::newRow("missing key") << QStringLiteral("Software\\Nowhere") << QStringLiteral("Nope");
        QTest::newRow("missing unnamed value") << kKey << QString();
    }
    void readMissing()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        // Another value under kKey makes the key exist, so the first row misses only the value.
        put(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("Other"), Reg::REG_DWORD, QByteArray("\1\0\0\0", 4));
        auto reg = registry();
        reg->setClassKey(HKEY_LOCAL_MACHINE);
        reg->setSectionKey(key);
        reg->setValueKey(name);
        // A missing value leaves the requested type as it was.
        reg->setValueType(Reg::REG_BINARY);
        const RegVariant v = reg->Value();
        // A missing value reads as empty, 0, empty text and not one.
        QVERIFY(v.isEmpty());
        QCOMPARE(v.toInt(), 0);
        QCOMPARE(v.toText(), QString());
        QVERIFY(!v.equalsOne());
        QCOMPARE(reg->ValueType(), Reg::REG_BINARY);

        // setDefault supplies the result for a missing value.
        reg->setDefault(RegVariant::fromInt32(7));
        QCOMPARE(reg->Value(), RegVariant::fromInt32(7));
    }

    void readByType_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<RegVariant>("expected");

        const QString longText(300, QLatin1Char('x'));
        const QString full(255, QLatin1Char('y'));
        // Short texts come back padded with NULs to 255 characters: 3 + 252 = 255.
        QTest::newRow("sz: 3 characters + 252 NULs")
            << uint(Reg::REG_SZ) << sz(QStringLiteral("abc"))
            << RegVariant::fromText(nulPadded(QStringLiteral("abc")));
        QTest::newRow("sz: empty") << uint(Reg::REG_SZ) << sz(QString())
                                   << RegVariant::fromText(nulPadded(QString()));
        QTest::newRow("sz: UTF-8") << uint(Reg::REG_SZ) << sz(QStringLiteral("Grüße €"))
                                   << RegVariant::fromText(nulPadded(QStringLiteral("Grüße €")));
        // A text of 255 characters or more comes back as it is, without padding.
        QTest::newRow("sz: exactly 255") << uint(Reg::REG_SZ) << sz(full) << RegVariant::fromText(full);
        QTest::newRow("sz: longer than 255, whole")
            << uint(Reg::REG_SZ) << sz(longText) << RegVariant::fromText(longText);
        // Stored "a\0bc\0\0": the closing double NUL is dropped, the inner NUL is kept, then the
        // text is padded.
        QTest::newRow("multi-sz: parts kept apart by NULs")
            << uint(Reg::REG_MULTI_SZ) << QByteArray("a\0bc\0\0", 6)
            << RegVariant::fromText(nulPadded(QStringLiteral("a") + QChar(0) + QStringLiteral("bc")));
        // Little-endian: bytes 00 00 01 00 give 1 << 16 = 65536.
        QTest::newRow("dword 00 00 01 00")
            << uint(Reg::REG_DWORD) << QByteArray("\0\0\1\0", 4) << RegVariant::fromInt32(65536);
        QTest::newRow("dword ff ff ff ff")
            << uint(Reg::REG_DWORD) << QByteArray("\xff\xff\xff\xff", 4) << RegVariant::fromInt32(-1);
        // Big-endian reads the same bytes as 0x00000100 = 256.
        QTest::newRow("big-endian 00 00 01 00")
            << uint(Reg::REG_DWORD_BIG_ENDIAN) << QByteArray("\0\0\1\0", 4) << RegVariant::fromInt32(256);
        QTest::newRow("binary") << uint(Reg::REG_BINARY) << QByteArray("\x01\x00\xfe", 3)
                                << RegVariant::fromBytes(QByteArray("\x01\x00\xfe", 3));
        QTest::newRow("binary: empty")
            << uint(Reg::REG_BINARY) << QByteArray() << RegVariant::fromBytes(QByteArray());
        // A type with no text or number rule comes back as raw bytes.
        QTest::newRow("other type: bytes")
            << 11u << QByteArray("12345678", 8) << RegVariant::fromBytes(QByteArray("12345678", 8));
        // %NAME% is replaced from the environment, and the result is not padded.
        QTest::newRow("expand: defined variable")
            << uint(Reg::REG_EXPAND_SZ) << sz(QStringLiteral("%TARVOLT_TEST_DIR%\\run.exe"))
            << RegVariant::fromText(QStringLiteral("C:\\Tarvolt dir\\run.exe"));
        QTest::newRow("expand: undefined stays")
            << uint(Reg::REG_EXPAND_SZ) << sz(QStringLiteral("%TARVOLT_UNDEFINED%\\x"))
            << RegVariant::fromText(QStringLiteral("%TARVOLT_UNDEFINED%\\x"));
        // "%NOPE%" is undefined and kept, but its closing % then opens "%TARVOLT_TEST_DIR%", which
        // expands: "%NOPE" + "C:\Tarvolt dir".
        QTest::newRow("expand: undefined, then defined")
            << uint(Reg::REG_EXPAND_SZ) << sz(QStringLiteral("%NOPE%TARVOLT_TEST_DIR%"))
            << RegVariant::fromText(QStringLiteral("%NOPEC:\\Tarvolt dir"));
        // Variable names match in any case.
        QTest::newRow("expand: name in other case")
            << uint(Reg::REG_EXPAND_SZ) << sz(QStringLiteral("[%tarvolt_test_dir%]"))
            << RegVariant::fromText(QStringLiteral("[C:\\Tarvolt dir]"));
        // An empty variable expands to nothing; a lone %, and %% with its empty name, stay as
        // written.
        QTest::newRow("expand: empty variable, lone and double percent")
            << uint(Reg::REG_EXPAND_SZ) << sz(QStringLiteral("a%TARVOLT_TEST_EMPTY%b 50% %%"))
            << RegVariant::fromText(QStringLiteral("ab 50% %%"));
        // No bytes and no terminator give empty text.
        QTest::newRow("expand: zero bytes")
            << uint(Reg::REG_EXPAND_SZ) << QByteArray() << RegVariant::fromText(QString());
    }
    void readByType()
    {
        QFETCH(uint, type);
        QFETCH(QByteArray, data);
        QFETCH(RegVariant, expected);
        // Set before reading, because expansion happens inside Value.
        qputenv("TARVOLT_TEST_DIR", "C:\\Tarvolt dir");
        qputenv("TARVOLT_TEST_EMPTY", "");
        qunsetenv("TARVOLT_UNDEFINED");
        qunsetenv("NOPE");
        put(HKEY_CURRENT_USER, QStringLiteral("Software\\Types"), QStringLiteral("V"), type, data);

        auto reg = registry();
        reg->setClassKey(HKEY_CURRENT_USER);
        reg->setSectionKey(QStringLiteral("Software\\Types"));
        reg->setValueKey(QStringLiteral("V"));
        // Type 0 asks for whatever type is stored; ValueType then reports the stored type.
        reg->setValueType(0);
        const RegVariant v = reg->Value();
        QCOMPARE(v.kind(), expected.kind());
        QCOMPARE(v, expected);
        QCOMPARE(reg->ValueType(), std::uint32_t(type));
    }

    void writeRules_data()
    {
        // Each row writes over an existing REG_SZ "old"; storedType -1 means the write was refused
        // and "old" remains.
        QTest::addColumn<uint>("valueType");
        QTest::addColumn<RegVariant>("value");
        QTest::addColumn<int>("storedType"); // -1: nothing stored, the old value stays
        QTest::addColumn<QByteArray>("storedData");

        const auto text = [](const char* t) { return RegVariant::fromText(QString::fromUtf8(t)); };
        QTest::newRow("plain text") << 1u << text("C:\\a.exe") << 1 << sz(QStringLiteral("C:\\a.exe"));
        // Text becomes expandable, type 2, when two % signs have at least one character between
        // them.
        QTest::newRow("%x%: expandable")
            << 1u << text("%windir%\\a") << 2 << sz(QStringLiteral("%windir%\\a"));
        QTest::newRow("a%b%c: expandable") << 1u << text("a%b%c") << 2 << sz(QStringLiteral("a%b%c"));
        // A single % or an adjacent pair is not enough, but "%%%" qualifies through its first and
        // third signs.
        QTest::newRow("single %") << 1u << text("50% off") << 1 << sz(QStringLiteral("50% off"));
        QTest::newRow("two adjacent %") << 1u << text("a%%b") << 1 << sz(QStringLiteral("a%%b"));
        QTest::newRow("three adjacent %") << 1u << text("%%%") << 2 << sz(QStringLiteral("%%%"));
        // Requesting type 2 for text without such a pair still stores type 1.
        QTest::newRow("type 2 plain text: REG_SZ") << 2u << text("plain") << 1 << sz(QStringLiteral("plain"));
        QTest::newRow("UTF-8 text") << 1u << text("Grüße") << 1 << sz(QStringLiteral("Grüße"));
        QTest::newRow("empty as text") << 1u << RegVariant() << 1 << sz(QString());
        // An integer given for a text type is stored as its decimal text.
        QTest::newRow("integer as text") << 1u << RegVariant::fromInt32(42) << 1 << sz(QStringLiteral("42"));
        // Type 4 takes only integers; text, even "1", and empty values are refused.
        QTest::newRow("text 1 with type 4: nothing") << 4u << text("1") << -1 << QByteArray();
        QTest::newRow("empty with type 4: nothing") << 4u << RegVariant() << -1 << QByteArray();
        QTest::newRow("int16 1 with type 4")
            << 4u << RegVariant::fromInt16(1) << 4 << QByteArray("\1\0\0\0", 4);
        // Type 5 with an integer is stored as type 4, little-endian.
        QTest::newRow("int16 1 with type 5: DWORD")
            << 5u << RegVariant::fromInt16(1) << 4 << QByteArray("\1\0\0\0", 4);
        QTest::newRow("int32 -2 with type 4")
            << 4u << RegVariant::fromInt32(-2) << 4 << QByteArray("\xfe\xff\xff\xff", 4);
        QTest::newRow("int32 65536") << 4u << RegVariant::fromInt32(65536) << 4 << QByteArray("\0\0\1\0", 4);
        QTest::newRow("bytes with type 3")
            << 3u << RegVariant::fromBytes(QByteArray("\0\1", 2)) << 3 << QByteArray("\0\1", 2);
        // Type 3 takes only bytes.
        QTest::newRow("text with type 3: nothing") << 3u << text("ab") << -1 << QByteArray();
        // Types 7, 0 and 6 accept nothing here.
        QTest::newRow("type 7: nothing") << 7u << text("a") << -1 << QByteArray();
        QTest::newRow("type 0: nothing") << 0u << text("a") << -1 << QByteArray();
        QTest::newRow("type 6: nothing") << 6u << RegVariant::fromInt32(1) << -1 << QByteArray();
    }
    void writeRules()
    {
        QFETCH(uint, valueType);
        QFETCH(RegVariant, value);
        QFETCH(int, storedType);
        QFETCH(QByteArray, storedData);
        const QString key = QStringLiteral("Software\\Write");
        // Every row writes over "Old", so a refused write shows as the old REG_SZ left in place.
        put(HKEY_LOCAL_MACHINE, key, QStringLiteral("Old"), Reg::REG_SZ, sz(QStringLiteral("old")));

        auto reg = registry();
        reg->setClassKey(HKEY_LOCAL_MACHINE);
        reg->setSectionKey(key);
        reg->setValueKey(QStringLiteral("Old"));
        reg->setValueType(valueType);
        reg->setValue(value);
        // The requested type stays as set, even when another type was stored.
        QCOMPARE(reg->ValueType(), std::uint32_t(valueType));

        const auto v = stored(m_path, HKEY_LOCAL_MACHINE, key, QStringLiteral("Old"));
        QVERIFY(v);
        if (storedType < 0) {
            QCOMPARE(v->type, Reg::REG_SZ);
            QCOMPARE(v->data, sz(QStringLiteral("old")));
        } else {
            QCOMPARE(v->type, std::uint32_t(storedType));
            QCOMPARE(v->data, storedData);
        }
    }

    void writeCreatesWholePath()
    {
        auto reg = registry();
        reg->setClassKey(HKEY_CURRENT_USER);
        reg->setSectionKey(QStringLiteral("Software\\A\\B\\C"));
        QVERIFY(!reg->KeyExists());
        reg->setValueKey(QStringLiteral("Deep"));
        reg->setValueType(Reg::REG_DWORD);
        reg->setValue(RegVariant::fromInt32(5));
        // Every ancestor key exists after one write, not only the leaf.
        for (const char* path : {"Software", "Software\\A", "Software\\A\\B", "Software\\A\\B\\C"}) {
            reg->setSectionKey(QString::fromLatin1(path));
            QVERIFY2(reg->KeyExists(), path);
        }
        // Type 0 reads back whatever is stored.
        reg->setValueType(0);
        QCOMPARE(reg->Value(), RegVariant::fromInt32(5));
        QCOMPARE(reg->ValueType(), Reg::REG_DWORD);

        // The same path under another root is a different key.
        reg->setClassKey(HKEY_LOCAL_MACHINE);
        QVERIFY(!reg->KeyExists());
        QVERIFY(reg->Value().isEmpty());

        // A value that does not fit its type still creates the key.
        reg->setSectionKey(QStringLiteral("Software\\Empty\\Key"));
        reg->setValueType(Reg::REG_DWORD);
        // Text "1" with REG_DWORD stores no value, as in writeRules, but the key is still created.
        reg->setValue(RegVariant::fromText(QStringLiteral("1")));
        QVERIFY(reg->KeyExists());
        // The helper also sets class and section, to the same values here.
        QCOMPARE(enumerate(*reg, HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Empty\\Key")), QStringList());

        // CreateKey, and the unnamed value on a root.
        reg->setSectionKey(QStringLiteral("Software\\Created"));
        QVERIFY(reg->CreateKey());
        QVERIFY(reg->KeyExists());
        // An empty section means the root itself; an empty value name means the unnamed value.
        reg->setSectionKey(QString());
        reg->setValueKey(QString());
        reg->setValueType(Reg::REG_SZ);
        reg->setValue(RegVariant::fromText(QStringLiteral("root default")));
        // Value pads short text with NULs; section 0 takes the part before the first NUL.
        QCOMPARE(reg->Value().toText().section(QChar(0), 0, 0), QStringLiteral("root default"));
    }

    void namesIgnoreCaseAndKeepIt()
    {
        auto reg = registry();
        reg->setClassKey(HKEY_LOCAL_MACHINE);
        // Non-ASCII letters fold as well: Ä with ä, Ω with ω.
        reg->setSectionKey(QStringLiteral("Software\\MixedCase\\Ärger"));
        reg->setValueKey(QStringLiteral("MyValue"));
        reg->setValueType(Reg::REG_DWORD);
        reg->setValue(RegVariant::fromInt32(1));
        reg->setValueKey(QStringLiteral("Ωmega"));
        reg->setValue(RegVariant::fromInt32(2));

        reg->setSectionKey(QStringLiteral("SOFTWARE\\mixedcase\\äRGER"));
        reg->setValueKey(QStringLiteral("MYVALUE"));
        QCOMPARE(reg->Value(), RegVariant::fromInt32(1));
        reg->setValueKey(QStringLiteral("ωMEGA"));
        QCOMPARE(reg->Value(), RegVariant::fromInt32(2));

        // Writing under another case overwrites and keeps the first spelling.
        reg->setValueKey(QStringLiteral("myvalue"));
        reg->setValue(RegVariant::fromInt32(3));
        // The listing still shows MyValue, in its first spelling and in its first place.
        QCOMPARE(enumerate(*reg, HKEY_LOCAL_MACHINE, QStringLiteral("software\\MIXEDCASE\\ärger")),
                 (QStringList{QStringLiteral("MyValue"), QStringLiteral("Ωmega")}));
        reg->setValueKey(QStringLiteral("MyValue"));
        QCOMPARE(reg->Value(), RegVariant::fromInt32(3));

        // Key names keep their case too.
        reg->setSectionKey(QStringLiteral("software\\mixedcase"));
        QStringList sections;
        std::int32_t count = 0;
        // Lists the subkeys of the section key.
        QVERIFY(reg->EnumerateSections(sections, count));
        QCOMPARE(sections, QStringList{QStringLiteral("Ärger")});
        QCOMPARE(count, 1);
    }

    void enumerationOrder()
    {
        auto reg = registry();
        const QString key = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
        QCOMPARE(enumerate(*reg, HKEY_CURRENT_USER, key), QStringList()); // missing key: true and 0

        reg->setValueType(Reg::REG_SZ);
        // Values list in creation order, not sorted; the empty name is the unnamed value.
        for (const char* name : {"Zeta", "alpha", "Mid", ""}) {
            reg->setValueKey(QString::fromLatin1(name));
            reg->setValue(RegVariant::fromText(QStringLiteral("x")));
        }
        QCOMPARE(
            enumerate(*reg, HKEY_CURRENT_USER, key),
            (QStringList{QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("Mid"), QString()}));

        // Overwriting keeps the place; deleted and re-created goes to the end.
        reg->setValueKey(QStringLiteral("zeta"));
        reg->setValue(RegVariant::fromText(QStringLiteral("y")));
        reg->setValueKey(QStringLiteral("ALPHA"));
        // Deleted under another case and re-created as "Alpha": it moves to the end under the new
        // spelling.
        QVERIFY(reg->DeleteValue());
        reg->setValueKey(QStringLiteral("Alpha"));
        reg->setValue(RegVariant::fromText(QStringLiteral("z")));
        QCOMPARE(
            enumerate(*reg, HKEY_CURRENT_USER, key),
            (QStringList{QStringLiteral("Zeta"), QStringLiteral("Mid"), QString(), QStringLiteral("Alpha")}));
    }

    // Data comes whole or as its head, whatever its size: small values with
    // their row, larger ones piece by piece.
    void readHeadOfAnySize_data()
    {
        QTest::addColumn<int>("size");
        // Empty and small values, one on each side of 16384 bytes, and one far larger.
        for (const int size : {0, 10, 16384, 16385, 300000})
            QTest::addRow("%d bytes", size) << size;
    }
    void readHeadOfAnySize()
    {
        QFETCH(int, size);
        QByteArray data(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            data[i] = char(i * 7 + i / 251);
        put(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("Blob"), Reg::REG_BINARY, data);
        RegistryStore store(m_path);
        // maxBytes -1 means the whole value; 0, 5 and 16384 ask for a head, and size + 1 asks for
        // more than exists; size always reports the full length.
        for (const qsizetype maxBytes :
             {qsizetype(-1), qsizetype(0), qsizetype(5), qsizetype(16384), qsizetype(size) + 1}) {
            RegistryStore::Value v;
            // Lowercase "blob" finds the value, and name returns the stored spelling.
            QCOMPARE(store.readValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("blob"), v, maxBytes),
                     RegistryStore::Status::Ok);
            QCOMPARE(v.size, qint64(size));
            QCOMPARE(v.name, QStringLiteral("Blob"));
            QCOMPARE(v.data, maxBytes < 0 ? data : data.left(maxBytes));
        }
    }

    // The window's store object lists the same keys every few seconds and
    // keeps what it read while the file is unchanged: every kind of change,
    // by anyone, shows in the next listing, and a dropped transaction's
    // names are gone again.
    void listingFollowsEveryWriter()
    {
        // Two store objects on one file: reader lists, and other writes behind its back.
        RegistryStore reader(m_path);
        RegistryStore other(m_path);
        // A missing key gives a marker instead of an empty list.
        const auto names = [&] {
            QStringList out;
            return reader.valueNames(HKEY_LOCAL_MACHINE, kKey, out) == RegistryStore::Status::Ok
                       ? out
                       : QStringList{QStringLiteral("<missing key>")};
        };
        // Two bytes: '1' and its NUL.
        const QByteArray one("1", 2);
        QCOMPARE(names(), QStringList{QStringLiteral("<missing key>")});
        QVERIFY(other.writeValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("A"), Reg::REG_SZ, one));
        QCOMPARE(names(), QStringList{QStringLiteral("A")});
        QCOMPARE(names(), QStringList{QStringLiteral("A")}); // unchanged, read again

        // A write by the reader itself also shows.
        QVERIFY(reader.writeValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("B"), Reg::REG_SZ, one));
        QCOMPARE(names(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));

        QVERIFY(reader.beginTransaction());
        QVERIFY(reader.writeValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("Dropped"), Reg::REG_SZ, one));
        // Within its own open transaction, the reader's listing includes the uncommitted write.
        QCOMPARE(names(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Dropped")}));
        reader.rollbackTransaction();
        // After rollback the listing drops the name again.
        QCOMPARE(names(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));

        // Another process, and a program using SQLite directly.
        const QString shared = QStringLiteral("Software\\Shared"); // where the child writes
        QStringList sharedNames;
        QCOMPARE(reader.valueNames(HKEY_CURRENT_USER, shared, sharedNames), RegistryStore::Status::NotFound);
        QProcess child;
        // This executable in --writer mode writes C0 = 0 under HKEY_CURRENT_USER\Software\Shared.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--writer"), m_path, QStringLiteral("C"), QStringLiteral("1")});
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(reader.valueNames(HKEY_CURRENT_USER, shared, sharedNames), RegistryStore::Status::Ok);
        QCOMPARE(sharedNames, QStringList{QStringLiteral("C0")});
        // A change made by SQLite directly, outside the store, must show in the next listing as
        // well.
        QCOMPARE(sqliteExec(false, m_path, "DELETE FROM reg_values WHERE name = 'A'"), QString());
        QCOMPARE(names(), QStringList{QStringLiteral("B")});
        // Deleting the key from the other object makes the whole key vanish for the reader.
        QCOMPARE(other.deleteKey(HKEY_LOCAL_MACHINE, kKey), RegistryStore::Status::Ok);
        QCOMPARE(names(), QStringList{QStringLiteral("<missing key>")});
    }

    void deleteValue_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        // result is what DeleteValue should report.
        QTest::addColumn<bool>("result");
        QTest::newRow("missing key") << QStringLiteral("Software\\Nowhere") << QStringLiteral("V") << false;
        QTest::newRow("missing value") << kKey << QStringLiteral("Nope") << false;
        QTest::newRow("present, other case") << kKey << QStringLiteral("v") << true;
        QTest::newRow("unnamed value") << kKey << QString() << true;
    }
    void deleteValue()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(bool, result);
        // Two values to begin with: V and the unnamed one.
        put(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("V"), Reg::REG_SZ, sz(QStringLiteral("v")));
        put(HKEY_LOCAL_MACHINE, kKey, QString(), Reg::REG_SZ, sz(QStringLiteral("default")));
        auto reg = registry();
        reg->setClassKey(HKEY_LOCAL_MACHINE);
        reg->setSectionKey(key);
        reg->setValueKey(name);
        QCOMPARE(reg->DeleteValue(), result);
        // After a deletion one value remains, otherwise both do.
        QCOMPARE(enumerate(*reg, HKEY_LOCAL_MACHINE, kKey).size(), result ? 1 : 2);
        // enumerate set the section to kKey, so it is set back before the second delete, which
        // must fail.
        reg->setSectionKey(key);
        QVERIFY(!reg->DeleteValue()); // gone now, or never there
    }

    void deleteKeyTakesSubtreeOnly()
    {
        const QString base = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\");
        // Siblings whose names begin with "Run" prove deletion matches whole components, not a
        // prefix.
        for (const char* sub : {"Run", "Run\\Child", "Run\\Child\\Grandchild", "RunOnce", "Run2", "Runner"})
            put(HKEY_LOCAL_MACHINE, base + QString::fromLatin1(sub), QStringLiteral("V"), Reg::REG_SZ,
                sz(QStringLiteral("x")));
        // The same path under the other root must survive.
        put(HKEY_CURRENT_USER, base + QStringLiteral("Run"), QStringLiteral("V"), Reg::REG_SZ,
            sz(QStringLiteral("x")));

        auto reg = registry();
        reg->setClassKey(HKEY_LOCAL_MACHINE);
        // Addressed in another case, the key is still deleted.
        reg->setSectionKey(base + QStringLiteral("RUN"));
        QVERIFY(reg->DeleteKey());
        QVERIFY(!reg->KeyExists());
        QVERIFY(!reg->DeleteKey());
        // The descendants went with it, values included.
        reg->setSectionKey(base + QStringLiteral("Run\\Child\\Grandchild"));
        QVERIFY(!reg->KeyExists());
        reg->setValueKey(QStringLiteral("V"));
        QVERIFY(reg->Value().isEmpty());
        for (const char* sibling : {"RunOnce", "Run2", "Runner"}) {
            reg->setSectionKey(base + QString::fromLatin1(sibling));
            QVERIFY2(reg->KeyExists(), sibling);
            QCOMPARE(enumerate(*reg, HKEY_LOCAL_MACHINE, base + QString::fromLatin1(sibling)).size(), 1);
        }
        reg->setClassKey(HKEY_CURRENT_USER);
        reg->setSectionKey(base + QStringLiteral("Run"));
        QVERIFY(reg->KeyExists());

        // Re-creating the key starts it empty.
        reg->setClassKey(HKEY_LOCAL_MACHINE);
        // Re-created on the same path, the key has no values and no subkeys.
        QVERIFY(reg->CreateKey());
        QCOMPARE(enumerate(*reg, HKEY_LOCAL_MACHINE, base + QStringLiteral("Run")), QStringList());
        QStringList sections;
        std::int32_t count = 0;
        QVERIFY(reg->EnumerateSections(sections, count));
        QCOMPARE(count, 0);

        // A root cannot be deleted.
        reg->setSectionKey(QString());
        // Deleting a root fails, and the root still exists afterwards.
        QVERIFY(!reg->DeleteKey());
        QVERIFY(reg->KeyExists());
    }

    void enumerateSections()
    {
        auto reg = registry();
        reg->setClassKey(HKEY_CURRENT_USER);
        // Mike is created only through its child Inner, yet is listed.
        for (const char* sub : {"Software\\Zulu", "Software\\alpha", "Software\\Mike\\Inner"}) {
            reg->setSectionKey(QString::fromLatin1(sub));
            QVERIFY(reg->CreateKey());
        }
        reg->setSectionKey(QStringLiteral("Software"));
        QStringList sections{QStringLiteral("stale")};
        std::int32_t count = -1;
        QVERIFY(reg->EnumerateSections(sections, count));
        // Sorted without regard to case: alpha, Mike, Zulu; values, by contrast, keep creation
        // order.
        QCOMPARE(sections,
                 (QStringList{QStringLiteral("alpha"), QStringLiteral("Mike"), QStringLiteral("Zulu")}));
        QCOMPARE(count, 3);
        reg->setSectionKey(QStringLiteral("Software\\Missing"));
        // A missing key succeeds with count 0 and empties the list.
        QVERIFY(reg->EnumerateSections(sections, count));
        QCOMPARE(count, 0);
        QVERIFY(sections.isEmpty());
    }

    void saveSettingString()
    {
        auto reg = registry();
        reg->setClassKey(HKEY_CURRENT_USER);
        reg->setSectionKey(QStringLiteral("Elsewhere"));
        reg->setValueKey(QStringLiteral("Other"));
        reg->setValueType(Reg::REG_BINARY);
        // Writes under HKEY_LOCAL_MACHINE at kKey whatever the object's own keys are; the result
        // is empty here.
        QVERIFY(reg->SaveSettingString(QStringLiteral("AudibleAlarmPath"), QStringLiteral("%HOME%/alarm.wav"))
                    .isEmpty());
        const auto v = stored(m_path, HKEY_LOCAL_MACHINE, kKey, QStringLiteral("AudibleAlarmPath"));
        QVERIFY(v);
        QCOMPARE(v->type, Reg::REG_SZ); // never expandable
        QCOMPARE(v->data, sz(QStringLiteral("%HOME%/alarm.wav")));
        // The object's class, section, value key and type are left as they were.
        QCOMPARE(reg->ClassKey(), HKEY_CURRENT_USER);
        QCOMPARE(reg->SectionKey(), QStringLiteral("Elsewhere"));
        QCOMPARE(reg->ValueKey(), QStringLiteral("Other"));
        QCOMPARE(reg->ValueType(), Reg::REG_BINARY);
    }

    void unknownRoot()
    {
        auto reg = registry();
        // A root the store does not accept: the write stores nothing, reads come back empty,
        // creation fails and the listing is empty.
        reg->setClassKey(0x80000003u);
        reg->setSectionKey(QStringLiteral("Software"));
        reg->setValueKey(QStringLiteral("V"));
        reg->setValueType(Reg::REG_DWORD);
        reg->setValue(RegVariant::fromInt32(1));
        QVERIFY(reg->Value().isEmpty());
        QVERIFY(!reg->CreateKey());
        QVERIFY(!reg->KeyExists());
        QCOMPARE(enumerate(*reg, 0x80000003u, QStringLiteral("Software")), QStringList());
    }

    void defaultPath_data()
    {
        QTest::addColumn<QByteArray>("registryVar");
        QTest::addColumn<QByteArray>("dataHome");
        QTest::addColumn<QString>("expected"); // relative to the temporary directory
        // TARVOLT_REGISTRY wins over XDG_DATA_HOME, which wins over HOME's .local/share.
        QTest::newRow("TARVOLT_REGISTRY")
            << QByteArray("reg/r.db") << QByteArray("xdg") << QStringLiteral("reg/r.db");
        QTest::newRow("XDG_DATA_HOME")
            << QByteArray() << QByteArray("xdg") << QStringLiteral("xdg/tarvolt/registry.sqlite3");
        QTest::newRow("home") << QByteArray() << QByteArray()
                              << QStringLiteral("home/.local/share/tarvolt/registry.sqlite3");
    }
    void defaultPath()
    {
        QFETCH(QByteArray, registryVar);
        QFETCH(QByteArray, dataHome);
        QFETCH(QString, expected);
        const QByteArray oldRegistry = qgetenv("TARVOLT_REGISTRY");
        const QByteArray oldData = qgetenv("XDG_DATA_HOME");
        const QByteArray oldHome = qgetenv("HOME");
        // Restores all three variables however the test ends.
        const auto restore = qScopeGuard([&] {
            qputenv("TARVOLT_REGISTRY", oldRegistry);
            qputenv("XDG_DATA_HOME", oldData);
            qputenv("HOME", oldHome);
        });
        const QByteArray base = QFile::encodeName(m_dir->path()) + '/';
        // An empty column sets the variable to an empty value, which defaultPath treats like an
        // unset one.
        qputenv("TARVOLT_REGISTRY", registryVar.isEmpty() ? QByteArray() : base + registryVar);
        qputenv("XDG_DATA_HOME", dataHome.isEmpty() ? QByteArray() : base + dataHome);
        qputenv("HOME", base + "home");
        const QString path = m_dir->filePath(expected);
        QCOMPARE(RegistryStore::defaultPath(), path);

        // The default store is used when no path is given, its directory created.
        cRegistry reg;
        // A cRegistry given no path opens the default store and creates its directory and file.
        QVERIFY(reg.isOpen());
        QVERIFY(QFile::exists(path));
    }

    void unusableFileLeftUntouched_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("text file") << QStringLiteral("text") << QStringLiteral("not a Tarvolt store");
        QTest::newRow("another program's database")
            << QStringLiteral("foreign") << QStringLiteral("not a Tarvolt store");
        QTest::newRow("damaged store") << QStringLiteral("damaged") << QStringLiteral("damaged");
        QTest::newRow("newer schema") << QStringLiteral("newer") << QStringLiteral("made by a newer Tarvolt");
        QTest::newRow("a directory") << QStringLiteral("directory") << QStringLiteral("cannot be opened");
    }
    void unusableFileLeftUntouched()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        if (kind == QStringLiteral("text")) {
            // Text that is not a database, repeated until it is a few KiB long.
            QVERIFY(writeFile(
                m_path, QByteArray("HKLM\\Software\\Corvane\\Tarvolt\nMinimiseAtStartup=1\n").repeated(200)));
        } else if (kind == QStringLiteral("foreign")) {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(m_path).constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('mine');",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        } else if (kind == QStringLiteral("damaged")) {
            put(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("V"), Reg::REG_SZ, sz(QStringLiteral("x")));
            QByteArray bytes = readFile(m_path);
            // More than two 4096-byte pages, so something lies past the header page.
            QVERIFY(bytes.size() > 8192);
            // Keep the header page, scribble over the rest.
            for (qsizetype i = 4096; i < bytes.size(); ++i)
                bytes[i] = char(0x5A);
            QVERIFY(writeFile(m_path, bytes));
        }
        if (kind == QStringLiteral("newer")) {
            put(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("V"), Reg::REG_SZ, sz(QStringLiteral("x")));
            // Raises user_version, which the store then reports as made by a newer version.
            QCOMPARE(sqliteExec(false, m_path, "PRAGMA user_version = 2"), QString());
        }
        if (kind == QStringLiteral("directory")) {
            // A directory at the store path: problemAt reports it and CreateKey fails; there is no
            // file content to compare.
            QVERIFY(QDir().mkpath(m_path + QStringLiteral("/inner")));
            QCOMPARE(RegistryStore::problemAt(m_path), problem);
            QVERIFY(!registry()->CreateKey());
            return;
        }
        // Kept to prove that, after every call below, the file is unchanged byte for byte.
        const QByteArray before = readFile(m_path);
        QVERIFY(!before.isEmpty());
        QCOMPARE(RegistryStore::problemAt(m_path), problem);
        {
            auto reg = registry();
            QVERIFY(!reg->isOpen());
            QCOMPARE(reg->storeProblem(), problem);
            reg->setClassKey(HKEY_LOCAL_MACHINE);
            reg->setSectionKey(kKey);
            reg->setValueKey(QStringLiteral("V"));
            reg->setValueType(Reg::REG_SZ);
            QVERIFY(reg->Value().isEmpty());
            QVERIFY(!reg->setValue(RegVariant::fromText(QStringLiteral("new"))));
            QCOMPARE(reg->lastError(), problem);
            // After SaveSettingString as well, lastError carries the store's problem.
            QVERIFY(reg->SaveSettingString(QStringLiteral("A"), QStringLiteral("b")).isEmpty());
            QCOMPARE(reg->lastError(), problem);
            // A transaction cannot start on a store that is not open.
            QVERIFY(!cRegistry::Transaction(*reg).isActive());
            QVERIFY(!reg->CreateKey());
            QVERIFY(!reg->DeleteValue());
            QVERIFY(!reg->DeleteKey());
            QVERIFY(!reg->KeyExists());
            QCOMPARE(enumerate(*reg, HKEY_LOCAL_MACHINE, kKey), QStringList());
            QCOMPARE(reg->ValueType(), Reg::REG_SZ);
            // The error text names the file in native separators.
            QVERIFY(RegistryStore(m_path).errorText().contains(QDir::toNativeSeparators(m_path)));
        }
        QCOMPARE(readFile(m_path), before);
        // No write-ahead log file was created beside the store.
        QVERIFY(!QFile::exists(m_path + QStringLiteral("-wal")));
    }

    // A file or a directory that cannot be written: the store is read,
    // every write fails and says so, and nothing beside the store appears.
    // Write-ahead logging cannot be had in a read-only directory; the store
    // opens at once in the rollback journal's mode without retrying.
    void readOnlyStore_data()
    {
        QTest::addColumn<bool>("directory"); // else the file
        QTest::addColumn<bool>("wal");       // the store's journal mode before
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("readable");
        QTest::newRow("read-only file") << false << true << QStringLiteral("read-only") << true;
        QTest::newRow("read-only directory, rollback journal")
            << true << false << QStringLiteral("read-only") << true;
        // A WAL store in a read-only directory cannot be opened at all, so even reads come back
        // empty; a rollback-journal store can still be read.
        QTest::newRow("read-only directory, WAL store")
            << true << true << QStringLiteral("cannot be opened") << false;
    }
    void readOnlyStore()
    {
        QFETCH(bool, directory);
        QFETCH(bool, wal);
        QFETCH(QString, problem);
        QFETCH(bool, readable);
        const QString dir = m_dir->filePath(QStringLiteral("store"));
        // The store lives in its own directory so that directory can be made read-only.
        m_path = dir + QStringLiteral("/registry.sqlite3");
        put(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("V"), Reg::REG_DWORD, QByteArray("\7\0\0\0", 4));
        // A new store starts in WAL mode.
        QCOMPARE(sqliteQuery(m_path, "PRAGMA journal_mode"), QStringLiteral("wal"));
        if (!wal)
            QCOMPARE(sqliteQuery(m_path, "PRAGMA journal_mode = DELETE"), QStringLiteral("delete"));
        const QString target = directory ? dir : m_path;
        // The test is skipped when the permission cannot be changed here.
        if (!setReadOnly(target, true))
            QSKIP("cannot make a file read-only here");
        const auto undo = qScopeGuard([&] { setReadOnly(target, false); });
        // Listed beforehand to prove no journal or lock file appears.
        const QStringList before = QDir(dir).entryList(QDir::Files);
        const QByteArray bytes = readFile(m_path);

        auto reg = registry();
        QCOMPARE(reg->storeProblem(), problem);
        reg->setClassKey(HKEY_LOCAL_MACHINE);
        reg->setSectionKey(kKey);
        reg->setValueKey(QStringLiteral("V"));
        QCOMPARE(reg->Value(), readable ? RegVariant::fromInt32(7) : RegVariant());
        reg->setValueType(Reg::REG_DWORD);
        QVERIFY(!reg->setValue(RegVariant::fromInt32(8)));
        QCOMPARE(reg->lastError(), problem);
        QVERIFY(!reg->DeleteValue());
        QCOMPARE(reg->lastError(), problem);
        QVERIFY(!cRegistry::Transaction(*reg).isActive());
        QCOMPARE(reg->Value(), readable ? RegVariant::fromInt32(7) : RegVariant());
        // Destroys the object before the file is compared.
        reg.reset();
        QCOMPARE(readFile(m_path), bytes);
        if (directory)
            QCOMPARE(QDir(dir).entryList(QDir::Files), before);
    }

    // A transaction stores all its writes or none of them.
    void transactionIsAllOrNothing()
    {
        auto reg = registry();
        reg->setClassKey(HKEY_LOCAL_MACHINE);
        reg->setSectionKey(kKey);
        reg->setValueType(Reg::REG_DWORD);
        const auto write = [&](const char* name, int value) {
            reg->setValueKey(QString::fromLatin1(name));
            return reg->setValue(RegVariant::fromInt32(value));
        };
        {
            // Destroyed without commit, so both writes are rolled back.
            cRegistry::Transaction dropped(*reg);
            QVERIFY(dropped.isActive());
            QVERIFY(write("A", 1));
            QVERIFY(write("B", 2));
            reg->setValueKey(QStringLiteral("A"));
            QCOMPARE(reg->Value(), RegVariant::fromInt32(1));  // seen inside
            QVERIFY(!cRegistry::Transaction(*reg).isActive()); // no nesting
        }
        QVERIFY(!stored(m_path, HKEY_LOCAL_MACHINE, kKey, QStringLiteral("A")));
        QVERIFY(!stored(m_path, HKEY_LOCAL_MACHINE, kKey, QStringLiteral("B")));

        {
            cRegistry::Transaction kept(*reg);
            QVERIFY(write("A", 1));
            // SaveSettingString joins the same transaction.
            QVERIFY(reg->SaveSettingString(QStringLiteral("S"), QStringLiteral("text")).isEmpty());
            reg->setSectionKey(kKey);
            reg->setValueKey(QStringLiteral("Missing"));
            QVERIFY(!reg->DeleteValue()); // nothing to delete is no failure
            QVERIFY(reg->lastError().isEmpty());
            QVERIFY(write("B", 2));
            QVERIFY(!stored(m_path, HKEY_LOCAL_MACHINE, kKey, QStringLiteral("A"))); // not yet
            QVERIFY(kept.commit());
        }
        QVERIFY(stored(m_path, HKEY_LOCAL_MACHINE, kKey, QStringLiteral("A")));
        QVERIFY(stored(m_path, HKEY_LOCAL_MACHINE, kKey, QStringLiteral("B")));
        QVERIFY(stored(m_path, HKEY_LOCAL_MACHINE, kKey, QStringLiteral("S")));

        // A write that fails half-way dooms the whole: the store refuses the
        // value "Bad", the writes before and after it are not stored either.
        QCOMPARE(sqliteExec(false, m_path,
                            "CREATE TRIGGER refuse BEFORE INSERT ON reg_values WHEN NEW.name = 'Bad'"
                            " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
                 QString());
        {
            // Once the trigger is in place, writing "Bad" fails inside the store.
            cRegistry::Transaction doomed(*reg);
            QVERIFY(write("C", 3));
            QVERIFY(!write("Bad", 4));
            QVERIFY(!reg->lastError().isEmpty());
            // After one failure in the transaction, even a valid write fails.
            QVERIFY(!write("D", 5));
            QVERIFY(!doomed.commit());
            QVERIFY(!reg->lastError().isEmpty());
        }
        QVERIFY(!stored(m_path, HKEY_LOCAL_MACHINE, kKey, QStringLiteral("C")));
        QVERIFY(!stored(m_path, HKEY_LOCAL_MACHINE, kKey, QStringLiteral("D")));
        // Once the doomed transaction is gone, writes outside it work and clear lastError.
        QVERIFY(write("C", 3)); // the object works on
        QVERIFY(reg->lastError().isEmpty());
    }

    // Another connection holds the write lock: every kind of write fails
    // after a short wait and says why; reads go on; once the lock is gone,
    // writes work again.
    void heldWriteLockFailsWrites()
    {
        put(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("V"), Reg::REG_DWORD, QByteArray("\1\0\0\0", 4));
        auto reg = registry();
        // The default busy timeout bounds how long each write waits for a held lock.
        QCOMPARE(reg->busyTimeout(), cRegistry::kBusyTimeoutMs);
        reg->setClassKey(HKEY_LOCAL_MACHINE);
        reg->setSectionKey(kKey);
        reg->setValueKey(QStringLiteral("V"));
        reg->setValueType(Reg::REG_DWORD);
        const QString locked = QStringLiteral("locked by another program");
        {
            LockHolder holder(m_path);
            QVERIFY(holder.held());
            // Reads still work while the lock is held.
            QCOMPARE(reg->Value(), RegVariant::fromInt32(1));
            QVERIFY(!reg->setValue(RegVariant::fromInt32(2)));
            QCOMPARE(reg->lastError(), locked);
            reg->SaveSettingString(QStringLiteral("S"), QStringLiteral("x"));
            QCOMPARE(reg->lastError(), locked);
            QVERIFY(!reg->CreateKey());
            QCOMPARE(reg->lastError(), locked);
            QVERIFY(!reg->DeleteValue());
            QCOMPARE(reg->lastError(), locked);
            cRegistry::Transaction transaction(*reg);
            QVERIFY(!transaction.isActive());
            QCOMPARE(reg->lastError(), locked);
            QVERIFY(reg->storeProblem().isEmpty()); // a passing state
        }
        // The lock was released when holder left scope, so the same write now succeeds.
        QVERIFY(reg->setValue(RegVariant::fromInt32(2)));
        QVERIFY(reg->lastError().isEmpty());
        QCOMPARE(reg->Value(), RegVariant::fromInt32(2));
    }

    void emptyFileBecomesStore()
    {
        // A zero-byte file is taken as a new store, unlike the text file in
        // unusableFileLeftUntouched.
        QVERIFY(writeFile(m_path, QByteArray()));
        auto reg = registry();
        QVERIFY(reg->isOpen());
        reg->setClassKey(HKEY_LOCAL_MACHINE);
        QVERIFY(reg->SaveSettingString(QStringLiteral("A"), QStringLiteral("b")).isEmpty());
        QVERIFY(stored(m_path, HKEY_LOCAL_MACHINE, kKey, QStringLiteral("A")));
    }

    void concurrentProcessesLoseNothing()
    {
        const QString key = QStringLiteral("Software\\Shared");
        // This executable as a second writer, and tarvolt-reg run again and
        // again by a shell as a third, while this process writes too.
        QProcess writer;
        // This executable writes child0 up to child299, DWORDs equal to their index.
        writer.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--writer"), m_path, QStringLiteral("child"), QStringLiteral("300")});
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARVOLT_REGISTRY"), m_path);
        // REG carries the tool's path into the script, which quotes it on every run.
        env.insert(QStringLiteral("REG"), QStringLiteral(TARVOLT_REG_TOOL));
        tool.setProcessEnvironment(env);
        // Twenty-five runs of add, tool0 to tool24; the first failure ends the script with status
        // 1.
        tool.start(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("i=0; while [ $i -lt 25 ]; do \"$REG\" add "
                                                  "'HKCU\\Software\\Shared' /v tool$i /t REG_DWORD /d $i /f "
                                                  ">/dev/null || exit 1; i=$((i+1)); done")});
        QVERIFY(writer.waitForStarted());
        QVERIFY(tool.waitForStarted());

        auto reg = registry();
        reg->setClassKey(HKEY_CURRENT_USER);
        reg->setSectionKey(key);
        reg->setValueType(Reg::REG_DWORD);
        // This side waits only briefly for the others' locks: a write that
        // fails says so and is tried again; none that succeeded may be lost.
        int mine = 0;
        QDeadlineTimer deadline(120000);
        // Keeps writing while either child runs and until 300 own values are in, within two
        // minutes; mine may pass 300 while the children are still busy.
        while (
            (writer.state() != QProcess::NotRunning || tool.state() != QProcess::NotRunning || mine < 300) &&
            !deadline.hasExpired()) {
            reg->setValueKey(QStringLiteral("parent") + QString::number(mine));
            if (reg->setValue(RegVariant::fromInt32(mine)))
                ++mine;
            else
                QCOMPARE(reg->lastError(), QStringLiteral("locked by another program"));
            // Lets QProcess notice the children's state changes.
            QCoreApplication::processEvents();
        }
        QVERIFY(writer.state() == QProcess::NotRunning || writer.waitForFinished());
        QVERIFY(tool.state() == QProcess::NotRunning || tool.waitForFinished());
        QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(writer.exitCode(), 0);
        const QByteArray toolErrors = tool.readAllStandardError();
        QVERIFY2(toolErrors.isEmpty(), toolErrors.constData());
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 0);

        const QStringList names = enumerate(*reg, HKEY_CURRENT_USER, key);
        // Every successful write from all three processes is present: 300 + 25 + mine names.
        QCOMPARE(names.size(), 300 + 25 + mine);
        const auto check = [&](const QString& prefix, int count) -> QString {
            for (int i = 0; i < count; ++i) {
                reg->setValueKey(prefix + QString::number(i));
                if (reg->Value() != RegVariant::fromInt32(i))
                    return prefix + QString::number(i);
            }
            return QString();
        };
        QCOMPARE(check(QStringLiteral("child"), 300), QString());
        QCOMPARE(check(QStringLiteral("tool"), 25), QString());
        QCOMPARE(check(QStringLiteral("parent"), mine), QString());
    }

    void processKilledMidWrite()
    {
        // A 256 KiB all-zero Blob exists before the child starts rewriting it.
        put(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("Blob"), Reg::REG_BINARY, QByteArray(256 * 1024, '\0'));
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--churn"), m_path});
        QVERIFY(child.waitForStarted());
        // Let it finish a few generations, then kill it while it writes the next.
        int generations = 0;
        // Counts finished generations by newlines, since one read may bring several lines.
        while (generations < 5 && child.waitForReadyRead(10000))
            generations += int(child.readAll().count('\n'));
        QVERIFY(generations >= 5);
        child.kill();
        QVERIFY(child.waitForFinished());

        // The file stays consistent after the kill.
        QCOMPARE(sqliteQuery(m_path, "PRAGMA integrity_check"), QStringLiteral("ok"));
        const auto v = stored(m_path, HKEY_LOCAL_MACHINE, kKey, QStringLiteral("Blob"));
        QVERIFY(v);
        QCOMPARE(v->data.size(), 256 * 1024);
        // Every byte equals the first, so the value is one whole generation, never a mix.
        QCOMPARE(v->data.count(v->data.at(0)), v->data.size()); // one generation, whole
    }
};

int main(int argc, char** argv)
{
    // Any first argument beginning with -- runs a child mode instead of the tests.
    if (argc > 1 && qstrncmp(argv[1], "--", 2) == 0) {
        QCoreApplication app(argc, argv);
        return runChild(app.arguments());
    }
    QCoreApplication app(argc, argv);
    TestRegistry test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_registry.moc"
