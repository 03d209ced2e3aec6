#include "netguard/HostNameCache.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QTimer>

namespace {
// Entries kept before the cache starts over; a scan from this many
// different hosts is rare, and every name can be found again.
constexpr qsizetype kMaxEntries = 65536;
} // namespace

HostNameCache::HostNameCache(QObject* parent) : QObject(parent), m_lookup(&HostNameCache::systemLookup) {}

std::optional<QString> HostNameCache::cached(const QString& address) const
{
    const auto it = m_names.constFind(address);
    if (it == m_names.cend())
        return std::nullopt;
    return *it;
}

void HostNameCache::request(const QString& address)
{
    if (m_names.contains(address) || m_inFlight.contains(address))
        return;
    m_inFlight.insert(address);
    QTimer::singleShot(m_timeoutMs, this, [this, address] {
        if (m_inFlight.contains(address) && !m_names.contains(address))
            settle(address, QString(), false);
    });
    m_lookup(address, this, [this, address](const QString& name) { settle(address, name, true); });
}

void HostNameCache::settle(const QString& address, const QString& name, bool final)
{
    const bool wasKnown = m_names.contains(address);
    if (!wasKnown && m_names.size() >= kMaxEntries)
        m_names.clear();
    m_names.insert(address, name);
    if (final)
        m_inFlight.remove(address);
    if (!wasKnown)
        Q_EMIT resolved(address);
}

void HostNameCache::systemLookup(const QString& address, QObject* context,
                                 std::function<void(const QString& name)> done)
{
    QHostInfo::lookupHost(address, context, [done = std::move(done)](const QHostInfo& info) {
        QString name = info.error() == QHostInfo::NoError ? info.hostName() : QString();
        // Without a name the resolver hands back the address itself.
        if (!QHostAddress(name).isNull())
            name.clear();
        done(name);
    });
}
