/*
 * Makes outside text showable without hidden effects, and carries raw file-name bytes in a
 * QString. decodeUtf8 is the one strict UTF-8 walker. visibleFileName uses it to show raw names,
 * and decodeFileName uses it to carry them, mapping each bad byte to U+DC00 + byte, which
 * encodeFileName maps back. isHidingCharacter decides what is escaped and escape builds the
 * fixed-size visible form. appendVisible applies both within a length budget for visibleText and
 * displayText, and cutMark records the whole length.
 */
#include "text/DisplayText.h"

#include <QChar>

#include <limits>
#include <string>

namespace {
const char kHex[] = "0123456789ABCDEF";

// Walks raw bytes as strict UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF), handing each code point to onCode and each byte that is
// not part of a valid sequence to onByte.
template <typename OnCode, typename OnByte>
void decodeUtf8(const QByteArray& raw, OnCode onCode, OnByte onByte)
{
    const auto* p = reinterpret_cast<const unsigned char*>(raw.constData());
    const auto* const end = p + raw.size();
    // Tests that byte i exists and lies in lo..hi. The narrowed second-byte ranges reject overlong
    // forms (E0 needs A0 or more, F0 needs 90 or more), surrogates (ED up to 9F) and anything
    // above U+10FFFF (F4 up to 8F). Lead bytes C0, C1 and F5 to FF never start a sequence.
    const auto cont = [&](qsizetype i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return p + i < end && p[i] >= lo && p[i] <= hi;
    };
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            onCode(char32_t(b));
            ++p;
        } else if (b >= 0xC2 && b <= 0xDF && cont(1)) {
            onCode(char32_t(b & 0x1F) << 6 | char32_t(p[1] & 0x3F));
            p += 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(1, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF) &&
                   cont(2)) {
            onCode(char32_t(b & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | char32_t(p[2] & 0x3F));
            p += 3;
        } else if (b >= 0xF0 && b <= 0xF4 && cont(1, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF) &&
                   cont(2) && cont(3)) {
            onCode(char32_t(b & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 |
                   char32_t(p[3] & 0x3F));
            p += 4;
        } else {
            // A failed lead moves on by one byte only, so the next byte is tried again as a lead.
            // "\xE2\x80A" gives bytes E2 and 80, then 'A'; "\xC0\xAF" gives two bytes.
            onByte(b);
            ++p;
        }
    }
}

bool isHidingCharacter(char32_t c)
{
    if (c >= 0x20 && c < 0x7F)
        return false;
    // C0, DEL, C1 and every surrogate hide, including U+DC80 to U+DCFF, which escape turns back
    // into \xNN.
    if (c < 0xA0 || (c >= 0xD800 && c <= 0xDFFF))
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Format: // bidirectional controls, zero widths, joiners, BOM, tags
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        break;
    }
    if (QChar::isNonCharacter(c))
        return true;
    switch (c) {
    case 0x034F: // combining grapheme joiner
    case 0x115F: // Hangul fillers, blank
    case 0x1160:
    case 0x3164:
    case 0xFFA0:
    case 0x2065: // unassigned in the run of invisible operators and isolates
        return true;
    default:
        return false;
    }
}

// An escape is at most "<U+10FFFF>".
struct Escape
{
    // Ten units fit the longest form, "<U+10FFFF>": one, plus two, plus six hex digits, plus one.
    QChar text[10];
    qsizetype size = 0;
    void add(char c) { text[size++] = QLatin1Char(c); }
};

Escape byteEscape(unsigned char b)
{
    Escape e;
    e.add('\\');
    e.add('x');
    e.add(kHex[b >> 4]);
    e.add(kHex[b & 0xF]);
    return e;
}

// The visible form of a character that hides: \n, \r, \t, \xNN or <U+XXXX>.
Escape escape(char32_t c)
{
    Escape e;
    if (c == u'\n' || c == u'\r' || c == u'\t') {
        e.add('\\');
        e.add(c == u'\n' ? 'n' : c == u'\r' ? 'r' : 't');
    } else if (c < 0x20 || c == 0x7F) {
        e = byteEscape(static_cast<unsigned char>(c));
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
        // A byte that was not UTF-8, as decodeFileName carries it.
        e = byteEscape(static_cast<unsigned char>(c - 0xDC00));
    } else {
        e.add('<');
        e.add('U');
        e.add('+');
        // At least four hex digits, up to six: U+0085 gives "<U+0085>" and U+E0001 gives
        // "<U+E0001>". A surrogate outside DC80 to DCFF, such as U+DC00, takes this form too.
        int digits = 4;
        while (digits < 6 && (c >> (4 * digits)) != 0)
            ++digits;
        for (int i = digits - 1; i >= 0; --i)
            e.add(kHex[(c >> (4 * i)) & 0xF]);
        e.add('>');
    }
    return e;
}

void append(QString& out, const Escape& e)
{
    out.append(e.text, e.size);
}

void appendCodePoint(QString& out, char32_t c)
{
    if (isHidingCharacter(c))
        append(out, escape(c));
    else if (QChar::requiresSurrogates(c))
        out += QChar::fromUcs4(c);
    else
        out += QChar(char16_t(c));
}

// Appends the visible form of text to out, character by character, as long
// as out stays within maxOut; returns how many code units of text were used.
qsizetype appendVisible(QString& out, QStringView text, qsizetype maxOut)
{
    const char16_t* const data = text.utf16();
    const qsizetype size = text.size();
    std::u16string buffer; // grows far faster than a QString appended to piece by piece
    buffer.reserve(std::size_t(qMin(size, maxOut) + 16));
    // room counts what out may still take. A character or escape that would pass it stops the walk
    // whole, so an escape or a surrogate pair is never split, and i reports the code units
    // consumed. A high surrogate without its low partner is one unit and is escaped.
    const qsizetype room = maxOut - out.size();
    qsizetype i = 0;
    while (i < size) {
        char32_t c = data[i];
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(data[i + 1])) {
            c = QChar::surrogateToUcs4(data[i], data[i + 1]);
            units = 2;
        }
        if (!isHidingCharacter(c)) {
            if (qsizetype(buffer.size()) + units > room)
                break;
            buffer.append(data + i, std::size_t(units));
        } else {
            const Escape e = escape(c);
            if (qsizetype(buffer.size()) + e.size > room)
                break;
            buffer.append(reinterpret_cast<const char16_t*>(e.text), std::size_t(e.size));
        }
        i += units;
    }
    // The buffer goes into out in one append.
    out.append(reinterpret_cast<const QChar*>(buffer.data()), qsizetype(buffer.size()));
    return i;
}

QString cutMark(qsizetype length)
{
    return QStringLiteral("\u2026 (") + QString::number(length) + QStringLiteral(" characters)");
}

bool allAscii(const QByteArray& raw)
{
    for (const char b : raw) {
        if (static_cast<unsigned char>(b) >= 0x80)
            return false;
    }
    return true;
}
} // namespace

QString visibleText(const QString& text)
{
    qsizetype first = 0;
    while (first < text.size()) {
        const char16_t unit = text.at(first).unicode();
        if (unit < 0x20 || unit >= 0x7F)
            break;
        ++first;
    }
    // The printable-ASCII prefix is the common case. When it covers the whole text, the shared
    // text itself is returned with no copy.
    if (first == text.size())
        return text;
    // Only a character beyond plain ASCII may still show as itself.
    QString out(text.constData(), first);
    appendVisible(out, QStringView(text).mid(first), std::numeric_limits<qsizetype>::max());
    // A text whose other characters all show as themselves comes out equal, and the shared
    // original is returned instead of the copy.
    if (out == text)
        return text;
    return out;
}

QString visibleFileName(const QByteArray& raw)
{
    QString out;
    out.reserve(raw.size());
    decodeUtf8(
        raw, [&](char32_t c) { appendCodePoint(out, c); },
        [&](unsigned char b) { append(out, byteEscape(b)); });
    return out;
}

QString cutForDisplay(const QString& text, qsizetype max)
{
    if (text.size() <= max)
        return text;
    // A negative max is treated as 0. The cut backs off one unit rather than split a pair: for
    // "ab😀c" with max 3, unit 2 is a high surrogate and unit 3 its low one, so "ab" is kept.
    qsizetype keep = qMax<qsizetype>(max, 0);
    if (keep > 0 && text.at(keep - 1).isHighSurrogate() && text.at(keep).isLowSurrogate())
        --keep;
    return text.left(keep) + cutMark(text.size());
}

QString displayText(const QString& text, qsizetype max)
{
    // The fast path needs both the text and its visible form within max. 500 characters with ten
    // newlines show as 510, which still fits 512.
    if (text.size() <= max) {
        const QString shown = visibleText(text);
        if (shown.size() <= max)
            return shown;
    }
    QString out;
    out.reserve(max + 32);
    // Otherwise only up to max units of visible form are built, reading only as much of text as
    // fills them, and the mark gives text's own size.
    appendVisible(out, text, max);
    return out + cutMark(text.size());
}

QString decodeFileName(const QByteArray& raw)
{
    // ASCII bytes decode to the same code points under Latin-1 and UTF-8, so the walk is skipped.
    if (allAscii(raw))
        return QString::fromLatin1(raw);
    QString out;
    out.reserve(raw.size());
    decodeUtf8(
        raw,
        [&](char32_t c) {
            if (QChar::requiresSurrogates(c))
                out += QChar::fromUcs4(c);
            else
                out += QChar(char16_t(c));
        },
        [&](unsigned char b) { out += QChar(char16_t(0xDC00 + b)); });
    return out;
}

QByteArray encodeFileName(const QString& name)
{
    QByteArray out;
    out.reserve(name.size());
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = name.at(i).unicode();
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < size && name.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            // Carried bytes go back out raw, which keeps encodeFileName(decodeFileName(raw)) ==
            // raw.
            out += char(c - 0xDC00); // a byte that was not UTF-8
            continue;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD; // not a name decodeFileName gives
        }
        // Hand-written UTF-8: U+00E9 gives 0xC0|(0xE9>>6) = C3, then 0x80|(0xE9&0x3F) = A9.
        if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
        }
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}
