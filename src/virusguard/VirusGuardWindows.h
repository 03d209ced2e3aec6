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

    // The "Virus-Guard Debug" frame: each key's baseline above its current
    // list. The lists follow the guard's (once pending events run) while the
    // frame is live, which it is when made.
    static QWidget* createDebugFrame(VirusGuard& guard, QWidget* parent);
    // Outside debug mode the frame is not live: its lists stay empty and the
    // guard's changes cost nothing. Going live fills them.
    static void setDebugFrameLive(QWidget* frame, bool live);

private:
    Alarm& m_alarm;
    QWidget* m_owner;
    QPointer<VirusGuardMSG> m_window;
};
