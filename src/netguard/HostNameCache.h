#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <list>
#include <map>
#include <optional>
#include <utility>

class QTimer;

// Host names of peer addresses, found by reverse lookup in the background
// and kept per address. Many lookups run at once, each with its own time
// limit counted from its request. A lookup that has not answered within the
// time limit counts as "no name" from then on, until its late answer
// arrives.
//
// Nothing here grows with the number of addresses asked about: the cache
// keeps the kMaxEntries most recently used addresses; at most kMaxInFlight
// lookups run at once, and up to kMaxQueued further requests wait for a
// free lookup (still settling within their time limit, as "no name" when no
// lookup became free in time). A request finding the queue full settles as
// "no name" at once. A lookup still unanswered kGiveUpFactor time limits
// after its start is given up: its answer is no longer taken, and the
// system resolver is told to drop it if it has not started on it.
class HostNameCache : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxEntries = 4096;
    static constexpr qsizetype kMaxInFlight = 256;
    static constexpr qsizetype kMaxQueued = 1024;
    static constexpr int kGiveUpFactor = 10;

    // Starts a lookup of address; calls done with the name ("" when none)
    // on this object's thread, unless context is gone by then. context is
    // deleted when the lookup is given up.
    using Lookup = std::function<void(const QString& address, QObject* context,
                                      std::function<void(const QString& name)> done)>;

    explicit HostNameCache(QObject* parent = nullptr);
    ~HostNameCache() override;

    // Replaces the reverse lookup (the default asks the system resolver).
    void setLookup(Lookup lookup) { m_lookup = std::move(lookup); }
    void setTimeout(int milliseconds) { m_timeoutMs = qMax(0, milliseconds); }
    int timeout() const { return m_timeoutMs; }

    // The known name of address ("" when it has none); nothing while no
    // answer has come and the time limit has not passed. Counts as a use of
    // the entry.
    std::optional<QString> cached(const QString& address) const;
    // Starts finding the name of address unless it is known or on its way;
    // resolved() follows within the time limit (before request returns when
    // the lookup answers at once or the queue is full).
    void request(const QString& address);

    // Addresses with a known name (or known to have none).
    qsizetype cachedCount() const { return m_index.size(); }
    // Lookups started and neither answered nor given up.
    qsizetype lookupsInFlight() const { return m_inFlight; }
    // Requests waiting for a lookup to become free.
    qsizetype queuedCount() const { return qsizetype(m_queue.size()); }

    // The system resolver's name for an address, "" when it knows none.
    static void systemLookup(const QString& address, QObject* context,
                             std::function<void(const QString& name)> done);

Q_SIGNALS:
    void resolved(const QString& address);

private:
    using Deadlines = std::multimap<qint64, std::pair<QString, quint64>>;
    struct Pending
    {
        quint64 serial = 0;
        bool started = false;                // a lookup runs (else it waits in the queue)
        bool settled = false;                // its time limit has passed
        std::list<QString>::iterator queued; // while waiting
        QObject* context = nullptr;          // while started
        Deadlines::iterator settleAt;        // until settled
        Deadlines::iterator giveUpAt;        // while started
    };

    // Stores a name; true when address was not known before.
    bool store(const QString& address, const QString& name);
    void startLookups();
    void answered(const QString& address, quint64 serial, const QString& name);
    void dropPending(QHash<QString, Pending>::iterator it);
    void onTimer();
    void rearm();

    Lookup m_lookup;
    int m_timeoutMs = 1000;
    // Known names, most recently used first, and where each one is.
    using Names = std::list<std::pair<QString, QString>>;
    mutable Names m_names;
    QHash<QString, Names::iterator> m_index;
    // Requests not yet answered: waiting in m_queue (oldest first) or with
    // a lookup started.
    QHash<QString, Pending> m_pending;
    std::list<QString> m_queue;
    qsizetype m_inFlight = 0;
    quint64 m_nextSerial = 0;
    Deadlines m_deadlines;
    QElapsedTimer m_clock;
    QTimer* m_timer;
    qint64 m_armedFor = 0; // the deadline m_timer runs for
    bool m_starting = false;
};
