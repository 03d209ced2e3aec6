#include "text/DotField.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int n = int(data[0] % 8) - 1; // -1 .. 6
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString field = GetDotField(text, n);
    // A field never holds a dot and is part of the text.
    if (field.contains(QLatin1Char('.')) || !text.contains(field))
        __builtin_trap();
    return 0;
}
