#pragma once

#include "transfer/sound_player.h"

#include <QObject>

class QSoundEffect;

// Event sounds through Qt Multimedia. One effect plays at a time: a new sound cuts off the
// one still playing. A file that does not exist is skipped; one that cannot be decoded, or
// a workstation without an audio device, stays silent (no default sound, no message).
class QtSoundPlayer : public QObject, public SoundPlayer {
    Q_OBJECT
public:
    explicit QtSoundPlayer(QObject* parent = nullptr);
    ~QtSoundPlayer() override;

    void play(const QString& path) override;
    QString current() const override;

private:
    QSoundEffect* effect_ = nullptr;
};
