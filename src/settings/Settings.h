#pragma once

#include "guard/WatchSwitches.h"
#include "registry/cRegistry.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

// Every value Tarvolt keeps under its settings key: the one table of stored
// names, with their types and defaults, and the loading and saving of them.
// The Options view only shows and edits a Settings::Values.
namespace Settings {

// The settings key, below HKEY_LOCAL_MACHINE.
inline const QString kKey = Reg::kProgramKey;

enum class Type
{
    Flag,   // REG_DWORD, on when exactly 1
    Number, // REG_DWORD
    Switch, // REG_DWORD, on unless stored as 0 (WatchSwitches::kAll)
    Text,   // REG_SZ, up to its first NUL
};

struct Setting
{
    const char* name;
    Type type;
    std::int32_t defaultValue; // when nothing is stored (Flag, Number, Switch)
};

inline constexpr char kNetGuardAtStartup[] = "Net-GuardAtStartup";
inline constexpr char kSystemGuardAtStartup[] = "System-GuardAtStartup";
inline constexpr char kVirusGuardAtStartup[] = "Virus-GuardAtStartup";
inline constexpr char kSystemLockAtStartup[] = "System-LockAtStartup";
inline constexpr char kMinimiseAtStartup[] = "MinimiseAtStartup";
inline constexpr char kNetGuardSilent[] = "Net-GuardSilent";
inline constexpr char kSystemGuardSilent[] = "System-GuardSilent";
inline constexpr char kVirusGuardSilent[] = "Virus-GuardSilent";
inline constexpr char kNetGuardResource[] = "Net-GuardResource";
inline constexpr char kSystemLockPassword[] = "System-LockPassword";
inline constexpr char kAudibleAlarmState[] = "AudibleAlarmState";
inline constexpr char kAudibleAlarmPath[] = "AudibleAlarmPath";

// In the order they are written. The switches of WatchSwitches::kAll follow
// the resource, as type Switch with default 1.
inline constexpr Setting kTable[] = {
    {kNetGuardAtStartup, Type::Flag, 0},   {kSystemGuardAtStartup, Type::Flag, 0},
    {kVirusGuardAtStartup, Type::Flag, 0}, {kSystemLockAtStartup, Type::Flag, 0},
    {kMinimiseAtStartup, Type::Flag, 0},   {kNetGuardSilent, Type::Flag, 0},
    {kSystemGuardSilent, Type::Flag, 0},   {kVirusGuardSilent, Type::Flag, 0},
    {kNetGuardResource, Type::Number, 6},  {kSystemLockPassword, Type::Text, 0},
    {kAudibleAlarmState, Type::Flag, 0},   {kAudibleAlarmPath, Type::Text, 0},
};

// The setting of that stored name (letter case as stored), from kTable or
// the switches; nullopt for a name Tarvolt does not store.
std::optional<Setting> find(const QString& name);

// The stored values, one per name of the table.
class Values
{
public:
    // Every setting at its default.
    Values();

    // Flag, Number and Switch settings. An unknown name, or one of type Text,
    // is a programming error: number() answers 0 and set does nothing.
    std::int32_t number(const QString& name) const;
    bool isOn(const QString& name) const { return number(name) != 0; }
    void setNumber(const QString& name, std::int32_t value);
    void setOn(const QString& name, bool on) { setNumber(name, on ? 1 : 0); }

    // Text settings.
    QString text(const QString& name) const;
    void setText(const QString& name, const QString& value);

private:
    QHash<QString, std::int32_t> m_numbers;
    QHash<QString, QString> m_texts;
};

// Reads every setting; what is not stored keeps its default.
Values load(cRegistry& registry);

// What save() leaves as it is in the store.
struct Keep
{
    bool resource = false; // Net-GuardResource
    bool password = false; // System-LockPassword
};

// Writes every setting in one transaction: all of them or none. False with
// the reason when the store could not be written.
bool save(cRegistry& registry, const Values& values, Keep keep, QString* error = nullptr);

} // namespace Settings
