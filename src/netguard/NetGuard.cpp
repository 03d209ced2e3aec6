#include "netguard/NetGuard.h"

#include "log/AlertGate.h"
#include "log/EventLog.h"
#include "log/GuardContext.h"
#include "net/WinsockError.h"
#include "netguard/HangUp.h"
#include "netguard/HostNameCache.h"
#include "netguard/IgnoreList.h"
#include "registry/cRegistry.h"
#include "settings/LiveSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QPointer>

#include <utility>

namespace {
const QString kCategory = QStringLiteral("Net-Guard");

// This machine's host name, asked of the system at most once a second: a
// flood of requests would otherwise ask once per row.
QString localHostName()
{
    static QElapsedTimer age;
    static QString name;
    if (!age.isValid() || age.elapsed() >= 1000) {
        name = QHostInfo::localHostName();
        age.start();
    }
    return name;
}
} // namespace

QString NetGuard::portDescription(int k)
{
    switch (k) {
    case 0:
        return QStringLiteral("Intercepts 'Wingate' connection attempts.");
    case 1:
        return QStringLiteral("Intercepts 'Win32.Trojan.Subseven' connection attempts.");
    case 2:
        return QStringLiteral("Intercepts 'Win32.Trojan.NetBus' connection attempts.");
    case 3:
        return QStringLiteral("Intercepts 'Win32.Trojan.Back Orifice 2000' connection attempts.");
    case 4:
    case 5:
        return QStringLiteral("Intercepts 'Port Scanner' connection attempts.");
    default:
        return QString();
    }
}

NetGuard::NetGuard(GuardContext& context, NetGuardPresenter& presenter, QObject* parent)
    : QObject(parent), m_context(context), m_presenter(presenter), m_ignoreList(new IgnoreList(this)),
      m_hostNames(new HostNameCache(this)), m_hangUp(&HangUpAllConnections)
{
    for (int k = 0; k < kListeners; ++k) {
        auto* listener = new WinsockListener(this);
        listener->setObjectName(QStringLiteral("Winsock%1").arg(k));
        m_winsock[size_t(k)] = listener;
        connect(listener, &WinsockListener::ConnectionRequest, this,
                [this, k](const WinsockRequest& request) { connectionRequest(k, request); });
        connect(listener, &WinsockListener::Error, this,
                [this, k](int, const QString&) { listenerError(k); });
    }
    connect(m_hostNames, &HostNameCache::resolved, this, [this] { processRequests(); });
}

NetGuard::~NetGuard() = default;

void NetGuard::StartNetGuard(bool quiet)
{
    const int setting = m_context.settings.netGuardResource();
    int lastError = 0;
    for (int k = 0; k < kListeners; ++k) {
        if (setting < k + 1)
            continue;
        m_armed[size_t(k)] = true;
        WinsockListener& w = Winsock(k);
        if (w.LocalPort() == m_ports[size_t(k)] && w.State() == WinsockListener::sckListening)
            continue;
        if (const int error = w.setLocalPort(m_ports[size_t(k)]))
            lastError = error;
        w.setTag(portDescription(k));
        if (const int error = w.Listen())
            lastError = error;
    }
    for (int k = 0; k < kListeners; ++k) {
        WinsockListener& w = Winsock(k);
        if (w.State() != WinsockListener::sckListening && setting >= k + 1 && !quiet)
            m_context.log.LogEvent(kCategory, QStringLiteral("Unable to create server socket - ") +
                                                  QString::number(w.LocalPort()));
    }
    if (!quiet)
        m_context.log.LogEvent(
            kCategory, QStringLiteral("Activated! Your System is now secure from Internet/Network attacks."));
    if (lastError == WinsockError::WSAEINVAL)
        m_context.log.LogEvent(
            kCategory,
            QStringLiteral(
                "Internet usage has been blocked! Tarvolt cannot start Net-Guard's protection systems."));
}

void NetGuard::StopNetGuard(bool quiet)
{
    const int setting = m_context.settings.netGuardResource();
    for (int k = 0; k < kListeners; ++k) {
        m_armed[size_t(k)] = false;
        WinsockListener& w = Winsock(k);
        w.Close();
        if (w.State() != WinsockListener::sckClosed && setting >= k + 1 && !quiet)
            m_context.log.LogEvent(kCategory, QStringLiteral("Unable to Close Port - ") +
                                                  QString::number(w.LocalPort()));
    }
    if (!quiet)
        m_context.log.LogEvent(
            kCategory,
            QStringLiteral("Deactivated! Your System is now vunerable from Internet/Network attacks."));
}

void NetGuard::LoadIgnoreList()
{
    m_ignoreList->load(m_context.registry);
}

void NetGuard::ClearIgnoreList()
{
    cRegistry& registry = m_context.registry;
    registry.setClassKey(Reg::HKEY_LOCAL_MACHINE);
    registry.setSectionKey(QStringLiteral("SOFTWARE\\Corvane\\Tarvolt\\Net-Guard Ignored IPs"));
    registry.DeleteKey();
    m_ignoreList->clear();
}

void NetGuard::IgnoreEvent()
{
    m_context.log.LogEvent(kCategory, QStringLiteral("Ignored Event..."));
}

void NetGuard::IgnoreAttacker(const QString& address, const QString& hostName)
{
    m_ignoreList->append(address);
    cRegistry registry(m_context.registryPath);
    const QString error = m_ignoreList->store(registry, address);
    m_context.log.LogEvent(
        kCategory, QStringLiteral("Permanantly ignored Internet/Network attacker. | Attacker IP: ") +
                       address + QStringLiteral(" | ") + QStringLiteral("Attacker Hostname: ") + hostName);
    // Ignored from now on in this run; say so when the next run will not know it.
    if (!error.isEmpty())
        m_context.log.LogEvent(kCategory,
                               QStringLiteral("Unable to store the ignored address for later runs - ") +
                                   address + QStringLiteral(" | Reason: ") + error);
}

void NetGuard::Disconnect()
{
    if (m_hangUp)
        m_hangUp();
    m_context.log.LogEvent(kCategory,
                           QStringLiteral("Disconnected all possible Internet/Network connections."));
}

void NetGuard::connectionRequest(int k, const WinsockRequest& request)
{
    if (m_context.alert.isShutDown())
        return;
    if (m_requests.size() >= kMaxPending) {
        ++m_dropped;
        return;
    }
    // Every waiting attacker's name is looked up at once, each lookup with
    // its own time limit; rows still follow the order of arrival.
    const QString& attacker = request.RemoteHostIP;
    if (!m_ignoreList->contains(attacker) && !m_hostNames->cached(attacker))
        m_hostNames->request(attacker);
    m_requests.push_back({k, request});
    processRequests();
}

void NetGuard::processRequests()
{
    // One request at a time, in arrival order. A request whose attacker has
    // no known host name waits (without holding the event loop) until the
    // lookup answers or its time limit passes; the ones behind it wait too.
    if (m_processing)
        return;
    m_processing = true;
    const QPointer<NetGuard> self(this);
    while (!m_requests.empty()) {
        const QString attacker = m_requests.front().request.RemoteHostIP;
        if (m_ignoreList->contains(attacker)) {
            m_requests.pop_front();
            continue;
        }
        std::optional<QString> hostName = m_hostNames->cached(attacker);
        if (!hostName) {
            m_hostNames->request(attacker);
            hostName = m_hostNames->cached(attacker);
            if (!hostName)
                break;
        }
        const Request r = std::move(m_requests.front());
        m_requests.pop_front();
        handleRequest(r.listener, r.request, *hostName);
        if (!self || m_context.alert.isShutDown())
            return;
    }
    m_processing = false;
    if (m_dropped > 0)
        reportDropped();
}

void NetGuard::reportDropped()
{
    const std::size_t dropped = std::exchange(m_dropped, 0);
    m_context.log.LogEvent(kCategory, QStringLiteral("Too many connection attempts at once: ") +
                                          QString::number(dropped) +
                                          QStringLiteral(" further attempts were dropped without a row."));
}

void NetGuard::handleRequest(int k, const WinsockRequest& request, const QString& attackerHostName)
{
    WinsockListener& w = Winsock(k);
    const QString port = QString::number(request.LocalPort);
    const QString localHostName = ::localHostName();
    EventFields fields;
    fields.kind = EventFields::Kind::Attack;
    fields.disposition = m_context.settings.netGuardSilent() ? EventFields::Disposition::Silent
                         : m_context.alert.showing()         ? EventFields::Disposition::Ignored
                                                             : EventFields::Disposition::Alerted;
    fields.sourceIp = request.RemoteHostIP;
    fields.sourceHost = attackerHostName;
    fields.destinationIp = request.LocalIP;
    fields.destinationPort = request.LocalPort;
    m_context.log.LogEvent(
        kCategory,
        QStringLiteral("INTERNET/NETWORK SECURITY ALERT! Attacked Port: ") + port + QStringLiteral(" | ") +
            QStringLiteral("Attacker IP: ") + request.RemoteHostIP + QStringLiteral(" | ") +
            QStringLiteral("Attacker Hostname: ") + attackerHostName + QStringLiteral(" | ") +
            QStringLiteral("Your Current IP: ") + request.LocalIP + QStringLiteral(" | ") +
            QStringLiteral("Your Current Hostname: ") + localHostName,
        fields);

    if (!m_context.settings.netGuardSilent() && !m_context.alert.showing()) {
        if (const AlertGate::Ticket ticket = m_context.alert.take()) {
            m_presenter.playAlarm();
            m_presenter.showAlert(
                *this,
                {request.LocalIP, localHostName, request.RemoteHostIP, attackerHostName, port, w.Tag()},
                ticket);
        }
    }

    // The listener goes on listening. Its socket is kept open rather than
    // closed and opened again: closing a listening socket drops every
    // connection still queued behind this one, which a scan would lose.
    // A listener that is no longer listening (an error, or switched off and
    // on again meanwhile) listens again, unless Net-Guard was switched off.
    if (m_armed[size_t(k)] && w.State() == WinsockListener::sckClosed)
        w.Listen();
}

void NetGuard::listenerError(int k)
{
    WinsockListener& w = Winsock(k);
    m_context.log.LogEvent(kCategory, QStringLiteral("Port Error - ") + QString::number(w.LocalPort()));
    w.Close();
    if (m_armed[size_t(k)])
        w.Listen();
}
