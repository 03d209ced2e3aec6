// Net-Guard under a connection flood from loopback: attacks logged per second, rows lost, listen-queue
// overflows and the longest stall of the event loop while the flood is handled.
// usage: bench_netguard_flood [--attempts N] [--clients C] [--alert] [--no-floor] [--no-view] [--journal]
//                             [--journal-socket PATH]
//   --alert  leaves silent mode off (the first attack opens the alert window)
//   --no-view  without the event list on screen (the trap and the log file alone)
//   --journal  also sends every row to a stand-in journal (a datagram socket read by another thread) and
//              reports what arrived and the GUI-thread time spent sending
//   --journal-socket PATH  the same, to the journal listening at PATH (e.g. a real journald's socket)
// After the flood it runs the floor, a bare epoll accept+close loop that appends one HTML row per
// event, for comparison (--no-floor: not).
// Run with QT_QPA_PLATFORM=offscreen on a machine without a display.
#include "BenchSettings.h"
#include "log/Alarm.h"
#include "log/AlertGate.h"
#include "log/EventLog.h"
#include "log/EventLogView.h"
#include "log/GuardContext.h"
#include "log/JournalSender.h"
#include "netguard/HostNameCache.h"
#include "netguard/NetGuard.h"
#include "netguard/NetGuardWindows.h"
#include "registry/cRegistry.h"
#include "settings/LiveSettings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any);
    return probe.serverPort();
}

// Connects and resets, as a connect-mode scanner does; counts the connections made.
struct Flood
{
    std::vector<std::thread> threads;
    std::atomic<int> connected{0};
    std::atomic<int> failed{0};
    std::atomic<int> running{0};

    void start(int port, int attempts, int clients)
    {
        running = clients;
        for (int c = 0; c < clients; ++c) {
            const int share = attempts / clients + (c < attempts % clients ? 1 : 0);
            threads.emplace_back([this, port, share] {
                for (int i = 0; i < share; ++i) {
                    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    sockaddr_in addr{};
                    addr.sin_family = AF_INET;
                    addr.sin_port = htons(quint16(port));
                    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
                        connected.fetch_add(1);
                    else
                        failed.fetch_add(1);
                    const linger reset{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                    ::close(fd);
                }
                running.fetch_sub(1);
            });
        }
    }
    void join()
    {
        for (auto& t : threads)
            t.join();
        threads.clear();
    }
};

// TcpExt ListenOverflows from /proc/net/netstat, or -1 where the kernel does not report it.
long long listenOverflows()
{
    QFile f(QStringLiteral("/proc/net/netstat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("TcpExt:") || !lines[i + 1].startsWith("TcpExt:"))
            continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        for (int k = 0; k < names.size() && k < values.size(); ++k)
            if (names[k] == "ListenOverflows")
                return values[k].toLongLong();
    }
    return -1;
}

double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The floor: a bare epoll loop that accepts, closes and appends one HTML row per connection.
struct FloorResult
{
    int rows = 0;
    double seconds = 0;
    double cpuPerEvent = 0;
};

FloorResult runFloor(int attempts, int clients, const QString& htmlPath)
{
    const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int off = 0;
    const int on = 1;
    ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    ::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 4096);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin6_port);
    const QByteArray path = QFile::encodeName(htmlPath);

    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listener;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);

    Flood flood;
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuSeconds();
    flood.start(port, attempts, clients);
    FloorResult r;
    while (flood.running > 0 || r.rows < flood.connected) {
        epoll_event out{};
        if (::epoll_wait(ep, &out, 1, 100) <= 0)
            continue;
        for (;;) {
            sockaddr_storage peer{};
            socklen_t peerLen = sizeof peer;
            const int c = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_CLOEXEC);
            if (c < 0)
                break;
            ::close(c);
            const int file = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            const QByteArray row = "<tr><td>" + QByteArray::number(r.rows + 1) +
                                   "</td><td>Net-Guard</td><td>INTERNET/NETWORK SECURITY ALERT!</td></tr>\n";
            if (file >= 0) {
                [[maybe_unused]] const auto written = ::write(file, row.constData(), size_t(row.size()));
                ::close(file);
            }
            ++r.rows;
        }
    }
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    r.cpuPerEvent = r.rows ? (cpuSeconds() - cpu0) / r.rows : 0;
    flood.join();
    ::close(ep);
    ::close(listener);
    return r;
}

// A stand-in for the journal: a datagram socket bound at a path, drained by a thread of its own.
struct StandInJournal
{
    int fd = -1;
    std::thread reader;
    std::atomic<bool> stop{false};
    std::atomic<long long> entries{0};
    std::atomic<long long> bytes{0};

    explicit StandInJournal(const QString& path)
    {
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        reader = std::thread([this] {
            std::vector<char> buffer(1 << 20);
            while (!stop) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n >= 0) {
                    entries.fetch_add(1);
                    bytes.fetch_add(n);
                }
            }
        });
    }
    ~StandInJournal()
    {
        stop = true;
        reader.join();
        ::close(fd);
    }
};

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Also counts the GUI-thread time the journal sender spends when its socket can be written again.
class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;
    QObject* journal = nullptr;
    double journalCpu = 0;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!journal || receiver->parent() != journal)
            return QApplication::notify(receiver, event);
        const double before = threadCpuSeconds();
        const bool result = QApplication::notify(receiver, event);
        journalCpu += threadCpuSeconds() - before;
        return result;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    BenchApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption attemptsOption(QStringLiteral("attempts"),
                                            QStringLiteral("Connection attempts."), QStringLiteral("N"),
                                            QStringLiteral("10000"));
    const QCommandLineOption clientsOption(QStringLiteral("clients"), QStringLiteral("Client threads."),
                                           QStringLiteral("C"), QStringLiteral("1"));
    const QCommandLineOption alertOption(QStringLiteral("alert"), QStringLiteral("Silent mode off."));
    const QCommandLineOption noFloorOption(QStringLiteral("no-floor"),
                                           QStringLiteral("Without the epoll floor run."));
    const QCommandLineOption noViewOption(QStringLiteral("no-view"),
                                          QStringLiteral("No event list on screen."));
    const QCommandLineOption journalOption(QStringLiteral("journal"),
                                           QStringLiteral("Also send every row to a stand-in journal."));
    const QCommandLineOption journalSocketOption(QStringLiteral("journal-socket"),
                                                 QStringLiteral("Send every row to the journal at PATH."),
                                                 QStringLiteral("PATH"));
    parser.addOptions({attemptsOption, clientsOption, alertOption, noFloorOption, noViewOption, journalOption,
                       journalSocketOption});
    parser.process(app);
    const int attempts = qMax(1, parser.value(attemptsOption).toInt());
    const int clients = qMax(1, parser.value(clientsOption).toInt());
    QTextStream out(stdout);

    QTemporaryDir dir;
    BenchSettings settings;
    settings.netSilent = !parser.isSet(alertOption);
    EventLog log(dir.path());
    AlertGate alert;
    Alarm alarm(settings);
    cRegistry registry(dir.filePath(QStringLiteral("registry.sqlite3")));
    QWidget owner;
    if (!parser.isSet(noViewOption)) {
        auto* view = new EventLogView(log, &owner);
        view->resize(800, 300);
    }
    owner.show();
    GuardContext context{log, alert, settings, registry, dir.filePath(QStringLiteral("registry.sqlite3"))};

    const bool journalOn = parser.isSet(journalOption) || parser.isSet(journalSocketOption);
    const QString journalPath = parser.isSet(journalSocketOption)
                                    ? parser.value(journalSocketOption)
                                    : dir.filePath(QStringLiteral("journal.socket"));
    std::unique_ptr<StandInJournal> standIn;
    if (journalOn && !parser.isSet(journalSocketOption))
        standIn = std::make_unique<StandInJournal>(journalPath);
    JournalSender journal(settings, journalPath);
    if (journalOn) {
        app.journal = &journal;
        log.setRowHook(
            [&](int number, const QString& category, const QString& text, const EventFields& fields) {
                const double before = threadCpuSeconds();
                journal.send(number, category, text, fields);
                app.journalCpu += threadCpuSeconds() - before;
            });
    }
    NetGuardWindows windows(alarm, &owner);
    NetGuard guard(context, windows);
    const int port = freePort();
    guard.setPorts({port, 0, 0, 0, 0, 0});
    guard.StartNetGuard(true);
    // Name the attacker up front, so the run measures the trap and not the resolver.
    guard.hostNames().request(QStringLiteral("127.0.0.1"));
    while (!guard.hostNames().cached(QStringLiteral("127.0.0.1")))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    // The longest time the event loop went without running a 5 ms timer.
    QElapsedTimer tick;
    qint64 longestStall = 0;
    QTimer stallProbe;
    stallProbe.setInterval(5);
    QObject::connect(&stallProbe, &QTimer::timeout, &app,
                     [&] { longestStall = qMax(longestStall, tick.restart()); });

    const long long overflows0 = listenOverflows();
    Flood flood;
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuSeconds();
    tick.start();
    stallProbe.start();
    flood.start(port, attempts, clients);
    // When each 10,000th row was in the list, sampled every 20 ms (the timer
    // fires while the rows are being logged): the rate per window is flat
    // when the cost per row does not grow with the list.
    constexpr int kWindow = 10000;
    std::vector<qint64> windowEnds; // ns since the start
    QTimer sampler;
    sampler.setInterval(20);
    QObject::connect(&sampler, &QTimer::timeout, &app, [&] {
        while (log.loggedRows() >= int(windowEnds.size() + 1) * kWindow)
            windowEnds.push_back(t.nsecsElapsed());
    });
    sampler.start();
    // The flood is over when every row is logged and every entry has gone to the journal.
    while (flood.running > 0 || log.loggedRows() < flood.connected || (journalOn && journal.backlog() > 0)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (flood.running == 0 && t.elapsed() > 600000)
            break;
    }
    sampler.stop();
    std::vector<double> windowRates;
    for (size_t i = 1; i < windowEnds.size(); ++i) {
        if (windowEnds[i] > windowEnds[i - 1])
            windowRates.push_back(kWindow / (double(windowEnds[i] - windowEnds[i - 1]) / 1e9));
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    stallProbe.stop();
    flood.join();
    const long long overflows1 = listenOverflows();

    const int rows = log.loggedRows();
    QFile html(log.htmlPath());
    const int fileRows = html.open(QIODevice::ReadOnly)
                             ? int(html.readAll().count("INTERNET/NETWORK SECURITY ALERT! Attacked Port: "))
                             : 0;

    out << "attempts: " << attempts << ", clients: " << clients
        << ", silent: " << (settings.netSilent ? "yes" : "no") << "\n";
    out << "connections made: " << flood.connected.load() << ", failed: " << flood.failed.load() << "\n";
    out << "rows in the list: " << rows << ", in EVENTLOG.html: " << fileRows << "\n";
    out << "lost rows: " << (attempts - rows) << " (list), " << (attempts - fileRows) << " (file)\n";
    out << "listen-queue overflows: "
        << (overflows0 < 0 || overflows1 < 0 ? QStringLiteral("not reported by this kernel")
                                             : QString::number(overflows1 - overflows0))
        << "\n";
    out << "time: " << seconds * 1000 << " ms, logged per second: " << qRound(rows / seconds)
        << ", GUI-thread CPU per event: " << (rows ? cpu / rows * 1e6 : 0) << " us\n";
    out << "longest event-loop stall: " << longestStall << " ms\n";
    if (windowRates.size() >= 2) {
        out << "rows per second by 10,000-row window:";
        for (double r : windowRates)
            out << " " << qRound(r);
        // The first window holds the start of the flood; the second is the early rate.
        const double early = windowRates.size() > 2 ? windowRates[1] : windowRates.front();
        out << "\nlast window / second window: " << windowRates.back() / early << " (goal: >= 0.8)\n";
    }

    if (journalOn) {
        // Let what still waits for the journal go out (the event loop runs the sender).
        QElapsedTimer settle;
        settle.start();
        while (journal.backlog() > 0 && settle.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        while (standIn && standIn->entries < journal.sentEntries() && settle.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        out << "journal: " << journal.sentEntries() << " entries sent, " << journal.droppedEntries()
            << " dropped, " << journal.backlog() << " still waiting";
        if (standIn)
            out << ", " << standIn->entries.load() << " received by the stand-in (" << standIn->bytes.load()
                << " bytes)";
        out << "\n";
        const double journalCpu = app.journalCpu;
        out << "journal sending on the GUI thread: " << journalCpu * 1000 << " ms CPU in all, "
            << (rows ? journalCpu / rows * 1e6 : 0) << " us per row, " << journalCpu / seconds * 100
            << " % of the flood's time\n";
    }
    if (!parser.isSet(noFloorOption)) {
        const FloorResult floor = runFloor(attempts, clients, dir.filePath(QStringLiteral("floor.html")));
        out << "epoll floor: " << floor.rows << " rows in " << floor.seconds * 1000
            << " ms, per second: " << qRound(floor.rows / floor.seconds)
            << ", CPU per event: " << floor.cpuPerEvent * 1e6 << " us\n";
        out << "Net-Guard / floor rate: " << (rows / seconds) / (floor.rows / floor.seconds) << "\n";
    }
    const bool journalWhole = !journalOn || (journal.droppedEntries() == 0 && journal.backlog() == 0);
    return rows == attempts && fileRows == attempts && journalWhole ? 0 : 1;
}
