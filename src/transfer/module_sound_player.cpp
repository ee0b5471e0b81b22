#include "transfer/module_sound_player.h"

#include "transfer/sound_module/sound_module_entry.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

#ifndef VARNEL_PRIVATE_LIBDIR_FROM_BINDIR
#define VARNEL_PRIVATE_LIBDIR_FROM_BINDIR "../lib/varnel"
#endif

ModuleSoundPlayer::ModuleSoundPlayer() = default;

ModuleSoundPlayer::~ModuleSoundPlayer() = default;

QStringList ModuleSoundPlayer::module_candidates() {
    const QString bin = QCoreApplication::applicationDirPath();
    return {bin + QStringLiteral("/varnel-sound"),
            bin + QStringLiteral("/" VARNEL_PRIVATE_LIBDIR_FROM_BINDIR "/varnel-sound")};
}

bool ModuleSoundPlayer::load() {
    if (tried_)
        return player_ != nullptr;
    tried_ = true;
    QString errors;
    for (const QString& candidate : module_candidates()) {
        if (!QFileInfo::exists(candidate + QStringLiteral(".so")))
            continue;
        // The module stays loaded for the process's life: players of other stations, and
        // the audio system's own threads, may still run its code.
        QLibrary module(candidate);
        const auto entry = reinterpret_cast<SoundModuleEntry>(module.resolve(kSoundModuleEntry));
        if (entry) {
            player_.reset(entry());
            return player_ != nullptr;
        }
        errors += QStringLiteral(" ") + module.errorString();
    }
    qWarning("Event sounds are off: the sound module could not be loaded.%s", qPrintable(errors));
    return false;
}

void ModuleSoundPlayer::play(const QString& path) {
    // Nothing to play loads nothing: a profile without sounds never touches the audio.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    if (load())
        player_->play(path);
}

QString ModuleSoundPlayer::current() const {
    return player_ ? player_->current() : QString();
}
