#include "net/WinsockError.h"

#include <cerrno>

namespace WinsockError {

int fromErrno(int error)
{
    switch (error) {
    case EINTR:
        return WSAEINTR;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case EAGAIN:
        return WSAEWOULDBLOCK;
    case ENOTSOCK:
    case EBADF:
        return WSAENOTSOCK;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        return WSAEINVAL;
    }
}

QString description(int code)
{
    switch (code) {
    case WSAEINTR:
        return QStringLiteral("Interrupted function call");
    case WSAEACCES:
        return QStringLiteral("Permission denied");
    case WSAEFAULT:
        return QStringLiteral("Bad address");
    case WSAEINVAL:
        return QStringLiteral("Invalid argument");
    case WSAEMFILE:
        return QStringLiteral("Too many open files");
    case WSAEWOULDBLOCK:
        return QStringLiteral("Resource temporarily unavailable");
    case WSAENOTSOCK:
        return QStringLiteral("Socket operation on nonsocket");
    case WSAEPROTONOSUPPORT:
        return QStringLiteral("Protocol not supported");
    case WSAEOPNOTSUPP:
        return QStringLiteral("Operation not supported");
    case WSAEAFNOSUPPORT:
        return QStringLiteral("Address family not supported by protocol family");
    case WSAEADDRINUSE:
        return QStringLiteral("Address already in use");
    case WSAEADDRNOTAVAIL:
        return QStringLiteral("Cannot assign requested address");
    case WSAENETDOWN:
        return QStringLiteral("Network is down");
    case WSAENETUNREACH:
        return QStringLiteral("Network is unreachable");
    case WSAECONNABORTED:
        return QStringLiteral("Software caused connection abort");
    case WSAECONNRESET:
        return QStringLiteral("Connection reset by peer");
    case WSAENOBUFS:
        return QStringLiteral("No buffer space available");
    case WSAETIMEDOUT:
        return QStringLiteral("Connection timed out");
    case WSAECONNREFUSED:
        return QStringLiteral("Connection refused");
    case WSAEHOSTUNREACH:
        return QStringLiteral("No route to host");
    case sckInvalidOp:
        return QStringLiteral("Invalid operation at current state");
    default:
        return QStringLiteral("Socket error %1").arg(code);
    }
}

} // namespace WinsockError
