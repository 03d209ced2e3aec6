/*
 * Listens on several ports through WinsockListener objects and turns each incoming connection
 * attempt into a log row and, where allowed, an alert. connectionRequest drops ignored addresses,
 * passes the attempt through m_ledger (which folds bursts into single rows), starts a host-name
 * lookup and queues a Request. scheduleRows arms a single-shot frame timer. processRequests drains
 * the queue in arrival order, at most kMaxRowsPerFrame rows per frame, and stops at the first row
 * whose host name is not yet settled. Each resolved name schedules another frame, so waiting rows
 * get another try.
 */
#include "netguard/NetGuard.h"

#include "guard/AlertGate.h"
#include "guard/GuardContext.h"
#include "guard/LiveSettings.h"
#include "log/EventLog.h"
#include "log/HtmlLog.h"
#include "net/WinsockError.h"
#include "netguard/HangUp.h"
#include "netguard/HostNameCache.h"
#include "netguard/IgnoreList.h"
#include "registry/cRegistry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

namespace {
const QString kCategory = QStringLiteral("Net-Guard");

// This machine's host name, asked of the system at most once a second: a
// flood of requests would otherwise ask once per row.
QString localHostName()
{
    // Static state shared by every call; the first call finds the timer invalid and asks the
    // system.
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
    // k is the listener index; indexes 4 and 5 share one description, and any other index has
    // none.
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
    // Each lambda captures k, so a listener's signals reach the handlers with the index that
    // chooses its port, tag and armed flag.
    for (int k = 0; k < kListeners; ++k) {
        auto* listener = new WinsockListener(this);
        listener->setObjectName(QStringLiteral("Winsock%1").arg(k));
        m_winsock[size_t(k)] = listener;
        connect(listener, &WinsockListener::ConnectionRequest, this,
                [this, k](const WinsockRequest& request) { connectionRequest(k, request); });
        connect(listener, &WinsockListener::Error, this,
                [this, k](int, const QString&) { listenerError(k); });
    }
    m_frame = new QTimer(this);
    m_frame->setSingleShot(true);
    connect(m_frame, &QTimer::timeout, this, [this] { processRequests(); });
    // A name becoming known (or settling as none) can unblock the head of the queue, so it asks
    // for another frame.
    connect(m_hostNames, &HostNameCache::resolved, this, [this] { scheduleRows(); });
}

NetGuard::~NetGuard() = default;

void NetGuard::StartNetGuard(bool quiet)
{
    const int setting = m_context.settings.netGuardResource();
    int lastError = 0;
    for (int k = 0; k < kListeners; ++k) {
        // The setting is the number of listeners in use: a setting of 3 arms listeners 0, 1 and 2
        // and leaves the rest as they are.
        if (setting < k + 1)
            continue;
        m_armed[size_t(k)] = true;
        WinsockListener& w = Winsock(k);
        // A listener already listening on its port is left open, so connections queued on it are
        // kept.
        if (w.LocalPort() == m_ports[size_t(k)] && w.State() == WinsockListener::sckListening)
            continue;
        if (const int error = w.setLocalPort(m_ports[size_t(k)]))
            lastError = error;
        w.setTag(portDescription(k));
        // lastError keeps only the most recent nonzero error, from setLocalPort or Listen.
        if (const int error = w.Listen())
            lastError = error;
    }
    for (int k = 0; k < kListeners; ++k) {
        WinsockListener& w = Winsock(k);
        // Checked after all listeners have been tried; only listeners the setting enables are
        // reported.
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
        // Every listener is disarmed and closed whatever the setting; failures are reported only
        // for enabled ones.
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
    registry.setSectionKey(IgnoreList::kRegistryKey);
    // The whole registry key is deleted before the in-memory list is cleared.
    registry.DeleteKey();
    m_ignoreList->clear();
}

void NetGuard::IgnoreEvent()
{
    m_context.log.LogEvent(kCategory, QStringLiteral("Ignored Event..."));
}

void NetGuard::IgnoreAttacker(const QString& address, const QString& hostName)
{
    // Appended before storing, so store's count() includes this address when it picks the value
    // name. A fresh cRegistry on registryPath is used rather than the shared one.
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
    // With the default, the hang-up returns at once, so this message is logged before any
    // connection has actually dropped.
    if (m_hangUp)
        m_hangUp();
    m_context.log.LogEvent(kCategory,
                           QStringLiteral("Disconnected all possible Internet/Network connections."));
}

QString NetGuard::foldedRowText(const FoldedAttempts& fold)
{
    const auto when = [](qint64 ms) -> QString {
        // The date text is followed by the milliseconds padded to three digits: ms ending in 1234
        // gives ".234", and 5 gives ".005".
        return HtmlLog::dateTimeText(QDateTime::fromMSecsSinceEpoch(ms)) + QLatin1Char('.') +
               QStringLiteral("%1").arg(ms % 1000, 3, 10, QLatin1Char('0'));
    };
    QString text =
        QStringLiteral("Connection attempts too fast for a row each, counted in one row: ") +
        QStringLiteral("Attacked Port: ") + QString::number(fold.port) + QStringLiteral(" | ") +
        (fold.source.isNetwork() ? QStringLiteral("Attacker Network: ") : QStringLiteral("Attacker IP: ")) +
        fold.source.text() + QStringLiteral(" | Attempts: ") + QString::number(fold.count) +
        QStringLiteral(" | First: ") + when(fold.firstMs) + QStringLiteral(" | Last: ") + when(fold.lastMs);
    if (fold.byNetwork)
        text += QStringLiteral(" | Counted by network: too many sources at once to count one by one");
    return text;
}

void NetGuard::connectionRequest(int k, const WinsockRequest& request)
{
    // Attempts are dropped before they are counted when the alert gate is shut down or the address
    // is ignored.
    if (m_context.alert.isShutDown())
        return;
    if (m_ignoreList->contains(request.RemoteHostIP))
        return;
    ++m_taken;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const AttemptSource source =
        AttemptSource::fromSockaddr(reinterpret_cast<const sockaddr*>(&request.peer));
    const AttemptLedger::Admission admission = m_ledger.admit(source, request.LocalPort, now);
    // Later attempts from the attacker of the open alert are counted for its "further attempts"
    // display.
    if (m_alertTicket != 0 && source == m_alertSource && m_context.alert.holds(m_alertTicket))
        ++m_alertRepeats;
    // Folds closed by now are queued ahead of this attempt's row, keeping arrival order.
    if (m_ledger.hasClosed())
        takeClosedFolds(now);
    // Attempts that get no row are folded by the ledger and reach the log later as a fold row.
    if (admission.row) {
        // Every waiting attacker's name is looked up at once, each lookup
        // with its own time limit; rows still follow the order of arrival.
        if (!m_hostNames->cached(request.RemoteHostIP))
            m_hostNames->request(request.RemoteHostIP);
        Request r;
        r.listener = k;
        r.request = request;
        r.source = admission.source;
        m_requests.push_back(std::move(r));
    }
    scheduleRows();
}

void NetGuard::takeClosedFolds(qint64 nowMs, bool all)
{
    for (FoldedAttempts& fold : m_ledger.takeClosed(nowMs, all)) {
        // No listener is set; processRequests recognises fold rows by their negative listener.
        Request r;
        r.source = fold.source;
        r.fold = fold;
        m_requests.push_back(std::move(r));
    }
}

void NetGuard::scheduleRows()
{
    // Rows go out at most once a frame, all that are ready in one batch: the
    // list then lays out, scrolls and repaints once per frame, not per row.
    if (m_frame->isActive())
        return;
    // Time since the last batch, or a full frame when there has been none. Example: 5 ms after the
    // last batch, the timer waits kFrameMs minus 5; with no earlier batch it fires at once.
    const qint64 since = m_sinceRows.isValid() ? m_sinceRows.elapsed() : kFrameMs;
    m_frame->start(int(std::max<qint64>(0, kFrameMs - since)));
}

void NetGuard::processRequests()
{
    // Rows in arrival order. A row whose attacker has no known host name
    // waits (without holding the event loop) until the lookup answers or its
    // time limit passes; the ones behind it wait too, and their sources'
    // further attempts fold meanwhile.
    if (m_processing || m_context.alert.isShutDown())
        return;
    // Stops re-entry while a batch is being logged or an alert is being shown.
    m_processing = true;
    m_sinceRows.start();
    takeClosedFolds(QDateTime::currentMSecsSinceEpoch());

    const bool silent = m_context.settings.netGuardSilent();
    const QString localHostName = ::localHostName();
    std::vector<EventLog::Entry> rows;
    std::optional<NetGuardAttack> alertAttack;
    AttemptSource alertSource;
    std::array<bool, kListeners> touched{};
    while (!m_requests.empty() && rows.size() < size_t(kMaxRowsPerFrame)) {
        Request& r = m_requests.front();
        if (r.listener < 0) {
            EventFields fields;
            fields.kind = EventFields::Kind::Attack;
            // Fold rows never alert; they are logged as silent or ignored.
            fields.disposition =
                silent ? EventFields::Disposition::Silent : EventFields::Disposition::Ignored;
            fields.sourceIp = r.fold.source.text();
            fields.destinationPort = r.fold.port;
            fields.attempts = r.fold.count;
            rows.push_back({foldedRowText(r.fold), std::move(fields)});
            // A fold row accounts for all of its attempts.
            m_logged += r.fold.count;
            m_requests.pop_front();
            continue;
        }
        const WinsockRequest& request = r.request;
        if (m_ignoreList->contains(request.RemoteHostIP)) {
            // Ignored since it arrived: as if it had never come.
            m_ledger.rowWritten(r.source);
            --m_taken;
            m_requests.pop_front();
            continue;
        }
        std::optional<QString> hostName = m_hostNames->cached(request.RemoteHostIP);
        if (!hostName) {
            // The request can settle at once (an expired "no name" evicted from the cache, or a
            // full queue), so the cache is read again before giving up.
            m_hostNames->request(request.RemoteHostIP);
            hostName = m_hostNames->cached(request.RemoteHostIP);
            // Rows behind this one wait too, keeping arrival order; the resolved signal schedules
            // the next try.
            if (!hostName)
                break;
        }
        const QString port = QString::number(request.LocalPort);
        EventFields fields;
        fields.kind = EventFields::Kind::Attack;
        // At most one row per batch is alerted, and none while an alert is showing; later rows in
        // the batch are marked ignored.
        fields.disposition = silent                                       ? EventFields::Disposition::Silent
                             : (m_context.alert.showing() || alertAttack) ? EventFields::Disposition::Ignored
                                                                          : EventFields::Disposition::Alerted;
        fields.sourceIp = request.RemoteHostIP;
        fields.sourceHost = *hostName;
        fields.destinationIp = request.LocalIP;
        fields.destinationPort = request.LocalPort;
        if (fields.disposition == EventFields::Disposition::Alerted) {
            alertAttack = NetGuardAttack{request.LocalIP, localHostName, request.RemoteHostIP,
                                         *hostName,       port,          Winsock(r.listener).Tag()};
            alertSource = r.source;
        }
        rows.push_back({QStringLiteral("INTERNET/NETWORK SECURITY ALERT! Attacked Port: ") + port +
                            QStringLiteral(" | ") + QStringLiteral("Attacker IP: ") + request.RemoteHostIP +
                            QStringLiteral(" | ") + QStringLiteral("Attacker Hostname: ") + *hostName +
                            QStringLiteral(" | ") + QStringLiteral("Your Current IP: ") + request.LocalIP +
                            QStringLiteral(" | ") + QStringLiteral("Your Current Hostname: ") + localHostName,
                        std::move(fields)});
        m_ledger.rowWritten(r.source);
        ++m_logged;
        touched[size_t(r.listener)] = true;
        m_requests.pop_front();
    }

    const QPointer<NetGuard> self(this);
    // A full batch means rows may still be waiting, so another frame is scheduled below.
    const bool batchFull = rows.size() >= size_t(kMaxRowsPerFrame);
    if (!rows.empty())
        m_context.log.LogEvents(kCategory, std::move(rows));
    // The QPointer detects this object being destroyed while the rows were logged.
    if (!self || m_context.alert.isShutDown())
        return;

    if (alertAttack && !m_context.settings.netGuardSilent() && !m_context.alert.showing()) {
        // A zero ticket means the gate gave none, and no alert is shown.
        if (const AlertGate::Ticket ticket = m_context.alert.take()) {
            m_alertTicket = ticket;
            m_alertSource = alertSource;
            // Repeat counts restart for the new alert's source.
            m_alertRepeats = 0;
            m_alertRepeatsShown = 0;
            m_presenter.playAlarm();
            m_presenter.showAlert(*this, *alertAttack, ticket);
            if (!self)
                return;
        }
    }
    // The open alert shows how many more attempts its attacker has made.
    if (m_alertTicket != 0 && m_context.alert.holds(m_alertTicket) && m_alertRepeats != m_alertRepeatsShown) {
        m_alertRepeatsShown = m_alertRepeats;
        m_presenter.showFurtherAttempts(m_alertRepeats);
    }

    // The listeners go on listening. Their sockets are kept open rather than
    // closed and opened again: closing a listening socket drops every
    // connection still queued behind this one, which a scan would lose. A
    // listener that is no longer listening (an error, or switched off and on
    // again meanwhile) listens again, unless Net-Guard was switched off.
    for (int k = 0; k < kListeners; ++k) {
        WinsockListener& w = Winsock(k);
        // Only listeners that produced a row this batch and are still armed are restarted, and
        // only if they are closed.
        if (touched[size_t(k)] && m_armed[size_t(k)] && w.State() == WinsockListener::sckClosed)
            w.Listen();
    }
    m_processing = false;
    // Folds still open close once their second is over; a frame later is
    // soon enough to look.
    if (m_ledger.hasOpenFolds() || m_ledger.hasClosed() || batchFull)
        scheduleRows();
}

void NetGuard::listenerError(int k)
{
    WinsockListener& w = Winsock(k);
    m_context.log.LogEvent(kCategory, QStringLiteral("Port Error - ") + QString::number(w.LocalPort()));
    // Closed after logging, then listening again only if Net-Guard still has this listener armed.
    w.Close();
    if (m_armed[size_t(k)])
        w.Listen();
}
