/*
 * Tests WinsockListener, a TCP listener with a Winsock-style interface: Listen and the setters
 * return 0 or a WinsockError code, State reports sckClosed or sckListening, and each incoming
 * connection emits ConnectionRequest with a WinsockRequest holding the peer and local addresses.
 * The listener then closes that connection without reading from it. burst() makes many
 * connect-then-reset connections from plain sockets, either on another thread or before the
 * listener's event loop runs. The tests cover picking a free port, error codes, closing and
 * listening again, address text for IPv6 and mapped peers, and whether bursts are reported exactly
 * once each and taken in slices that let the event loop turn.
 */
#include "net/WinsockError.h"
#include "net/WinsockListener.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Connects to 127.0.0.1:port and resets the connection at once, count times,
// as fast as the kernel allows.
void burst(int port, int count, std::atomic<int>* connected)
{
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(quint16(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A blocking connect returns once the kernel completes the handshake, which it does from
        // the listen queue even before the listener accepts.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            connected->fetch_add(1);
        // Linger on with a zero timeout makes close send a reset and skip TIME_WAIT, so thousands
        // of connections do not use up the ephemeral ports.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }
}

} // namespace

class TestWinsockListener : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listensOnFreePortAndReportsIPv4Peers();
    void requestIsClosedWithoutData();
    void portInUse();
    void stateErrors();
    void closeStopsListening();
    void ipv6Peer();
    void addressText_data();
    void addressText();
    void burstIsReportedOnceEach();
    void queuedBurstIsTakenInSlices_data();
    void queuedBurstIsTakenInSlices();
};

void TestWinsockListener::listensOnFreePortAndReportsIPv4Peers()
{
    WinsockListener listener;
    // Before Listen the listener is closed and has port 0.
    QCOMPARE(listener.State(), int(WinsockListener::sckClosed));
    QCOMPARE(listener.LocalPort(), 0);
    listener.setTag(QStringLiteral("a description"));
    // With no port set, Listen picks a free one, and LocalPort reports it afterwards.
    QCOMPARE(listener.Listen(), 0);
    QCOMPARE(listener.State(), int(WinsockListener::sckListening));
    QVERIFY(listener.LocalPort() > 0);
    QCOMPARE(listener.Tag(), QStringLiteral("a description"));

    QSignalSpy requests(&listener, &WinsockListener::ConnectionRequest);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(listener.LocalPort()));
    QTRY_COMPARE(requests.size(), 1);
    // The signal's only argument is the request.
    const auto request = requests.at(0).at(0).value<WinsockRequest>();
    // The dual-stack socket sees ::ffff:127.0.0.1; the request carries the IPv4 text.
    QCOMPARE(request.RemoteHostIP, QStringLiteral("127.0.0.1"));
    QCOMPARE(request.LocalIP, QStringLiteral("127.0.0.1"));
    QCOMPARE(request.LocalPort, listener.LocalPort());
    // A request does not change the listening state.
    QCOMPARE(listener.State(), int(WinsockListener::sckListening));
}

void TestWinsockListener::requestIsClosedWithoutData()
{
    WinsockListener listener;
    QCOMPARE(listener.Listen(), 0);
    QSignalSpy requests(&listener, &WinsockListener::ConnectionRequest);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(listener.LocalPort()));
    QVERIFY(client.waitForConnected(5000));
    // Written before the listener closes its end, and never answered.
    client.write("hello");
    // The trap closes its end at once: the client sees the end of the
    // stream and never a byte.
    QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(client.readAll(), QByteArray());
    // The request is still reported even though the connection was closed at once.
    QTRY_COMPARE(requests.size(), 1);
}

void TestWinsockListener::portInUse()
{
    QTcpServer other;
    // QHostAddress::Any takes the port on both IPv4 and IPv6, so the listener's bind below
    // conflicts.
    QVERIFY(other.listen(QHostAddress::Any));
    WinsockListener listener;
    // Setting the port succeeds while closed; the conflict only shows when Listen binds.
    QCOMPARE(listener.setLocalPort(other.serverPort()), 0);
    QCOMPARE(listener.Listen(), WinsockError::WSAEADDRINUSE);
    QCOMPARE(listener.State(), int(WinsockListener::sckClosed));
    // A failed Listen leaves the listener closed but keeps the port that was set.
    QCOMPARE(listener.LocalPort(), int(other.serverPort()));
}

void TestWinsockListener::stateErrors()
{
    WinsockListener listener;
    // 70000 is above 65535 and -1 is negative, so both are rejected and the port stays 0.
    QCOMPARE(listener.setLocalPort(70000), WinsockError::WSAEINVAL);
    QCOMPARE(listener.setLocalPort(-1), WinsockError::WSAEINVAL);
    QCOMPARE(listener.LocalPort(), 0);
    QCOMPARE(listener.Listen(), 0);
    const int port = listener.LocalPort();
    // While listening, both changing the port and listening again are refused, and the state and
    // port stay as they were.
    QCOMPARE(listener.setLocalPort(port + 1), WinsockError::sckInvalidOp);
    QCOMPARE(listener.Listen(), WinsockError::sckInvalidOp);
    QCOMPARE(listener.LocalPort(), port);
    QCOMPARE(listener.State(), int(WinsockListener::sckListening));
}

void TestWinsockListener::closeStopsListening()
{
    WinsockListener listener;
    QCOMPARE(listener.Listen(), 0);
    const int port = listener.LocalPort();
    QCOMPARE(listener.Close(), 0);
    QCOMPARE(listener.State(), int(WinsockListener::sckClosed));
    // Close keeps the port number, so a later Listen reuses it.
    QCOMPARE(listener.LocalPort(), port);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(port));
    // Refused, because nothing is listening on the port any more.
    QVERIFY(!client.waitForConnected(5000));
    QCOMPARE(client.error(), QAbstractSocket::ConnectionRefusedError);

    // The same port can be listened on again at once.
    QCOMPARE(listener.Listen(), 0);
    QCOMPARE(listener.LocalPort(), port);
}

void TestWinsockListener::ipv6Peer()
{
    WinsockListener listener;
    QCOMPARE(listener.Listen(), 0);
    QSignalSpy requests(&listener, &WinsockListener::ConnectionRequest);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHostIPv6, quint16(listener.LocalPort()));
    // Skips where ::1 does not accept connections.
    if (!client.waitForConnected(5000))
        QSKIP("no IPv6 loopback here");
    QTRY_COMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).at(0).value<WinsockRequest>().RemoteHostIP, QStringLiteral("::1"));
}

// Rows with an IPv4-mapped IPv6 address expect dotted IPv4 text; the others expect the address as
// given.
void TestWinsockListener::addressText_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("text");
    QTest::newRow("ipv4") << "192.168.0.1"
                          << "192.168.0.1";
    QTest::newRow("mapped") << "::ffff:62.10.1.5"
                            << "62.10.1.5";
    QTest::newRow("mapped loopback") << "::ffff:127.0.0.1"
                                     << "127.0.0.1";
    QTest::newRow("ipv6 loopback") << "::1"
                                   << "::1";
    QTest::newRow("ipv6") << "2001:db8::5"
                          << "2001:db8::5";
}

void TestWinsockListener::addressText()
{
    QFETCH(QString, address);
    QFETCH(QString, text);
    QCOMPARE(WinsockListener::addressText(QHostAddress(address)), text);
}

void TestWinsockListener::burstIsReportedOnceEach()
{
    constexpr int kCount = 2000;
    WinsockListener listener;
    QCOMPARE(listener.Listen(), 0);
    int requests = 0;
    // The lambda runs on the main thread, so the plain int needs no atomic.
    connect(&listener, &WinsockListener::ConnectionRequest, this, [&requests] { ++requests; });

    std::atomic<int> connected{0};
    // A separate thread makes the connections while the listener accepts, so the two overlap.
    std::thread client(burst, listener.LocalPort(), kCount, &connected);
    QTRY_VERIFY_WITH_TIMEOUT(requests >= kCount, 60000);
    client.join();
    QCOMPARE(connected.load(), kCount);
    // Exactly kCount requests: every connection reported, and none twice.
    QCOMPARE(requests, kCount);
}

// Connections already queued when the listener first looks are taken a
// slice of time at a time (here one connection a turn), so the event loop
// turns in between: a timer ticks between the first report and the last.
// While the kernel's queue is more than half full the slice grows, so the
// first turn takes everything above half in one go. All are reported.
void TestWinsockListener::queuedBurstIsTakenInSlices_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("longestMs");
    QTest::addColumn<bool>("firstTurnDrainsToHalf");
    // 2000 connections with longestMs 0 and no first-turn check.
    QTest::newRow("shallow queue") << 2000 << 0 << false;
    // 3500 connections with a 60000 ms longestMs, so the first turn can take everything above half
    // in one go.
    QTest::newRow("deep queue") << 3500 << 60000 << true;
}

void TestWinsockListener::queuedBurstIsTakenInSlices()
{
    QFETCH(int, count);
    QFETCH(int, longestMs);
    QFETCH(bool, firstTurnDrainsToHalf);
    WinsockListener listener;
    // The first duration of 0 gives the one-connection turns described above; longestMs is passed
    // as the second.
    listener.setAcceptSlice(std::chrono::milliseconds(0), std::chrono::milliseconds(longestMs));
    QCOMPARE(listener.Listen(), 0);
    std::atomic<int> connected{0};
    // Runs on this thread before the event loop turns, so every connection already sits in the
    // kernel queue when the listener first looks.
    burst(listener.LocalPort(), count, &connected);
    QCOMPARE(connected.load(), count);

    int ticks = 0;
    QTimer ticker;
    // A 1 ms precise timer whose count advances as the event loop turns, so two reports with the
    // same count came in one turn.
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    std::vector<int> ticksAt;
    connect(&listener, &WinsockListener::ConnectionRequest, this, [&] { ticksAt.push_back(ticks); });
    ticker.start();
    QTRY_COMPARE_WITH_TIMEOUT(int(ticksAt.size()), count, 60000);
    // If the count only grew, the loop ran between reports, so the queued connections were not all
    // taken in one turn.
    QVERIFY2(ticksAt.back() > ticksAt.front(), "the event loop never turned");
    if (firstTurnDrainsToHalf) {
        // What lay above half of the kernel's queue limit (the backlog) was
        // taken in the first turn and delivered before a timer could tick.
        const int aboveHalf = count - WinsockListener::kBacklog / 2;
        QCOMPARE(ticksAt.at(size_t(aboveHalf - 1)), ticksAt.front());
    }
}

QTEST_GUILESS_MAIN(TestWinsockListener)
#include "test_winsocklistener.moc"
