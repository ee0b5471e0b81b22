#include "transfer/sound_module/qt_sound_player.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

QtSoundPlayer::QtSoundPlayer(QObject* parent) : QObject(parent) {}

QtSoundPlayer::~QtSoundPlayer() = default;

void QtSoundPlayer::play(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    // Made at the first sound: a profile without sounds never touches the audio system.
    if (!effect_)
        effect_ = new QSoundEffect(this);
    effect_->stop();
    effect_->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    // Plays once loaded; a file that fails to load ends in the Error status, silently.
    effect_->play();
}

QString QtSoundPlayer::current() const {
    return effect_ ? effect_->source().toLocalFile() : QString();
}
