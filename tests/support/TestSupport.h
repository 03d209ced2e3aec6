#pragma once

#include "log/Alarm.h"
#include "netguard/NetGuard.h"
#include "netguard/NetGuardWindows.h"
#include "support/CoreTestSupport.h"
#include "systemguard/SystemGuard.h"
#include "systemguard/SystemGuardWindows.h"
#include "virusguard/VirusGuard.h"
#include "virusguard/VirusGuardWindows.h"

#include <QStringList>
#include <QWidget>

#include <memory>

// Records what the alarm played: a path, or "<default>" for the default sound.
class RecordingAlarmBackend : public AlarmBackend
{
public:
    explicit RecordingAlarmBackend(QStringList* played) : m_played(played) {}
    bool play(const QString& path) override;
    void playDefault() override { m_played->append(QStringLiteral("<default>")); }

private:
    QStringList* m_played;
};

// The guards' environment with their real windows: a recording alarm, an
// owner window and the three guards' presenters.
class TestEnv : public CoreTestEnv
{
public:
    TestEnv();
    ~TestEnv() override;

    QStringList alarmsPlayed;
    std::unique_ptr<Alarm> alarm;
    std::unique_ptr<QWidget> owner;
    std::unique_ptr<NetGuardWindows> netWindows;
    std::unique_ptr<SystemGuardWindows> systemWindows;
    std::unique_ptr<VirusGuardWindows> virusWindows;
};

class AlertWindow;

// The three guards on a test environment, each able to show its alert with
// sample values.
class TestGuards
{
public:
    explicit TestGuards(TestEnv& env);
    // Shows "NetGuardMSG", "SystemGuardMSG" or "VirusGuardMSG" with short
    // values, or with values as long as real ones get; the window.
    AlertWindow* show(const QString& window, bool longValues = false);

    TestEnv& env;
    NetGuard net;
    SystemGuard system;
    VirusGuard virus;
};
