#pragma once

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
