#pragma once

#include "systemguard/SystemGuardPresenter.h"

#include <QPointer>

class Alarm;
class SystemGuardMSG;
class QWidget;

// System-Guard's user interface: the alarm, the alert window and the
// "System-Guard Debug" frame.
class SystemGuardWindows : public SystemGuardPresenter
{
public:
    SystemGuardWindows(Alarm& alarm, QWidget* owner);

    void showAlert(SystemGuard& guard, const SystemGuardReport& report, bool running,
                   AlertGate::Ticket ticket) override;

    // Takes the alert window off the screen for good, without an answer.
    void closeAll();

    // The alert window while it exists.
    SystemGuardMSG* alertWindow() const;

    // The "System-Guard Debug" frame: the current listing and the baseline.
    static QWidget* createDebugFrame(SystemGuard& guard, QWidget* parent);

private:
    Alarm& m_alarm;
    QWidget* m_owner;
    QPointer<SystemGuardMSG> m_window;
};
