#pragma once

#include "guard/LiveSettings.h"
#include "settings/PasswordHash.h"

// Fixed settings for a benchmark: no alarm, every watched place on, and a
// lock password only when a hash is given.
class BenchSettings : public LiveSettings
{
public:
    bool netSilent = true;
    bool systemSilent = true;
    bool virusSilent = true;
    int resource = 1;
    QString hash; // the saved lock password's hash; empty: none

    bool netGuardSilent() const override { return netSilent; }
    bool systemGuardSilent() const override { return systemSilent; }
    bool virusGuardSilent() const override { return virusSilent; }
    int netGuardResource() const override { return resource; }
    bool audibleAlarmState() const override { return false; }
    QString audibleAlarmPath() const override { return {}; }
    bool lockPasswordReady() const override { return !hash.isEmpty(); }
    bool verifyLockPassword(const QString& typed) const override
    {
        return !hash.isEmpty() && PasswordHash::verify(hash, typed);
    }
    bool switchOn(const QString&) const override { return true; }
    QString lockPasswordHash() const override { return hash; }
};
