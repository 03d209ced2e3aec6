#pragma once

#include "netguard/NetGuard.h"

#include <QString>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace ngtest {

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

// Opens a TCP connection from the loopback address `from` to 127.0.0.1:port
// and closes it again; true when the connection was made.
inline bool knock(int port, const char* from = "127.0.0.1")
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(quint16(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0 &&
                    ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
    ::close(fd);
    return ok;
}

} // namespace ngtest
