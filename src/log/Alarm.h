#pragma once

#include <QObject>
#include <QString>

#include <memory>

class LiveSettings;

// Plays sounds for the alarm. The default one is loaded on first use so the
// start-up does not pay for the multimedia stack.
class AlarmBackend
{
public:
    virtual ~AlarmBackend() = default;
    // Starts playing the WAV file without waiting, cutting off anything still
    // playing; false when the file cannot be played.
    virtual bool play(const QString& path) = 0;
    // The desktop's default alert sound.
    virtual void playDefault() = 0;
};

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

private:
    const LiveSettings& m_settings;
    std::unique_ptr<AlarmBackend> m_backend;
};
