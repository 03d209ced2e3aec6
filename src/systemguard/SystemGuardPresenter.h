#pragma once

#include "guard/AlertGate.h"

class SystemGuard;
struct SystemGuardReport;

// What System-Guard asks of the user interface: its alert window.
class SystemGuardPresenter
{
public:
    virtual ~SystemGuardPresenter() = default;

    // Fills the alert window, sounds the alarm, then shows the window for a new file. The window answers
    // through guard and gives ticket back to the guard's alert gate when it closes.
    virtual void showAlert(SystemGuard& guard, const SystemGuardReport& report, bool running,
                           AlertGate::Ticket ticket) = 0;
};
