#pragma once

#include <QString>

// Switches for the places the guards watch beyond their own, and for where
// events are sent. Each is a REG_DWORD under the program's settings key;
// an absent value means on. The Options view shows one check box per row,
// grouped by `group`, in this order.
namespace WatchSwitches {

enum class Group
{
    VirusGuard,  // auto-start sources
    SystemGuard, // program directories
    EventLog,    // where events are sent
};

struct Switch
{
    const char* settingName; // value name under the settings key
    const char* caption;     // check box caption
    const char* objectName;  // check box object name
    Group group;
};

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
    {"EventLogJournal", "Send events to the systemd journal", "chkJournal", Group::EventLog},
};

inline QString name(const Switch& s)
{
    return QString::fromLatin1(s.settingName);
}

} // namespace WatchSwitches
