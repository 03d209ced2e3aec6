#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// Host names of peer addresses, found by reverse lookup in the background
// and kept per address. A lookup that has not answered within the time
// limit counts as "no name" from then on, until its late answer arrives.
class HostNameCache : public QObject
{
    Q_OBJECT
public:
    // Starts a lookup of address; calls done with the name ("" when none)
    // on this object's thread, unless context is gone by then.
    using Lookup = std::function<void(const QString& address, QObject* context,
                                      std::function<void(const QString& name)> done)>;

    explicit HostNameCache(QObject* parent = nullptr);

    // Replaces the reverse lookup (the default asks the system resolver).
    void setLookup(Lookup lookup) { m_lookup = std::move(lookup); }
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    int timeout() const { return m_timeoutMs; }

    // The known name of address ("" when it has none); nothing while no
    // answer has come and the time limit has not passed.
    std::optional<QString> cached(const QString& address) const;
    // Starts finding the name of address unless it is known or on its way;
    // resolved() follows within the time limit.
    void request(const QString& address);

    // The system resolver's name for an address, "" when it knows none.
    static void systemLookup(const QString& address, QObject* context,
                             std::function<void(const QString& name)> done);

Q_SIGNALS:
    void resolved(const QString& address);

private:
    void settle(const QString& address, const QString& name, bool final);

    Lookup m_lookup;
    int m_timeoutMs = 1000;
    QHash<QString, QString> m_names;
    QSet<QString> m_inFlight;
};
