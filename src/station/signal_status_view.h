#pragma once

#include "core/views.h"

#include <QObject>
#include <QString>

// The status of a station without a window, as Qt signals: whoever shows it (a console, the
// remote page, a test) connects to them from any thread and receives them queued.
class SignalStatusView : public QObject, public StatusView {
    Q_OBJECT
public:
    using QObject::QObject;

    void note(const QString& text) override {
        text_ = text;
        Q_EMIT status_text(text);
    }
    // The status text last shown; read it on the station's thread.
    const QString& text() const { return text_; }
    void note_color(StatusColor color) override { Q_EMIT status_color(color == StatusColor::Blue); }
    void led(bool on) override { Q_EMIT lamp(on); }
    void set_settings_line(const QString& text) override { Q_EMIT settings_line(text); }

Q_SIGNALS:
    void status_text(const QString& text);
    void status_color(bool blue); // red for an error or a wait, blue for work going on
    void lamp(bool on);
    void settings_line(const QString& text);

private:
    QString text_;
};
