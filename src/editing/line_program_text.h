#pragma once

#include "editing/line_store.h"
#include "editing/program_file.h"
#include "editing/program_text.h"

// The program text of a station without a window: the editor's line store without the
// editor, 1-based as the engines count.
class LineProgramText : public ProgramText {
public:
    int line_count() const override { return has_lines_ ? store_.line_count() : 0; }
    QString line(int n) const override {
        return n >= 1 && n <= line_count() ? store_.line(n - 1) : QString();
    }
    void set_line(int n, const QString& text) override {
        if (n >= 1 && n <= line_count()) {
            store_.set_line(n - 1, text);
            modified_ = true;
        }
    }
    void append_line(const QString& text) override {
        if (has_lines_)
            store_.insert(store_.end(), QStringLiteral("\n") + text);
        else
            store_.set_line(0, text);
        has_lines_ = true;
        modified_ = true;
    }
    QString text() const override { return store_.text(); }
    void set_text(const QString& text) override {
        store_.set_text(text);
        has_lines_ = !text.isEmpty();
        modified_ = true;
    }
    bool rewrite_lines(LineRewriter& rewriter) override {
        // No undo here: the lines as they were are let go.
        if (!has_lines_ || !store_.rewrite(rewriter))
            return false;
        modified_ = true;
        return true;
    }
    void clear() override {
        store_.clear();
        has_lines_ = false;
        modified_ = true;
    }
    int caret_line() const override { return caret_; }
    void set_caret_line(int n) override { caret_ = n; }
    int active_line() const override { return active_; }
    void set_active_line(int n) override { active_ = n; }
    bool modified() const override { return modified_; }
    void set_modified(bool modified) override { modified_ = modified; }

    // A program file's text, kept with its line ends and character set for the save; the
    // text is then unmodified, as in the editor.
    void load_program(LoadedProgram program) {
        format_ = program.format;
        has_lines_ = !program.bytes.isEmpty();
        store_.load(std::move(program.bytes), format_.latin1);
        caret_ = active_ = 1;
        modified_ = false;
    }
    // Written as it was read (UTF-8 where Latin-1 can no longer hold the text); false,
    // with the reason, when the file cannot be written.
    bool save_program(const QString& path, QString* error) {
        ProgramFileFormat format = format_;
        if (format.latin1 && !store_.fits_latin1())
            format.latin1 = false;
        const bool final_eol = format.final_eol && line_count() > 0;
        if (!save_program_bytes(path, store_.encode(format.eol, final_eol, format.latin1), error))
            return false;
        format_ = format;
        modified_ = false;
        return true;
    }

private:
    LineStore store_;
    ProgramFileFormat format_;
    int caret_ = 1;
    int active_ = 1;
    bool modified_ = false;
    bool has_lines_ = false; // the store's one empty line of an empty text is no line
};
