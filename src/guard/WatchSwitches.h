#pragma once

#include <QString>

// Switches for the places the guards watch beyond their own, for where
// events are sent and for when System-Lock locks by itself. Each is a
// REG_DWORD under the program's settings key; an absent value means
// `onWhenAbsent`. Every name a guard, the log or the lock passes to
// LiveSettings::switchOn is a row here (settings/Settings.h has the rest of
// the stored names). The Options view shows one check box per row, grouped by
// `group`, in this order.
namespace WatchSwitches {

enum class Group
{
    VirusGuard,  // auto-start sources
    SystemGuard, // program directories
    EventLog,    // where events are sent
    SystemLock,  // when the lock comes up by itself
};

struct Switch
{
    const char* settingName; // value name under the settings key
    const char* caption;     // check box caption
    const char* objectName;  // check box object name
    Group group;
    bool onWhenAbsent = true;
};

// Stored names read outside the guards' own places.
inline constexpr char kEventLogJournal[] = "EventLogJournal";
// The name of the switch that locks the screen before the system sleeps and
// when logind asks for the session to be locked.
inline constexpr char kLockBeforeSleep[] = "System-LockBeforeSleep";

// Rows are added here as guards gain places to watch.
inline constexpr Switch kAll[] = {
    {"Virus-GuardWineRegistry", "Wine registry Run keys", "chkWineRegistry", Group::VirusGuard},
    {"Virus-GuardXdgAutostart", "XDG autostart entries", "chkXdgAutostart", Group::VirusGuard},
    {"Virus-GuardSystemd", "systemd units", "chkSystemdUnits", Group::VirusGuard},
    {"Virus-GuardCron", "cron jobs", "chkCronJobs", Group::VirusGuard},
    {"Virus-GuardLdPreload", "/etc/ld.so.preload", "chkLdPreload", Group::VirusGuard},
    {"Virus-GuardShellStartup", "Shell start files", "chkShellStartup", Group::VirusGuard},
    {"Virus-GuardSystemdUserUnits", "systemd user units, drop-ins", "chkSystemdUserUnits", Group::VirusGuard},
    {"Virus-GuardSsh", "SSH keys and ~/.ssh/rc", "chkSsh", Group::VirusGuard},
    {"System-GuardLocalBin", "~/.local/bin", "chkLocalBin", Group::SystemGuard},
    {"System-GuardHomeBin", "~/bin", "chkHomeBin", Group::SystemGuard},
    {"System-GuardUsrLocalBin", "/usr/local/bin", "chkUsrLocalBin", Group::SystemGuard},
    {"System-GuardUsrLocalSbin", "/usr/local/sbin", "chkUsrLocalSbin", Group::SystemGuard},
    {"System-GuardUsrBin", "/usr/bin", "chkUsrBin", Group::SystemGuard},
    {"System-GuardUsrSbin", "/usr/sbin", "chkUsrSbin", Group::SystemGuard},
    {"System-GuardUsrLocalLib", "/usr/local/lib", "chkUsrLocalLib", Group::SystemGuard},
    {"System-GuardMultiarchLib", "Multiarch library directory", "chkMultiarchLib", Group::SystemGuard},
    {kEventLogJournal, "Send events to the systemd journal", "chkJournal", Group::EventLog},
    {kLockBeforeSleep, "Lock before sleep", "chkLockBeforeSleep", Group::SystemLock, false},
};

inline QString name(const Switch& s)
{
    return QString::fromLatin1(s.settingName);
}

} // namespace WatchSwitches
