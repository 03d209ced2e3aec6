#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class cRegistry;

// The addresses Net-Guard ignores, in the order they were loaded or added.
// Membership is a whole-text match with letter case ignored; duplicates are
// kept as they come.
class IgnoreList : public QObject
{
    Q_OBJECT
public:
    // Where the list is kept between runs, under HKEY_LOCAL_MACHINE.
    static const QString kRegistryKey;

    explicit IgnoreList(QObject* parent = nullptr);

    void append(const QString& address);
    bool contains(const QString& address) const;
    void clear();
    int count() const { return int(m_entries.size()); }
    const QStringList& entries() const { return m_entries; }

    // Appends every value of the stored list, in the store's enumeration
    // order, each cut at its first NUL. The list is not emptied first.
    void load(cRegistry& registry);

    // The value name under which address is stored once the list holds
    // count entries: "IP<count>" when no value has that name or it already
    // holds this address, else the next number that is free.
    static QString valueNameFor(cRegistry& registry, int count, const QString& address);

    // Stores address under valueNameFor(count()); call after append.
    // Returns the store's reason when the address could not be written,
    // else an empty text.
    QString store(cRegistry& registry, const QString& address);

Q_SIGNALS:
    void appended(const QString& address);
    void cleared();

private:
    QStringList m_entries;
    QSet<QString> m_keys; // case-folded entries
};
