#pragma once

#include "net/WinsockListener.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <deque>
#include <functional>
#include <optional>

struct GuardContext;
class HostNameCache;
class IgnoreList;
class NetGuardMSG;
class QWidget;

// Net-Guard: the six-port trap, its alert and the ignore list.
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

    explicit NetGuard(GuardContext& context, QObject* parent = nullptr);
    ~NetGuard() override;

    void StartNetGuard(bool quiet);
    void StopNetGuard(bool quiet);
    // Fills the in-memory ignore list from the store (run once by LoadOptions).
    void LoadIgnoreList();
    // The Options view's "&Clear Net-Guard Ignore List" button.
    void ClearIgnoreList();
    // The "NetGuard Debug" frame for the main window's debug area.
    QWidget* createDebugFrame(QWidget* parent);

    // Other ports than the usual ones (the next start uses them).
    void setPorts(const PortTable& ports) { m_ports = ports; }
    const PortTable& ports() const { return m_ports; }
    // What Disconnect does (HangUpAllConnections unless replaced).
    void setHangUp(std::function<void()> hangUp) { m_hangUp = std::move(hangUp); }

    WinsockListener& Winsock(int k) { return *m_winsock.at(size_t(k)); }
    IgnoreList& ignoreList() { return *m_ignoreList; }
    HostNameCache& hostNames() { return *m_hostNames; }
    // The alert window while it is on screen.
    NetGuardMSG* alertWindow() const;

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

    GuardContext& m_context;
    PortTable m_ports = kDefaultPorts;
    std::array<WinsockListener*, kListeners> m_winsock{};
    // Set by a start, cleared by a stop: whether listener k should listen.
    std::array<bool, kListeners> m_armed{};
    IgnoreList* m_ignoreList;
    HostNameCache* m_hostNames;
    std::function<void()> m_hangUp;
    QPointer<NetGuardMSG> m_alertWindow;
    std::deque<Request> m_requests;
    bool m_processing = false;
};
