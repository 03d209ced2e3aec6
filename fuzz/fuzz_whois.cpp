#include "whois/WhoisServers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString server = RecommendWhoisServer(text);
    if (server.isEmpty())
        __builtin_trap();
    const bool valid = IsValidIP(text);
    if (valid && (text.size() < 7 || text.size() > 15))
        __builtin_trap();
    return 0;
}
