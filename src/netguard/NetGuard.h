#pragma once

#include "guard/AlertGate.h"
#include "net/WinsockListener.h"
#include "netguard/AttemptLedger.h"
#include "netguard/NetGuardPresenter.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <array>
#include <deque>
#include <functional>
#include <optional>

struct GuardContext;
class HostNameCache;
class IgnoreList;
class QTimer;

// Net-Guard: the six-port trap, the decisions on each attack, the answers to
// its alert and the ignore list. The alert window itself is the presenter's.
class NetGuard : public QObject
{
    Q_OBJECT
public:
    static constexpr int kListeners = 6;
    using PortTable = std::array<int, kListeners>;
    // The ports trapped, listener 0 first.
    static constexpr PortTable kDefaultPorts = {1080, 1243, 20034, 54320, 4000, 30000};
    // The description of listener k's port.
    static QString portDescription(int k);

    // Rows are written at most once per this many milliseconds, in one batch.
    static constexpr int kFrameMs = 16;
    // At most this many rows in one batch; the rest go a frame later.
    static constexpr int kMaxRowsPerFrame = 1024;

    NetGuard(GuardContext& context, NetGuardPresenter& presenter, QObject* parent = nullptr);
    ~NetGuard() override;

    void StartNetGuard(bool quiet);
    void StopNetGuard(bool quiet);
    // Fills the in-memory ignore list from the store (run once by LoadOptions).
    void LoadIgnoreList();
    // The Options view's "&Clear Net-Guard Ignore List" button.
    void ClearIgnoreList();

    // The alert's answers. Each logs its row.
    void IgnoreEvent();
    void IgnoreAttacker(const QString& address, const QString& hostName);
    void Disconnect();

    const GuardContext& context() const { return m_context; }

    // Other ports than the usual ones (the next start uses them).
    void setPorts(const PortTable& ports) { m_ports = ports; }
    const PortTable& ports() const { return m_ports; }
    // What Disconnect does (HangUpAllConnections unless replaced).
    void setHangUp(std::function<void()> hangUp) { m_hangUp = std::move(hangUp); }

    WinsockListener& Winsock(int k) { return *m_winsock.at(size_t(k)); }
    IgnoreList& ignoreList() { return *m_ignoreList; }
    HostNameCache& hostNames() { return *m_hostNames; }
    // Which attempts got a row of their own and which were counted together.
    const AttemptLedger& ledger() const { return m_ledger; }
    // Attempts taken (not from an ignored address), and attempts in rows
    // written so far (a folded row counts all it holds).
    qint64 attemptsTaken() const { return m_taken; }
    qint64 attemptsLogged() const { return m_logged; }

    // The text of the row that counts folded attempts.
    static QString foldedRowText(const FoldedAttempts& fold);

private:
    // A row waiting to be written: one attempt (listener >= 0) or a fold.
    struct Request
    {
        int listener = -1;
        WinsockRequest request;
        AttemptSource source;
        FoldedAttempts fold;
    };
    void connectionRequest(int k, const WinsockRequest& request);
    void takeClosedFolds(qint64 nowMs, bool all = false);
    void scheduleRows();
    void processRequests();
    void listenerError(int k);

    GuardContext& m_context;
    NetGuardPresenter& m_presenter;
    PortTable m_ports = kDefaultPorts;
    std::array<WinsockListener*, kListeners> m_winsock{};
    // Set by a start, cleared by a stop: whether listener k should listen.
    std::array<bool, kListeners> m_armed{};
    IgnoreList* m_ignoreList;
    HostNameCache* m_hostNames;
    std::function<void()> m_hangUp;
    AttemptLedger m_ledger;
    std::deque<Request> m_requests;
    QTimer* m_frame;
    QElapsedTimer m_sinceRows;
    qint64 m_taken = 0;
    qint64 m_logged = 0;
    bool m_processing = false;
    // The alert this guard has on screen, its attacker, and the attempts
    // from that attacker since it opened.
    AlertGate::Ticket m_alertTicket = 0;
    AttemptSource m_alertSource;
    qint64 m_alertRepeats = 0;
    qint64 m_alertRepeatsShown = 0;
};
