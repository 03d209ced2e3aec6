#include "net/WinsockListener.h"

#include "net/WinsockError.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Whether the kernel's queue of connections waiting to be taken is more than
// half full. Listening sockets report the queue's length and limit in the
// unacked and sacked fields of their TCP information.
bool queueMoreThanHalfFull(int fd)
{
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 || info.tcpi_sacked == 0)
        return false;
    return info.tcpi_unacked * 2 > info.tcpi_sacked;
}

// accept() failures that concern only the connection being taken; the
// listening socket is fine and the next one can be taken.
bool isTransientAcceptError(int error)
{
    switch (error) {
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case EPERM:
    case ECONNRESET:
        return true;
    default:
        return false;
    }
}

} // namespace

WinsockListener::WinsockListener(QObject* parent) : QObject(parent) {}

void WinsockListener::setAcceptSlice(std::chrono::milliseconds slice, std::chrono::milliseconds longest)
{
    m_slice = slice;
    m_longestSlice = std::max(slice, longest);
}

WinsockListener::~WinsockListener()
{
    Close();
}

int WinsockListener::setLocalPort(int port)
{
    if (m_state != sckClosed)
        return WinsockError::sckInvalidOp;
    if (port < 0 || port > 65535)
        return WinsockError::WSAEINVAL;
    m_localPort = port;
    return 0;
}

int WinsockListener::Listen()
{
    if (m_state != sckClosed)
        return WinsockError::sckInvalidOp;

    bool dualStack = true;
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 && (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT)) {
        dualStack = false;
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    }
    if (fd < 0)
        return WinsockError::fromErrno(errno);

    // Connections this side closed linger in TIME_WAIT; without this the
    // port could not be listened on again for a while after a close.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    int rc;
    if (dualStack) {
        const int off = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr = in6addr_any;
        addr.sin6_port = htons(quint16(m_localPort));
        rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } else {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(quint16(m_localPort));
        rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    }
    if (rc == 0)
        rc = ::listen(fd, kBacklog);
    if (rc != 0) {
        const int code = WinsockError::fromErrno(errno);
        ::close(fd);
        return code;
    }

    if (m_localPort == 0) {
        sockaddr_storage bound{};
        socklen_t len = sizeof bound;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0)
            m_localPort =
                ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                                  : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    }

    m_fd = fd;
    m_state = sckListening;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { acceptAll(); });
    return 0;
}

int WinsockListener::Close()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        // Never called from the notifier's own signal (that only queues), so
        // it can go at once.
        delete m_notifier;
        m_notifier = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_state = sckClosed;
    return 0;
}

QString WinsockListener::addressText(const QHostAddress& address)
{
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR a = address.toIPv6Address();
        bool mapped = a[10] == 0xff && a[11] == 0xff;
        for (int i = 0; i < 10 && mapped; ++i)
            mapped = a[i] == 0;
        if (mapped)
            return QHostAddress((quint32(a[12]) << 24) | (quint32(a[13]) << 16) | (quint32(a[14]) << 8) |
                                quint32(a[15]))
                .toString();
    }
    return address.toString();
}

QString WinsockListener::addressText(const sockaddr_storage& address)
{
    // inet_ntop: no QHostAddress per connection under a flood.
    char buffer[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, buffer,
                    sizeof buffer);
    } else if (address.ss_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a))
            ::inet_ntop(AF_INET, a.s6_addr + 12, buffer, sizeof buffer);
        else
            ::inet_ntop(AF_INET6, &a, buffer, sizeof buffer);
    } else {
        return {};
    }
    return QString::fromLatin1(buffer);
}

void WinsockListener::acceptAll()
{
    // A scan can fill the queue with thousands of connections; taking them
    // all at once would hold the event loop for tens of milliseconds. After
    // a slice the rest wait in the kernel's queue, and the notifier, which
    // fires while any are waiting, comes back for them on the next turn of
    // the event loop. Past the slice, taking goes on while the queue is more
    // than half full, so that a peer connecting about as fast as connections
    // are reported does not slowly fill it (the kernel then drops attempts
    // until the peer retries). Peers that connect faster still are held back
    // by the full queue, not by a frozen window.
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        Pending p;
        socklen_t peerLen = sizeof p.peer;
        const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&p.peer), &peerLen, SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR || isTransientAcceptError(error))
                continue;
            if (error == EAGAIN || error == EWOULDBLOCK)
                break;
            // The socket cannot take connections (out of descriptors, ...):
            // stop watching it so the notifier does not spin, and report.
            m_notifier->setEnabled(false);
            m_state = sckError;
            p.error = WinsockError::fromErrno(error);
            m_pending.push_back(p);
            break;
        }
        socklen_t localLen = sizeof p.local;
        p.haveLocal = ::getsockname(fd, reinterpret_cast<sockaddr*>(&p.local), &localLen) == 0;
        ::close(fd);
        m_pending.push_back(p);

        const auto elapsed = std::chrono::milliseconds(slice.elapsed());
        if (elapsed >= m_longestSlice || (elapsed >= m_slice && !queueMoreThanHalfFull(m_fd)))
            break;
    }
    if (!m_pending.empty())
        scheduleDelivery();
}

void WinsockListener::scheduleDelivery()
{
    // Events go out from the event queue, never from inside the notifier's
    // signal, so a handler may close this listener or run the event loop.
    if (m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    QMetaObject::invokeMethod(this, &WinsockListener::deliver, Qt::QueuedConnection);
}

void WinsockListener::deliver()
{
    m_deliveryScheduled = false;
    if (m_delivering)
        return; // the running delivery below takes what was added
    m_delivering = true;
    const QPointer<WinsockListener> self(this);
    while (!m_pending.empty()) {
        Pending p = m_pending.front();
        m_pending.pop_front();
        if (p.error != 0) {
            Q_EMIT Error(p.error, WinsockError::description(p.error));
        } else {
            WinsockRequest request;
            request.RemoteHostIP = addressText(p.peer);
            request.LocalIP = p.haveLocal ? addressText(p.local) : QString();
            request.peer = p.peer;
            request.LocalPort = m_localPort;
            Q_EMIT ConnectionRequest(request);
        }
        if (!self)
            return;
    }
    m_delivering = false;
}
