#pragma once

#include "log/AlarmBackend.h"

#include <QObject>
#include <QString>

#include <memory>

class LiveSettings;

class Alarm : public QObject
{
    Q_OBJECT
public:
    explicit Alarm(const LiveSettings& settings, QObject* parent = nullptr);
    ~Alarm() override;

    // Sounds the configured WAV when the alarm box is ticked; a path that
    // cannot be played (empty included) sounds the default alert instead.
    void PlayAlarm();

    void setBackend(std::unique_ptr<AlarmBackend> backend);

    // Where the default player looks for the sound module: beside the
    // executable (a build tree) and in the installed library directory.
    // A module that cannot be loaded leaves the desktop's alert sound.
    static QStringList soundModulePaths();
    // The default player, loading the sound module at modulePath (or the
    // first of soundModulePaths() that loads) when it first plays.
    static std::unique_ptr<AlarmBackend> moduleBackend(const QString& modulePath = {});

private:
    const LiveSettings& m_settings;
    std::unique_ptr<AlarmBackend> m_backend;
};
