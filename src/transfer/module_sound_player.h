#pragma once

#include "transfer/sound_player.h"

#include <memory>

// The event sounds of a station. The audio back end lives in a module of its own
// (varnel-sound) beside the program, loaded at the first sound: a server that plays none
// never loads the audio and graphics libraries, and a program whose module is missing
// stays silent (one warning), as a workstation without an audio device does.
class ModuleSoundPlayer : public SoundPlayer {
public:
    ModuleSoundPlayer();
    ~ModuleSoundPlayer() override;

    void play(const QString& path) override;
    QString current() const override;

    // Where the module is looked for, in order: beside the program (a build tree), then
    // in the program's private library folder of an installed tree.
    static QStringList module_candidates();

private:
    bool load();

    std::unique_ptr<SoundPlayer> player_;
    bool tried_ = false;
};
