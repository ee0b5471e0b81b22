#pragma once

#include "core/views.h"

#include <QStringList>
#include <vector>

// In-memory views for tests and headless mode: they remember what was shown.
class MemoryStatusView : public StatusView {
public:
    void note(const QString& text) override { notes.append(text); }
    void note_color(StatusColor c) override { color = c; }
    void led(bool on) override {
        if (lamp && !on)
            ++lamp_turned_off;
        lamp = on;
    }
    void set_settings_line(const QString& text) override { settings_line = text; }

    QString last_note() const { return notes.isEmpty() ? QString() : notes.last(); }

    QStringList notes;
    StatusColor color = StatusColor::Red;
    bool lamp = true;
    int lamp_turned_off = 0; // how often the lamp went from on to off
    QString settings_line;
};

struct ShownMessage {
    QString title;
    QString body;
    int type = 0;
};

// Records every box and answers with a fixed result (1, OK, unless a test says otherwise).
class MemoryMessageBox : public MessageBoxView {
public:
    int run_box(const QString& title, const QString& body, int type) override {
        shown.push_back({title, body, type});
        return answer;
    }
    std::vector<ShownMessage> shown;
    int answer = 1;
};
