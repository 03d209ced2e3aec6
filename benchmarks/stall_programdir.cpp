// System-Guard under a flood of files, measured from outside: 200,000 files dropped into ~/.local/bin of
// the real tarvolt executable (started cold, System-Guard on and silent), among them one new program, the
// entry. Paired per repeat with the floor: a bare single-threaded watcher that lists the same kind of
// directory every 6 s on its own loop, the way a watcher without reading threads does.
//
// usage: bench_stall_programdir [--files N] [--repeats K] [--cap SECONDS]
// Each repeat prints, for the floor and for Tarvolt, the longest stall of the event loop (from the round
// trip of a message to its socket every 10 ms, from the drop until the entry is reported), the time from
// the end of the drop to the entry's report, and the rows. Fails when Tarvolt stalls over 50 ms, does not
// report the entry exactly once, or reports any of the other files.
#include "OutsideProcess.h"
#include "log/JournalSender.h"
#include "registry/cRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const char* const kEntry = "dropped-entry";

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

bool put(const std::string& path, const char* content, mode_t mode)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::size_t n = std::strlen(content);
    const bool ok = ::write(fd, content, n) == ssize_t(n);
    ::close(fd);
    return ok && ::chmod(path.c_str(), mode) == 0;
}

// The floor: one thread, one loop. It answers its probe socket, and every 6 s lists the directory and
// looks at each name it has not seen (fstatat, and the first bytes of an executable file); it writes
// found once the entry is a program.
int floorWatcher(const std::string& directory, const std::string& socketPath, const std::string& found)
{
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0) {
        std::perror("floor");
        return 1;
    }
    std::unordered_set<std::string> seen;
    const auto list = [&](bool baseline) {
        DIR* dir = ::opendir(directory.c_str());
        if (!dir)
            return false;
        bool hit = false;
        while (const dirent* entry = ::readdir(dir)) {
            if (!seen.insert(entry->d_name).second || baseline)
                continue;
            struct stat info;
            if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(info.st_mode) || !(info.st_mode & 0111))
                continue;
            const int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            char head[2] = {};
            if (fd >= 0 && ::read(fd, head, 2) == 2 && head[0] == '#' && head[1] == '!' &&
                std::strcmp(entry->d_name, kEntry) == 0)
                hit = true;
            if (fd >= 0)
                ::close(fd);
        }
        ::closedir(dir);
        return hit;
    };
    list(true);
    put(found + ".ready", "", 0600);
    auto next = Clock::now() + std::chrono::seconds(6);
    for (;;) {
        pollfd p{listener, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        ::poll(&p, 1, int(std::max<long long>(0, left)));
        for (int fd; (fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            ::close(fd);
        if (Clock::now() >= next) {
            if (list(false))
                put(found, "", 0600);
            next = Clock::now() + std::chrono::seconds(6);
        }
    }
}

// Drops files plain files and then the entry, a shell script, into directory.
bool drop(const std::string& directory, long files)
{
    for (long i = 0; i < files; ++i) {
        if (!put(directory + "/data" + std::to_string(i), "data\n", 0644))
            return false;
    }
    return put(directory + "/" + kEntry, "#!/bin/sh\nexit 0\n", 0755);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void seedSettings(const QString& registryPath)
{
    cRegistry registry(registryPath);
    registry.setClassKey(Reg::HKEY_LOCAL_MACHINE);
    registry.setSectionKey(QStringLiteral("Software\\Corvane\\Tarvolt"));
    registry.setValueType(Reg::REG_DWORD);
    for (const char* name : {"System-GuardAtStartup", "System-GuardSilent"}) {
        registry.setValueKey(QString::fromLatin1(name));
        registry.setValue(RegVariant::fromInt32(1));
    }
    // Rows stay out of the machine's journal.
    registry.setValueKey(JournalSender::switchName());
    registry.setValue(RegVariant::fromInt32(0));
}

struct Result
{
    double stallMs = -1;
    double reportSeconds = -1; // from the end of the drop to the entry's report
    int entryRows = 0;
    int otherRows = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 5 && std::strcmp(argv[1], "--floor") == 0)
        return floorWatcher(argv[2], argv[3], argv[4]);
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    long files = 200000;
    int repeats = 2;
    double cap = 120;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--files"))
            files = args[i + 1].toLong();
        else if (args[i] == QLatin1String("--repeats"))
            repeats = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--cap"))
            cap = args[i + 1].toDouble();
    }

    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("tarvolt"));
    QFile::copy(QStringLiteral(TARVOLT_EXE), exe);
    QFile::copy(QStringLiteral(TARVOLT_SOUND_MODULE), dir.filePath(QStringLiteral("tarvolt_sound.so")));
    for (const char* sub : {"data", "config", "tmp", "root", "wine/drive_c/windows/system32"})
        QDir(dir.path()).mkpath(QLatin1String(sub));
    const auto set = [&](const char* name, const char* sub) {
        ::setenv(name, QFile::encodeName(dir.filePath(QLatin1String(sub))).constData(), 1);
    };
    set("XDG_DATA_HOME", "data");
    set("XDG_CONFIG_HOME", "config");
    set("XDG_RUNTIME_DIR", "tmp");
    set("TMPDIR", "tmp");
    set("WINEPREFIX", "wine");
    // The places under /usr are looked for in an empty root: only the home places count.
    set("TARVOLT_SYSTEM_ROOT", "root");
    const QString registryPath = dir.filePath(QStringLiteral("data/registry.sqlite3"));
    ::setenv("TARVOLT_REGISTRY", QFile::encodeName(registryPath).constData(), 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    seedSettings(registryPath);
    const std::string self = QCoreApplication::applicationFilePath().toStdString();

    std::printf("%ld files and one program dropped into ~/.local/bin, %d repeats, System-Guard silent\n",
                files, repeats);
    std::printf("%-7s %-8s %9s %10s %7s %7s\n", "repeat", "program", "stall ms", "report s", "entry",
                "others");
    std::fflush(stdout);
    bool ok = true;
    std::vector<double> floorStalls, stalls, ratios;
    for (int rep = 0; rep < repeats; ++rep) {
        // The floor.
        Result f;
        {
            const QString home = dir.filePath(QStringLiteral("floor%1").arg(rep));
            const std::string bin = QFile::encodeName(home + QStringLiteral("/.local/bin")).toStdString();
            QDir().mkpath(QFile::decodeName(QByteArray::fromStdString(bin)));
            const std::string found = QFile::encodeName(home + QStringLiteral("/found")).toStdString();
            const std::string socket = QFile::encodeName(home + QStringLiteral("/probe.sock")).toStdString();
            const pid_t floor = spawnProcess({self, "--floor", bin, socket, found}, "/dev/null", true);
            const auto started = Clock::now();
            while (::access((found + ".ready").c_str(), F_OK) != 0 && secondsSince(started) < cap)
                ::usleep(2000);
            SocketStallProbe probe;
            probe.socketPath = socket;
            probe.start();
            if (!drop(bin, files)) {
                std::printf("cannot drop the files\n");
                return 2;
            }
            const auto dropped = Clock::now();
            while (::access(found.c_str(), F_OK) != 0 && secondsSince(dropped) < cap)
                ::usleep(5000);
            f.reportSeconds = secondsSince(dropped);
            f.entryRows = ::access(found.c_str(), F_OK) == 0 ? 1 : 0;
            f.stallMs = probe.finishMs();
            stopProcess(floor);
        }

        // Tarvolt, started cold.
        Result t;
        {
            const QString home = dir.filePath(QStringLiteral("home%1").arg(rep));
            const std::string bin = QFile::encodeName(home + QStringLiteral("/.local/bin")).toStdString();
            QDir().mkpath(QFile::decodeName(QByteArray::fromStdString(bin)));
            ::setenv("HOME", QFile::encodeName(home).constData(), 1);
            const QString log = dir.filePath(QStringLiteral("EVENTLOG.html"));
            QFile::remove(log);
            for (const QString& name :
                 QDir(dir.filePath(QStringLiteral("tmp"))).entryList(QDir::System | QDir::Files))
                QFile::remove(dir.filePath(QStringLiteral("tmp/") + name));
            const pid_t tarvolt = spawnProcess({exe.toStdString()}, "/dev/null", true);
            const auto started = Clock::now();
            while (!readAll(log).contains("Sucessfully Loaded!") && secondsSince(started) < cap)
                ::usleep(5000);
            const QStringList sockets = QDir(dir.filePath(QStringLiteral("tmp")))
                                            .entryList({QStringLiteral("tarvolt-*")}, QDir::System);
            if (!readAll(log).contains("now being monitored for System Integrity changes") ||
                sockets.isEmpty()) {
                std::printf("Tarvolt or its System-Guard did not start\n");
                stopProcess(tarvolt);
                return 1;
            }
            // Let the first look at the places come back.
            ::usleep(500000);
            SocketStallProbe probe;
            probe.socketPath = dir.filePath(QStringLiteral("tmp/") + sockets.first()).toStdString();
            probe.start();
            if (!drop(bin, files)) {
                std::printf("cannot drop the files\n");
                return 2;
            }
            const auto dropped = Clock::now();
            const QByteArray entryRow =
                QByteArray("Fullpath: ") + QByteArray::fromStdString(bin + "/" + kEntry);
            while (!readAll(log).contains(entryRow) && secondsSince(dropped) < cap)
                ::usleep(20000);
            t.reportSeconds = secondsSince(dropped);
            // A while longer: nothing else may come.
            ::usleep(7000000);
            t.stallMs = probe.finishMs();
            const QByteArray text = readAll(log);
            t.entryRows = int(text.count(entryRow));
            t.otherRows = int(text.count("PROGRAM DIRECTORY FILE CREATION!")) - t.entryRows;
            stopProcess(tarvolt);
        }

        for (const auto& [name, r] : {std::pair<const char*, const Result&>{"floor", f}, {"Tarvolt", t}})
            std::printf("%-7d %-8s %9.1f %10.2f %7d %7d\n", rep + 1, name, r.stallMs, r.reportSeconds,
                        r.entryRows, r.otherRows);
        std::fflush(stdout);
        ok = ok && t.stallMs <= 50 && t.entryRows == 1 && t.otherRows == 0;
        floorStalls.push_back(f.stallMs);
        stalls.push_back(t.stallMs);
        if (f.reportSeconds > 0)
            ratios.push_back(t.reportSeconds / f.reportSeconds);
    }
    std::printf(
        "longest stall: Tarvolt %.1f ms (goal <= 50), floor %.1f ms; median time to report, Tarvolt / "
        "floor (paired per repeat): %.2fx\n",
        *std::max_element(stalls.begin(), stalls.end()),
        *std::max_element(floorStalls.begin(), floorStalls.end()), median(ratios));
    std::printf("%s\n", ok ? "PASS: the entry reported once, nothing else, no stall over 50 ms"
                           : "FAIL: a stall over 50 ms, or the entry not reported exactly once");
    return ok ? 0 : 1;
}
