#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// Whois servers, the rule that picks one for an address or a domain name,
// and the small text helpers of the whois protocol (plain text on TCP 43).
namespace Whois {

inline constexpr std::uint16_t kPort = 43;

// Every server the recommendation can name. The first 25, in this order,
// fill the server list; AUNIC is recommended but not listed.
enum class Server
{
    RipeNcc,
    Arin,
    Apnic,
    NetworkSolutions,
    Se,
    Ac,
    AdJp,
    As,
    Br,
    Cc,
    Ch,
    Fr,
    Gov,
    Hm,
    Li,
    Lk,
    Mil,
    Mm,
    Mx,
    NetSg,
    Nu,
    Sh,
    Tj,
    Tm,
    Uk,
    Aunic,
};

inline constexpr int kServerCount = int(Server::Aunic) + 1;
inline constexpr int kListedServerCount = 25;

// The host name a server is known by (label, list and query alike).
QString hostName(Server server);

// The 25 listed host names, in list order.
QStringList serverList();

// The bytes sent for a query: the text in UTF-8 followed by CR LF.
QByteArray queryBytes(const QString& text);

// A piece of answer text with every LF turned into CR LF.
QString withCrLf(const QString& piece);

} // namespace Whois

// The host name of the whois server most likely to hold the record for text
// (an IPv4 address or a domain name), or "Unknown".
QString RecommendWhoisServer(const QString& text);

// True when text is a dotted IPv4 address: 7 to 15 characters whose first
// four dot fields are decimal numbers from 0 to 255 (anything after a fourth
// dot is not looked at).
bool IsValidIP(const QString& text);
