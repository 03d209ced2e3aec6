#pragma once

#include "netguard/NetGuardPresenter.h"

#include <QPointer>

class Alarm;
class NetGuardMSG;
class QWidget;

// Net-Guard's user interface: the alarm, the alert window and the
// "NetGuard Debug" frame.
class NetGuardWindows : public NetGuardPresenter
{
public:
    NetGuardWindows(Alarm& alarm, QWidget* owner);

    void playAlarm() override;
    void showAlert(NetGuard& guard, const NetGuardAttack& attack, AlertGate::Ticket ticket) override;
    void showFurtherAttempts(qint64 count) override;

    // Takes the alert window off the screen for good, without an answer.
    void closeAll();

    // The alert window while it exists.
    NetGuardMSG* alertWindow() const;

    // The "NetGuard Debug" frame: the ignore list, kept up to date.
    static QWidget* createDebugFrame(NetGuard& guard, QWidget* parent);

private:
    Alarm& m_alarm;
    QWidget* m_owner;
    QPointer<NetGuardMSG> m_window;
};
