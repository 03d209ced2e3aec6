/*
 * Maps each server value to its host name through a fixed table, and picks a server for an address
 * or a domain text. The first three dot fields are tried against an ordered list of address rules,
 * then the lowercased text against domain suffixes, and "Unknown" is returned when neither
 * matches. Each address rule holds one condition per field: a set of exact strings, a numeric
 * range, both, or neither. The first rule whose three conditions all hold wins, so row order
 * matters. The same plain-number parser backs the rule ranges and IsValidIP.
 */
#include "whois/WhoisServers.h"

#include "text/DotField.h"

#include <array>
#include <optional>

namespace Whois {

namespace {

struct HostEntry
{
    Server server;
    const char* host;
};

// The public whois server of each registry. The .mil registry runs no public
// whois service any more; its historic name is kept so the list stays whole.
constexpr std::array<HostEntry, kServerCount> kHosts = {{
    {Server::RipeNcc, "whois.ripe.net"},
    {Server::Arin, "whois.arin.net"},
    {Server::Apnic, "whois.apnic.net"},
    {Server::NetworkSolutions, "whois.networksolutions.com"},
    {Server::Se, "whois.iis.se"},
    {Server::Ac, "whois.nic.ac"},
    {Server::AdJp, "whois.jprs.jp"},
    {Server::As, "whois.nic.as"},
    {Server::Br, "whois.registro.br"},
    {Server::Cc, "ccwhois.verisign-grs.com"},
    {Server::Ch, "whois.nic.ch"},
    {Server::Fr, "whois.nic.fr"},
    {Server::Gov, "whois.nic.gov"},
    {Server::Hm, "whois.registry.hm"},
    {Server::Li, "whois.nic.li"},
    {Server::Lk, "whois.nic.lk"},
    {Server::Mil, "whois.nic.mil"},
    {Server::Mm, "whois.registry.gov.mm"},
    {Server::Mx, "whois.mx"},
    {Server::NetSg, "whois.sgnic.sg"},
    {Server::Nu, "whois.iis.nu"},
    {Server::Sh, "whois.nic.sh"},
    {Server::Tj, "whois.nic.tj"},
    {Server::Tm, "whois.nic.tm"},
    {Server::Uk, "whois.nic.uk"},
    {Server::Aunic, "whois.auda.org.au"},
}};

} // namespace

// Linear search of kHosts; a value with no entry gives an empty string.
QString hostName(Server server)
{
    for (const HostEntry& entry : kHosts) {
        if (entry.server == server)
            return QString::fromLatin1(entry.host);
    }
    return {};
}

QStringList serverList()
{
    QStringList list;
    // The cast relies on the enum order matching the list order. Stopping at kListedServerCount
    // leaves Aunic, the last value, out of the list.
    for (int i = 0; i < kListedServerCount; ++i)
        list.append(hostName(static_cast<Server>(i)));
    return list;
}

QByteArray queryBytes(const QString& text)
{
    return text.toUtf8() + QByteArrayLiteral("\r\n");
}

QString withCrLf(const QString& piece)
{
    QString out = piece;
    // Each LF gets a CR put before it whatever precedes it, so "a\nb" becomes "a\r\nb".
    out.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return out;
}

} // namespace Whois

namespace {

using Whois::Server;

// The decimal value of a field made only of the digits 0 to 9; nothing for an
// empty field or one with any other character. Values past the largest
// range bound are all reported as one large number.
std::optional<int> plainNumber(const QString& field)
{
    // An empty field is no number, so a range condition never holds for it.
    if (field.isEmpty())
        return std::nullopt;
    int value = 0;
    for (QChar c : field) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // Digits stop being added once the value reaches 100000, which keeps the int from
        // overflowing. For example, "1234567" yields 123456, still above every range bound and
        // above 255.
        if (value < 100000)
            value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// One field condition: the field equals one of the quoted values, or is a
// plain number within [low, high]. A condition with neither always holds.
struct FieldCondition
{
    // Filled from the front; unused slots stay nullptr.
    std::array<const char*, 6> values{};
    // -1 marks that no range is given.
    int low = -1;
    int high = -1;

    bool holds(const QString& field) const
    {
        // Only the first slot decides whether any values were given. This holds because is() and
        // the brace lists fill the slots from the front.
        const bool anyValue = values[0] != nullptr;
        const bool anyRange = low >= 0;
        if (!anyValue && !anyRange)
            return true;
        for (const char* value : values) {
            if (value && field == QLatin1String(value))
                return true;
        }
        // Example: the row with "200" and range 198 to 199 takes "200" by value and "199" by
        // range, but not "201".
        if (anyRange) {
            const std::optional<int> number = plainNumber(field);
            if (number && *number >= low && *number <= high)
                return true;
        }
        return false;
    }
};

struct AddressRow
{
    FieldCondition f1;
    FieldCondition f2;
    FieldCondition f3;
    Server server;
};

constexpr FieldCondition is(const char* value)
{
    // Only the first of the six slots is set; the rest stay null.
    return FieldCondition{{value}};
}

constexpr FieldCondition range(int low, int high)
{
    return FieldCondition{{}, low, high};
}

constexpr FieldCondition any()
{
    // Neither values nor a range, so holds() is true for any field, empty included.
    return FieldCondition{};
}

// Tried in order; the first row whose every condition holds decides. The
// 198.17.117 row must come before the row taking every 198.
constexpr std::array<AddressRow, 35> kAddressRows = {{
    {FieldCondition{{"193", "194", "195", "212", "213", "62"}}, any(), any(), Server::RipeNcc},
    {is("61"), any(), any(), Server::Apnic},
    {is("63"), any(), any(), Server::Arin},
    {is("64"), any(), any(), Server::Arin},
    {range(202, 203), any(), any(), Server::Apnic},
    {range(210, 211), any(), any(), Server::Apnic},
    {is("196"), any(), any(), Server::Arin},
    {is("198"), is("17"), is("117"), Server::RipeNcc},
    {FieldCondition{{"200"}, 198, 199}, any(), any(), Server::Arin},
    {range(204, 207), any(), any(), Server::Arin},
    {range(208, 209), any(), any(), Server::Arin},
    {is("216"), any(), any(), Server::Arin},
    {is("24"), range(192, 195), any(), Server::Apnic},
    {is("169"), range(208, 223), any(), Server::Apnic},
    {is("24"), range(132, 135), any(), Server::RipeNcc},
    {is("139"), range(20, 29), any(), Server::RipeNcc},
    {is("141"), range(0, 85), any(), Server::RipeNcc},
    {is("145"), range(224, 254), any(), Server::RipeNcc},
    {is("149"), range(202, 204), any(), Server::RipeNcc},
    {is("149"), range(206, 251), any(), Server::RipeNcc},
    {is("150"), is("254"), any(), Server::RipeNcc},
    {is("151"), range(13, 81), any(), Server::RipeNcc},
    {is("151"), range(3, 5), any(), Server::RipeNcc},
    {is("151"), is("82"), any(), Server::RipeNcc},
    {is("151"), range(91, 93), any(), Server::RipeNcc},
    {is("160"), range(216, 220), any(), Server::RipeNcc},
    {is("160"), range(44, 63), any(), Server::RipeNcc},
    {is("163"), range(156, 175), any(), Server::RipeNcc},
    {is("164"), range(0, 40), any(), Server::RipeNcc},
    {is("164"), range(128, 143), any(), Server::RipeNcc},
    {is("171"), range(16, 33), any(), Server::RipeNcc},
    {is("192"), is("162"), any(), Server::RipeNcc},
    {is("192"), range(164, 167), any(), Server::RipeNcc},
    {is("192"), is("71"), any(), Server::RipeNcc},
    {is("192"), is("106"), range(196, 197), Server::RipeNcc},
}};

struct SuffixRow
{
    const char* suffix;
    Server server;
};

constexpr std::array<SuffixRow, 23> kSuffixRows = {{
    {".com", Server::NetworkSolutions},
    {".au", Server::Aunic},
    {".se", Server::Se},
    {".ac", Server::Ac},
    {".ad.jp", Server::AdJp},
    {".as", Server::As},
    {".br", Server::Br},
    {".cc", Server::Cc},
    {".ch", Server::Ch},
    {".fr", Server::Fr},
    {".gov", Server::Gov},
    {".hm", Server::Hm},
    {".li", Server::Li},
    {".lk", Server::Lk},
    {".mil", Server::Mil},
    {".mm", Server::Mm},
    {".mx", Server::Mx},
    {".net.sg", Server::NetSg},
    {".nu", Server::Nu},
    {".sh", Server::Sh},
    {".tj", Server::Tj},
    {".tm", Server::Tm},
    {".uk", Server::Uk},
}};

bool isPlainByte(const QString& field)
{
    // Reuses plainNumber, so signs, spaces and empty fields fail, and the 100000 cap keeps any
    // long run of digits above 255.
    const std::optional<int> number = plainNumber(field);
    return number && *number <= 255;
}

} // namespace

QString RecommendWhoisServer(const QString& text)
{
    // Only the first three fields take part in the address rules; a fourth is never looked at
    // here.
    const QString f1 = GetDotField(text, 1);
    const QString f2 = GetDotField(text, 2);
    const QString f3 = GetDotField(text, 3);
    for (const AddressRow& row : kAddressRows) {
        if (row.f1.holds(f1) && row.f2.holds(f2) && row.f3.holds(f3))
            return Whois::hostName(row.server);
    }

    // Reached only when no address row matched.
    const QString lower = text.toLower();
    for (const SuffixRow& row : kSuffixRows) {
        if (lower.endsWith(QLatin1String(row.suffix)))
            return Whois::hostName(row.server);
    }
    return QStringLiteral("Unknown");
}

bool IsValidIP(const QString& text)
{
    if (text.size() < 7 || text.size() > 15)
        return false;
    for (int n = 1; n <= 4; ++n) {
        if (!isPlainByte(GetDotField(text, n)))
            return false;
    }
    return true;
}
