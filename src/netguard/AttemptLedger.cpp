#include "netguard/AttemptLedger.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <utility>

AttemptSource AttemptSource::fromSockaddr(const sockaddr* address)
{
    AttemptSource s;
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        s.lo = ntohl(in->sin_addr.s_addr);
        s.bits = 32;
        return s;
    }
    if (address->sa_family == AF_INET6) {
        const unsigned char* b = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr;
        bool mapped = b[10] == 0xff && b[11] == 0xff;
        for (int i = 0; i < 10 && mapped; ++i)
            mapped = b[i] == 0;
        if (mapped) {
            s.lo = (quint64(b[12]) << 24) | (quint64(b[13]) << 16) | (quint64(b[14]) << 8) | quint64(b[15]);
            s.bits = 32;
            return s;
        }
        for (int i = 0; i < 8; ++i)
            s.hi = (s.hi << 8) | b[i];
        s.bits = 64;
        s.v6 = true;
    }
    return s;
}

AttemptSource AttemptSource::network(int keep) const
{
    AttemptSource n = *this;
    if (v6) {
        keep = qBound(0, keep, 64);
        n.hi = keep == 0 ? 0 : hi & (~quint64(0) << (64 - keep));
    } else {
        keep = qBound(0, keep, 32);
        n.lo = keep == 0 ? 0 : lo & ((~quint64(0) << (32 - keep)) & 0xffffffffULL);
    }
    n.bits = quint8(keep);
    return n;
}

QString AttemptSource::text() const
{
    char buffer[INET6_ADDRSTRLEN + 8] = {};
    if (!v6) {
        in_addr a{};
        a.s_addr = htonl(quint32(lo));
        ::inet_ntop(AF_INET, &a, buffer, sizeof buffer);
    } else {
        in6_addr a{};
        for (int i = 0; i < 8; ++i)
            a.s6_addr[i] = quint8(hi >> (56 - 8 * i));
        ::inet_ntop(AF_INET6, &a, buffer, sizeof buffer);
    }
    QString out = QString::fromLatin1(buffer);
    if (isNetwork())
        out += QLatin1Char('/') + QString::number(bits);
    return out;
}

AttemptLedger::Admission AttemptLedger::admit(const sockaddr* peer, int port, qint64 nowMs)
{
    return admit(AttemptSource::fromSockaddr(peer), port, nowMs);
}

AttemptLedger::Admission AttemptLedger::admit(const AttemptSource& source, int port, qint64 nowMs)
{
    ++m_admitted;
    const qint64 second = nowMs / 1000;
    auto it = m_sources.find(source);
    if (it == m_sources.end()) {
        if (m_sources.size() >= kMaxSources) {
            // Too many sources at once to keep one by one: count the network.
            AttemptSource net = source.network(source.v6 ? 48 : 24);
            if (!m_networks.contains(net) && m_networks.size() >= kMaxNetworks)
                net = source.network(source.v6 ? 16 : 8);
            fold(net, port, nowMs, true);
            return {false, net};
        }
        it = m_sources.insert(source, Source{});
    }
    if (!it->folds.isEmpty() && it->foldSecond != second) {
        // The source's folds of an earlier second close before its next row.
        const QVarLengthArray<int, 6> ports = it->folds;
        for (int p : ports) {
            const auto open = m_open.find(FoldKey{source, p});
            if (open != m_open.end())
                close(open, false);
        }
        it = m_sources.find(source);
    }
    if (it->foldSecond == second || it->rowsWaiting >= kRowsWaitingPerSource ||
        m_rowsWaiting >= kMaxRowsWaiting) {
        it->foldSecond = second;
        fold(source, port, nowMs, false);
        return {false, source};
    }
    ++it->rowsWaiting;
    ++m_rowsWaiting;
    return {true, source};
}

void AttemptLedger::fold(const AttemptSource& source, int port, qint64 nowMs, bool byNetwork)
{
    ++m_folded;
    const qint64 second = nowMs / 1000;
    const FoldKey key{source, port};
    auto it = m_open.find(key);
    if (it != m_open.end() && it->second != second) {
        close(it, false); // the source stays: its next fold opens below
        it = m_open.end();
    }
    if (it == m_open.end()) {
        FoldedAttempts f;
        f.source = source;
        f.port = port;
        f.firstMs = nowMs;
        f.byNetwork = byNetwork;
        it = m_open.insert(key, Open{f, second});
        m_openBySecond[second].push_back(key);
        if (byNetwork)
            ++m_networks[source];
        else
            m_sources[source].folds.append(port);
    }
    FoldedAttempts& f = it->fold;
    ++f.count;
    f.lastMs = std::max(f.lastMs, nowMs);
}

void AttemptLedger::close(QHash<FoldKey, Open>::iterator it, bool forget)
{
    const FoldedAttempts f = it->fold;
    m_open.erase(it);
    m_closed.push_back(f);
    if (f.byNetwork) {
        auto net = m_networks.find(f.source);
        if (net != m_networks.end() && --net.value() <= 0)
            m_networks.erase(net);
    } else {
        auto s = m_sources.find(f.source);
        if (s != m_sources.end()) {
            s->folds.removeOne(f.port);
            if (forget)
                forgetIfIdle(f.source);
        }
    }
}

void AttemptLedger::forgetIfIdle(const AttemptSource& source)
{
    auto s = m_sources.find(source);
    if (s != m_sources.end() && s->rowsWaiting <= 0 && s->folds.isEmpty())
        m_sources.erase(s);
}

void AttemptLedger::rowWritten(const AttemptSource& source)
{
    auto s = m_sources.find(source);
    if (s == m_sources.end() || s->rowsWaiting <= 0)
        return;
    --s->rowsWaiting;
    --m_rowsWaiting;
    forgetIfIdle(source);
}

std::vector<FoldedAttempts> AttemptLedger::takeClosed(qint64 nowMs, bool all)
{
    const qint64 second = nowMs / 1000;
    for (auto b = m_openBySecond.begin(); b != m_openBySecond.end() && (all || b->first < second);) {
        for (const FoldKey& key : b->second) {
            auto it = m_open.find(key);
            if (it != m_open.end() && it->second == b->first)
                close(it);
        }
        b = m_openBySecond.erase(b);
    }
    return std::exchange(m_closed, {});
}
