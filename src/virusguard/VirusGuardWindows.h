#pragma once

#include "virusguard/VirusGuardPresenter.h"

#include <QPointer>

class Alarm;
class VirusGuardMSG;
class QWidget;

// Virus-Guard's user interface: the alarm, the alert window and the
// "Virus-Guard Debug" frame.
class VirusGuardWindows : public VirusGuardPresenter
{
public:
    VirusGuardWindows(Alarm& alarm, QWidget* owner);

    void showAlert(VirusGuard& guard, const VirusGuardEntry& entry, AlertGate::Ticket ticket) override;

    // Takes the alert window off the screen for good, without an answer.
    void closeAll();

    // The alert window while it exists.
    VirusGuardMSG* alertWindow() const;

    // The "Virus-Guard Debug" frame: each key's baseline above its current list.
    static QWidget* createDebugFrame(VirusGuard& guard, QWidget* parent);

private:
    Alarm& m_alarm;
    QWidget* m_owner;
    QPointer<VirusGuardMSG> m_window;
};
