/*
 * Works out the paths of every auto-start place, either from this session's environment or all
 * under one root directory. build() derives every path from a home, an /etc, a spool directory and
 * a user name. fromEnvironment() calls it with the real ones and then overrides the fields the
 * environment can move, while under() keeps build's results except for the crontab command and
 * PATH.
 */
#include "virusguard/AutoStartPlaces.h"

#include <QDir>

#include <pwd.h>
#include <unistd.h>

namespace {

QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

// An XDG base directory variable: used when it holds an absolute path.
QString xdgDir(const char* name, const QString& fallback)
{
    // An empty or relative value counts as unset, so the fallback is used; for example,
    // XDG_CONFIG_HOME="cfg" leaves ~/.config.
    const QString value = env(name);
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : fallback;
}

QString userName()
{
    // The password database comes first; USER is read only when getpwuid finds no entry for this
    // uid.
    if (const passwd* pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return env("USER");
}

AutoStartPlaces build(const QString& home, const QString& etc, const QString& spool, const QString& user)
{
    AutoStartPlaces p;
    p.home = home;
    p.winePrefix = home + QStringLiteral("/.wine");
    p.configHome = home + QStringLiteral("/.config");
    p.configDirs = {etc + QStringLiteral("/xdg")};
    p.removedDir = home + QStringLiteral("/.local/share/tarvolt/removed");
    p.userUnitDirs = {p.configHome + QStringLiteral("/systemd/user"), etc + QStringLiteral("/systemd/user")};
    p.systemUnitDirs = {etc + QStringLiteral("/systemd/system")};
    // Debian keeps crontabs in crontabs/, Red Hat and Arch directly in cron/.
    p.crontabSpoolDir = spool + QStringLiteral("/cron/crontabs");
    // Debian's layout is listed first, so it is tried first; for under("/t") these are
    // /t/var/spool/cron/crontabs/user and /t/var/spool/cron/user.
    p.crontabFiles = {p.crontabSpoolDir + QLatin1Char('/') + user, spool + QStringLiteral("/cron/") + user};
    p.crontabCommand = QStringLiteral("crontab");
    p.etcCrontab = etc + QStringLiteral("/crontab");
    p.cronD = etc + QStringLiteral("/cron.d");
    p.ldSoPreload = etc + QStringLiteral("/ld.so.preload");
    for (const char* name : {".profile", ".bashrc", ".bash_profile", ".xprofile", ".xsessionrc"})
        p.shellFiles.append(home + QLatin1Char('/') + QLatin1String(name));
    p.profileD = etc + QStringLiteral("/profile.d");
    p.userUnitDataDir = home + QStringLiteral("/.local/share/systemd/user");
    for (const char* name : {"authorized_keys", "authorized_keys2", "rc"})
        p.sshFiles.append(home + QStringLiteral("/.ssh/") + QLatin1String(name));
    return p;
}

} // namespace

AutoStartPlaces AutoStartPlaces::fromEnvironment()
{
    const QString home = QDir::homePath();
    AutoStartPlaces p = build(home, QStringLiteral("/etc"), QStringLiteral("/var/spool"), userName());
    const QString prefix = env("WINEPREFIX");
    if (QDir::isAbsolutePath(prefix))
        p.winePrefix = QDir::cleanPath(prefix);
    p.configHome = xdgDir("XDG_CONFIG_HOME", p.configHome);
    // build derived this entry from the default configHome, so it is rebuilt after the
    // XDG_CONFIG_HOME override; the /etc entry stays.
    p.userUnitDirs[0] = p.configHome + QStringLiteral("/systemd/user");
    QStringList dirs;
    // Empty and relative entries are dropped; when none is left, the /etc/xdg default from build
    // stays.
    for (const QString& dir : env("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            dirs.append(QDir::cleanPath(dir));
    }
    if (!dirs.isEmpty())
        p.configDirs = dirs;
    const QString dataHome = xdgDir("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    p.removedDir = dataHome + QStringLiteral("/tarvolt/removed");
    p.userUnitDataDir = dataHome + QStringLiteral("/systemd/user");
    p.path = env("PATH");
    // An unset or empty PATH falls back to a fixed list, so command lookups still have directories
    // to search.
    if (p.path.isEmpty())
        p.path = QStringLiteral("/usr/local/bin:/usr/bin:/bin");
    return p;
}

AutoStartPlaces AutoStartPlaces::under(const QString& root, const QString& user)
{
    AutoStartPlaces p = build(root + QStringLiteral("/home/") + user, root + QStringLiteral("/etc"),
                              root + QStringLiteral("/var/spool"), user);
    p.crontabCommand = root + QStringLiteral("/bin/crontab");
    p.path = root + QStringLiteral("/bin");
    return p;
}
