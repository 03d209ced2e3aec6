#pragma once

#include "guard/AlertGate.h"

#include <QString>

class NetGuard;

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

// What Net-Guard asks of the user interface: the alarm and its alert window.
class NetGuardPresenter
{
public:
    virtual ~NetGuardPresenter() = default;

    virtual void playAlarm() = 0;
    // Shows the alert for an attack. The window answers through guard and
    // gives ticket back to the guard's alert gate when it closes.
    virtual void showAlert(NetGuard& guard, const NetGuardAttack& attack, AlertGate::Ticket ticket) = 0;
    // The attacker of the open alert has made count further attempts since
    // it opened.
    virtual void showFurtherAttempts(qint64 count) = 0;
};
