// One System-Guard tick over a large system directory, against a bare
// readdir listing of the same directory.
//
//   bench_systemguard_tick [files=30000] [rounds=21]
//
// Prints the median of each, and the tick with one new file in silent mode
// (a report row and a process lookup on top of the listing).

#include "BenchSettings.h"
#include "guard/AlertGate.h"
#include "guard/GuardContext.h"
#include "guard/LiveSettings.h"
#include "log/Alarm.h"
#include "log/EventLog.h"
#include "process/ProcFsProcessTable.h"
#include "process/ProcessTable.h"
#include "registry/cRegistry.h"
#include "systemguard/SystemGuard.h"
#include "systemguard/SystemGuardWindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

double medianMs(int rounds, const std::function<void()>& job)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        job();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool touch(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;

    QTemporaryDir work;
    const QString systemDir = work.filePath(QStringLiteral("system32"));
    const QByteArray encodedDir = QFile::encodeName(systemDir);
    if (::mkdir(encodedDir.constData(), 0755) != 0)
        return 1;
    // Mostly program files, with some others the pattern must pass over.
    static const char* const kEndings[] = {".dll", ".DLL", ".exe", ".EXE", ".vbs", ".txt", ".ini", ".dll"};
    for (int i = 0; i < files; ++i) {
        const QByteArray name = "file" + QByteArray::number(i) + kEndings[i % 8];
        if (!touch(encodedDir + '/' + name))
            return 1;
    }
    qputenv("TARVOLT_SYSTEM_DIR", encodedDir);

    int listed = 0;
    const double bare = medianMs(rounds, [&] {
        listed = 0;
        DIR* dir = ::opendir(encodedDir.constData());
        while (const dirent* entry = ::readdir(dir))
            listed += entry->d_name[0] != '.';
        ::closedir(dir);
    });

    // The least a tick can do: read the names, keep those matching the
    // pattern and look each up, case folded, in a hash set.
    std::unordered_set<std::string> known;
    const auto programName = [](const char* name, std::string& folded) {
        folded.assign(name);
        for (char& c : folded)
            c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        const std::size_t n = folded.size();
        return n >= 4 && (folded.compare(n - 4, 4, ".exe") == 0 || folded.compare(n - 4, 4, ".dll") == 0 ||
                          folded.compare(n - 4, 4, ".vbs") == 0);
    };
    {
        std::string folded;
        DIR* dir = ::opendir(encodedDir.constData());
        while (const dirent* entry = ::readdir(dir)) {
            if (programName(entry->d_name, folded))
                known.insert(folded);
        }
        ::closedir(dir);
    }
    int unknown = 0;
    const double floor = medianMs(rounds, [&] {
        unknown = 0;
        std::string folded;
        DIR* dir = ::opendir(encodedDir.constData());
        while (const dirent* entry = ::readdir(dir)) {
            if (programName(entry->d_name, folded) && !known.count(folded))
                ++unknown;
        }
        ::closedir(dir);
    });

    BenchSettings settings;
    settings.systemSilent = false;
    settings.resource = 0;
    EventLog log(work.path());
    AlertGate alert;
    Alarm alarm(settings);
    cRegistry registry(work.filePath(QStringLiteral("registry.sqlite3")));
    ProcFsProcessTable processTable;
    ProcessControl processes{processTable};
    GuardContext context{log, alert, settings, registry, QString(), processes};
    SystemGuardWindows windows(alarm, nullptr);
    SystemGuard guard(context, windows);
    guard.StartSystemGuard(false);
    const int rowsBefore = log.loggedRows();
    const double tick = medianMs(rounds, [&] { guard.poll(); });
    const bool quiet = log.loggedRows() == rowsBefore;

    settings.systemSilent = true;
    int added = 0;
    const double tickWithReport = medianMs(rounds, [&] {
        touch(encodedDir + "/added" + QByteArray::number(added++) + ".exe");
        guard.poll();
    });
    const bool reported = log.loggedRows() == rowsBefore + rounds;

    std::printf("directory: %d entries (%zu program files at switch-on)\n", listed,
                std::size_t(guard.scanner().baseline().size()));
    std::printf("bare readdir listing:        %8.3f ms\n", bare);
    std::printf("readdir + pattern + hash set: %7.3f ms\n", floor);
    std::printf(
        "System-Guard tick:           %8.3f ms  (%.2fx the listing, %.2fx readdir + pattern + hash set)\n",
        tick, tick / bare, tick / floor);
    std::printf("tick with one new file:      %8.3f ms  (silent report)\n", tickWithReport);
    if (!quiet || !reported || unknown != 0) {
        std::fprintf(stderr, "unexpected reports: quiet=%d reported=%d\n", int(quiet), int(reported));
        return 1;
    }
    return 0;
}
