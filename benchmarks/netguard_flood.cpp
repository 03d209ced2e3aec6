// Net-Guard under a connection flood, measured from outside as an attacker sees it: the real tarvolt
// executable, started cold in a network namespace of its own, against a separate C client
// (bench_flood_client) that connects and resets as fast as it can or at a set rate, paired per repeat
// with the floor: a bare epoll program that accepts, closes and appends one HTML row per connection.
//
// usage: bench_netguard_flood [--attempts N] [--clients C] [--sources S] [--sources6 S] [--rate R]
//                             [--repeats K] [--cap SECONDS]
//   --sources   IPv4 source addresses 127.0.0.1 ... the client takes in turn (default 1)
//   --sources6  IPv6 source addresses fd00::1 ... beside them (default 0)
//   --rate      attempts per second over all clients (default: as fast as possible)
//   --cap       time cap of each phase (default 60 s)
// Each phase prints attempts made, attempts accounted in EVENTLOG.html (a row of its own counts one, a
// row of counted attempts its count), lost (made but not accounted), listen-queue overflows, CPU per
// attempt of the whole process, the longest stall of Tarvolt's event loop (from the round trip of a
// message to its single-instance socket, every 10 ms while the client runs), peak RSS and log bytes per
// 10,000 attempts. Fails when an attempt is lost or a stall passes 50 ms.
// Runs itself again under `unshare -n` (root, or user namespaces), so it needs `unshare` and `ip`.
#include "OutsideProcess.h"
#include "log/JournalSender.h"
#include "registry/cRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// The one port every phase floods: the floor binds it itself, and clientArgs hands it to the
// client, so the program under test has to watch this same port for its rows to be counted.
constexpr int kPort = 1080;

// Uses the steady clock, so the caps and the one-second windows in runPhase are not moved by
// changes to the wall clock.
double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The floor: accept, close, one open-append-close HTML row per connection.
int floorServer(int port, const char* path)
{
    // With IPV6_V6ONLY off, one dual-stack listener takes both the 127.x IPv4 sources and the
    // fd00:: IPv6 sources. It is non-blocking so that the accept loop below can drain the backlog
    // and then return to epoll.
    const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int off = 0;
    const int on = 1;
    ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    addr.sin6_port = htons(quint16(port));
    // A backlog of 4096 may be capped by the kernel's somaxconn; connections dropped there show up
    // as the ovfl column that listenOverflows reads.
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 4096) != 0) {
        std::perror("floor");
        return 1;
    }
    // The stall probe's socket: each connection is closed when the loop gets to it.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The path is the log path plus ".sock", the same one main gives floorProbe.socketPath.
    // Unlinking first removes a socket left by an earlier repeat, which would otherwise make bind
    // fail.
    sockaddr_un probeAddress{};
    probeAddress.sun_family = AF_UNIX;
    std::strncpy(probeAddress.sun_path, (std::string(path) + ".sock").c_str(),
                 sizeof probeAddress.sun_path - 1);
    ::unlink(probeAddress.sun_path);
    ::bind(probe, reinterpret_cast<const sockaddr*>(&probeAddress), sizeof probeAddress);
    ::listen(probe, 16);
    // Tells the benchmark that connections can come.
    ::close(::open((std::string(path) + ".ready").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    // Level-triggered EPOLLIN on both sockets. A ready socket that is not reported in one wait is
    // reported again in the next, so taking one event per wait loses nothing.
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listener;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
    ev.data.fd = probe;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, probe, &ev);
    long rows = 0;
    for (;;) {
        epoll_event out{};
        // The one-second timeout only wakes the loop; a timeout or an error just waits again.
        if (::epoll_wait(ep, &out, 1, 1000) <= 0)
            continue;
        // Accepting and closing gives the probe's client end of file, which ends its read loop.
        // Its round trip is therefore the time this loop took to reach the connection.
        if (out.data.fd == probe) {
            const int c = ::accept4(probe, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0)
                ::close(c);
            continue;
        }
        // Drains every pending connection until accept4 fails (EAGAIN on the non-blocking
        // listener, or any other error), then goes back to epoll_wait.
        for (;;) {
            sockaddr_storage peer{};
            socklen_t peerLen = sizeof peer;
            const int c = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_CLOEXEC);
            if (c < 0)
                break;
            ::close(c);
            // IPv4 peers arrive as v4-mapped addresses and print as ::ffff:127.0.0.N. A peer of
            // another family leaves the text empty.
            char text[INET6_ADDRSTRLEN] = {};
            if (peer.ss_family == AF_INET6)
                ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text, sizeof text);
            // The text matches LogReader's `single` marker, so each floor row counts as exactly
            // one attempt.
            const std::string row =
                "<tr><td>" + std::to_string(++rows) +
                "</td><td>Net-Guard</td><td>INTERNET/NETWORK SECURITY ALERT! Attacked Port: " +
                std::to_string(port) + " | Attacker IP: " + text + "</td></tr>\n";
            // Each row is reopened and appended, so it is on disk as soon as its connection is
            // handled. If the open fails, the row is dropped and its attempt shows as lost.
            const int file = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
            if (file >= 0) {
                [[maybe_unused]] const auto written = ::write(file, row.data(), row.size());
                ::close(file);
            }
        }
    }
}

// Attempts the rows of a log file stand for, read on from where the last call stopped.
struct LogReader
{
    // Bytes consumed so far (offset), the running totals, and carry, which holds the text after
    // the last complete "</tr>" so that a half-written row is finished by the next read.
    std::string path;
    off_t offset = 0;
    long long attempts = 0;
    long long rows = 0;
    std::string carry;

    // Reads everything past offset up to end of file with pread. A file that cannot be opened
    // leaves every count unchanged.
    void read()
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        std::string data = std::move(carry);
        char buffer[1 << 16];
        ssize_t n;
        while ((n = ::pread(fd, buffer, sizeof buffer, offset)) > 0) {
            data.append(buffer, size_t(n));
            offset += n;
        }
        ::close(fd);
        // Whole rows only; a row still being written waits for the next read.
        const size_t end = data.rfind("</tr>");
        // No complete row yet: all the bytes wait in carry. offset has already moved past them, so
        // they are never read twice.
        if (end == std::string::npos) {
            carry = std::move(data);
            return;
        }
        // 5 is the length of "</tr>". For example, with data "<tr>a</tr><tr>b", end is 5, data
        // keeps "<tr>a</tr>" and carry keeps "<tr>b".
        carry = data.substr(end + 5);
        data.resize(end + 5);
        static const std::string single = "INTERNET/NETWORK SECURITY ALERT! Attacked Port: ";
        static const std::string folded = "Connection attempts too fast for a row each, counted in one row: ";
        static const std::string count = " | Attempts: ";
        // Every "<tr>" here has a following "</tr>", because data was cut right after the last
        // one. ++at steps past the found tag.
        for (size_t at = 0; (at = data.find("<tr>", at)) != std::string::npos; ++at) {
            const size_t rowEnd = data.find("</tr>", at);
            const std::string_view row(data.data() + at, rowEnd - at);
            ++rows;
            // A single-connection row adds one attempt. A folded row adds the number after " |
            // Attempts: ", which atoll reads up to the first non-digit. Any other row counts in
            // rows only.
            if (row.find(single) != std::string_view::npos) {
                ++attempts;
            } else if (row.find(folded) != std::string_view::npos) {
                const size_t c = row.find(count);
                if (c != std::string_view::npos)
                    attempts += std::atoll(row.data() + c + count.size());
            }
        }
    }
    // Counts carried bytes too, because offset moves past them. The log bytes per 10,000 attempts
    // are worked out from this.
    off_t size() const { return offset; }
};

// Reads the whole file on each call, and is false while the file does not exist yet.
bool fileContains(const QString& path, const char* text)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
}

// /proc/net/netstat comes in pairs of TcpExt lines, names first and values second. The value at
// the index of "ListenOverflows" is the counter. The result is -1 when the file cannot be read or
// has no such column.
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

// User + system CPU of a process, in seconds.
double processCpu(pid_t pid)
{
    // The comm field in parentheses may hold spaces, so the split starts after the last ')'. The +
    // 2 skips ") ". Index 0 is then the state field, and indexes 11 and 12 are utime and stime in
    // clock ticks. A process that has gone gives 0.
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// VmHWM is the peak resident set in kB. For example, "VmHWM:   20480 kB" gives 20.0 MiB. The
// result is 0 when the line or the process is missing.
double peakMiB(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

struct Options
{
    // The defaults of the benchmark's own flags. rate 0 means as fast as possible, and cap is in
    // seconds.
    long attempts = 10000;
    int clients = 1;
    long sources = 1;
    long sources6 = 0;
    double rate = 0;
    int repeats = 3;
    double cap = 60;
};

struct Result
{
    long long made = 0;
    long long accounted = 0;
    long long rows = 0;
    long long overflows = 0;
    double cpuUsPerAttempt = 0;
    // -1 means no probe ran; the table prints it as "-".
    double stallMs = -1;
    double peakMiB = 0;
    double logBytesPer10k = 0;
    double clientSeconds = 0;
    std::vector<double> windowRates; // attempts accounted per second, 1 s windows while the client ran
    bool capped = false;
};

std::vector<std::string> clientArgs(const std::string& client, const Options& o)
{
    // Every flag is always passed. std::to_string of a double gives, for example, "60.000000",
    // which the client's atof reads as 60.
    return {client,
            std::to_string(kPort),
            std::to_string(o.attempts),
            "-c",
            std::to_string(o.clients),
            "-s",
            std::to_string(o.sources),
            "-6",
            std::to_string(o.sources6),
            "-r",
            std::to_string(o.rate),
            "-t",
            std::to_string(o.cap)};
}

// Runs the client against whatever listens on kPort (pid: its process), reading the log file as it
// grows until every attempt made is accounted for or the cap passes.
Result runPhase(pid_t pid, const std::string& logPath, const std::string& client, const Options& o,
                const std::string& dir, SocketStallProbe* probe)
{
    Result r;
    LogReader log;
    log.path = logPath;
    // A first read takes the log as it already stands, so rows from startup and from earlier
    // phases are subtracted as baselines.
    log.read();
    const long long rowsBefore = log.rows;
    const long long attemptsBefore = log.attempts;
    const off_t sizeBefore = log.size();
    const long long overflows0 = listenOverflows();
    const double cpu0 = processCpu(pid);
    const std::string out = dir + "/client.out";
    if (probe)
        probe->start();
    const auto start = Clock::now();
    const pid_t c = spawnProcess(clientArgs(client, o), out.c_str());
    long long lastAccounted = attemptsBefore;
    auto lastWindow = start;
    bool clientDone = false;
    while (!clientDone) {
        int status = 0;
        clientDone = ::waitpid(c, &status, WNOHANG) == c;
        // The extra 10 seconds leave the client time to stop at its own -t cap before it is killed
        // here.
        if (!clientDone && secondsSince(start) > o.cap + 10) {
            stopProcess(c);
            clientDone = true;
            r.capped = true;
        }
        // Each window is the number of attempts accounted since the last window, divided by that
        // window's actual length.
        if (!clientDone && secondsSince(lastWindow) >= 1.0) {
            log.read();
            r.windowRates.push_back(double(log.attempts - lastAccounted) / secondsSince(lastWindow));
            lastAccounted = log.attempts;
            lastWindow = Clock::now();
        }
        ::usleep(2000);
    }
    r.clientSeconds = secondsSince(start);
    // The value returned here is dropped; stallMs is read from longestUs further down, which holds
    // the same value.
    if (probe)
        probe->finishMs();
    {
        QFile f(QString::fromStdString(out));
        f.open(QIODevice::ReadOnly);
        // The client prints "connected N failed M seconds S", so words[1] is N. Made counts
        // completed connections only. A missing or empty file gives 0.
        const QList<QByteArray> words = f.readAll().simplified().split(' ');
        r.made = words.value(1).toLongLong();
    }
    const auto settle = Clock::now();
    // After the client ends, keeps reading for up to cap seconds more, until rows written late
    // account for every attempt made.
    do {
        log.read();
        if (log.attempts - attemptsBefore >= r.made)
            break;
        ::usleep(5000);
    } while (secondsSince(settle) < o.cap);
    // A phase also counts as capped when accounting still falls short after that wait.
    r.capped = r.capped || log.attempts - attemptsBefore < r.made;
    r.accounted = log.attempts - attemptsBefore;
    r.rows = log.rows - rowsBefore;
    const long long overflows1 = listenOverflows();
    // The difference is -1 when either read of the counter failed.
    r.overflows = overflows0 < 0 || overflows1 < 0 ? -1 : overflows1 - overflows0;
    // CPU spent during the phase per attempt made. For example, 0.5 s of CPU over 10,000 attempts
    // gives 50 µs.
    r.cpuUsPerAttempt = r.made > 0 ? (processCpu(pid) - cpu0) / double(r.made) * 1e6 : 0;
    r.peakMiB = peakMiB(pid);
    r.logBytesPer10k = r.made > 0 ? double(log.size() - sizeBefore) / double(r.made) * 10000 : 0;
    if (probe)
        r.stallMs = double(probe->longestUs) / 1000.0;
    return r;
}

void seedSettings(const QString& registryPath)
{
    // Writes DWORD values into the registry file whose path main also exports as TARVOLT_REGISTRY.
    cRegistry registry(registryPath);
    registry.setClassKey(Reg::HKEY_LOCAL_MACHINE);
    registry.setSectionKey(QStringLiteral("Software\\Corvane\\Tarvolt"));
    registry.setValueType(Reg::REG_DWORD);
    const auto put = [&registry](const char* name, int value) {
        registry.setValueKey(QString::fromLatin1(name));
        registry.setValue(RegVariant::fromInt32(value));
    };
    put("Net-GuardAtStartup", 1);
    put("Net-GuardSilent", 1);
    put("Net-GuardResource", 1);
    // Rows stay out of the machine's journal.
    registry.setValueKey(JournalSender::switchName());
    registry.setValue(RegVariant::fromInt32(0));
}

} // namespace

int main(int argc, char* argv[])
{
    // The mode that spawnProcess uses from main to run this same binary as the floor server.
    if (argc == 4 && std::strcmp(argv[1], "--floor") == 0)
        return floorServer(std::atoi(argv[2]), argv[3]);
    // The first run re-executes itself under `unshare -n`. The variable it sets survives exec, so
    // the second run goes on instead of looping.
    if (!std::getenv("TARVOLT_BENCH_NETNS")) {
        ::setenv("TARVOLT_BENCH_NETNS", "1", 1);
        std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>("-n"),
                                const_cast<char*>("--")};
        // /proc/self/exe is preferred when it is readable, because argv[0] may be relative or a
        // bare name. readlink writes no terminator, but the zeroed array minus one byte leaves
        // one.
        std::string self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toStdString();
        if (std::FILE* f = std::fopen("/proc/self/exe", "r")) {
            std::fclose(f);
            char exe[4096] = {};
            if (::readlink("/proc/self/exe", exe, sizeof exe - 1) > 0)
                self = exe;
        }
        args.push_back(self.data());
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("unshare", args.data());
        std::perror("unshare");
        return 2;
    }
    // A fresh network namespace starts with lo down. The local route for fd00::/64 lets the client
    // bind fd00::N and connect to fd00::.
    if (std::system("ip link set lo up") != 0 || std::system("ip -6 route add local fd00::/64 dev lo") != 0) {
        std::fprintf(stderr, "cannot set up the loopback device of the namespace\n");
        return 2;
    }

    // A write to a socket its peer has closed then fails with EPIPE instead of ending this
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    // Each known flag takes the next word as its value, and ++i skips that word. An unknown word
    // is stepped over alone.
    for (int i = 1; i + 1 < args.size(); ++i) {
        const QString& a = args[i];
        const QString v = args[i + 1];
        if (a == QLatin1String("--attempts"))
            o.attempts = v.toLong(), ++i;
        else if (a == QLatin1String("--clients"))
            o.clients = std::max(1, v.toInt()), ++i;
        else if (a == QLatin1String("--sources"))
            o.sources = v.toLong(), ++i;
        else if (a == QLatin1String("--sources6"))
            o.sources6 = v.toLong(), ++i;
        else if (a == QLatin1String("--rate"))
            o.rate = v.toDouble(), ++i;
        else if (a == QLatin1String("--repeats"))
            o.repeats = std::max(1, v.toInt()), ++i;
        else if (a == QLatin1String("--cap"))
            o.cap = v.toDouble(), ++i;
    }

    // Everything lives under this directory: a copy of the executable, its sound module, a private
    // home and tmp. It is removed when dir goes out of scope.
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("tarvolt"));
    QFile::copy(QStringLiteral(TARVOLT_EXE), exe);
    QFile::copy(QStringLiteral(TARVOLT_SOUND_MODULE), dir.filePath(QStringLiteral("tarvolt_sound.so")));
    QDir(dir.path()).mkpath(QStringLiteral("home/data"));
    QDir(dir.path()).mkpath(QStringLiteral("tmp"));
    // Home is owner-only. XDG_RUNTIME_DIR points at it too, and the XDG base directory spec
    // requires that directory to be owner-only.
    QFile::setPermissions(dir.filePath(QStringLiteral("home")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ::setenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))).constData(), 1);
    ::setenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("home/data"))).constData(), 1);
    ::setenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("home/config"))).constData(),
             1);
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath(QStringLiteral("home"))).constData(), 1);
    ::setenv("TMPDIR", QFile::encodeName(dir.filePath(QStringLiteral("tmp"))).constData(), 1);
    ::setenv("WINEPREFIX", QFile::encodeName(dir.filePath(QStringLiteral("home/wine"))).constData(), 1);
    const QString registryPath = dir.filePath(QStringLiteral("home/data/registry.sqlite3"));
    ::setenv("TARVOLT_REGISTRY", QFile::encodeName(registryPath).constData(), 1);
    // Without a display the program under test uses the offscreen platform, unless the caller
    // chose another.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    seedSettings(registryPath);
    const std::string client = TARVOLT_FLOOD_CLIENT;
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string work = dir.path().toStdString();

    // The temporary string lives until the end of the full expression, so its c_str is still valid
    // inside printf.
    std::printf("attempts %ld, clients %d, sources %ld IPv4 + %ld IPv6, rate %s, repeats %d, cap %.0f s\n",
                o.attempts, o.clients, o.sources, o.sources6,
                o.rate > 0 ? std::to_string(long(o.rate)).append("/s").c_str() : "as fast as possible",
                o.repeats, o.cap);
    std::printf("%-7s %-8s %9s %9s %6s %5s %9s %8s %9s %9s %9s %7s\n", "repeat", "program", "made",
                "accounted", "lost", "ovfl", "rows", "cpu us/a", "stall ms", "peak MiB", "B/10k", "made/s");
    std::fflush(stdout);
    bool ok = true;
    std::vector<double> cpuRatios, stalls, idleStalls;
    // Each repeat pairs a fresh floor with a freshly started program under test, so the CPU ratio
    // compares runs made close in time.
    for (int rep = 0; rep < o.repeats; ++rep) {
        // The floor.
        const std::string floorLog = work + "/floor.html";
        ::unlink(floorLog.c_str());
        ::unlink((floorLog + ".ready").c_str());
        const pid_t floor = spawnProcess({self, "--floor", std::to_string(kPort), floorLog});
        const auto floorStart = Clock::now();
        // Waits for the floor's ".ready" marker, for at most cap seconds.
        while (::access((floorLog + ".ready").c_str(), F_OK) != 0 && secondsSince(floorStart) < o.cap)
            ::usleep(1000);
        SocketStallProbe floorProbe;
        floorProbe.answerWaitMs = 2000;
        floorProbe.socketPath = floorLog + ".sock";
        const Result f = runPhase(floor, floorLog, client, o, work, &floorProbe);
        stopProcess(floor);

        // Tarvolt, started cold.
        const QString log = dir.filePath(QStringLiteral("EVENTLOG.html"));
        // Removes the old log and every file in tmp (QDir::System takes in sockets). The program
        // then starts cold, and the socket found below is its own.
        QFile::remove(log);
        for (const QString& name :
             QDir(dir.filePath(QStringLiteral("tmp"))).entryList(QDir::System | QDir::Files))
            QFile::remove(dir.filePath(QStringLiteral("tmp/") + name));
        const pid_t tarvolt = spawnProcess({exe.toStdString()});
        const auto started = Clock::now();
        // Waits, for at most cap seconds, for the load message; the activation message is then
        // required before any flood.
        while (!fileContains(log, "Sucessfully Loaded!") && secondsSince(started) < o.cap)
            ::usleep(5000);
        if (!fileContains(log, "Activated! Your System is now secure")) {
            std::printf("Net-Guard did not start\n");
            stopProcess(tarvolt);
            return 1;
        }
        SocketStallProbe probe;
        probe.answerWaitMs = 2000;
        // The socket the probe pings is the first "tarvolt-*" entry in TMPDIR.
        const QStringList sockets =
            QDir(dir.filePath(QStringLiteral("tmp"))).entryList({QStringLiteral("tarvolt-*")}, QDir::System);
        if (sockets.isEmpty()) {
            std::printf("Tarvolt did not start\n");
            stopProcess(tarvolt);
            return 1;
        }
        probe.socketPath = dir.filePath(QStringLiteral("tmp/") + sockets.first()).toStdString();
        // The same probe on the idle program first: what the machine alone adds.
        probe.start();
        ::usleep(1000000);
        idleStalls.push_back(probe.finishMs());
        const Result t = runPhase(tarvolt, log.toStdString(), client, o, work, &probe);
        stopProcess(tarvolt);

        // made/s divides attempts made by the client's running time, not by the time spent
        // settling afterwards.
        for (const auto& [name, r] : {std::pair<const char*, const Result&>{"floor", f}, {"Tarvolt", t}}) {
            std::printf("%-7d %-8s %9lld %9lld %6lld %5lld %9lld %8.1f %9s %9.1f %9.0f %7.0f%s\n", rep + 1,
                        name, r.made, r.accounted, r.made - r.accounted, r.overflows, r.rows,
                        r.cpuUsPerAttempt,
                        r.stallMs < 0 ? "-" : QByteArray::number(r.stallMs, 'f', 1).constData(), r.peakMiB,
                        r.logBytesPer10k, double(r.made) / r.clientSeconds, r.capped ? "  (time cap)" : "");
        }
        // Windows are printed only when there are at least three, meaning the client ran for three
        // seconds or more.
        if (t.windowRates.size() >= 3) {
            std::printf("        Tarvolt attempts accounted per second, 1 s windows while the client ran:");
            for (double w : t.windowRates)
                std::printf(" %.0f", w);
            std::printf("\n");
        }
        std::fflush(stdout);
        // Only the program under test decides the result: every attempt made is accounted, at
        // least one attempt was made, and the stall stays at or under 50 ms.
        ok = ok && t.made > 0 && t.made == t.accounted && t.stallMs <= 50;
        // The ratio is skipped when the floor shows no CPU, which would otherwise divide by zero.
        if (f.cpuUsPerAttempt > 0)
            cpuRatios.push_back(t.cpuUsPerAttempt / f.cpuUsPerAttempt);
        stalls.push_back(t.stallMs);
    }
    // stalls and idleStalls each hold one value per repeat, and repeats is at least 1, so
    // max_element finds a value. median gives 0 when no ratio was kept.
    std::printf(
        "median CPU per attempt, Tarvolt / floor (paired per repeat): %.2fx (goal <= 2); longest stall "
        "%.1f ms (goal <= 50; idle Tarvolt before each flood: up to %.1f ms)\n",
        median(cpuRatios), *std::max_element(stalls.begin(), stalls.end()),
        *std::max_element(idleStalls.begin(), idleStalls.end()));
    std::printf("%s\n", ok ? "PASS: every attempt accounted, no stall over 50 ms"
                           : "FAIL: an attempt unaccounted or a stall over 50 ms");
    return ok ? 0 : 1;
}
