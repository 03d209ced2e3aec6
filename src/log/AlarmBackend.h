#pragma once

#include <QString>

// Plays sounds for the alarm.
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

// The sound module (tarvolt_sound.so) exports this: a new player, owned by
// the caller. The module is loaded when the alarm first sounds, so start-up
// maps no multimedia libraries.
extern "C" {
using TarvoltSoundFactory = AlarmBackend* (*)();
}
inline constexpr char kTarvoltSoundFactory[] = "tarvolt_sound_backend";
