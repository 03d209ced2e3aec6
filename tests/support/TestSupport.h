#pragma once

#include "log/Alarm.h"
#include "log/AlertState.h"
#include "log/EventLog.h"
#include "log/GuardContext.h"
#include "registry/cRegistry.h"
#include "settings/LiveSettings.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

// Settings a test sets directly instead of through the Options view.
class FakeSettings : public LiveSettings
{
public:
    bool netSilent = false;
    bool systemSilent = false;
    bool virusSilent = false;
    int resource = 6;
    bool alarmOn = false;
    QString alarmPath;
    QString lockPassword; // empty: no password

    bool netGuardSilent() const override { return netSilent; }
    bool systemGuardSilent() const override { return systemSilent; }
    bool virusGuardSilent() const override { return virusSilent; }
    int netGuardResource() const override { return resource; }
    bool audibleAlarmState() const override { return alarmOn; }
    QString audibleAlarmPath() const override { return alarmPath; }
    bool lockPasswordReady() const override { return !lockPassword.isEmpty(); }
    bool verifyLockPassword(const QString& typed) const override { return typed == lockPassword; }
};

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

// Everything a guard needs, on a temporary directory: an event log, the
// alert flag, a recording alarm, fake settings, a registry store file and an
// owner window.
class TestEnv
{
public:
    TestEnv();
    ~TestEnv();

    QTemporaryDir dir;
    QString registryPath;
    FakeSettings settings;
    QStringList alarmsPlayed;
    std::unique_ptr<EventLog> log;
    AlertState alert;
    std::unique_ptr<Alarm> alarm;
    std::unique_ptr<cRegistry> registry;
    std::unique_ptr<QWidget> owner;
    std::unique_ptr<GuardContext> context;

    // Information texts of the logged rows, in logging order.
    QStringList texts() const;
    // "Category: text" of the logged rows, in logging order.
    QStringList rows() const;
    QByteArray htmlFile() const;
};
