#include "netguard/NetGuard.h"

#include "log/Alarm.h"
#include "log/AlertState.h"
#include "log/EventLog.h"
#include "log/GuardContext.h"
#include "net/WinsockError.h"
#include "netguard/HangUp.h"
#include "netguard/HostNameCache.h"
#include "netguard/IgnoreList.h"
#include "netguard/NetGuardMSG.h"
#include "registry/cRegistry.h"
#include "settings/LiveSettings.h"
#include "ui/MessageBox.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHostInfo>
#include <QListWidget>
#include <QVBoxLayout>

namespace {
const QString kCategory = QStringLiteral("Net-Guard");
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

NetGuard::NetGuard(GuardContext& context, QObject* parent)
    : QObject(parent), m_context(context), m_ignoreList(new IgnoreList(this)),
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

NetGuardMSG* NetGuard::alertWindow() const
{
    return m_alertWindow;
}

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
    QCoreApplication::processEvents();
    MessageBox::show(m_context.owner, MessageBox::NoIcon, QStringLiteral("Tarvolt"),
                     QStringLiteral("The previously Ignored IP addresses have been cleared from memory."),
                     MessageBox::OkOnly);
    m_context.log.LogEvent(kCategory, QStringLiteral("All Ignored IP addresses have been cleared."));
}

QWidget* NetGuard::createDebugFrame(QWidget* parent)
{
    auto* frame = new QGroupBox(QStringLiteral("NetGuard Debug"), parent);
    frame->setObjectName(QStringLiteral("NetGuardDebug"));
    auto* list = new QListWidget(frame);
    list->setObjectName(QStringLiteral("lstNetGuardIgnore"));
    list->addItems(m_ignoreList->entries());
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(list);
    connect(m_ignoreList, &IgnoreList::appended, list,
            [list](const QString& address) { list->addItem(address); });
    connect(m_ignoreList, &IgnoreList::cleared, list, &QListWidget::clear);
    return frame;
}

void NetGuard::connectionRequest(int k, const WinsockRequest& request)
{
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
        if (!self)
            return;
    }
    m_processing = false;
}

void NetGuard::handleRequest(int k, const WinsockRequest& request, const QString& attackerHostName)
{
    WinsockListener& w = Winsock(k);
    const QString port = QString::number(request.LocalPort);
    const QString localHostName = QHostInfo::localHostName();
    m_context.log.LogEvent(
        kCategory, QStringLiteral("INTERNET/NETWORK SECURITY ALERT! Attacked Port: ") + port +
                       QStringLiteral(" | ") + QStringLiteral("Attacker IP: ") + request.RemoteHostIP +
                       QStringLiteral(" | ") + QStringLiteral("Attacker Hostname: ") + attackerHostName +
                       QStringLiteral(" | ") + QStringLiteral("Your Current IP: ") + request.LocalIP +
                       QStringLiteral(" | ") + QStringLiteral("Your Current Hostname: ") + localHostName);

    if (!m_context.settings.netGuardSilent() && !m_context.alert.showing()) {
        m_context.alert.setShowing(true);
        m_context.alarm.PlayAlarm();
        auto* window = new NetGuardMSG(m_context.alert, m_context.owner, m_context.log, *m_ignoreList,
                                       m_context.registryPath, m_hangUp);
        m_alertWindow = window;
        window->fill({request.LocalIP, localHostName, request.RemoteHostIP, attackerHostName, port, w.Tag()});
        window->showAlert();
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
