#pragma once

#include "editing/line_rewriter.h"

#include <QString>
#include <QStringList>
#include <algorithm>

// The program text as the engines see it: 1-based lines, the caret line, the active
// (highlighted) line and the modified mark. The NC editor implements it over its widget;
// tests and headless mode use MemoryProgramText.
class ProgramText {
public:
    virtual ~ProgramText() = default;

    virtual int line_count() const = 0;
    virtual QString line(int n) const = 0; // 1-based; empty outside 1..line_count()
    virtual void set_line(int n, const QString& text) = 0;
    virtual void append_line(const QString& text) = 0;
    virtual QString text() const = 0; // lines joined by "\n"
    // Replaces lines first..last (1-based, inclusive) by `lines`, whose "\n" separate the
    // new lines, as one change (one undo step in the editor). Whole-program rewrites such
    // as renumbering go through here rather than line by line.
    virtual void replace_lines(int first, int last, const QString& lines);
    // Runs `rewriter` over the lines from line 1 on, as one change (one undo step in the
    // editor); true when some line changed. Texts over a line store rewrite its bytes in
    // place; this one replaces the changed range through replace_lines.
    virtual bool rewrite_lines(LineRewriter& rewriter);
    virtual void set_text(const QString& text) = 0;
    virtual void clear() = 0;

    virtual int caret_line() const = 0;
    virtual void set_caret_line(int n) = 0;
    virtual int active_line() const = 0;
    virtual void set_active_line(int n) = 0;

    virtual bool modified() const = 0;
    virtual void set_modified(bool modified) = 0;
};

inline void ProgramText::replace_lines(int first, int last, const QString& lines) {
    const QStringList parts = lines.split(QLatin1Char('\n'));
    if (first >= 1 && last <= line_count() && parts.size() == last - first + 1) {
        for (int i = 0; i < parts.size(); ++i)
            set_line(first + i, parts[i]);
        return;
    }
    QStringList all = text().split(QLatin1Char('\n'));
    first = std::clamp(first, 1, int(all.size()) + 1);
    last = std::clamp(last, first - 1, int(all.size()));
    all.remove(first - 1, last - first + 1);
    for (int i = 0; i < parts.size(); ++i)
        all.insert(first - 1 + i, parts[i]);
    set_text(all.join(QLatin1Char('\n')));
}

inline bool ProgramText::rewrite_lines(LineRewriter& rewriter) {
    // The rewritten part of the program, from the first changed line on; what follows the
    // last changed line is cut off before it is written.
    QString joined;
    int first_changed = 0;
    int last_changed = 0;
    qsizetype joined_at_last = 0;
    std::string out;
    const int count = line_count();
    for (int n = 1; n <= count; ++n) {
        const QString line = this->line(n);
        const bool changed = rewriter.rewrite(line.toUtf8(), false, out);
        if (changed && first_changed == 0)
            first_changed = n;
        if (first_changed != 0) {
            if (n > first_changed)
                joined.append(QLatin1Char('\n'));
            joined.append(changed ? QString::fromUtf8(out.data(), qsizetype(out.size())) : line);
            if (changed) {
                last_changed = n;
                joined_at_last = joined.size();
            }
        }
        if (rewriter.stop())
            break;
    }
    if (first_changed == 0)
        return false;
    joined.truncate(joined_at_last);
    replace_lines(first_changed, last_changed, joined);
    return true;
}

class MemoryProgramText : public ProgramText {
public:
    int line_count() const override { return lines_.size(); }
    QString line(int n) const override {
        return n >= 1 && n <= lines_.size() ? lines_[n - 1] : QString();
    }
    void set_line(int n, const QString& text) override {
        if (n >= 1 && n <= lines_.size()) {
            lines_[n - 1] = text;
            modified_ = true;
        }
    }
    void append_line(const QString& text) override {
        lines_.append(text);
        modified_ = true;
    }
    QString text() const override { return lines_.join(QLatin1Char('\n')); }
    void set_text(const QString& text) override {
        lines_ = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
        modified_ = true;
    }
    void clear() override {
        lines_.clear();
        modified_ = true;
    }
    int caret_line() const override { return caret_; }
    void set_caret_line(int n) override { caret_ = n; }
    int active_line() const override { return active_; }
    void set_active_line(int n) override { active_ = n; }
    bool modified() const override { return modified_; }
    void set_modified(bool m) override { modified_ = m; }

private:
    QStringList lines_;
    int caret_ = 1;
    int active_ = 1;
    bool modified_ = false;
};
