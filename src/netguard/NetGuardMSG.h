#pragma once

#include "netguard/NetGuardPresenter.h"
#include "ui/AlertWindow.h"

#include <QPointer>

class QLabel;
class QPushButton;

// The Net-Guard alert: the attack's six fields and four answers (ignore the
// event, ignore the attacker for good, hang up, or both). Esc ignores the
// event. Whenever the window becomes active the attacker's address is put on
// the clipboard.
class NetGuardMSG : public AlertWindow
{
    Q_OBJECT
public:
    // The window answers through guard and gives ticket back when it closes.
    NetGuardMSG(NetGuard& guard, AlertGate::Ticket ticket, QWidget* owner);
    ~NetGuardMSG() override;

    // Fills the six fields. An attacker whose first address field equals
    // the local one is taken as local: the notice shows; otherwise the USER
    // ACTION block moves up into the band the notice would take.
    void fill(const NetGuardAttack& attack);
    // The line under the fields: count further attempts by the attacker
    // since the window opened (hidden while there are none).
    void setFurtherAttempts(qint64 count);

    // The four answers, as the buttons run them.
    void ignoreEvent();
    void ignoreAttacker();
    void disconnectConnections();
    void both();

protected:
    void escapePressed() override;
    bool event(QEvent* event) override;

private:
    void setLocalAttack(bool local);

    QPointer<NetGuard> m_guard;
    NetGuardAttack m_attack;

    QLabel* m_yourIp = nullptr;
    QLabel* m_yourHostname = nullptr;
    QLabel* m_attackerIp = nullptr;
    QLabel* m_attackerHostname = nullptr;
    QLabel* m_attackedPort = nullptr;
    QLabel* m_attackedPortDesc = nullptr;
    QLabel* m_localAttack = nullptr;
    QLabel* m_furtherAttempts = nullptr;
    int m_furtherStep = 0;
    QLabel* m_label13 = nullptr;
    QLabel* m_label12 = nullptr;
    QLabel* m_label5 = nullptr;
    QLabel* m_label6 = nullptr;
};
