// The entry of the sound module: the audio system (Qt Multimedia, and through it the
// graphics and sound-server libraries) is loaded into the process only when the first
// sound plays, so that a server that never plays one never maps them.
#include "transfer/sound_module/qt_sound_player.h"
#include "transfer/sound_module/sound_module_entry.h"

extern "C" Q_DECL_EXPORT SoundPlayer* varnel_create_sound_player() {
    return new QtSoundPlayer;
}
