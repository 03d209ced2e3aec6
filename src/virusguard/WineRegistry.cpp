/*
 * Reads the values of chosen keys out of a Wine registry text file. values walks the file line by
 * line. A bracketed section line selects or drops a key by its case-folded path. Each quoted or @
 * value line under a selected key is joined with its backslash continuation lines, split at the
 * first '=' after the name, and its right-hand side turned into text by valueData. unescape
 * decodes section paths, value names and quoted data, and hexDigit, appendCode and hexBytes serve
 * both unescape and valueData. Nothing is kept between calls.
 */
#include "virusguard/WineRegistry.h"

#include <QSet>

namespace WineRegistry {

namespace {

// Returns -1 for any non-hex character, which ends a \x digit run in unescape and skips commas,
// spaces and other separators in hexBytes.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A code below 0x10000 fits in one UTF-16 unit; a larger one goes through fromUcs4, which writes
// it as a surrogate pair.
void appendCode(QString& out, char32_t code)
{
    if (code < 0x10000)
        out.append(QChar(char16_t(code)));
    else
        out.append(QString::fromUcs4(&code, 1));
}

// Comma-separated hex bytes, as hex: and hex(n): values write them.
QByteArray hexBytes(QByteArrayView text)
{
    // Digits are paired into bytes, and any non-digit drops a half-read byte: "41,00" gives 0x41
    // 0x00, "4,1" gives nothing, and a lone trailing digit is lost.
    QByteArray out;
    int high = -1;
    for (char c : text) {
        const int d = hexDigit(c);
        if (d < 0) {
            high = -1;
            continue;
        }
        if (high < 0) {
            high = d;
        } else {
            out.append(char(high * 16 + d));
            high = -1;
        }
    }
    return out;
}

// Keeps only the text before the first NUL, so a multi-string "a", NUL, "b" yields "a".
QString untilNul(QString text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

// The data of a value line's right-hand side.
QString valueData(QByteArrayView rhs)
{
    // pos is where unescape starts reading, just past the opening quote.
    qsizetype pos = 0;
    if (rhs.startsWith('"')) {
        pos = 1;
        return untilNul(unescape(rhs, pos, '"'));
    }
    // The quoted text starts two bytes past the colon: in str(2):"text" the colon is at 6, so
    // reading starts at 8. With no quote right after the colon, the result is empty.
    if (rhs.startsWith("str(")) {
        const qsizetype colon = rhs.indexOf(':');
        if (colon > 0 && colon + 1 < rhs.size() && rhs[colon + 1] == '"') {
            pos = colon + 2;
            return untilNul(unescape(rhs, pos, '"'));
        }
        return QString();
    }
    if (rhs.startsWith("dword:")) {
        bool ok = false;
        // The digits after "dword:" are read as hex and returned in decimal: dword:0000002a gives
        // "42". Input that cannot be parsed gives an empty string.
        const quint32 n = rhs.sliced(6).trimmed().toUInt(&ok, 16);
        return ok ? QString::number(n) : QString();
    }
    if (rhs.startsWith("hex")) {
        const qsizetype colon = rhs.indexOf(':');
        if (colon < 0)
            return QString();
        // type is everything before the colon, such as "hex" or "hex(2)".
        const QByteArrayView type = rhs.first(colon);
        const QByteArray bytes = hexBytes(rhs.sliced(colon + 1));
        // Texts stored as bytes: REG_SZ (1), REG_EXPAND_SZ (2), REG_MULTI_SZ (7), in UTF-16LE.
        if (type == "hex(1)" || type == "hex(2)" || type == "hex(7)") {
            QString text;
            // Each byte pair is one little-endian UTF-16 unit (41,00 gives 'A'). An odd last byte
            // is dropped.
            for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
                text.append(QChar(char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8))));
            return untilNul(text);
        }
        // Other types keep their prefix, and the bytes are rewritten as lower-case comma-separated
        // hex: hex(4):2A,00 gives "hex(4):2a,00".
        return QString::fromLatin1(rhs.first(colon + 1)) + QString::fromLatin1(bytes.toHex(','));
    }
    // Any other form, such as an unquoted word, gives an empty string.
    return QString();
}

} // namespace

// Unescaped bytes gather in plain and are decoded as UTF-8 in runs, so a multi-byte character is
// decoded whole. Before each escape the run is flushed, so escaped characters land in order.
QString unescape(QByteArrayView text, qsizetype& pos, char delim)
{
    QString out;
    QByteArray plain; // a run of unescaped bytes, decoded as UTF-8 at once
    const auto flush = [&] {
        if (!plain.isEmpty()) {
            out.append(QString::fromUtf8(plain));
            plain.clear();
        }
    };
    const qsizetype end = text.size();
    while (pos < end) {
        // pos moves before the delim test, so on return it points just past the delim.
        const char c = text[pos++];
        if (c == delim) {
            flush();
            return out;
        }
        // A backslash that is the last byte is kept as a literal backslash.
        if (c != '\\' || pos >= end) {
            plain.append(c);
            continue;
        }
        flush();
        const char e = text[pos++];
        switch (e) {
        case 'a':
            out.append(QChar(7));
            break;
        case 'b':
            out.append(QChar(8));
            break;
        case 'e':
            out.append(QChar(27));
            break;
        case 'f':
            out.append(QChar(12));
            break;
        case 'n':
            out.append(QChar(10));
            break;
        case 'r':
            out.append(QChar(13));
            break;
        case 't':
            out.append(QChar(9));
            break;
        case 'v':
            out.append(QChar(11));
            break;
        case 'x': {
            char32_t code = 0;
            int digits = 0;
            // At most four hex digits: \x41 gives 'A' and \x20ac gives U+20AC. A \x with no digits
            // gives a plain 'x'.
            while (digits < 4 && pos < end && hexDigit(text[pos]) >= 0) {
                code = code * 16 + char32_t(hexDigit(text[pos++]));
                ++digits;
            }
            if (digits == 0)
                out.append(QLatin1Char('x'));
            else
                appendCode(out, code);
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                // At most three octal digits: \101 gives 'A' (65). \0 gives a NUL, which untilNul
                // later cuts at.
                char32_t code = char32_t(e - '0');
                for (int digits = 1; digits < 3 && pos < end && text[pos] >= '0' && text[pos] <= '7';
                     ++digits)
                    code = code * 8 + char32_t(text[pos++] - '0');
                appendCode(out, code);
            } else {
                plain.append(e); // \\, \", \] and any other character stand for themselves
            }
        }
    }
    flush();
    return out;
}

QHash<QString, QList<Value>> values(const QByteArray& file, const QStringList& keys)
{
    // Paths are compared case-folded, so Software\\Foo and SOFTWARE\\foo pick the same section.
    QSet<QString> wanted;
    for (const QString& key : keys)
        wanted.insert(key.toCaseFolded());
    QHash<QString, QList<Value>> found;
    // Points into found for a wanted section and is null elsewhere. Only a section line inserts
    // into found, and such a line also replaces this pointer, so the pointer never outlives a
    // rehash.
    QList<Value>* section = nullptr;
    const qsizetype size = file.size();
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = file.indexOf('\n', start);
        if (end < 0)
            end = size;
        // The line excludes its LF but keeps any CR before it, which is why continuations also
        // test for a backslash followed by CR.
        QByteArrayView line(file.constData() + start, end - start);
        const qsizetype next = end + 1;
        if (line.startsWith('[')) {
            qsizetype pos = 1;
            // The path is read only up to ']', so the stamp after it is ignored. A section that
            // appears twice appends to the same list.
            const QString key = unescape(line, pos, ']').toCaseFolded();
            section = wanted.contains(key) ? &found[key] : nullptr;
            start = next;
            continue;
        }
        // Lines outside wanted sections, and lines that start with neither '"' nor '@' (blank
        // lines, comments, option lines), are skipped.
        if (!section || !(line.startsWith('"') || line.startsWith('@'))) {
            start = next;
            continue;
        }
        // A hex value goes on over lines that end in a backslash.
        QByteArray joined;
        qsizetype after = next;
        // Each trailing backslash is cut and the next line is appended trimmed. after moves past
        // every joined line so none of them is read again as a value line. At the end of the file
        // joining stops.
        if (line.endsWith('\\') || line.endsWith("\\\r")) {
            joined = line.toByteArray();
            while (joined.endsWith('\\') || joined.endsWith("\\\r")) {
                joined.truncate(joined.lastIndexOf('\\'));
                if (after >= size)
                    break;
                qsizetype e = file.indexOf('\n', after);
                if (e < 0)
                    e = size;
                joined.append(QByteArrayView(file.constData() + after, e - after).trimmed());
                after = e + 1;
            }
            line = joined;
        }
        Value value;
        // Skips the opening quote of a name or the @ of the default value.
        qsizetype pos = 1;
        if (line.startsWith('"'))
            value.name = unescape(line, pos, '"');
        // The '=' is searched for after the name, so an '=' inside a quoted name is not taken. A
        // line with no '=' is dropped.
        const qsizetype eq = line.indexOf('=', pos);
        if (eq >= 0) {
            value.data = valueData(line.sliced(eq + 1).trimmed());
            section->append(value);
        }
        start = after;
    }
    return found;
}

} // namespace WineRegistry
