#pragma once

class SoundPlayer;

// The one symbol the sound module exports: a new player, owned by the caller, for the
// calling thread. Resolved by name, so its spelling is part of the module's interface.
inline constexpr char kSoundModuleEntry[] = "varnel_create_sound_player";
using SoundModuleEntry = SoundPlayer* (*)();
