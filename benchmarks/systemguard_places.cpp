// System-Guard's program directories: one tick over all places against a
// bare readdir of the same directories, and the package index build.
//
//   bench_systemguard_places [rounds=21]          a made-up desktop in a temp dir
//   bench_systemguard_places real [rounds=21]     this machine's places and dpkg (read only)
//
// The made-up desktop has 2,000 programs in usr/bin, a multiarch library
// directory of 3,000 entries and a dpkg database of 100,000 listed paths.

#include "BenchSettings.h"
#include "StallProbe.h"
#include "guard/AlertGate.h"
#include "guard/GuardContext.h"
#include "guard/LiveSettings.h"
#include "log/EventLog.h"
#include "process/ProcFsProcessTable.h"
#include "process/ProcessTable.h"
#include "registry/cRegistry.h"
#include "systemguard/PackageIndex.h"
#include "systemguard/SystemGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The presenter handed to SystemGuard below; its showAlert does nothing, so the run opens no
// window, while reports still reach the log where loggedRows counts them.
class NoWindows : public SystemGuardPresenter
{
public:
    void showAlert(SystemGuard&, const SystemGuardReport&, bool, AlertGate::Ticket) override {}
};

// Runs job rounds times, sorts the wall times in ms and returns the middle one; with an even count
// it takes the upper middle, e.g. 4 rounds give times[2]. rounds must be at least 1, which main
// ensures with std::max, since an empty vector has no middle.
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

// Creates or truncates path with mode (less the umask) and writes content in a single write call;
// a short write counts as a failure as well as a failed open.
bool put(const QByteArray& path, const QByteArray& content, mode_t mode)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), std::size_t(content.size())) == content.size();
    ::close(fd);
    return ok;
}

// A made-up desktop under root; false on a failure.
bool makeDesktop(const QString& root)
{
    // lib is the multiarch library directory placed under root, with no closing separator so that
    // later joins of lib + '/' + name have exactly one.
    const QByteArray r = QFile::encodeName(root);
    QByteArray lib = r + QFile::encodeName(SystemGuardPlaces::multiarchLibDir());
    lib.chop(1); // its closing '/'

    for (const char* dir : {"/home/.local/bin", "/home/bin", "/usr/local/bin", "/usr/local/sbin", "/usr/bin",
                            "/usr/sbin", "/usr/local/lib", "/var/lib/dpkg/info", "/var/lib/dpkg/updates"}) {
        // mkpath also makes every parent, so root itself need not exist beforehand.
        if (!QDir().mkpath(QFile::decodeName(r + dir)))
            return false;
    }
    {
        if (!QDir().mkpath(QFile::decodeName(lib)))
            return false;
    }
    // Content for files meant to pass as binaries; the explicit length of 8 keeps the trailing
    // zero byte, which a plain C-string constructor would drop.
    const QByteArray elf("\x7f"
                         "ELF\x02\x01\x01\x00",
                         8);
    QByteArray list;
    // add lists each path relative to root in base.list, so the package database claims it; files
    // made with put directly stay unlisted.
    const auto add = [&](const QByteArray& path, const QByteArray& content, mode_t mode) {
        list += path.mid(r.size()) + '\n';
        return put(path, content, mode);
    };
    for (int i = 0; i < 2000; ++i) {
        // Every tenth program (i % 10 == 0: prog0, prog10, …) is a shell script, the other 1800
        // carry the ELF bytes.
        if (!add(r + "/usr/bin/prog" + QByteArray::number(i), i % 10 ? elf : QByteArray("#!/bin/sh\n"), 0755))
            return false;
    }
    // Sixty links to a target outside root, and none of them is listed.
    for (int i = 0; i < 60; ++i) { // alternatives: links out of the place
        if (::symlink("/etc/alternatives/x",
                      QByteArray(r + "/usr/bin/alt" + QByteArray::number(i)).constData()) != 0)
            return false;
    }
    for (int i = 0; i < 300; ++i) {
        if (!add(r + "/usr/sbin/sprog" + QByteArray::number(i), elf, 0755))
            return false;
    }
    // Each of the 1200 libraries gives a real file name.so.1.2.3 through add and a relative link
    // name.so.1 listed by hand, since symlink bypasses add: 2400 entries, and with the 300
    // archives and 300 subdirectories below, the 3,000 of the library directory.
    for (int i = 0; i < 1200; ++i) {
        const QByteArray name = "libx" + QByteArray::number(i) + ".so.1";
        if (!add(lib + '/' + name + ".2.3", elf, 0644))
            return false;
        if (::symlink(QByteArray(name + ".2.3").constData(), QByteArray(lib + '/' + name).constData()) != 0)
            return false;
        list += lib.mid(r.size()) + '/' + name + '\n';
    }
    for (int i = 0; i < 300; ++i) {
        if (!add(lib + "/libx" + QByteArray::number(i) + ".a", QByteArray("!<arch>\n"), 0644))
            return false;
    }
    for (int i = 0; i < 300; ++i) {
        if (!QDir().mkdir(QFile::decodeName(lib + "/sub" + QByteArray::number(i))))
            return false;
    }
    // Ten programs made with put, so no package lists them.
    for (int i = 0; i < 10; ++i) {
        if (!put(r + "/usr/local/bin/local" + QByteArray::number(i), elf, 0755))
            return false;
    }
    // The rest of 100,000 listed paths, in directories nobody watches.
    QByteArray rest;
    // Up to here 2000 + 300 + 2400 + 300 = 5000 lines are listed, so rest adds paths numbered 5000
    // to 99,999, forty per package directory name.
    for (qsizetype i = list.count('\n'); i < 100000; ++i)
        rest +=
            "/usr/share/doc/package" + QByteArray::number(i / 40) + "/file" + QByteArray::number(i) + '\n';
    // base.list carries exactly the paths the loops above recorded.
    if (!put(r + "/var/lib/dpkg/info/base.list", list, 0644))
        return false;
    // chunk is rest.size() / 2000 + 1 bytes, the +1 keeping it above zero, so the loop makes at
    // most 2000 pkgN.list files.
    const qsizetype chunk = rest.size() / 2000 + 1;
    for (int i = 0; i * chunk < rest.size(); ++i) {
        qsizetype begin = i * chunk;
        // Whole lines per file.
        while (begin > 0 && begin < rest.size() && rest.at(begin - 1) != '\n')
            ++begin;
        // end is pushed forward to just past a newline, or to the end of rest.
        qsizetype end = std::min(rest.size(), begin + chunk);
        while (end < rest.size() && rest.at(end - 1) != '\n')
            ++end;
        // begin < end skips the file when begin was pushed to the end of rest.
        if (begin < end && !put(r + "/var/lib/dpkg/info/pkg" + QByteArray::number(i) + ".list",
                                rest.mid(begin, end - begin), 0644))
            return false;
    }
    // The database has been left alone for an hour.
    const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, QByteArray(r + "/var/lib/dpkg/info").constData(), old, 0);
    ::utimensat(AT_FDCWD, QByteArray(r + "/var/lib/dpkg/updates").constData(), old, 0);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // With "real" the rounds count moves to argv[2]; a count of 0 or text that is not a number
    // becomes 1, and none given means 21.
    const bool real = argc > 1 && std::strcmp(argv[1], "real") == 0;
    const int argRounds = real ? 2 : 1;
    const int rounds = argc > argRounds ? std::max(1, std::atoi(argv[argRounds])) : 21;

    // work holds the made-up desktop, the system directory, the log and the registry, and is
    // removed when main returns.
    QTemporaryDir work;
    SystemGuardPlaces places;
    if (real) {
        places = SystemGuardPlaces::fromEnvironment();
    } else {
        const QString root = work.filePath(QStringLiteral("root"));
        if (!makeDesktop(root)) {
            std::fprintf(stderr, "could not make the desktop\n");
            return 1;
        }
        // The root variable and the changed HOME are in force only around fromEnvironment; HOME is
        // restored and the root variable removed right after.
        qputenv("TARVOLT_SYSTEM_ROOT", QFile::encodeName(root));
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
        places = SystemGuardPlaces::fromEnvironment();
        qputenv("HOME", home);
        qunsetenv("TARVOLT_SYSTEM_ROOT");
    }
    // An empty system directory: the figures are the places'.
    const QString systemDir = work.filePath(QStringLiteral("system32"));
    QDir().mkpath(systemDir);
    // Unlike the two above, this variable stays set for the rest of the run, including switch-on
    // and every tick.
    qputenv("TARVOLT_SYSTEM_DIR", QFile::encodeName(systemDir));

    std::vector<QByteArray> dirs;
    for (const SystemGuardPlace& place : places.places)
        dirs.push_back(QFile::encodeName(place.directory));
    int entries = 0;
    // The baseline: each place opened and read once, counting names that do not start with '.', so
    // . and .. and hidden files are skipped; a place that cannot be opened is passed over. entries
    // keeps the count of the last round.
    const double bare = medianMs(rounds, [&] {
        entries = 0;
        for (const QByteArray& d : dirs) {
            if (DIR* dir = ::opendir(d.constData())) {
                while (const dirent* entry = ::readdir(dir))
                    entries += entry->d_name[0] != '.';
                ::closedir(dir);
            }
        }
    });

    // The index alone, on this thread.
    const std::atomic<bool> cancel{false};
    QElapsedTimer buildClock;
    buildClock.start();
    // Built once on this thread with a cancel flag that is never set, so buildMs times the index
    // alone; bytes then sums the path text for the KiB figure.
    const PackageIndex::Paths paths = PackageIndex::build(QFile::encodeName(places.packageDatabase),
                                                          QFile::encodeName(places.root), dirs, cancel);
    const double buildMs = double(buildClock.nsecsElapsed()) / 1e6;
    std::size_t bytes = 0;
    for (const std::string& p : paths)
        bytes += p.size();

    BenchSettings settings;
    settings.resource = 0;
    EventLog log(work.path());
    AlertGate alert;
    cRegistry registry(work.filePath(QStringLiteral("registry.sqlite3")));
    ProcFsProcessTable processTable;
    ProcessControl processes{processTable};
    GuardContext context{log, alert, settings, registry, QString(), processes};
    NoWindows windows;
    // The guard gets the same places as the bare listing, so both figures cover the same
    // directories.
    SystemGuard guard(context, windows, places);

    // Switch-on, with the index built off this thread meanwhile.
    StallProbe probe;
    // The probe spans both switch-on and the wait for the index, reporting the longest gap of
    // either.
    probe.start();
    QElapsedTimer onClock;
    onClock.start();
    guard.StartSystemGuard(false);
    const double switchOnMs = double(onClock.nsecsElapsed()) / 1e6;
    QElapsedTimer readyClock;
    readyClock.start();
    // Waits at most 60 s in 5 ms event slices; readyMs is measured from onClock, so it includes
    // switch-on, and after a timeout it is about 60000 with no error.
    while (!guard.packageIndex()->ready() && readyClock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double readyMs = double(onClock.nsecsElapsed()) / 1e6;
    probe.stop();

    // Taken before the settling poll, so reports counts rows from that poll and from every timed
    // tick.
    const int rowsBefore = log.loggedRows();
    guard.poll(); // the first tick after switch-on settles the starting files
    const double tick = medianMs(rounds, [&] { guard.poll(); });
    const int reports = log.loggedRows() - rowsBefore;

    std::printf("places: %zu directories, %d entries\n", dirs.size(), entries);
    std::printf("bare readdir of the places:  %8.3f ms\n", bare);
    std::printf("System-Guard tick:           %8.3f ms  (%.2fx the bare listing)\n", tick, tick / bare);
    std::printf("switch-on (on this thread):  %8.3f ms\n", switchOnMs);
    std::printf("package index: %zu paths kept (%zu KiB of path text), built in %.1f ms off the thread;\n",
                paths.size(), bytes / 1024, buildMs);
    std::printf("               ready %.1f ms after switch-on\n", readyMs);
    const int stall = StallProbe::report("switch-on and index build", probe.longestGapMs());
    // Reports fail only the made-up run, where nothing changes between ticks; otherwise the exit
    // code is whatever StallProbe::report returned.
    if (!real && reports != 0) {
        std::fprintf(stderr, "unexpected reports: %d\n", reports);
        return 1;
    }
    return stall;
}
