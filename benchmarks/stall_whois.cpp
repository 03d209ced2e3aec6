// ISP-Lookup against hostile whois servers on loopback: the longest stall of
// the event loop while the answer arrives, and the memory it costs.
//   16 MiB on one line   a server sending 16 MiB without a line break, then closing
//   endless lines        a server sending 64-byte lines until the client goes away
//   endless one line     a server sending one line until the client goes away
// A first run with no server shows how long the loop stalls on this machine
// with nothing to do (scheduling on a busy machine), and each scenario also
// prints the CPU time the window's thread spent, which load does not change.
// usage: bench_stall_whois (run with QT_QPA_PLATFORM=offscreen without a display)
#include "StallProbe.h"

#include "log/EventLog.h"
#include "ui/MessageBox.h"
#include "whois/IspLookupView.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A field of /proc/self/status in KiB (VmHWM, VmRSS), or -1.
long long statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// CPU time of the calling thread, in ms.
double threadCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The loop with nothing to do for ms: the stall a busy machine adds anyway.
qint64 idleGap(int ms)
{
    StallProbe probe;
    QElapsedTimer clock;
    clock.start();
    probe.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    probe.stop();
    return probe.longestGapMs();
}

// Lets VmHWM start again from the present size.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// One connection on a thread of its own: reads the query line, then sends
// pattern until total bytes are out (total < 0: until the client goes away),
// then closes.
class HostileServer
{
public:
    HostileServer(QByteArray pattern, qint64 total) : m_pattern(std::move(pattern)), m_total(total)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), len);
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~HostileServer()
    {
        m_thread.join();
        ::close(m_listener);
    }

    quint16 port() const { return m_port; }
    bool done() const { return m_done; }
    qint64 sent() const { return m_sent; }

private:
    void run()
    {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        QByteArray query;
        char buffer[256];
        while (!query.contains("\r\n")) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            query.append(buffer, got);
        }
        QByteArray chunk;
        while (chunk.size() < 64 * 1024)
            chunk += m_pattern;
        while (m_total < 0 || m_sent < m_total) {
            const qint64 size = m_total < 0 ? chunk.size() : std::min<qint64>(chunk.size(), m_total - m_sent);
            const ssize_t put = ::send(client, chunk.constData(), size_t(size), MSG_NOSIGNAL);
            if (put <= 0)
                break;
            m_sent += put;
        }
        ::close(client);
        m_done = true;
    }

    QByteArray m_pattern;
    qint64 m_total;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    std::atomic<qint64> m_sent{0};
};

int runScenario(const char* name, IspLookupView& view, const QByteArray& pattern, qint64 total)
{
    HostileServer server(pattern, total);
    view.setWhoisPort(server.port());
    resetPeak();
    const long long rssBefore = statusKiB("VmRSS:");

    StallProbe probe;
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = threadCpuMs();
    probe.start();
    view.findChild<QPushButton*>(QStringLiteral("btnStartISPLookup"))->click();
    while (!server.done() && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // What the server sent before it closed may still be on its way in.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const qint64 elapsed = clock.elapsed();
    probe.stop();
    const double cpu = threadCpuMs() - cpu0;
    const long long peak = statusKiB("VmHWM:");
    const long long rssDone = statusKiB("VmRSS:");

    view.findChild<QPushButton*>(QStringLiteral("btnAbortISPLookup"))->click();
    const long long rssAborted = statusKiB("VmRSS:");

    const int over = StallProbe::report(name, probe.longestGapMs());
    std::printf("    server sent %lld bytes; %lld ms in all, window thread CPU %.0f ms; answer kept %lld "
                "characters\n",
                static_cast<long long>(server.sent()), static_cast<long long>(elapsed), cpu,
                static_cast<long long>(view.answerText().size()));
    std::printf(
        "    memory: RSS before %lld KiB, peak %lld KiB, after the answer %lld KiB, after Abort %lld KiB\n",
        rssBefore, peak, rssDone, rssAborted);
    std::fflush(stdout);
    return over;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    EventLog log(dir.path());
    MessageBox::setAutoAnswer(MessageBox::Ok);

    IspLookupView view(log);
    view.resize(780, 260);
    view.show();
    view.findChild<QLineEdit*>(QStringLiteral("txtISPLookupSearchFor"))
        ->setText(QStringLiteral("example.com"));
    view.findChild<QComboBox*>(QStringLiteral("cmbISPLookupServer"))
        ->setEditText(QStringLiteral("127.0.0.1"));
    QCoreApplication::processEvents();

    StallProbe::report("no server (this machine's own stalls)", idleGap(1000));
    int over = 0;
    over += runScenario("16 MiB on one line", view, QByteArray("x"), 16 * 1024 * 1024);
    over += runScenario(
        "endless lines", view,
        QByteArray("netname: EXAMPLE-NET  descr: an answer that never ends, 0123456789\n").right(64), -1);
    over += runScenario("endless one line", view, QByteArray("y"), -1);
    return over == 0 ? 0 : 1;
}
