#pragma once

#include "core/views.h"

#include <QString>
#include <cstdio>
#include <mutex>

// Where a program without windows shows what the window would: status lines go to standard
// output with a time stamp, and a message that would open a box goes to standard error and
// is answered as a box closed by its frame (Cancel), so nothing ever waits for a person.
// Safe to call from any thread: each line is written whole.
class HeadlessConsole : public MessageBoxView {
public:
    explicit HeadlessConsole(std::FILE* out = stdout, std::FILE* err = stderr)
        : out_(out), err_(err) {}

    int run_box(const QString& title, const QString& body, int message_type) override;
    void print_status(const QString& text);

private:
    std::FILE* out_;
    std::FILE* err_;
    std::mutex mutex_;
    QString last_status_; // under mutex_
};

// "2026-12-13 23:01:41.250 " followed by the text: one line, with any line break inside
// the text shown as a blank so that a log reader sees one line per message.
QString timestamped_line(const QString& text);
