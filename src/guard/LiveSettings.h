#pragma once

#include <QString>

// The settings of the running program. The Options view implements this
// from its controls, so every read sees the controls' current state,
// saved or not.
class LiveSettings
{
public:
    virtual ~LiveSettings() = default;

    virtual bool netGuardSilent() const = 0;
    virtual bool systemGuardSilent() const = 0;
    virtual bool virusGuardSilent() const = 0;
    // Current slider position: how many Net-Guard listeners to open.
    virtual int netGuardResource() const = 0;
    virtual bool audibleAlarmState() const = 0;
    virtual QString audibleAlarmPath() const = 0;

    // True when a lock password is usable: the two password boxes agree and
    // either hold a typed password or are empty with a saved one.
    virtual bool lockPasswordReady() const = 0;
    // Checks a typed text against the lock password (the typed pair while the
    // boxes hold one, else the saved hash).
    virtual bool verifyLockPassword(const QString& typed) const = 0;

    // Whether one of the switches in WatchSwitches::kAll is on, by its
    // setting name. Unknown names are on.
    virtual bool switchOn(const QString& settingName) const = 0;
    // The saved hash that verifyLockPassword checks typed texts against right
    // now (the boxes are empty and a hash is saved), for checks made off the
    // user-interface thread; empty when verifyLockPassword answers at once.
    virtual QString lockPasswordHash() const { return {}; }
    // The password itself when no saved hash stands for it (typed in the
    // boxes, or saved in clear by an older version), for the lock to hash
    // before it hands it on; empty otherwise.
    virtual QString lockPasswordText() const { return {}; }
};
