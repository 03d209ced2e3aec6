#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

// The six auto-start keys Virus-Guard watches, numbered 1 to 6.
namespace AutoStart {

inline constexpr int KeyCount = 6;

struct WatchedKey
{
    std::uint32_t root; // Reg::HKEY_LOCAL_MACHINE or Reg::HKEY_CURRENT_USER
    QString classText;  // "LOCAL-MACHINE" or "CURRENT-USER"
    QString path;       // key path below the root
};

// Watched key n (1..6).
const WatchedKey& key(int n);
// The watched key whose class text and path both match, 0 when none does.
int keyNumber(const QString& classText, const QString& path);
// Root key for a class text; 0 for an unknown text.
std::uint32_t rootForClass(const QString& classText);
// Watched key n written whole, root included:
// "HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run".
QString fullKeyName(int n);
// A key as Wine's reg names it ("HKCU\Software\...") with its root written
// whole ("HKEY_CURRENT_USER\Software\...").
QString fullWineKeyName(const QString& wineKey);

// A name or data read from the store, where a byte that is not UTF-8 is
// held as U+F780 + byte (argumentBytes), in the form outside texts take
// everywhere else (decodeFileName): shown as \xFF, sent as the byte.
QString storeTextAsRaw(const QString& text);

} // namespace AutoStart

// An ordered list of value names whose membership test ignores letter case
// and looks at whole names only.
class BaselineList
{
public:
    bool contains(const QString& name) const
    {
        // Most names come back as they were stored: only others are folded.
        return m_exact.contains(name) || m_keys.contains(name.toCaseFolded());
    }
    void append(const QString& name)
    {
        m_names.append(name);
        m_exact.insert(name);
        m_keys.insert(name.toCaseFolded());
    }
    void clear()
    {
        m_names.clear();
        m_exact.clear();
        m_keys.clear();
    }
    const QStringList& names() const { return m_names; }

private:
    QStringList m_names;
    QSet<QString> m_exact;
    QSet<QString> m_keys;
};
