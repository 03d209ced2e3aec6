/*
 * Maps the six watched Run, RunOnce and RunServices keys under the local-machine and current-user
 * roots to the numbers 1 to 6, and converts between their class texts, root values and full names.
 * A key's number is its position in the keys() table plus one, and the other functions reach keys
 * through key().
 */
#include "virusguard/AutoStartKeys.h"

#include "registry/RegTool.h"
#include "registry/RegistryStore.h"
#include "registry/cRegistry.h"
#include "text/DisplayText.h"

#include <array>

namespace AutoStart {

namespace {
const QString kLocalMachine = QStringLiteral("LOCAL-MACHINE");
const QString kCurrentUser = QStringLiteral("CURRENT-USER");
const QString kRun = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kRunOnce = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
const QString kRunServices = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\RunServices");

const std::array<WatchedKey, KeyCount>& keys()
{
    // Numbers follow this order: 1 to 3 are the local-machine keys and 4 to 6 the current-user
    // ones, each as Run, RunOnce, RunServices, so reordering rows renumbers keys.
    static const std::array<WatchedKey, KeyCount> table = {{
        {Reg::HKEY_LOCAL_MACHINE, kLocalMachine, kRun},
        {Reg::HKEY_LOCAL_MACHINE, kLocalMachine, kRunOnce},
        {Reg::HKEY_LOCAL_MACHINE, kLocalMachine, kRunServices},
        {Reg::HKEY_CURRENT_USER, kCurrentUser, kRun},
        {Reg::HKEY_CURRENT_USER, kCurrentUser, kRunOnce},
        {Reg::HKEY_CURRENT_USER, kCurrentUser, kRunServices},
    }};
    return table;
}
} // namespace

const WatchedKey& key(int n)
{
    Q_ASSERT(n >= 1 && n <= KeyCount);
    return keys()[std::size_t(n - 1)];
}

int keyNumber(const QString& classText, const QString& path)
{
    for (int n = 1; n <= KeyCount; ++n) {
        const WatchedKey& k = key(n);
        // The comparison is exact and case-sensitive; for example, ("CURRENT-USER", kRunOnce)
        // gives 5.
        if (k.classText == classText && k.path == path)
            return n;
    }
    return 0;
}

std::uint32_t rootForClass(const QString& classText)
{
    if (classText == kLocalMachine)
        return Reg::HKEY_LOCAL_MACHINE;
    if (classText == kCurrentUser)
        return Reg::HKEY_CURRENT_USER;
    return 0;
}

QString fullKeyName(int n)
{
    return RegistryStore::rootName(key(n).root) + QLatin1Char('\\') + key(n).path;
}

QString fullWineKeyName(const QString& wineKey)
{
    const QString root = wineKey.section(QLatin1Char('\\'), 0, 0);
    // The root is the part before the first backslash: "HKCU\Software\X" gives root HKCU and rest
    // Software\X, and any root other than HKCU or HKLM returns the text unchanged.
    const QString rest = wineKey.section(QLatin1Char('\\'), 1);
    if (root == QLatin1String("HKCU"))
        return RegistryStore::rootName(Reg::HKEY_CURRENT_USER) + QLatin1Char('\\') + rest;
    if (root == QLatin1String("HKLM"))
        return RegistryStore::rootName(Reg::HKEY_LOCAL_MACHINE) + QLatin1Char('\\') + rest;
    return wineKey;
}

QString storeTextAsRaw(const QString& text)
{
    for (const QChar c : text) {
        // A character in this range stands for a byte that is not UTF-8, so the whole text is
        // turned back into its bytes; a text without one is returned as it is.
        if (c.unicode() >= 0xF780 && c.unicode() <= 0xF7FF)
            return decodeFileName(argumentBytes(text));
    }
    return text;
}

} // namespace AutoStart
