#pragma once

#include <QHash>
#include <QString>
#include <QVarLengthArray>
#include <QtGlobal>

#include <map>
#include <vector>

#include <sys/socket.h>

// Where connection attempts come from, as Net-Guard counts them: an IPv4
// address (also one that reached a dual-stack socket as an IPv4-mapped IPv6
// address), or the /64 network of an IPv6 address. Coarser keys (an IPv4
// /24 or /8, an IPv6 /48 or /16) count whole networks when the table of
// single sources is full.
struct AttemptSource
{
    quint64 hi = 0; // IPv6: the first 64 bits; IPv4: 0
    quint64 lo = 0; // IPv4: the address; IPv6: 0 (the last 64 bits are never kept)
    quint8 bits = 0;
    bool v6 = false;

    static AttemptSource fromSockaddr(const sockaddr* address);
    // The network of this source with only its first bits kept.
    AttemptSource network(int bits) const;
    // "a.b.c.d" for a single IPv4 source, otherwise the network as "prefix/bits".
    QString text() const;
    bool isNetwork() const { return v6 || bits < 32; }

    friend bool operator==(const AttemptSource& a, const AttemptSource& b)
    {
        return a.hi == b.hi && a.lo == b.lo && a.bits == b.bits && a.v6 == b.v6;
    }
    friend bool operator!=(const AttemptSource& a, const AttemptSource& b) { return !(a == b); }
};

inline size_t qHash(const AttemptSource& s, size_t seed = 0)
{
    return qHashMulti(seed, s.hi, s.lo, s.bits, s.v6);
}

// The attempts of one source on one port within one second that came faster
// than rows could be written: counted, with the times of the first and last.
struct FoldedAttempts
{
    AttemptSource source;
    int port = 0;
    qint64 count = 0;
    qint64 firstMs = 0; // ms since the epoch
    qint64 lastMs = 0;
    // Counted by network because the table of single sources was full.
    bool byNetwork = false;
};

// Decides, attempt by attempt, whether a connection attempt gets a row of its
// own or is counted into its source's folded row, and keeps the counts.
//
// A source may have kRowsWaitingPerSource rows waiting to be written (and all
// sources together kMaxRowsWaiting); an attempt beyond that folds, and so do
// the source's further attempts in the same second. Folded attempts of a
// source and port are one row per second: the fold closes when its second has
// passed (closeFinished) or when the source's next attempt comes in a later
// second. Nothing here grows with the number of attempts: at most kMaxSources
// sources are kept one by one; while that table is full a new source is
// counted by its /24 (IPv4) or /48 (IPv6), and while kMaxNetworks such
// networks are kept, by its /8 or /16.
class AttemptLedger
{
public:
    static constexpr int kRowsWaitingPerSource = 32;
    static constexpr int kMaxRowsWaiting = 65536;
    static constexpr int kMaxSources = 16384;
    static constexpr int kMaxNetworks = 4096;

    struct Admission
    {
        bool row = false;     // a row of its own (else folded)
        AttemptSource source; // what the row's rowWritten() names
    };

    // An attempt from peer on port at nowMs (ms since the epoch).
    Admission admit(const sockaddr* peer, int port, qint64 nowMs);
    Admission admit(const AttemptSource& source, int port, qint64 nowMs);
    // A row admitted for source was written (or given up): one fewer waiting.
    void rowWritten(const AttemptSource& source);

    // Closes every fold whose second ended before nowMs (every fold when
    // all is true) and hands over the folds closed since the last call,
    // oldest first.
    std::vector<FoldedAttempts> takeClosed(qint64 nowMs, bool all = false);
    bool hasClosed() const { return !m_closed.empty(); }
    bool hasOpenFolds() const { return !m_open.empty(); }

    int sourceCount() const { return int(m_sources.size()); }
    int networkCount() const { return int(m_networks.size()); }
    int rowsWaiting() const { return m_rowsWaiting; }
    qint64 attemptsAdmitted() const { return m_admitted; }
    qint64 attemptsFolded() const { return m_folded; }

private:
    struct Source
    {
        int rowsWaiting = 0;
        qint64 foldSecond = -1;        // the second in which this source folds
        QVarLengthArray<int, 6> folds; // ports with a fold open
    };
    struct FoldKey
    {
        AttemptSource source;
        int port;
        friend bool operator==(const FoldKey& a, const FoldKey& b)
        {
            return a.source == b.source && a.port == b.port;
        }
        friend size_t qHash(const FoldKey& k, size_t seed = 0) { return qHashMulti(seed, k.source, k.port); }
    };
    struct Open
    {
        FoldedAttempts fold;
        qint64 second;
    };

    void fold(const AttemptSource& source, int port, qint64 nowMs, bool byNetwork);
    void close(QHash<FoldKey, Open>::iterator it, bool forget = true);
    // Drops a source with no row waiting and no fold open.
    void forgetIfIdle(const AttemptSource& source);

    QHash<AttemptSource, Source> m_sources;
    QHash<AttemptSource, int> m_networks; // network -> open folds
    QHash<FoldKey, Open> m_open;
    std::map<qint64, std::vector<FoldKey>> m_openBySecond;
    std::vector<FoldedAttempts> m_closed;
    int m_rowsWaiting = 0;
    qint64 m_admitted = 0;
    qint64 m_folded = 0;
};
