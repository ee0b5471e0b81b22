#pragma once

#include "editing/line_store.h"

#include <QByteArray>
#include <deque>
#include <optional>
#include <vector>

// Where the caret and the other end of the selection stood.
struct Selection {
    TextPos anchor;
    TextPos caret;
    friend bool operator==(const Selection&, const Selection&) = default;
};

// The undo and redo history of an editor. A step is one or more replacements of text, kept
// as UTF-8 to stay small. The history is bounded in steps and in bytes, dropping the oldest
// steps first, so that a long session or a huge paste cannot eat the memory. It also tells
// whether the text differs from the state last marked as saved.
class EditHistory {
public:
    static constexpr int kDefaultMaxSteps = 10000;
    static constexpr qsizetype kDefaultMaxBytes = qsizetype(64) << 20;

    explicit EditHistory(int max_steps = kDefaultMaxSteps, qsizetype max_bytes = kDefaultMaxBytes);

    // Records a replacement already made: `removed` stood at `at` and `inserted` took its
    // place. Typed text joins the typing step before it, a word at a time, until the caret
    // is moved (break_typing).
    void record(TextPos at, const QString& removed, const QString& inserted,
                const Selection& before, const Selection& after, bool typing = false);
    // Records a rewrite of whole lines already made (LineStore::rewrite): `old` holds the
    // lines as they were. Undo and redo swap the lines, without going through their text.
    void record_lines(LineStore::LineBlock old, const Selection& before, const Selection& after);
    // The edits between these form one step; nested pairs count as one.
    void begin_group(const Selection& before);
    void end_group(const Selection& after);
    void break_typing() { typing_open_ = false; }

    bool can_undo() const { return !undo_.empty() && group_depth_ == 0; }
    bool can_redo() const { return !redo_.empty() && group_depth_ == 0; }
    // Reverts (or repeats) the last step on `text`; gives the selection to restore.
    std::optional<Selection> undo(LineStore& text);
    std::optional<Selection> redo(LineStore& text);

    // Forgets every step; the text as it is counts as saved.
    void clear();
    bool modified() const { return state() != clean_; }
    void set_modified(bool modified);

    int undo_steps() const { return int(undo_.size()); }
    int redo_steps() const { return int(redo_.size()); }
    qsizetype held_bytes() const { return bytes_; }

private:
    struct Edit {
        TextPos at;
        TextPos inserted_end;
        QByteArray removed;
        QByteArray inserted; // kept for typing and while undone; else read from the text
        // A rewrite of whole lines instead of a replacement: the lines' other version.
        std::optional<LineStore::LineBlock> lines;
    };
    struct Step {
        quint64 id = 0; // names the state the step leads to
        std::vector<Edit> edits;
        Selection before;
        Selection after;
        qsizetype bytes = 0;
    };

    quint64 state() const { return undo_.empty() ? base_state_ : undo_.back().id; }
    bool joins_typing(TextPos at, const QString& removed, const QString& inserted) const;
    static qsizetype cost(const Edit& e);
    void add(Edit e, const Selection& before, const Selection& after);
    void push(Step step);
    void drop_redo();
    void trim();

    int max_steps_;
    qsizetype max_bytes_;
    std::deque<Step> undo_;
    std::deque<Step> redo_;
    Step group_;
    int group_depth_ = 0;
    bool group_overflow_ = false;
    bool typing_open_ = false;
    qsizetype bytes_ = 0;
    quint64 next_id_ = 1;
    quint64 base_state_ = 0;
    quint64 clean_ = 0;
};
