#include "whois/AnswerLines.h"

#include <QStringDecoder>

#include <algorithm>

namespace Whois {

namespace {

bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// How many bytes at the end of data begin a UTF-8 character whose remaining
// bytes are still to come (0 when the data ends on a character boundary).
qsizetype incompleteTail(QByteArrayView data)
{
    const qsizetype size = data.size();
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, size); ++back) {
        const auto byte = static_cast<unsigned char>(data[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

QString AnswerLines::decodeLine(QByteArrayView line)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(line);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(line);
}

QStringList AnswerLines::take(QByteArrayView bytes)
{
    QStringList lines;
    m_pending.append(bytes);
    const QByteArrayView data(m_pending);
    qsizetype start = 0;
    while (start < data.size()) {
        // A line of kMaxLineBytes and its LF is whole; only that far is
        // searched, so an answer with no line break costs no more to split
        // than one with many.
        const qsizetype window = std::min(data.size() - start, kMaxLineBytes + 1);
        const qsizetype lf = data.sliced(start, window).indexOf('\n');
        if (lf >= 0) {
            lines.append(decodeLine(data.sliced(start, lf + 1)));
            start += lf + 1;
            continue;
        }
        // Cut only once a byte beyond the limit is here: a cut line is then
        // always followed by more of the same line.
        if (window <= kMaxLineBytes)
            break;
        qsizetype end = start + kMaxLineBytes;
        while (end > start + kMaxLineBytes - 3 && isContinuation(data[end]))
            --end;
        if (isContinuation(data[end]))
            end = start + kMaxLineBytes;
        lines.append(decodeLine(data.sliced(start, end - start)));
        start = end;
    }
    m_pending.remove(0, start);
    return lines;
}

QString AnswerLines::partial() const
{
    const QByteArrayView data(m_pending);
    const qsizetype tail = incompleteTail(data);
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(data.first(data.size() - tail));
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(data);
}

QString AnswerLines::finish()
{
    QString last = decodeLine(m_pending);
    clear();
    return last;
}

void AnswerLines::clear()
{
    m_pending = QByteArray();
}

} // namespace Whois
