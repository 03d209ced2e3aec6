// Benchmark, not run by CTest: a Virus-Guard poll that finds nothing new,
// with the six store keys and every auto-start place filled (60 autostart
// files, 20 enabled units, 30 cron lines, both Wine registry files, shell
// start files), against a bare listing of the same places: each directory
// read and each entry and file stat'ed, as `ls -l` would. Prints medians in
// microseconds (goal: the places' part within 2x the bare listing, the whole
// poll under 1 ms).
#include "BenchSettings.h"
#include "guard/AlertGate.h"
#include "guard/GuardContext.h"
#include "guard/LiveSettings.h"
#include "log/EventLog.h"
#include "process/ProcFsProcessTable.h"
#include "process/ProcessTable.h"
#include "registry/cRegistry.h"
#include "virusguard/AutoStartPlaces.h"
#include "virusguard/AutoStartSources.h"
#include "virusguard/VirusGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace {

constexpr int kRounds = 2000;

class NoPresenter : public VirusGuardPresenter
{
public:
    int shown = 0;
    void showAlert(VirusGuard&, const VirusGuardEntry&, AlertGate::Ticket) override { ++shown; }
};

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray wineFile(int filler)
{
    QByteArray out = "WINE REGISTRY Version 2\n\n";
    // Unrelated keys around the watched ones, as a used prefix has.
    for (int i = 0; i < filler; ++i)
        out += "[Software\\\\Classes\\\\Key" + QByteArray::number(i) + "] 1700000000\n\"Value\"=\"data " +
               QByteArray::number(i) + "\"\n\n";
    for (const char* key : {"Run", "RunOnce", "RunServices"}) {
        out += QByteArray("[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\") + key + "] 1700000000\n";
        for (int i = 0; i < 5; ++i)
            out += "\"Program " + QByteArray::number(i) + "\"=\"C:\\\\Program Files\\\\p" +
                   QByteArray::number(i) + ".exe\"\n";
        out += "\n";
    }
    return out;
}

template <typename F> double medianMicros(F&& work)
{
    std::vector<double> times;
    times.reserve(kRounds);
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Reads each directory and stats each entry; stats each single file.
std::size_t bareListing(const std::vector<QByteArray>& dirs, const std::vector<QByteArray>& files,
                        bool withStat)
{
    std::size_t seen = 0;
    struct stat st;
    for (const QByteArray& dir : dirs) {
        DIR* d = ::opendir(dir.constData());
        if (!d)
            continue;
        ::fstat(::dirfd(d), &st);
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            ++seen;
            if (withStat)
                ::fstatat(::dirfd(d), e->d_name, &st, 0);
        }
        ::closedir(d);
    }
    for (const QByteArray& file : files)
        seen += ::stat(file.constData(), &st) == 0 ? 1 : 0;
    return seen;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    const AutoStartPlaces places = AutoStartPlaces::under(root);

    for (int i = 0; i < 30; ++i) {
        write(places.configHome + QStringLiteral("/autostart/user%1.desktop").arg(i),
              "[Desktop Entry]\nType=Application\nName=User " + QByteArray::number(i) +
                  "\nExec=/usr/bin/user" + QByteArray::number(i) + " --tray\n");
        write(places.configDirs.first() + QStringLiteral("/autostart/system%1.desktop").arg(i),
              "[Desktop Entry]\nType=Application\nName=System " + QByteArray::number(i) +
                  "\nExec=/usr/bin/system" + QByteArray::number(i) + "\n");
    }
    for (int i = 0; i < 10; ++i) {
        const QString user = places.userUnitDirs.first();
        write(user + QStringLiteral("/u%1.service").arg(i),
              "[Service]\nExecStart=/usr/bin/u" + QByteArray::number(i) + "\n");
        QDir().mkpath(user + QStringLiteral("/default.target.wants"));
        QFile::link(user + QStringLiteral("/u%1.service").arg(i),
                    user + QStringLiteral("/default.target.wants/u%1.service").arg(i));
        write(places.systemUnitDirs.first() + QStringLiteral("/multi-user.target.wants/s%1.service").arg(i),
              "[Unit]\nDescription=s\n[Service]\nExecStart=/usr/sbin/s" + QByteArray::number(i) + "\n");
    }
    QByteArray userCron, etcCron, cronD1, cronD2;
    for (int i = 0; i < 10; ++i) {
        userCron += QByteArray::number(i) + " * * * * /usr/bin/job" + QByteArray::number(i) + "\n";
        etcCron += QByteArray::number(i) + " 1 * * * root /usr/bin/sys" + QByteArray::number(i) + "\n";
        (i < 5 ? cronD1 : cronD2) += "@hourly root /usr/bin/d" + QByteArray::number(i) + "\n";
    }
    write(places.crontabFiles.first(), userCron);
    write(places.etcCrontab, "SHELL=/bin/sh\n" + etcCron);
    write(places.cronD + QStringLiteral("/a"), cronD1);
    write(places.cronD + QStringLiteral("/b"), cronD2);
    write(places.winePrefix + QStringLiteral("/user.reg"), wineFile(200));
    write(places.winePrefix + QStringLiteral("/system.reg"), wineFile(2000));
    write(places.ldSoPreload, "");
    for (const QString& file : places.shellFiles)
        write(file, "# start file\nexport PATH=$HOME/bin:$PATH\nalias ll='ls -l'\n");
    write(places.profileD + QStringLiteral("/a.sh"), "export A=1\n");

    EventLog log(dir.path());
    AlertGate gate;
    BenchSettings settings;
    settings.netSilent = settings.systemSilent = settings.virusSilent = false;
    settings.resource = 6;
    const QString storePath = dir.filePath(QStringLiteral("registry.sqlite3"));
    cRegistry registry(storePath);
    ProcFsProcessTable processTable;
    ProcessControl processes{processTable};
    GuardContext context{log, gate, settings, registry, storePath, processes};
    registry.setValueType(Reg::REG_SZ);
    for (int n = 1; n <= AutoStart::KeyCount; ++n) {
        registry.setClassKey(AutoStart::key(n).root);
        registry.setSectionKey(AutoStart::key(n).path);
        for (int i = 0; i < 5; ++i) {
            registry.setValueKey(QStringLiteral("Program %1").arg(i));
            registry.setValue(RegVariant::fromText(QStringLiteral("/opt/program%1").arg(i)));
        }
    }

    NoPresenter presenter;
    VirusGuard guard(context, presenter, places);
    guard.StartVirusGuard();
    guard.poll();
    std::size_t entries = 0;
    for (const auto& source : guard.sources())
        entries += std::size_t(source->entries() ? source->entries()->size() : 0);

    // The same places, listed bare.
    std::vector<QByteArray> dirs, files;
    const auto addDir = [&](const QString& d) { dirs.push_back(QFile::encodeName(d)); };
    const auto addFile = [&](const QString& f) { files.push_back(QFile::encodeName(f)); };
    addDir(places.winePrefix);
    addDir(places.configHome + QStringLiteral("/autostart"));
    addDir(places.configDirs.first() + QStringLiteral("/autostart"));
    for (const QString& d : places.userUnitDirs + places.systemUnitDirs) {
        addDir(d);
        for (const QString& sub : QDir(d).entryList({QStringLiteral("*.wants")}, QDir::Dirs))
            addDir(d + QLatin1Char('/') + sub);
    }
    addDir(places.crontabSpoolDir);
    addDir(places.cronD);
    addDir(places.profileD);
    addDir(places.userUnitDataDir);
    for (const QString& d : QStringList{places.userUnitDataDir} + places.userUnitDirs) {
        for (const QString& sub : QDir(d).entryList({QStringLiteral("*.d")}, QDir::Dirs))
            addDir(d + QLatin1Char('/') + sub);
    }
    for (const QString& f : places.crontabFiles + places.shellFiles + places.sshFiles)
        addFile(f);
    addFile(places.etcCrontab);
    addFile(places.ldSoPreload);

    std::size_t listed = 0;
    const double names = medianMicros([&] { listed = bareListing(dirs, files, false); });
    const double bare = medianMicros([&] { listed = bareListing(dirs, files, true); });
    const double sourcesOnly = medianMicros([&] {
        for (const auto& source : guard.sources())
            source->entries();
    });
    const double whole = medianMicros([&] { guard.poll(); });
    guard.StopVirusGuard();

    QElapsedTimer reread;
    reread.start();
    const auto fresh = makeAutoStartSources(places);
    for (const auto& source : fresh)
        source->entries();
    const double firstRead = double(reread.nsecsElapsed()) / 1000.0;

    std::printf("entries in the places: %zu; entries listed bare: %zu; new entries reported: %d\n", entries,
                listed, presenter.shown);
    std::printf("bare listing, names only: %.1f us; with a stat of each: %.1f us\n", names, bare);
    std::printf("places' part of a poll: %.1f us (%.2fx the bare listing with stat)\n", sourcesOnly,
                sourcesOnly / bare);
    std::printf("whole poll (six store keys + places): %.1f us\n", whole);
    std::printf("first read of every place (parsing, once per change): %.1f us\n", firstRead);
    return 0;
}
