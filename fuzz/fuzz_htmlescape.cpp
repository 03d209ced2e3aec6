#include "log/HtmlLog.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray escaped = HtmlLog::escape(text);
    // Printable ASCII only (no control byte, NUL included), and no character
    // that could open a tag or leave an attribute; never the invalid &#0;.
    for (char c : escaped) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || c == '<' || c == '>' || c == '"')
            __builtin_trap();
    }
    if (escaped.contains("&#0;"))
        __builtin_trap();
    const QList<QByteArray> pieces = HtmlLog::rowPieces(text, text, text, text);
    if (pieces.size() != 6 || pieces.first() != "<tr>" || pieces.last() != "</tr>")
        __builtin_trap();
    return 0;
}
