#pragma once

#include <QString>

// Plays a wave file in the background. A new sound cuts off one still playing; a missing
// file or no audio device is silent, never an error. Tests record the calls instead.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const QString& path) = 0;
    // The file last handed to the audio output (empty before the first sound).
    virtual QString current() const { return {}; }
};
