#pragma once

#include <QString>

// Small interfaces through which the core reaches the windows. The main window implements
// them over its widgets; tests and headless mode implement them in memory (memory_views.h).

enum class StatusColor { Red, Blue };

// The status line, the lamp and the serial settings line of the main window.
class StatusView {
public:
    virtual ~StatusView() = default;
    virtual void note(const QString& text) = 0;
    virtual void note_color(StatusColor color) = 0;
    virtual void led(bool on) = 0;
    virtual void set_settings_line(const QString& text) = 0;
};

// The program's modal message box. Returns 1 for OK, 2 for Cancel or a closed frame.
class MessageBoxView {
public:
    virtual ~MessageBoxView() = default;
    virtual int run_box(const QString& title, const QString& body, int message_type) = 0;
};
