#pragma once

#include "log/AlertGate.h"

#include <QString>

class VirusGuard;

// One new auto-start entry, as the alert shows it and its answers act on it.
struct VirusGuardEntry
{
    int key = 0; // the watched key, 1 to 6
    QString name;
    QString data;
    qint64 cutFrom = 0; // the stored size when data holds only the start of a larger value
    QString keyClass;
    QString keyLocation;
    bool running = false;

    // The data as a label or a row shows it: made visible and cut short.
    QString shownData() const;
};

// What Virus-Guard asks of the user interface: its alert window.
class VirusGuardPresenter
{
public:
    virtual ~VirusGuardPresenter() = default;

    // Fills the alert window, sounds the alarm, then shows the window for a new entry. The window answers
    // through guard and gives ticket back to the guard's alert gate when it closes.
    virtual void showAlert(VirusGuard& guard, const VirusGuardEntry& entry, AlertGate::Ticket ticket) = 0;
};
