/*
 * Keeps the ignored addresses in memory as an ordered list plus a case-folded set, and reads and
 * writes them as REG_SZ values named "IP<n>" under kRegistryKey through cRegistry. Each registry
 * access sets the class and section keys again, because readValue changes the value key and type
 * on the same cRegistry object.
 */
#include "netguard/IgnoreList.h"

#include "registry/cRegistry.h"

const QString IgnoreList::kRegistryKey = Reg::kProgramKey + QStringLiteral("\\Net-Guard Ignored IPs");

namespace {
QString cutAtNul(QString text)
{
    // Keeps only the text before the first NUL, so a stored value carrying trailing NULs still
    // matches the plain address.
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

QString readValue(cRegistry& registry, const QString& name)
{
    registry.setClassKey(Reg::HKEY_LOCAL_MACHINE);
    registry.setSectionKey(IgnoreList::kRegistryKey);
    registry.setValueKey(name);
    registry.setValueType(Reg::REG_SZ);
    registry.setDefault(RegVariant());
    return cutAtNul(registry.Value().toText());
}
} // namespace

IgnoreList::IgnoreList(QObject* parent) : QObject(parent) {}

void IgnoreList::append(const QString& address)
{
    m_entries.append(address);
    m_keys.insert(address.toCaseFolded());
    Q_EMIT appended(address);
}

bool IgnoreList::contains(const QString& address) const
{
    return m_keys.contains(address.toCaseFolded());
}

void IgnoreList::clear()
{
    m_entries.clear();
    m_keys.clear();
    Q_EMIT cleared();
}

void IgnoreList::load(cRegistry& registry)
{
    registry.setClassKey(Reg::HKEY_LOCAL_MACHINE);
    registry.setSectionKey(kRegistryKey);
    QStringList names;
    std::int32_t count = 0;
    registry.EnumerateValues(names, count);
    // Bounded by both the reported count and the list's size, whichever is smaller.
    for (int i = 0; i < count && i < names.size(); ++i)
        append(readValue(registry, names.at(i)));
}

QString IgnoreList::valueNameFor(cRegistry& registry, int count, const QString& address)
{
    registry.setClassKey(Reg::HKEY_LOCAL_MACHINE);
    registry.setSectionKey(kRegistryKey);
    QStringList names;
    std::int32_t n = 0;
    registry.EnumerateValues(names, n);
    QSet<QString> taken;
    for (const QString& name : std::as_const(names))
        taken.insert(name.toCaseFolded());

    // Starts at max(count, 1). Example: count 3, with IP1 to IP4 taken and IP3 holding another
    // address: IP3 is skipped, IP4 is checked against the address, and IP5, being free, is
    // returned.
    for (int number = qMax(count, 1);; ++number) {
        const QString name = QStringLiteral("IP") + QString::number(number);
        if (!taken.contains(name.toCaseFolded()))
            return name;
        if (readValue(registry, name).compare(address, Qt::CaseInsensitive) == 0)
            return name;
    }
}

QString IgnoreList::store(cRegistry& registry, const QString& address)
{
    // store is called after append, so count() already includes this address: the first address
    // gets "IP1".
    const QString name = valueNameFor(registry, count(), address);
    registry.setClassKey(Reg::HKEY_LOCAL_MACHINE);
    registry.setSectionKey(kRegistryKey);
    registry.setValueKey(name);
    registry.setValueType(Reg::REG_SZ);
    if (registry.setValue(RegVariant::fromText(address)))
        return QString();
    const QString reason = registry.lastError();
    return reason.isEmpty() ? QStringLiteral("not stored") : reason;
}
