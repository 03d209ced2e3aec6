#pragma once

#include <QString>
#include <QStringList>

// Where the auto-start places of this machine are. fromEnvironment() builds
// them as the desktop defines them (HOME, XDG_*, WINEPREFIX, PATH); tests
// build them on temporary directories.
struct AutoStartPlaces
{
    QString home;
    QString winePrefix;         // $WINEPREFIX, else ~/.wine
    QString configHome;         // $XDG_CONFIG_HOME, else ~/.config
    QStringList configDirs;     // $XDG_CONFIG_DIRS, else /etc/xdg; most important first
    QString removedDir;         // $XDG_DATA_HOME/tarvolt/removed
    QStringList userUnitDirs;   // ~/.config/systemd/user, /etc/systemd/user
    QString userUnitDataDir;    // $XDG_DATA_HOME/systemd/user: units a user installs
    QStringList sshFiles;       // ~/.ssh/authorized_keys, authorized_keys2, rc
    QStringList systemUnitDirs; // /etc/systemd/system
    QStringList crontabFiles;   // the user's spool file, each layout cron uses
    QString crontabSpoolDir;    // the directory crontab(1) writes; its change means a new crontab
    QString crontabCommand;     // crontab(1), run as "crontab -l" when no spool file is readable
    QString etcCrontab;         // /etc/crontab
    QString cronD;              // /etc/cron.d
    QString ldSoPreload;        // /etc/ld.so.preload
    QStringList shellFiles;     // ~/.profile, ~/.bashrc, ...
    QString profileD;           // /etc/profile.d
    QString path;               // $PATH: where commands are looked up (wine, an entry's program)

    static AutoStartPlaces fromEnvironment();
    // Every place under root (root/home/<user>, root/etc/...): for tests and
    // benchmarks. The user's name is user.
    static AutoStartPlaces under(const QString& root, const QString& user = QStringLiteral("user"));
};
