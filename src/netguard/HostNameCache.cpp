#include "netguard/HostNameCache.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QTimer>

#include <climits>
#include <memory>

HostNameCache::HostNameCache(QObject* parent)
    : QObject(parent), m_lookup(&HostNameCache::systemLookup), m_timer(new QTimer(this))
{
    m_clock.start();
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &HostNameCache::onTimer);
}

HostNameCache::~HostNameCache()
{
    for (const Pending& p : std::as_const(m_pending))
        delete p.context;
}

std::optional<QString> HostNameCache::cached(const QString& address) const
{
    const auto it = m_index.constFind(address);
    if (it == m_index.cend())
        return std::nullopt;
    m_names.splice(m_names.begin(), m_names, *it);
    return (*it)->second;
}

void HostNameCache::request(const QString& address)
{
    if (m_index.contains(address))
        return;
    if (const auto it = m_pending.constFind(address); it != m_pending.cend()) {
        // Its time limit has passed and its "no name" has since been pushed
        // out of the cache: it is "no name" again, at once.
        if (it->settled) {
            store(address, QString());
            Q_EMIT resolved(address);
        }
        return;
    }
    if (m_inFlight >= kMaxInFlight && qsizetype(m_queue.size()) >= kMaxQueued) {
        store(address, QString());
        Q_EMIT resolved(address);
        return;
    }
    Pending p;
    p.serial = ++m_nextSerial;
    p.settleAt = m_deadlines.emplace(m_clock.elapsed() + m_timeoutMs, std::make_pair(address, p.serial));
    p.queued = m_queue.insert(m_queue.end(), address);
    m_pending.insert(address, p);
    const QPointer<HostNameCache> self(this);
    startLookups();
    if (self)
        rearm();
}

bool HostNameCache::store(const QString& address, const QString& name)
{
    if (const auto it = m_index.constFind(address); it != m_index.cend()) {
        (*it)->second = name;
        m_names.splice(m_names.begin(), m_names, *it);
        return false;
    }
    if (m_index.size() >= kMaxEntries) {
        m_index.remove(m_names.back().first);
        m_names.pop_back();
    }
    m_names.emplace_front(address, name);
    m_index.insert(address, m_names.begin());
    return true;
}

void HostNameCache::startLookups()
{
    // A lookup may answer before it returns, and whoever hears of it may ask
    // for more: one loop starts them all, without recursing.
    if (m_starting)
        return;
    m_starting = true;
    const QPointer<HostNameCache> self(this);
    while (m_inFlight < kMaxInFlight && !m_queue.empty()) {
        const QString address = m_queue.front();
        m_queue.pop_front();
        Pending& p = m_pending[address];
        p.started = true;
        // Not a child: thousands of them going one by one would each search
        // the list of children.
        p.context = new QObject;
        const qint64 giveUpAfter = qint64(m_timeoutMs) * kGiveUpFactor;
        p.giveUpAt = m_deadlines.emplace(m_clock.elapsed() + giveUpAfter, std::make_pair(address, p.serial));
        ++m_inFlight;
        const quint64 serial = p.serial;
        const QPointer<QObject> context = p.context;
        if (m_lookup) {
            m_lookup(address, p.context, [this, context, address, serial](const QString& name) {
                if (context)
                    answered(address, serial, name);
            });
        } else {
            answered(address, serial, QString());
        }
        if (!self)
            return;
    }
    m_starting = false;
}

void HostNameCache::answered(const QString& address, quint64 serial, const QString& name)
{
    const auto it = m_pending.find(address);
    if (it == m_pending.end() || it->serial != serial || !it->started)
        return;
    dropPending(it);
    const bool isNew = store(address, name);
    const QPointer<HostNameCache> self(this);
    if (isNew)
        Q_EMIT resolved(address);
    if (!self)
        return;
    startLookups();
    if (self)
        rearm();
}

void HostNameCache::dropPending(QHash<QString, Pending>::iterator it)
{
    if (!it->settled)
        m_deadlines.erase(it->settleAt);
    if (it->started) {
        m_deadlines.erase(it->giveUpAt);
        --m_inFlight;
        it->context->deleteLater();
    } else {
        m_queue.erase(it->queued);
    }
    m_pending.erase(it);
}

void HostNameCache::onTimer()
{
    const QPointer<HostNameCache> self(this);
    const qint64 now = m_clock.elapsed();
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= now) {
        const auto d = m_deadlines.begin();
        const QString address = d->second.first;
        const auto it = m_pending.find(address);
        Q_ASSERT(it != m_pending.end() && it->serial == d->second.second);
        bool isNew = false;
        if (!it->settled && d == it->settleAt) {
            // The time limit: "no name" from now on. A request still waiting
            // for a lookup is answered by this and dropped.
            m_deadlines.erase(d);
            it->settled = true;
            if (!it->started)
                dropPending(it);
            isNew = store(address, QString());
        } else {
            // Given up: a late answer is no longer taken, and the lookup's
            // place goes to the next request waiting.
            const bool settled = it->settled;
            dropPending(it);
            if (!settled)
                isNew = store(address, QString());
            startLookups();
            if (!self)
                return;
        }
        if (isNew) {
            Q_EMIT resolved(address);
            if (!self)
                return;
        }
    }
    rearm();
}

void HostNameCache::rearm()
{
    // A timer left running for a deadline that went away only fires early
    // and finds nothing due; restarting it for every request costs more.
    if (m_deadlines.empty())
        return;
    const qint64 next = m_deadlines.begin()->first;
    if (m_timer->isActive() && m_armedFor <= next)
        return;
    m_armedFor = next;
    const qint64 wait = qMax<qint64>(0, next - m_clock.elapsed());
    m_timer->start(int(qMin<qint64>(wait, INT_MAX)));
}

void HostNameCache::systemLookup(const QString& address, QObject* context,
                                 std::function<void(const QString& name)> done)
{
    const auto answered = std::make_shared<bool>(false);
    const int id =
        QHostInfo::lookupHost(address, context, [done = std::move(done), answered](const QHostInfo& info) {
            *answered = true;
            QString name = info.error() == QHostInfo::NoError ? info.hostName() : QString();
            // Without a name the resolver hands back the address itself.
            if (!QHostAddress(name).isNull())
                name.clear();
            done(name);
        });
    // A lookup given up before the resolver took it leaves the resolver's
    // queue.
    QObject::connect(context, &QObject::destroyed, [id, answered] {
        if (!*answered)
            QHostInfo::abortHostLookup(id);
    });
}
