#pragma once

#include "editing/byte_arena.h"
#include "editing/line_rewriter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <compare>
#include <functional>
#include <optional>
#include <vector>

// A place in the text: 0-based line and column, the column counted in QChar units.
struct TextPos {
    int line = 0;
    int column = 0;
    friend auto operator<=>(const TextPos&, const TextPos&) = default;
};

// From `begin` up to (not including) `end`; `begin` <= `end`.
struct TextRange {
    TextPos begin;
    TextPos end;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

struct FindOptions {
    bool case_sensitive = false;
    bool whole_word = false;
    bool backward = false;
};

// Letters, digits, "_" and "." make a word, so that an NC word such as X1.25 is one word.
bool is_word_char(QChar c);

// The text of a program as lines, kept cheaply enough for programs of hundreds of thousands
// of lines: the loaded file's bytes stay as they were read, with a small (offset, length)
// entry per line; a changed line is appended to an arena of edits and its entry repointed.
// When the bytes no longer used outweigh the ones in use, the live lines are copied into a
// fresh arena. Lines never hold a line break; text coming in is split at CR LF, LF or CR.
// Each line remembers the line end that followed it in the file, so that a file with mixed
// line ends is written back as it was; lines made by editing take the file's usual one.
class LineStore {
    // The line end that followed a line in the file.
    enum Eol : quint32 { EolUsual = 0, EolLf = 1, EolCrLf = 2, EolCr = 3 };

    struct LineRef {
        quint32 offset = 0;
        quint32 size : 29 = 0;
        quint32 eol : 2 = EolUsual;
        quint32 edited : 1 = 0; // in the arena of edits (UTF-8), else in the loaded bytes
    };

public:
    // Lines taken out of a store with their bytes and line ends, to be put back later (the
    // undo step of a rewrite). Lines still in the loaded file's bytes share those bytes
    // rather than copying them.
    class LineBlock {
    public:
        int first_line() const { return first_; }
        int line_count() const { return int(refs_.size()); }
        // The memory the block stands for: its lines' bytes and entries.
        qsizetype held_bytes() const {
            return text_bytes_ + qsizetype(refs_.size() * sizeof(LineRef));
        }

    private:
        friend class LineStore;
        QByteArray bytes_;
        bool latin1_ = false;
        int first_ = 0;
        qsizetype text_bytes_ = 0;
        std::vector<LineRef> refs_; // offsets into bytes_
    };

    LineStore(); // one empty line

    // Takes the bytes of a file, without copying them. Latin-1 when `latin1`, else UTF-8.
    // A line end at the very end closes the last line rather than opening an empty one.
    void load(QByteArray bytes, bool latin1);
    // Replaces everything; a final line break gives a final empty line.
    void set_text(QStringView text);
    void clear();

    int line_count() const { return int(lines_.size()); }
    bool is_empty() const { return lines_.size() == 1 && lines_[0].size == 0; }
    QString line(int n) const; // empty outside 0..line_count()-1
    int line_length(int n) const;
    QString text() const; // lines joined by "\n"
    QString text(TextRange range) const;

    // Replaces line n; a text with line breaks becomes several lines.
    void set_line(int n, QStringView text);
    // Inserts `text` at `at` and returns the position just after it.
    TextPos insert(TextPos at, QStringView text);
    void remove(TextRange range);
    TextPos replace(TextRange range, QStringView text);

    // Runs `rewriter` over the lines from the first on, in one pass over the bytes; a line
    // it rewrites takes its new text in place and keeps its line end. Gives the lines from
    // the first changed one to the last as they were, for undo; nothing when none changed.
    std::optional<LineBlock> rewrite(LineRewriter& rewriter);
    // Puts the lines of `block` back in place of the lines they stand for, and gives those
    // as a block in turn (the way back). A block that no longer fits the text is refused:
    // it comes back unchanged and nothing changes.
    LineBlock swap_lines(LineBlock block);

    TextPos clamp(TextPos pos) const;
    TextPos end() const { return {line_count() - 1, line_length(line_count() - 1)}; }
    // Where `from` ends up after `text` is inserted there.
    static TextPos advance(TextPos from, QStringView text);

    // The next match from `from` (forward: starting at or after it; backward: starting
    // before it), within single lines; nothing for an empty needle.
    std::optional<TextRange> find(QStringView needle, TextPos from, FindOptions options) const;
    // Replaces every match; `on_change` hears each changed line before it changes.
    using LineChange = std::function<void(int line, const QString& before, const QString& after)>;
    int replace_all(QStringView needle, QStringView replacement, FindOptions options,
                    const LineChange& on_change = {});

    // The text as file bytes: after each line its own line end from the file, or `eol` for
    // a line made by editing, and after the last line only when `final_eol`. A line that
    // is changed keeps its line end; where a line is split the new break takes `eol`.
    // Unchanged lines keep their bytes exactly.
    QByteArray encode(QByteArrayView eol, bool final_eol, bool latin1) const;
    bool fits_latin1() const;

    // The longest line in bytes (a bound on its length in characters), for scroll ranges.
    int longest_line_bytes() const;

    // Memory accounting, so that tests can see the arena kept in bounds.
    qsizetype held_bytes() const { return base_.size() + edits_.size(); }
    qsizetype live_bytes() const { return base_live_ + edits_live_; }

private:
    QByteArrayView bytes_of(const LineRef& ref) const;
    bool is_latin1(const LineRef& ref) const { return !ref.edited && base_latin1_; }
    void decode_into(const LineRef& ref, QString& out) const;
    LineRef store(QStringView text);
    void assign(int n, LineRef ref);
    void place(int n, LineRef ref); // as assign, with the line end of `ref`
    LineRef store_utf8(QByteArrayView utf8);
    void reserve_edits(qsizetype more); // room for `more` bytes of edits
    LineBlock block_of(int first, std::vector<LineRef> refs) const;
    void forget(const LineRef& ref);
    void note_length(const LineRef& ref);
    void maybe_compact();
    void compact();
    void compact_edits();

    QByteArray base_;
    bool base_latin1_ = false;
    ByteArena edits_;
    std::vector<LineRef> lines_;
    qsizetype base_live_ = 0;
    qsizetype edits_live_ = 0;
    mutable int longest_ = 0;
    mutable qsizetype longest_count_ = 1; // lines of that length
    mutable bool longest_known_ = true;
};
