#pragma once

#include "registry/cRegistry.h"
#include "ui/AlertWindow.h"

#include <functional>

class EventLog;
class IgnoreList;
class QLabel;
class QPushButton;

// What the Net-Guard alert shows about one attack.
struct NetGuardAttack
{
    QString localIp;
    QString localHostName;
    QString attackerIp;
    QString attackerHostName;
    QString port;
    QString portDescription;
};

// The Net-Guard alert: the attack's six fields and four answers (ignore the
// event, ignore the attacker for good, hang up, or both). Esc ignores the
// event. Whenever the window becomes active the attacker's address is put on
// the clipboard.
class NetGuardMSG : public AlertWindow
{
    Q_OBJECT
public:
    NetGuardMSG(AlertState& alert, QWidget* owner, EventLog& log, IgnoreList& ignoreList,
                const QString& registryPath, std::function<void()> hangUp);
    ~NetGuardMSG() override;

    // Fills the six fields. An attacker whose first address field equals
    // the local one is taken as local: the notice shows; otherwise the USER
    // ACTION block moves up into the band the notice would take.
    void fill(const NetGuardAttack& attack);

    // The four answers, as the buttons run them.
    void IgnoreEvent();
    void IgnoreAttacker();
    void Disconnect();
    void Both();

protected:
    void escapePressed() override;
    bool event(QEvent* event) override;

private:
    void setLocalAttack(bool local);
    // Steps of the answers, without closing the window.
    void ignoreAttackerSteps();
    void disconnectSteps();
    // Runs one answer; later clicks are refused once one has started.
    void answer(const std::function<void()>& steps);

    EventLog& m_log;
    IgnoreList& m_ignoreList;
    cRegistry m_registry;
    std::function<void()> m_hangUp;
    bool m_answered = false;

    QLabel* m_yourIp = nullptr;
    QLabel* m_yourHostname = nullptr;
    QLabel* m_attackerIp = nullptr;
    QLabel* m_attackerHostname = nullptr;
    QLabel* m_attackedPort = nullptr;
    QLabel* m_attackedPortDesc = nullptr;
    QLabel* m_localAttack = nullptr;
    QLabel* m_label13 = nullptr;
    QLabel* m_label12 = nullptr;
    QLabel* m_label5 = nullptr;
    QLabel* m_label6 = nullptr;
};
