#pragma once

#include "netguard/NetGuard.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace ngtest {

inline int& lastKnockError()
{
    static thread_local int error = 0;
    return error;
}

// Six ports that are free right now.
inline NetGuard::PortTable freePorts()
{
    std::vector<std::unique_ptr<QTcpServer>> servers;
    NetGuard::PortTable ports{};
    for (int& port : ports) {
        servers.push_back(std::make_unique<QTcpServer>());
        servers.back()->listen(QHostAddress::Any);
        port = servers.back()->serverPort();
    }
    return ports;
}

// Opens a TCP connection to 127.0.0.1:port, from the loopback address
// `from` when one is given, and resets it at once, as port scanners do (which
// also keeps a burst from using up the ephemeral ports); true when the
// connection was made.
inline bool knock(int port, const char* from = nullptr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = true;
    if (from) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(quint16(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok = ok && ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
    if (!ok)
        lastKnockError() = errno;
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    return ok;
}

// Connection attempts that rows stand for: one per attack row, the count
// of each row of attempts counted together.
inline qint64 attemptsInTexts(const QStringList& texts)
{
    static const QRegularExpression folded(QStringLiteral("^Connection attempts too fast for a row each, "
                                                          "counted in one row: .* \\| Attempts: (\\d+) \\|"));
    qint64 n = 0;
    for (const QString& text : texts) {
        if (text.startsWith(QLatin1String("INTERNET/NETWORK SECURITY ALERT! Attacked Port: ")))
            ++n;
        else if (const auto m = folded.match(text); m.hasMatch())
            n += m.captured(1).toLongLong();
    }
    return n;
}

// The same, read from EVENTLOG.html.
inline qint64 attemptsInHtml(const QByteArray& html)
{
    qint64 n = html.count("INTERNET/NETWORK SECURITY ALERT! Attacked Port: ");
    static const QRegularExpression folded(QStringLiteral(
        "Connection attempts too fast for a row each, counted in one row: [^<]*? \\| Attempts: (\\d+) \\|"));
    auto it = folded.globalMatch(QString::fromLatin1(html));
    while (it.hasNext())
        n += it.next().captured(1).toLongLong();
    return n;
}

} // namespace ngtest
