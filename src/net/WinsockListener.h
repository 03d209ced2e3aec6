#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <deque>

#include <sys/socket.h>

class QHostAddress;
class QSocketNotifier;

// What a listener knows about one inbound connection request. Addresses are
// dotted IPv4 text whenever the peer is an IPv4 host (also when it reached a
// dual-stack socket as an IPv4-mapped IPv6 address).
struct WinsockRequest
{
    QString RemoteHostIP;
    QString LocalIP;
    int LocalPort = 0;
    sockaddr_storage peer{}; // the peer's address as the kernel gave it
};

// A listening TCP endpoint in the manner of the Windows socket control: set
// LocalPort, Listen on every local address, Close; ConnectionRequest and
// Error arrive as events on the thread that owns the object.
//
// No request is ever accepted for use: each one is taken off the kernel's
// queue and closed at once, without a byte read or written, and reported
// with the peer's address. The backlog is large, so a burst of connections
// is neither refused nor lost; it is taken a slice of time at a time, so the
// event loop keeps turning while it is.
class WinsockListener : public QObject
{
    Q_OBJECT
public:
    enum StateValue
    {
        sckClosed = 0,
        sckListening = 2,
        sckError = 9
    };
    static constexpr int kBacklog = 4096;

    explicit WinsockListener(QObject* parent = nullptr);
    ~WinsockListener() override;

    // Methods and property writes return 0 on success, else a Windows
    // Sockets error number.
    int LocalPort() const { return m_localPort; }
    int setLocalPort(int port);
    int State() const { return m_state; }
    QString Tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }

    // Listens on LocalPort on every local address (IPv6 and IPv4). Port 0
    // takes a free port, which LocalPort then reports.
    int Listen();
    // Stops listening; connection requests still queued in the kernel are
    // dropped unaccepted. Requests already taken are still reported.
    int Close();

    // Text form of an address: dotted IPv4 for IPv4 and IPv4-mapped IPv6
    // addresses, standard IPv6 text otherwise.
    static QString addressText(const QHostAddress& address);
    // The same for a socket address (AF_INET or AF_INET6).
    static QString addressText(const sockaddr_storage& address);

    // How long one turn of the event loop may spend taking connections:
    // `slice`, growing up to `longest` while the kernel's queue stays more
    // than half full. At least one connection is taken each turn.
    void setAcceptSlice(std::chrono::milliseconds slice, std::chrono::milliseconds longest);

Q_SIGNALS:
    void ConnectionRequest(const WinsockRequest& request);
    void Error(int number, const QString& description);

private:
    // A taken connection keeps its raw addresses: turning them into text
    // waits for delivery, so that taking connections stays quick.
    struct Pending
    {
        int error = 0; // nonzero: an error event
        sockaddr_storage peer{};
        sockaddr_storage local{};
        bool haveLocal = false;
    };
    void acceptAll();
    void scheduleDelivery();
    void deliver();

    int m_fd = -1;
    int m_localPort = 0;
    int m_state = sckClosed;
    QString m_tag;
    QSocketNotifier* m_notifier = nullptr;
    std::deque<Pending> m_pending;
    std::chrono::milliseconds m_slice{4};
    std::chrono::milliseconds m_longestSlice{8};
    bool m_deliveryScheduled = false;
    bool m_delivering = false;
};
