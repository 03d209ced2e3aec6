#pragma once

#include "net/WinsockListener.h"
#include "netguard/NetGuardPresenter.h"

#include <QObject>
#include <QString>

#include <array>
#include <deque>
#include <functional>
#include <optional>

struct GuardContext;
class HostNameCache;
class IgnoreList;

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

    // Requests waiting for their turn beyond this are counted, not kept.
    static constexpr std::size_t kMaxPending = 4096;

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

private:
    struct Request
    {
        int listener;
        WinsockRequest request;
    };
    void connectionRequest(int k, const WinsockRequest& request);
    void processRequests();
    void handleRequest(int k, const WinsockRequest& request, const QString& attackerHostName);
    void listenerError(int k);

    void reportDropped();

    GuardContext& m_context;
    NetGuardPresenter& m_presenter;
    PortTable m_ports = kDefaultPorts;
    std::array<WinsockListener*, kListeners> m_winsock{};
    // Set by a start, cleared by a stop: whether listener k should listen.
    std::array<bool, kListeners> m_armed{};
    IgnoreList* m_ignoreList;
    HostNameCache* m_hostNames;
    std::function<void()> m_hangUp;
    std::deque<Request> m_requests;
    std::size_t m_dropped = 0; // requests not kept since the last report
    bool m_processing = false;
};
