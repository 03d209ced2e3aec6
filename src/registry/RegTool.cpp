/*
 * A command-line registry tool over a RegistryStore. runRegTool parses the arguments into a
 * Command, opens the store, and passes control to query, add or remove. Every Failure thrown on
 * the way becomes one "ERROR:" line on err and exit code 1. Text moves between bytes and QString
 * through decodeArgument and argumentBytes. Each byte that is not part of well-formed UTF-8 maps
 * to a character from U+F780 to U+F7FF and back, so arbitrary bytes survive the round trip.
 */
#include "registry/RegTool.h"

#include "registry/RegistryStore.h"
#include "registry/cRegistry.h"

#include <optional>

namespace {

// Byte b is carried as kByteBase + b. Example: 0xFF becomes U+F7FF. Bytes below 0x80 always decode
// as UTF-8, so only 0x80 to 0xFF need this.
constexpr char32_t kByteBase = 0xF700; // U+F780 to U+F7FF stand for the bytes 0x80 to 0xFF

bool standsForByte(char32_t c)
{
    return c >= kByteBase + 0x80 && c <= kByteBase + 0xFF;
}

// The character of the well-formed UTF-8 sequence at data[i], its length
// in n; nothing for a stray, overlong, surrogate or out-of-range sequence.
std::optional<char32_t> utf8At(const QByteArray& data, qsizetype i, int& n)
{
    const auto byte = [&](qsizetype at) { return std::uint8_t(data.at(at)); };
    const std::uint8_t lead = byte(i);
    char32_t c = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        n = 1;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, c = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, c = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, c = lead & 0x07u, least = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the data is rejected.
    if (i + n > data.size())
        return std::nullopt;
    for (int k = 1; k < n; ++k) {
        // Each continuation byte must have the form 10xxxxxx and adds six bits.
        if ((byte(i + k) & 0xC0u) != 0x80u)
            return std::nullopt;
        c = (c << 6) | (byte(i + k) & 0x3Fu);
    }
    // least catches overlong forms: E0 80 80 decodes to 0, below 0x800, and is rejected.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    return c;
}

// The failure text on one line: line breaks, tabs and other control
// characters as \n, \r, \t, \xNN or \uNNNN, and bytes that were no UTF-8
// as \xNN.
QString oneLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // toUcs4 joins surrogate pairs, so characters outside the BMP pass through whole.
    for (const char32_t c : text.toUcs4()) {
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c < 0x20 || c == 0x7F)
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if (standsForByte(c))
            out += QStringLiteral("\\x%1").arg(uint(c - kByteBase), 2, 16, QLatin1Char('0'));
        else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

const QString kNotFound =
    QStringLiteral("The system was unable to find the specified registry key or value.");
const QString kDone = QStringLiteral("The operation completed successfully.");

// A failure to report: the text after "ERROR: ".
struct Failure
{
    QString text;
};

struct KeyName
{
    std::uint32_t root = 0;
    // Shows the long root name even when the short form was typed.
    QString display; // root's long name and the subkey path, e.g. HKEY_CURRENT_USER\Software
    QString subkey;  // below the root, empty for the root itself
};

struct Command
{
    QString operation;
    KeyName key;
    std::optional<QString> valueName; // /v NAME, or /ve as the empty name
    bool allValues = false;           // /va
    std::optional<QString> type;      // /t
    std::optional<QString> data;      // /d
    std::optional<QString> separator; // /s
    bool force = false;               // /f
};

std::optional<std::uint32_t> parseRoot(const QString& name)
{
    const QString upper = name.toUpper();
    if (upper == QStringLiteral("HKLM") || upper == QStringLiteral("HKEY_LOCAL_MACHINE"))
        return Reg::HKEY_LOCAL_MACHINE;
    if (upper == QStringLiteral("HKCU") || upper == QStringLiteral("HKEY_CURRENT_USER"))
        return Reg::HKEY_CURRENT_USER;
    if (upper == QStringLiteral("HKCR") || upper == QStringLiteral("HKEY_CLASSES_ROOT"))
        return Reg::HKEY_CLASSES_ROOT;
    return std::nullopt;
}

KeyName parseKey(const QString& text)
{
    const qsizetype slash = text.indexOf(QLatin1Char('\\'));
    const QString rootText = slash < 0 ? text : text.left(slash);
    const std::optional<std::uint32_t> root = parseRoot(rootText);
    if (!root)
        throw Failure{QStringLiteral("Invalid key name: unknown root \"%1\" (use HKLM, HKCU, HKCR or "
                                     "HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT).")
                          .arg(rootText)};
    KeyName key;
    key.root = *root;
    // SkipEmptyParts drops doubled and trailing backslashes: "HKCU\Software\\X\" gives subkey
    // "Software\X".
    const QStringList parts =
        slash < 0 ? QStringList() : text.mid(slash + 1).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    key.subkey = parts.join(QLatin1Char('\\'));
    key.display = RegistryStore::rootName(key.root);
    if (!key.subkey.isEmpty())
        key.display += QLatin1Char('\\') + key.subkey;
    return key;
}

bool isSwitch(const QString& arg, const char* name)
{
    // Accepts '/' or '-' and any letter case: "/V" and "-v" both match "v". A lone "/" matches
    // nothing.
    return arg.size() > 1 && (arg.at(0) == QLatin1Char('/') || arg.at(0) == QLatin1Char('-')) &&
           arg.mid(1).compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

Command parse(const QStringList& args)
{
    Command cmd;
    // Case-insensitive. With no arguments, value(0) is empty and fails as an invalid operation.
    cmd.operation = args.value(0).toLower();
    if (cmd.operation != QStringLiteral("query") && cmd.operation != QStringLiteral("add") &&
        cmd.operation != QStringLiteral("delete"))
        throw Failure{
            QStringLiteral("Invalid operation \"%1\" (use query, add or delete).").arg(args.value(0))};
    if (args.size() < 2)
        throw Failure{QStringLiteral("Invalid syntax: no key given. Type \"tarvolt-reg /?\" for usage.")};
    // The key is always the second argument; switches are scanned from the third on.
    cmd.key = parseKey(args.at(1));

    const bool isAdd = cmd.operation == QStringLiteral("add");
    const bool isDelete = cmd.operation == QStringLiteral("delete");
    bool valueChosen = false;
    // Allows one of /v, /ve and /va per command.
    const auto chooseValue = [&](const QString& option) {
        if (valueChosen)
            throw Failure{
                QStringLiteral("Invalid syntax: %1 cannot be combined with another of /v, /ve and /va.")
                    .arg(option)};
        valueChosen = true;
    };
    // Advances i past the consumed argument, so the loop does not read it again as a switch.
    const auto argumentOf = [&](qsizetype& i, const QString& option, const char* what) {
        if (i + 1 >= args.size())
            throw Failure{QStringLiteral("Invalid syntax: %1 needs %2.").arg(option, QLatin1String(what))};
        return args.at(++i);
    };
    // /t, /d and /s may each appear once; a repeated /f is accepted.
    const auto once = [](std::optional<QString>& slot, const QString& option, const QString& value) {
        if (slot)
            throw Failure{QStringLiteral("Invalid syntax: %1 given twice.").arg(option)};
        slot = value;
    };

    for (qsizetype i = 2; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (isSwitch(arg, "v")) {
            chooseValue(arg);
            cmd.valueName = argumentOf(i, arg, "a value name");
        } else if (isSwitch(arg, "ve")) {
            chooseValue(arg);
            cmd.valueName = QString();
        } else if (isDelete && isSwitch(arg, "va")) {
            chooseValue(arg);
            cmd.allValues = true;
        } else if (isAdd && isSwitch(arg, "t")) {
            once(cmd.type, arg, argumentOf(i, arg, "a type"));
        } else if (isAdd && isSwitch(arg, "d")) {
            once(cmd.data, arg, argumentOf(i, arg, "the data"));
        } else if (isAdd && isSwitch(arg, "s")) {
            once(cmd.separator, arg, argumentOf(i, arg, "a separator character"));
            if (cmd.separator->size() != 1)
                throw Failure{QStringLiteral("Invalid syntax: the separator of /s must be one character.")};
        } else if ((isAdd || isDelete) && isSwitch(arg, "f")) {
            cmd.force = true;
        } else {
            throw Failure{
                QStringLiteral("Invalid syntax: unexpected \"%1\" for %2. Type \"tarvolt-reg /?\" for usage.")
                    .arg(arg, cmd.operation)};
        }
    }
    return cmd;
}

QString typeName(std::uint32_t type)
{
    // The index is the type number: 4 gives REG_DWORD, and 12 or more gives "REG_UNKNOWN(12)".
    static const char* const names[] = {"REG_NONE",
                                        "REG_SZ",
                                        "REG_EXPAND_SZ",
                                        "REG_BINARY",
                                        "REG_DWORD",
                                        "REG_DWORD_BIG_ENDIAN",
                                        "REG_LINK",
                                        "REG_MULTI_SZ",
                                        "REG_RESOURCE_LIST",
                                        "REG_FULL_RESOURCE_DESCRIPTOR",
                                        "REG_RESOURCE_REQUIREMENTS_LIST",
                                        "REG_QWORD"};
    if (type < std::size(names))
        return QLatin1String(names[type]);
    return QStringLiteral("REG_UNKNOWN(%1)").arg(type);
}

// The text up to its first NUL, its bytes kept.
QString firstString(const QByteArray& data)
{
    const qsizetype nul = data.indexOf('\0');
    // decodeArgument keeps the bytes that are not UTF-8 as escape characters.
    return decodeArgument(nul < 0 ? data : data.left(nul));
}

// Reads up to `bytes` bytes, fewer when the data is shorter, with missing high bytes as zero.
// Example: 78 56 34 12 gives 0x12345678.
std::uint64_t littleEndian(const QByteArray& data, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes && i < data.size(); ++i)
        v |= std::uint64_t(std::uint8_t(data[i])) << (8 * i);
    return v;
}

QString dataText(const RegistryStore::Value& v)
{
    switch (v.type) {
    case Reg::REG_SZ:
    case Reg::REG_EXPAND_SZ:
        return firstString(v.data);
    case Reg::REG_MULTI_SZ: {
        // Trailing NULs are dropped first so the terminators make no empty parts. Example:
        // "a\0b\0\0" shows as "a\0b", with a literal backslash-zero.
        QByteArray data = v.data;
        while (data.endsWith('\0'))
            data.chop(1);
        return decodeArgument(data).split(QChar(0)).join(QStringLiteral("\\0"));
    }
    case Reg::REG_DWORD:
        return QStringLiteral("0x") + QString::number(littleEndian(v.data, 4), 16);
    case Reg::REG_DWORD_BIG_ENDIAN: {
        std::uint32_t big = 0;
        // Most significant byte first: 12 34 56 78 gives 0x12345678.
        for (int i = 0; i < 4 && i < v.data.size(); ++i)
            big = (big << 8) | std::uint8_t(v.data[i]);
        return QStringLiteral("0x") + QString::number(big, 16);
    }
    case 11: // REG_QWORD
        return QStringLiteral("0x") + QString::number(littleEndian(v.data, 8), 16);
    default:
        // Other types show as uppercase hex of their raw bytes.
        return QString::fromLatin1(v.data.toHex().toUpper());
    }
}

QString valueLine(const RegistryStore::Value& v)
{
    const QString name = v.name.isEmpty() ? QStringLiteral("(Default)") : v.name;
    return QStringLiteral("    ") + name + QStringLiteral("    ") + typeName(v.type) +
           QStringLiteral("    ") + dataText(v);
}

QString valueLabel(const Command& cmd)
{
    // Needs valueName to be set; remove calls it only in its /v and /ve branch.
    return cmd.valueName->isEmpty() ? QStringLiteral("(Default)") : *cmd.valueName;
}

bool confirmed(const Command& cmd, const RegToolIo& io, const QString& question)
{
    // Goes ahead with /f, or when no confirm callback is given; otherwise the callback decides.
    return cmd.force || !io.confirm || io.confirm(question);
}

QByteArray encodeData(const Command& cmd, std::uint32_t& type)
{
    // The type defaults to REG_SZ and is case-insensitive; missing /d counts as empty data.
    const QString typeText = cmd.type.value_or(QStringLiteral("REG_SZ")).toUpper();
    const QString data = cmd.data.value_or(QString());
    if (typeText == QStringLiteral("REG_SZ") || typeText == QStringLiteral("REG_EXPAND_SZ")) {
        type = typeText == QStringLiteral("REG_SZ") ? Reg::REG_SZ : Reg::REG_EXPAND_SZ;
        // Strings are stored with one terminating NUL.
        return argumentBytes(data) + QByteArray(1, '\0');
    }
    if (typeText == QStringLiteral("REG_DWORD")) {
        type = Reg::REG_DWORD;
        bool ok = true;
        qulonglong v = 0;
        const QString trimmed = data.trimmed();
        // Example: "0x10" gives 16, stored as 10 00 00 00. Empty data leaves ok true and v 0, so
        // it stores a zero DWORD. Signs are rejected explicitly below.
        if (trimmed.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
            v = trimmed.mid(2).toULongLong(&ok, 16);
        else if (!trimmed.isEmpty())
            v = trimmed.toULongLong(&ok, 10);
        if (!ok || v > 0xFFFFFFFFull || trimmed.startsWith(QLatin1Char('+')) ||
            trimmed.startsWith(QLatin1Char('-')))
            throw Failure{
                QStringLiteral("Invalid DWORD data \"%1\": give a number from 0 to 4294967295, or 0x0 to "
                               "0xFFFFFFFF.")
                    .arg(data)};
        QByteArray bytes;
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xFFu));
        return bytes;
    }
    if (typeText == QStringLiteral("REG_BINARY")) {
        type = Reg::REG_BINARY;
        // An even count of hex digits only; empty data gives zero bytes.
        bool ok = data.size() % 2 == 0;
        for (const QChar c : data) {
            const char16_t u = c.unicode();
            ok = ok && ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F'));
        }
        if (!ok)
            throw Failure{
                QStringLiteral(
                    "Invalid REG_BINARY data \"%1\": give an even number of hex digits, e.g. 0AFF10.")
                    .arg(data)};
        return QByteArray::fromHex(data.toLatin1());
    }
    if (typeText == QStringLiteral("REG_MULTI_SZ")) {
        type = Reg::REG_MULTI_SZ;
        // The default separator is the two characters backslash and zero, not a NUL. Example:
        // "a\0b" gives 61 00 62 00 00. Each part is NUL-terminated, and one more NUL ends the
        // list.
        const QString separator = cmd.separator.value_or(QStringLiteral("\\0"));
        QByteArray bytes;
        for (const QString& part : data.split(separator))
            bytes += argumentBytes(part) + QByteArray(1, '\0');
        bytes.append('\0');
        return bytes;
    }
    // Reached only with an explicit /t, since the REG_SZ default is handled above, so
    // dereferencing the type is valid here.
    throw Failure{QStringLiteral("Invalid type \"%1\" (use REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY or "
                                 "REG_MULTI_SZ).")
                      .arg(*cmd.type)};
}

void storeFailed(RegistryStore& store, const char* what)
{
    // Always throws; callers rely on this and do not return after calling it.
    throw Failure{QStringLiteral("%1 the registry store %2 failed.").arg(QLatin1String(what), store.path())};
}

int query(const Command& cmd, RegistryStore& store, QTextStream& out)
{
    if (cmd.valueName) {
        RegistryStore::Value v;
        const RegistryStore::Status status = store.readValue(cmd.key.root, cmd.key.subkey, *cmd.valueName, v);
        if (status == RegistryStore::Status::NotFound)
            throw Failure{kNotFound};
        if (status != RegistryStore::Status::Ok)
            storeFailed(store, "Reading");
        out << '\n' << cmd.key.display << '\n' << valueLine(v) << "\n\n";
        return 0;
    }
    QList<RegistryStore::Value> values;
    QStringList subkeys;
    // Subkeys are read only when the values were read, so one status covers both.
    RegistryStore::Status status = store.values(cmd.key.root, cmd.key.subkey, values);
    if (status == RegistryStore::Status::Ok)
        status = store.subkeys(cmd.key.root, cmd.key.subkey, subkeys);
    if (status == RegistryStore::Status::NotFound)
        throw Failure{kNotFound};
    if (status != RegistryStore::Status::Ok)
        storeFailed(store, "Reading");
    out << '\n' << cmd.key.display << '\n';
    for (const RegistryStore::Value& v : values)
        out << valueLine(v) << '\n';
    out << '\n';
    for (const QString& sub : subkeys)
        out << cmd.key.display << '\\' << sub << '\n';
    return 0;
}

int add(const Command& cmd, const RegToolIo& io, RegistryStore& store, QTextStream& out)
{
    // Without /v, /ve, /t or /d, add only creates the key; /s or /f alone do the same.
    const bool valueGiven = cmd.valueName || cmd.type || cmd.data;
    if (!valueGiven) {
        if (!store.createKey(cmd.key.root, cmd.key.subkey))
            storeFailed(store, "Writing to");
        out << kDone << '\n';
        return 0;
    }
    std::uint32_t type = 0;
    // The data is encoded before the store is read, so bad data fails before any prompt.
    const QByteArray data = encodeData(cmd, type);
    const QString name = cmd.valueName.value_or(QString());
    RegistryStore::Value existing;
    // Only Failed aborts here; NotFound means a new value and goes on to write.
    const RegistryStore::Status status = store.readValue(cmd.key.root, cmd.key.subkey, name, existing);
    if (status == RegistryStore::Status::Failed)
        storeFailed(store, "Reading");
    if (status == RegistryStore::Status::Ok &&
        !confirmed(cmd, io,
                   QStringLiteral("Value %1 exists, overwrite(Yes/No)?")
                       .arg(name.isEmpty() ? QStringLiteral("(Default)") : name)))
        throw Failure{QStringLiteral("The operation was cancelled; nothing was changed.")};
    if (!store.writeValue(cmd.key.root, cmd.key.subkey, name, type, data))
        storeFailed(store, "Writing to");
    out << kDone << '\n';
    return 0;
}

int remove(const Command& cmd, const RegToolIo& io, RegistryStore& store, QTextStream& out)
{
    // Each branch checks existence first, so the prompt appears only for something that exists.
    // NotFound skips the prompt and falls through to the not-found error.
    RegistryStore::Status status;
    if (cmd.valueName) {
        RegistryStore::Value existing;
        status = store.readValue(cmd.key.root, cmd.key.subkey, *cmd.valueName, existing);
        if (status == RegistryStore::Status::Ok &&
            !confirmed(cmd, io,
                       QStringLiteral("Delete the registry value %1 (Yes/No)?").arg(valueLabel(cmd))))
            throw Failure{QStringLiteral("The operation was cancelled; nothing was changed.")};
        if (status == RegistryStore::Status::Ok)
            status = store.deleteValue(cmd.key.root, cmd.key.subkey, *cmd.valueName);
    } else if (cmd.allValues) {
        status = store.keyExists(cmd.key.root, cmd.key.subkey);
        if (status == RegistryStore::Status::Ok &&
            !confirmed(
                cmd, io,
                QStringLiteral("Delete all values under the registry key %1 (Yes/No)?").arg(cmd.key.display)))
            throw Failure{QStringLiteral("The operation was cancelled; nothing was changed.")};
        if (status == RegistryStore::Status::Ok)
            status = store.deleteAllValues(cmd.key.root, cmd.key.subkey);
    } else {
        // The root itself is refused before the store is touched.
        if (cmd.key.subkey.isEmpty())
            throw Failure{
                QStringLiteral("Invalid key name: the root key %1 cannot be deleted.").arg(cmd.key.display)};
        status = store.keyExists(cmd.key.root, cmd.key.subkey);
        if (status == RegistryStore::Status::Ok &&
            !confirmed(
                cmd, io,
                QStringLiteral("Permanently delete the registry key %1 (Yes/No)?").arg(cmd.key.display)))
            throw Failure{QStringLiteral("The operation was cancelled; nothing was changed.")};
        if (status == RegistryStore::Status::Ok)
            status = store.deleteKey(cmd.key.root, cmd.key.subkey);
    }
    if (status == RegistryStore::Status::NotFound)
        throw Failure{kNotFound};
    if (status != RegistryStore::Status::Ok)
        storeFailed(store, "Writing to");
    out << kDone << '\n';
    return 0;
}

} // namespace

QString regToolUsage()
{
    return QStringLiteral(
        "Usage:\n"
        "  tarvolt-reg query KEY [/v NAME | /ve]\n"
        "  tarvolt-reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
        "  tarvolt-reg delete KEY [/v NAME | /ve | /va] [/f]\n"
        "\n"
        "  KEY   ROOT\\SubKey, where ROOT is HKLM, HKCU or HKCR\n"
        "        (or HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT)\n"
        "  /v    the value NAME    /ve  the unnamed (Default) value    /va  all values of KEY\n"
        "  /t    REG_SZ (the default), REG_EXPAND_SZ, REG_DWORD, REG_BINARY or REG_MULTI_SZ\n"
        "  /d    the data: text; a DWORD in decimal or as 0x hex; REG_BINARY as hex digits;\n"
        "        REG_MULTI_SZ parts separated by \\0 (or by the one character given with /s)\n"
        "  /f    overwrite or delete without asking\n"
        "\n"
        "add KEY alone creates the key; delete KEY deletes it with its values and subkeys.\n"
        "The store is $TARVOLT_REGISTRY, or else $XDG_DATA_HOME/tarvolt/registry.sqlite3\n"
        "(~/.local/share/tarvolt/registry.sqlite3 when XDG_DATA_HOME is not set).\n");
}

int runRegTool(const QStringList& args, QTextStream& out, QTextStream& err, const RegToolIo& io)
{
    const auto helpAsked = [&](const QString& arg) {
        return arg == QStringLiteral("/?") || arg == QStringLiteral("-?") || arg == QStringLiteral("-h") ||
               arg == QStringLiteral("--help");
    };
    // Help when it is the first argument, or the second of exactly two: "query /?" shows usage,
    // but "query KEY /?" fails as an unexpected argument.
    if (!args.isEmpty() && (helpAsked(args.first()) || (args.size() == 2 && helpAsked(args.at(1))))) {
        out << regToolUsage();
        return 0;
    }
    try {
        if (args.isEmpty())
            throw Failure{
                QStringLiteral("Invalid syntax: no operation given. Type \"tarvolt-reg /?\" for usage.")};
        const Command cmd = parse(args);
        RegistryStore store(io.storePath.isEmpty() ? RegistryStore::defaultPath() : io.storePath);
        if (!store.isOpen()) {
            QString why = store.errorText();
            if (!why.isEmpty())
                why[0] = why.at(0).toUpper();
            throw Failure{why + QLatin1Char('.')};
        }
        if (cmd.operation == QStringLiteral("query"))
            return query(cmd, store, out);
        if (cmd.operation == QStringLiteral("add"))
            return add(cmd, io, store, out);
        return remove(cmd, io, store, out);
    } catch (const Failure& failure) {
        // Flushes out first so that earlier output appears before the error line.
        out.flush();
        err << "ERROR: " << oneLine(failure.text) << '\n';
        err.flush();
        return 1;
    }
}

QString decodeArgument(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        int n = 1;
        const std::optional<char32_t> c = utf8At(bytes, i, n);
        // A well-formed sequence for U+F780 to U+F7FF is escaped byte by byte; otherwise
        // argumentBytes would read it back as one raw byte. Example: EF 9E 80 becomes U+F7EF,
        // U+F79E, U+F780, which turn back into EF 9E 80.
        if (c && !standsForByte(*c)) {
            out += QString::fromUcs4(&*c, 1);
            i += n;
        } else {
            // Example: 'a', 0xFF, 'b' decode to "a", U+F7FF, "b"; the stray byte advances by one.
            const char32_t escaped = kByteBase + std::uint8_t(bytes.at(i));
            out += QString::fromUcs4(&escaped, 1);
            ++i;
        }
    }
    return out;
}

QByteArray argumentBytes(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    qsizetype runStart = 0;
    // The escape characters lie in the BMP, so each is one UTF-16 unit. Text between them is
    // encoded as UTF-8 run by run, and each escape becomes its raw byte. Example: "a" U+F7FF "b"
    // gives 61 FF 62.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (!standsForByte(u))
            continue;
        out += QStringView(text).mid(runStart, i - runStart).toUtf8();
        out += char(u - kByteBase);
        runStart = i + 1;
    }
    out += QStringView(text).mid(runStart).toUtf8();
    return out;
}
