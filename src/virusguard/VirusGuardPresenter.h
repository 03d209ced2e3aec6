#pragma once

#include "guard/AlertGate.h"
#include "virusguard/AutoStartSource.h"

#include <QString>

class VirusGuard;

// One new auto-start entry, as the alert shows it and its answers act on it.
struct VirusGuardEntry
{
    int key = 0; // the watched key of the store, 1 to 6; 0 for an entry of another place
    QString name;
    QString data;
    qint64 cutFrom = 0; // the stored size when data holds only the start of a larger value
    QString keyClass;
    QString keyLocation;
    bool running = false;
    int source = 0;       // the other place (1-based, in poll order), 0 for a store key
    AutoStartItem item{}; // an entry of another place as that place gave it

    // The name and the data as a label or a row shows them: made visible
    // (a byte that is not UTF-8 as \xFF) and cut short.
    QString shownName() const;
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
