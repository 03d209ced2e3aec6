/*
 * Works out the directories that System-Guard watches beside the system directory. It takes a
 * fixed table of home and system program directories, each paired with its settings name. The
 * system ones are placed under the root given by TARVOLT_SYSTEM_ROOT and the home ones under the
 * user's home. The dpkg database path is taken under the same root.
 */
#include "systemguard/SystemGuardPlaces.h"

#include "text/DisplayText.h"

#include <QDir>

namespace {
// Chosen at compile time, and TARVOLT_MULTIARCH overrides the table. An unmatched architecture
// gives an empty triplet, and multiarchLibDir then falls back to plain /usr/lib/.
const char* multiarchTriplet()
{
#if defined(TARVOLT_MULTIARCH)
    return TARVOLT_MULTIARCH;
#elif defined(__x86_64__) && defined(__ILP32__)
    return "x86_64-linux-gnux32";
#elif defined(__x86_64__)
    return "x86_64-linux-gnu";
#elif defined(__i386__)
    return "i386-linux-gnu";
#elif defined(__aarch64__)
    return "aarch64-linux-gnu";
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
    return "arm-linux-gnueabihf";
#elif defined(__arm__)
    return "arm-linux-gnueabi";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64-linux-gnu";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
    return "powerpc64le-linux-gnu";
#elif defined(__s390x__)
    return "s390x-linux-gnu";
#elif defined(__loongarch64)
    return "loongarch64-linux-gnu";
#else
    return "";
#endif
}

// Every row path starts with '/', so stripping trailing slashes keeps the joins to a single slash.
// For example, a root of "/srv/r//" becomes "/srv/r", giving "/srv/r/usr/bin/", and "/" becomes an
// empty string.
QString withoutClosingSlashes(QString path)
{
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}
} // namespace

QString SystemGuardPlaces::multiarchLibDir()
{
    const QString triplet = QString::fromLatin1(multiarchTriplet());
    // For example, an x86_64 build gives "/usr/lib/x86_64-linux-gnu/". This path is later placed
    // under out.root like the other system rows.
    return triplet.isEmpty() ? QStringLiteral("/usr/lib/") : QStringLiteral("/usr/lib/") + triplet + u'/';
}

SystemGuardPlaces SystemGuardPlaces::fromEnvironment()
{
    SystemGuardPlaces out;
    // With an empty root, the system rows come out as the absolute paths listed below.
    out.root = withoutClosingSlashes(decodeFileName(qgetenv("TARVOLT_SYSTEM_ROOT")));
    const QString home = withoutClosingSlashes(QDir::homePath());
    const QString lib = multiarchLibDir();
    const struct
    {
        const char* setting;
        QString path;
        bool inHome;
    } rows[] = {
        {"System-GuardLocalBin", QStringLiteral("/.local/bin/"), true},
        {"System-GuardHomeBin", QStringLiteral("/bin/"), true},
        {"System-GuardUsrLocalBin", QStringLiteral("/usr/local/bin/"), false},
        {"System-GuardUsrLocalSbin", QStringLiteral("/usr/local/sbin/"), false},
        {"System-GuardUsrBin", QStringLiteral("/usr/bin/"), false},
        {"System-GuardUsrSbin", QStringLiteral("/usr/sbin/"), false},
        {"System-GuardUsrLocalLib", QStringLiteral("/usr/local/lib/"), false},
        {"System-GuardMultiarchLib", lib, false},
    };
    for (const auto& row : rows) {
        const QString directory = (row.inHome ? home : out.root) + row.path;
        // Paths are compared as exact strings, and the first row wins and keeps its setting name.
        // For example, a home of "/usr" makes ~/bin "/usr/bin/", so the System-GuardUsrBin row is
        // dropped.
        bool twice = false; // a home of / would make ~/bin the system's /bin
        for (const SystemGuardPlace& place : out.places)
            twice = twice || place.directory == directory;
        if (!twice)
            out.places.push_back({QString::fromLatin1(row.setting), directory});
    }
    out.packageDatabase = out.root + QStringLiteral("/var/lib/dpkg");
    return out;
}
