/*
 * Keeps changes as steps of edits and plays them back on a LineStore. A change enters through
 * record or record_lines, passes through add, and becomes a step in undo_ at once or, while a
 * group is open, when the outermost end_group pushes it. undo and redo move a step between the two
 * stacks. bytes_ is the running cost of the steps on both, adjusted by the difference wherever an
 * edit changes size. Step ids name states of the text, and comparing the current one with clean_
 * tells whether the text is modified.
 */
#include "editing/edit_history.h"

#include <limits>

namespace {

constexpr qsizetype kStepOverhead = sizeof(quint64) * 8;
constexpr quint64 kNeverClean = std::numeric_limits<quint64>::max();

bool has_break(const QString& s) {
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

} // namespace

EditHistory::EditHistory(int max_steps, qsizetype max_bytes)
    : max_steps_(max_steps), max_bytes_(max_bytes) {}

qsizetype EditHistory::cost(const Edit& e) {
    // Capacity rather than size, since that is the memory the arrays hold; this is why record and
    // undo squeeze converted text before it is counted.
    return qsizetype(sizeof(Edit)) + e.removed.capacity() + e.inserted.capacity() + 32 +
           (e.lines ? e.lines->held_bytes() : 0);
}

bool EditHistory::joins_typing(TextPos at, const QString& removed, const QString& inserted) const {
    if (!typing_open_ || group_depth_ > 0 || undo_.empty() || !redo_.empty())
        return false;
    const Step& last = undo_.back();
    // A step whose id is clean_ is not extended: it would get a new id, and undo could no longer
    // stop at the saved text.
    if (last.edits.size() != 1 || last.id == clean_)
        return false;
    const Edit& e = last.edits.front();
    if (e.inserted_end != at || !removed.isEmpty() || has_break(inserted) || e.inserted.isEmpty())
        return false;
    // A new word starts a new step: undo takes typing back a word at a time.
    const bool starts_blank = inserted.front().isSpace();
    const char tail = e.inserted.back();
    const bool ended_blank = tail == ' ' || tail == '\t';
    // Typing "ab cd" key by key gives two steps, "ab" and " cd": the blank after b is refused
    // here, while c joins because the text before it ends in a blank.
    return !(starts_blank && !ended_blank);
}

void EditHistory::record(TextPos at, const QString& removed, const QString& inserted,
                         const Selection& before, const Selection& after, bool typing) {
    if (removed.isEmpty() && inserted.isEmpty())
        return;
    drop_redo();
    if (typing && joins_typing(at, removed, inserted)) {
        Step& last = undo_.back();
        Edit& e = last.edits.front();
        // Taken off before the text grows and added back after, since appending may enlarge the
        // capacity by more than the key typed.
        bytes_ -= cost(e);
        e.inserted += inserted.toUtf8();
        e.inserted_end = LineStore::advance(e.inserted_end, inserted);
        bytes_ += cost(e);
        last.bytes = cost(e) + kStepOverhead;
        last.after = after;
        last.id = next_id_++;
        trim();
        return;
    }
    // The inserted text is in the document: it is read back when the step is undone, so a
    // large change (a renumbered program) costs its old text only. Typing keeps it, to join
    // the next keys.
    Edit e{at, LineStore::advance(at, inserted), removed.toUtf8(),
           typing ? inserted.toUtf8() : QByteArray(), std::nullopt};
    e.removed.squeeze(); // the conversion reserves room for three bytes a character
    add(std::move(e), before, after);
    typing_open_ = typing && group_depth_ == 0;
}

void EditHistory::record_lines(LineStore::LineBlock old, const Selection& before,
                               const Selection& after) {
    drop_redo();
    const TextPos at{old.first_line(), 0};
    add(Edit{at, at, {}, {}, std::move(old)}, before, after);
    typing_open_ = false;
}

void EditHistory::add(Edit e, const Selection& before, const Selection& after) {
    if (group_depth_ > 0) {
        if (group_overflow_)
            return;
        // A group's bytes stay out of bytes_ until push adds them, so the limit is checked here
        // against the group alone.
        group_.bytes += cost(e);
        group_.edits.push_back(std::move(e));
        group_.after = after;
        if (group_.bytes > max_bytes_) {
            // Too big to undo: drop it now rather than hold it to the end of the group.
            group_overflow_ = true;
            group_.edits = {};
        }
        return;
    }
    Step step;
    step.before = before;
    step.after = after;
    step.bytes = cost(e) + kStepOverhead;
    step.edits.push_back(std::move(e));
    push(std::move(step));
}

void EditHistory::begin_group(const Selection& before) {
    if (group_depth_++ > 0)
        return;
    group_ = Step{};
    group_.before = before;
    group_.after = before;
    group_.bytes = kStepOverhead;
    typing_open_ = false;
}

void EditHistory::end_group(const Selection& after) {
    if (group_depth_ == 0 || --group_depth_ > 0)
        return;
    if (group_overflow_) {
        // The steps before it cannot be undone past a change that is not kept.
        group_overflow_ = false;
        undo_.clear();
        redo_.clear();
        bytes_ = 0;
        // A fresh id, so a text that was saved before the group counts as modified after it.
        base_state_ = next_id_++;
        group_ = Step{};
        return;
    }
    if (group_.edits.empty())
        return;
    group_.after = after;
    drop_redo();
    push(std::move(group_));
    group_ = Step{};
}

void EditHistory::push(Step step) {
    step.id = next_id_++;
    bytes_ += step.bytes;
    undo_.push_back(std::move(step));
    trim();
}

void EditHistory::drop_redo() {
    for (const Step& s : redo_)
        bytes_ -= s.bytes;
    redo_.clear();
}

void EditHistory::trim() {
    while (!undo_.empty() && (int(undo_.size()) > max_steps_ || bytes_ > max_bytes_)) {
        // The oldest state that undo can still reach is now the one the dropped step led to, so
        // undoing everything left must report that id.
        base_state_ = undo_.front().id;
        bytes_ -= undo_.front().bytes;
        undo_.pop_front();
    }
}

std::optional<Selection> EditHistory::undo(LineStore& text) {
    if (!can_undo())
        return std::nullopt;
    typing_open_ = false;
    Step step = std::move(undo_.back());
    undo_.pop_back();
    // Last edit first: each position was recorded in the text as the earlier edits of the step had
    // left it.
    for (auto e = step.edits.rbegin(); e != step.edits.rend(); ++e) {
        const qsizetype was = cost(*e);
        if (e->lines) {
            // swap_lines hands back the lines it replaced, so the edit then holds the other
            // version and redo can make the same call.
            e->lines = text.swap_lines(std::move(*e->lines));
            step.bytes += cost(*e) - was;
            bytes_ += cost(*e) - was;
            continue;
        }
        e->inserted = text.text({e->at, e->inserted_end}).toUtf8(); // kept for redo
        e->inserted.squeeze();
        step.bytes += cost(*e) - was;
        bytes_ += cost(*e) - was;
        text.replace({e->at, e->inserted_end}, QString::fromUtf8(e->removed));
    }
    const Selection restore = step.before;
    redo_.push_back(std::move(step));
    // Undone, a step holds both of its texts; one that no longer fits cannot be redone.
    if (bytes_ > max_bytes_)
        drop_redo();
    return restore;
}

std::optional<Selection> EditHistory::redo(LineStore& text) {
    if (!can_redo())
        return std::nullopt;
    typing_open_ = false;
    Step step = std::move(redo_.back());
    redo_.pop_back();
    for (Edit& e : step.edits) {
        if (e.lines) {
            const qsizetype was = cost(e);
            e.lines = text.swap_lines(std::move(*e.lines));
            step.bytes += cost(e) - was;
            bytes_ += cost(e) - was;
            continue;
        }
        const QString removed = QString::fromUtf8(e.removed);
        // The old text stands in the document again, so the range to replace is measured from it
        // and not from inserted_end.
        text.replace({e.at, LineStore::advance(e.at, removed)}, QString::fromUtf8(e.inserted));
        const qsizetype was = cost(e);
        e.inserted = QByteArray(); // in the document again
        step.bytes += cost(e) - was;
        bytes_ += cost(e) - was;
    }
    const Selection restore = step.after;
    undo_.push_back(std::move(step));
    return restore;
}

void EditHistory::clear() {
    undo_.clear();
    redo_.clear();
    group_ = Step{};
    group_depth_ = 0;
    group_overflow_ = false;
    typing_open_ = false;
    bytes_ = 0;
    base_state_ = next_id_++;
    clean_ = base_state_;
}

void EditHistory::set_modified(bool modified) {
    // Ids count up from 0 and do not come near kNeverClean, so the text stays modified through
    // undo and redo until it is marked saved or the history is cleared.
    clean_ = modified ? kNeverClean : state();
}
