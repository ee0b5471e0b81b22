/*
 * A text editor widget that draws its own lines in a scroll area. The store counts lines from 0,
 * while the ProgramText calls and the signals count from 1, and empty_ tells a program without
 * lines from one blank line. Single edits run through change(), which replaces a range, moves
 * caret and anchor, records the step and refreshes; whole-text loads, line rewriting, replace-all,
 * undo and redo alter the store directly and then call after_text_change(). Caret moves run
 * through place_caret(). Painting, mouse hits and vertical moves share the layouts handed out by
 * layout_of().
 */
#include "editing/ui/nc_editor.h"

#include "editing/ui/find_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextLine>
#include <QtMath>

namespace {

constexpr int kMargin = 4;     // pixels left of the text
constexpr int kCaretWidth = 2; // a steady bar: a waiting editor needs no blink timer
constexpr int kTabColumns = 8;

// The first local file wins when several are dragged; an empty result means there is none, and the
// drag handlers then refuse.
QString first_local_file(const QMimeData* md) {
    if (!md || !md->hasUrls())
        return {};
    for (const QUrl& u : md->urls())
        if (u.isLocalFile())
            return u.toLocalFile();
    return {};
}

// Typed text: printable characters only, so that control keys never reach the text.
bool is_typed_text(const QString& t) {
    return !t.isEmpty() && std::all_of(t.begin(), t.end(), [](QChar c) {
        return c.isPrint() || c == QLatin1Char('\t');
    });
}

// Mixes each channel on its own: with a share of 0.3, a red of 1.0 over a red of 0.0 gives 0.3.
// The alpha of both colours is ignored and the result is opaque.
QColor blend(const QColor& a, const QColor& b, qreal share_of_a) {
    const qreal s = share_of_a;
    return QColor::fromRgbF(float(a.redF() * s + b.redF() * (1 - s)),
                            float(a.greenF() * s + b.greenF() * (1 - s)),
                            float(a.blueF() * s + b.blueF() * (1 - s)));
}

// Where `p` ends up after [range.begin, range.end) was replaced by text ending at `end`.
TextPos shifted(TextPos p, TextRange range, TextPos end) {
    // A place where text is inserted moves along with it (a line inserted before the caret
    // line keeps the caret on its line); the start of replaced text stays.
    if (p < range.begin || (p == range.begin && range.begin != range.end))
        return p;
    // Behind the range, a place on its last line keeps its distance to the range end, and a place
    // on a later line only changes its line number. Replacing columns 2 to 5 by seven characters
    // ends at column 9, so column 8 becomes 9 + (8 - 5) = 12.
    if (p >= range.end) {
        if (p.line == range.end.line)
            return {end.line, end.column + (p.column - range.end.column)};
        return {p.line + (end.line - range.end.line), p.column};
    }
    return std::min(p, end); // inside the replaced text: stay, within the new text
}

} // namespace

NcEditor::NcEditor(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // Each paint fills what it paints: scrolling can then move the pixels already shown and
    // paint only the rows that come into view.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Also runs update_metrics(), so that line height and character width come from the font
    // before rows are counted.
    set_editor_font(9, false);
    // The default notice is a modal box; set_notice_handler() replaces it, and an empty handler
    // silences notices.
    notice_ = [this](const QString& title, const QString& text) {
        QMessageBox::information(this, title, text);
    };
    update_scrollbars();
}

NcEditor::~NcEditor() = default;

// --- ProgramText -----------------------------------------------------------------------------

int NcEditor::line_count() const {
    return empty_ ? 0 : store_.line_count();
}

QString NcEditor::line(int n) const {
    // A number out of range reads like a blank line; only line_count() tells the two apart.
    return n >= 1 && n <= line_count() ? store_.line(n - 1) : QString();
}

void NcEditor::set_line(int n, const QString& text) {
    if (n < 1 || n > line_count())
        return;
    // The range leaves out the line break, so the number of lines changes only when `text` itself
    // holds breaks.
    change({{n - 1, 0}, {n - 1, store_.line_length(n - 1)}}, text, false, false);
}

void NcEditor::append_line(const QString& text) {
    if (empty_)
        change({{0, 0}, store_.end()}, text, false, false);
    else
        change({store_.end(), store_.end()}, QStringLiteral("\n") + text, false, false);
}

void NcEditor::insert_line(int n, const QString& text) {
    if (n > line_count() || line_count() == 0) {
        append_line(text);
        return;
    }
    n = std::max(n, 1);
    const TextPos at{n - 1, 0};
    change({at, at}, text + QStringLiteral("\n"), false, false);
}

void NcEditor::replace_lines(int first, int last, const QString& lines) {
    // A start outside the program or a reversed range is left to the base class. What remains
    // becomes a single change(), and so a single history record, however many lines it covers.
    if (first < 1 || first > line_count() || last < first) {
        ProgramText::replace_lines(first, last, lines);
        return;
    }
    last = std::min(last, line_count());
    change({{first - 1, 0}, {last - 1, store_.line_length(last - 1)}}, lines, false, false);
}

bool NcEditor::rewrite_lines(LineRewriter& rewriter) {
    if (line_count() == 0)
        return false;
    // Taken before the store is touched, because the history gets the selection from both before
    // and after the rewriting.
    const Selection before = selection();
    std::optional<LineStore::LineBlock> old = store_.rewrite(rewriter);
    // Without a block of old lines there is nothing to record, so history, caret and signals stay
    // untouched.
    if (!old)
        return false;
    // Line and column are kept where they still exist. A rewritten line may be shorter, so both
    // ends are clamped before selection() is recorded and before anything is drawn.
    caret_ = store_.clamp(caret_);
    anchor_ = store_.clamp(anchor_);
    history_.record_lines(std::move(*old), before, selection());
    preferred_x_ = -1;
    after_text_change();
    if (before.caret != caret_)
        Q_EMIT cursorPositionChanged();
    return true;
}

QString NcEditor::text() const {
    return store_.text();
}

void NcEditor::set_text(const QString& text) {
    store_.set_text(text);
    // Set before after_text_change(), whose textChanged listeners may already ask for
    // line_count().
    empty_ = text.isEmpty();
    history_.clear();
    // Text set this way does not come from a file, so it counts as unsaved; load_program() leaves
    // the flag as history_.clear() left it.
    history_.set_modified(true);
    caret_ = anchor_ = {};
    active_line_ = 1;
    preferred_x_ = -1;
    after_text_change();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    Q_EMIT cursorPositionChanged();
    Q_EMIT replaced();
}

void NcEditor::clear() {
    // Forgets the encoding and line ends of the last loaded file as well; set_text() on its own
    // keeps them for the next save.
    format_ = ProgramFileFormat{};
    set_text(QString());
}

int NcEditor::caret_line() const {
    return caret_.line + 1;
}

void NcEditor::set_caret_line(int n) {
    // Must come before the clamp: with no lines its bounds would be 1 and 0, which std::clamp does
    // not allow. Otherwise a number below 1 goes to the first line and one past the end to the
    // last.
    if (line_count() == 0)
        return;
    place_caret({std::clamp(n, 1, line_count()) - 1, 0}, false);
}

// The number is remembered even while the marking is off, but then nothing scrolls or repaints.
// With it on, scrolling comes first because update_lines() works out its rows from the scrollbar,
// and then both the old and the new row are redrawn.
void NcEditor::set_active_line(int n) {
    if (n == active_line_)
        return;
    const int was = active_line_;
    active_line_ = n;
    if (show_active_line_) {
        ensure_line_visible(n - 1);
        update_lines(was - 1, was - 1);
        update_lines(n - 1, n - 1);
    }
}

bool NcEditor::modified() const {
    return history_.modified();
}

void NcEditor::set_modified(bool modified) {
    history_.set_modified(modified);
    sync_modified();
}

int NcEditor::selection_first_line() const {
    return std::min(anchor_, caret_).line + 1;
}
int NcEditor::selection_last_line() const {
    return std::max(anchor_, caret_).line + 1;
}

void NcEditor::select_lines(int first, int last) {
    if (line_count() == 0)
        return;
    first = std::clamp(first, 1, line_count()) - 1;
    last = std::clamp(last, 1, line_count()) - 1;
    // The anchor is set first and place_caret() told to keep it, so the selection runs from the
    // start of `first` to the end of `last`, without the line break behind it.
    anchor_ = {first, 0};
    place_caret({last, store_.line_length(last)}, true);
}

// --- Files -----------------------------------------------------------------------------------

void NcEditor::load_program(LoadedProgram program) {
    format_ = program.format;
    // Read before the bytes are moved into the store on the next line; afterwards their content
    // can no longer be relied on.
    empty_ = program.bytes.isEmpty(); // a file of one line end holds one empty line
    store_.load(std::move(program.bytes), format_.latin1);
    history_.clear();
    caret_ = anchor_ = {};
    active_line_ = 1;
    preferred_x_ = -1;
    after_text_change();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    Q_EMIT cursorPositionChanged();
    Q_EMIT replaced();
}

bool NcEditor::save_program(const QString& path, QString* error) {
    // Worked on as a copy, so that a failed save leaves the format as it was. After a successful
    // one a switch to UTF-8 stays for later saves.
    ProgramFileFormat format = format_;
    if (format.latin1 && !store_.fits_latin1())
        format.latin1 = false; // rather UTF-8 than lose the characters Latin-1 cannot hold
    // A program without lines is written without a line end; with one, it would load again as one
    // empty line.
    const bool final_eol = format.final_eol && line_count() > 0;
    if (!save_program_bytes(path, store_.encode(format.eol, final_eol, format.latin1), error))
        return false;
    format_ = format;
    set_modified(false);
    return true;
}

// --- Caret and selection ---------------------------------------------------------------------

void NcEditor::set_caret_position(TextPos pos, bool keep_anchor) {
    // Clamped here because place_caret() takes its position as valid.
    place_caret(store_.clamp(pos), keep_anchor);
}

TextRange NcEditor::selection_range() const {
    return {std::min(anchor_, caret_), std::max(anchor_, caret_)};
}

QString NcEditor::selected_text() const {
    return has_selection() ? store_.text(selection_range()) : QString();
}

// `pos` must lie in the text. `keep_anchor` extends the selection instead of dropping it, and
// `keep_column` keeps the x that Up and Down aim at. A caller that wants a new selection sets
// anchor_ first and passes true for `keep_anchor`.
void NcEditor::place_caret(TextPos pos, bool keep_anchor, bool keep_column) {
    const TextPos old = caret_;
    const TextPos old_anchor = anchor_;
    caret_ = pos;
    if (!keep_anchor)
        anchor_ = pos;
    if (!keep_column)
        preferred_x_ = -1;
    // Done even when the caret stays where it was, so that typing after a click or a cursor key is
    // not joined to the typing before it.
    history_.break_typing();
    // Scrolls before the rows below are marked for painting, since their place in the viewport
    // depends on the scrollbar.
    ensure_caret_visible();
    if (old != caret_ || old_anchor != anchor_) {
        // The rows of the selection before and after, the caret's among them.
        update_lines(std::min({old.line, old_anchor.line, caret_.line, anchor_.line}),
                     std::max({old.line, old_anchor.line, caret_.line, anchor_.line}));
    }
    if (old != caret_)
        Q_EMIT cursorPositionChanged();
}

// --- Changing the text -----------------------------------------------------------------------

TextPos NcEditor::change(TextRange range, const QString& text, bool typing, bool caret_to_end) {
    // The ends may come in either order and out of bounds. They are put right before anything is
    // read, so that `removed` is exactly what replace() takes out.
    range = {store_.clamp(std::min(range.begin, range.end)),
             store_.clamp(std::max(range.begin, range.end))};
    const Selection before = selection();
    const QString removed = store_.text(range);
    const TextPos old_caret = caret_;
    const TextPos end = store_.replace(range, text);
    // Edits by the operator leave the caret behind the new text and drop the selection. Edits
    // through the ProgramText calls pass false, so caret and anchor stay with the text around
    // them.
    if (caret_to_end) {
        caret_ = anchor_ = end;
    } else {
        caret_ = store_.clamp(shifted(caret_, range, end));
        anchor_ = store_.clamp(shifted(anchor_, range, end));
    }
    // Recorded only after both ends have moved, since selection() must now give the state after
    // the edit.
    history_.record(range.begin, removed, text, before, selection(), typing);
    // A line the engines add counts even when blank; an editor the operator emptied is empty.
    const bool was_empty = empty_;
    // So append_line() with an empty text on an empty program gives a line count of 1, while
    // deleting the last character of a program gives 0.
    empty_ = caret_to_end && store_.is_empty();
    preferred_x_ = -1;
    // One row is enough only if the edit begins and ends on the same line, caret and anchor stay
    // on their lines and the empty flag keeps its value. Typing a letter without a selection
    // usually passes; Return never does, because the text then ends on the next line.
    const bool one_line = range.begin.line == range.end.line && end.line == range.begin.line &&
                          before.caret.line == caret_.line && before.anchor.line == anchor_.line &&
                          was_empty == empty_;
    after_text_change(one_line ? range.begin.line : -1);
    // Comes after the scrollbar ranges were updated, as a new last line could not be scrolled to
    // before. Changes made through the ProgramText calls leave the view where it is.
    if (caret_to_end)
        ensure_caret_visible();
    if (old_caret != caret_)
        Q_EMIT cursorPositionChanged();
    return end;
}

// A negative `changed_line` means that more than one line may differ. Layouts are kept by line
// number, so after an inserted or removed line all those behind it would belong to the wrong line;
// hence all are dropped.
void NcEditor::after_text_change(int changed_line) {
    if (changed_line >= 0) {
        layouts_.forget(changed_line);
        update_lines(changed_line, changed_line);
    } else {
        layouts_.forget_all();
        viewport()->update();
    }
    update_scrollbars();
    Q_EMIT textChanged();
    sync_modified();
}

// last_modified_ holds the value the listeners were last told, so calling this after every change
// emits only when the state flips.
void NcEditor::sync_modified() {
    const bool now = history_.modified();
    if (now == last_modified_)
        return;
    last_modified_ = now;
    Q_EMIT modificationChanged(now);
}

void NcEditor::type_text(const QString& text) {
    if (read_only_)
        return;
    // Recorded as typing, unlike pasted, erased or replaced text.
    change(selection_range(), text, true, true);
}

void NcEditor::erase(bool forward, bool word) {
    if (read_only_)
        return;
    // A selection is erased as a whole, whatever the direction and the word flag.
    if (has_selection()) {
        change(selection_range(), QString(), false, true);
        return;
    }
    const TextPos from = caret_;
    TextPos to = from;
    const QString text = store_.line(from.line);
    if (forward) {
        if (from.column < text.size()) {
            // At least one character goes, then word characters follow while they last. With
            // letters and digits as word characters, a forward word delete in "G01 X5" takes "G01"
            // from column 0, and " X5" from column 3. Without the word flag a surrogate pair goes
            // as a whole, so that no half stays in the text.
            to.column = from.column + 1;
            if (word)
                while (to.column < text.size() && is_word_char(text[to.column]))
                    ++to.column;
            else if (text[from.column].isHighSurrogate() && to.column < text.size())
                ++to.column;
        } else if (from.line + 1 < store_.line_count()) {
            // At the end of a line the range is the line break alone, which joins the next line to
            // this one.
            to = {from.line + 1, 0};
        }
    } else {
        if (from.column > 0) {
            to.column = from.column - 1;
            if (word)
                while (to.column > 0 && is_word_char(text[to.column - 1]))
                    --to.column;
            else if (text[to.column].isLowSurrogate() && to.column > 0)
                --to.column;
        } else if (from.line > 0) {
            // At column 0 the range is the break before the line, which joins it to the previous
            // one.
            to = {from.line - 1, store_.line_length(from.line - 1)};
        }
    }
    // At the very start or end of the text there is nothing to take, and no empty step is
    // recorded.
    if (to != from)
        change({std::min(from, to), std::max(from, to)}, QString(), false, true);
}

// --- Edit menu -------------------------------------------------------------------------------

void NcEditor::cut() {
    // Copying works in a read-only editor too; only the removal needs a text that may be changed.
    copy();
    if (!read_only_ && has_selection())
        change(selection_range(), QString(), false, true);
}

void NcEditor::copy() {
    if (has_selection())
        QGuiApplication::clipboard()->setText(selected_text());
}

void NcEditor::paste() {
    if (read_only_)
        return;
    const QString text = QGuiApplication::clipboard()->text();
    // An empty clipboard, or one without text, leaves the selection standing rather than replacing
    // it by nothing.
    if (!text.isEmpty())
        change(selection_range(), text, false, true);
}

void NcEditor::selectAll() {
    anchor_ = {};
    place_caret(store_.end(), true);
    // place_caret() finds the anchor already moved. With the caret at the end before, it would see
    // no change and repaint nothing, so the whole view is repainted here.
    viewport()->update();
}

void NcEditor::undo() {
    if (!can_undo())
        return;
    // The history alters the store itself, so the work of change() is done here. The anchor is set
    // before place_caret(), which keeps it, and after_text_change() runs first so that scrolling
    // to the caret measures the restored text and not an old layout.
    if (const auto sel = history_.undo(store_)) {
        empty_ = store_.is_empty();
        anchor_ = store_.clamp(sel->anchor);
        after_text_change();
        place_caret(store_.clamp(sel->caret), true);
    }
}

void NcEditor::redo() {
    if (!can_redo())
        return;
    // Keeps the same order of steps as undo(), for the same reasons.
    if (const auto sel = history_.redo(store_)) {
        empty_ = store_.is_empty();
        anchor_ = store_.clamp(sel->anchor);
        after_text_change();
        place_caret(store_.clamp(sel->caret), true);
    }
}

void NcEditor::begin_undo_group() {
    // The group takes the selection from before its edits here and the one after them in
    // end_undo_group(), so the two calls must enclose all its edits.
    history_.begin_group(selection());
}
void NcEditor::end_undo_group() {
    history_.end_group(selection());
}

// --- Searching -------------------------------------------------------------------------------

bool NcEditor::find_next(const QString& what, FindOptions options) {
    const TextRange sel = selection_range();
    // Starts at the far side of the selection, seen in the direction of the search, so that a hit
    // still selected is not found again.
    const auto hit = store_.find(what, options.backward ? sel.begin : sel.end, options);
    if (!hit)
        return false;
    // The hit becomes the selection, from which the next search starts and which replace_next()
    // looks at.
    anchor_ = hit->begin;
    place_caret(hit->end, true);
    return true;
}

bool NcEditor::matches_selection(const QString& what, FindOptions options) const {
    if (!has_selection())
        return false;
    const TextRange sel = selection_range();
    // Searches forward from the start of the selection and asks for a hit that is exactly the
    // selection. Case and whole-word options thus count just as they do when finding; a backward
    // search from there would look before the selection.
    options.backward = false;
    const auto hit = store_.find(what, sel.begin, options);
    return hit && *hit == sel;
}

bool NcEditor::replace_next(const QString& what, const QString& with, FindOptions options) {
    options.backward = false;
    // Only a selected hit is replaced, so the first request usually just selects one. The result
    // says whether a further hit was found, not whether anything was replaced.
    if (!read_only_ && matches_selection(what, options))
        change(selection_range(), with, false, true);
    return find_next(what, options);
}

int NcEditor::replace_all(const QString& what, const QString& with, FindOptions options) {
    if (read_only_)
        return 0;
    const Selection before = selection();
    // All changed lines go into one undo group. It is opened before the number of hits is known
    // and is closed below even when there were none.
    history_.begin_group(before);
    const int count = store_.replace_all(
        what, with, options, [this, &before](int line, const QString& was, const QString& is) {
            // The store reports a changed line with its old and new text. Caret and anchor have
            // not moved yet, so each record gets the same selection for before and after; the
            // group end takes the final one.
            history_.record({line, 0}, was, is, before, before);
        });
    // Replacing may have shortened the lines of caret and anchor or joined them with others.
    caret_ = store_.clamp(caret_);
    anchor_ = store_.clamp(anchor_);
    history_.end_group(selection());
    if (count > 0) {
        empty_ = store_.is_empty();
        after_text_change();
    }
    return count;
}

void NcEditor::set_notice_handler(NoticeHandler handler) {
    notice_ = std::move(handler);
}

void NcEditor::notice(const QString& title, const QString& text) {
    if (notice_)
        notice_(title, text);
}

void NcEditor::show_find_dialog() {
    // Made on first use and kept, so its signals are connected just once and its fields keep their
    // contents. As a child of the editor it is deleted with it.
    if (!find_dialog_) {
        find_dialog_ = new FindDialog(FindDialog::Mode::Find, this);
        connect(find_dialog_, &FindDialog::findNext, this,
                [this](const QString& what, FindOptions options) {
                    if (!find_next(what, options))
                        notice(find_dialog_->windowTitle(), QString::fromLatin1(kFindNotFoundText));
                });
    }
    const QString sel = selected_text();
    // A selection within one line is offered as the search text; with none, or one over several
    // lines, the field keeps what it had.
    if (!sel.isEmpty() && !sel.contains(QLatin1Char('\n')))
        find_dialog_->set_find_text(sel);
    find_dialog_->show();
    find_dialog_->raise();
    find_dialog_->activateWindow();
}

void NcEditor::show_replace_dialog() {
    if (!replace_dialog_) {
        replace_dialog_ = new FindDialog(FindDialog::Mode::Replace, this);
        // Copied into the three handlers below. It holds only `this` and reads replace_dialog_
        // when it runs, by which time the dialog exists.
        auto not_found = [this] {
            notice(replace_dialog_->windowTitle(), QString::fromLatin1(kReplaceNotFoundText));
        };
        connect(replace_dialog_, &FindDialog::findNext, this,
                [this, not_found](const QString& what, FindOptions options) {
                    if (!find_next(what, options))
                        not_found();
                });
        connect(replace_dialog_, &FindDialog::replaceNext, this,
                [this, not_found](const QString& what, const QString& with, FindOptions options) {
                    if (!replace_next(what, with, options))
                        not_found();
                });
        connect(replace_dialog_, &FindDialog::replaceAll, this,
                [this, not_found](const QString& what, const QString& with, FindOptions options) {
                    if (replace_all(what, with, options) == 0)
                        not_found();
                });
    }
    // Needed at each showing: setReadOnly() reaches the dialog only once it has been made.
    replace_dialog_->set_replace_enabled(!read_only_);
    const QString sel = selected_text();
    if (!sel.isEmpty() && !sel.contains(QLatin1Char('\n')))
        replace_dialog_->set_find_text(sel);
    replace_dialog_->show();
    replace_dialog_->raise();
    replace_dialog_->activateWindow();
}

// --- Looks -----------------------------------------------------------------------------------

void NcEditor::setReadOnly(bool read_only) {
    // Stops the operator's edits only: set_line(), append_line() and the other ProgramText calls
    // do not ask for it and still change the text.
    read_only_ = read_only;
    setAttribute(Qt::WA_InputMethodEnabled, !read_only);
    if (replace_dialog_)
        replace_dialog_->set_replace_enabled(!read_only);
}

void NcEditor::set_show_active_line(bool on) {
    show_active_line_ = on;
    // The marking starts at the caret's line, replacing a number that set_active_line() stored
    // while it was off.
    if (on)
        active_line_ = caret_line();
    viewport()->update();
}

// `hook` gives the formats of a line, and `state` a number that must change whenever those formats
// would. layout_of() compares it, so styles can change without a call to restyle().
void NcEditor::set_line_style_hook(LineStyleHook hook, StyleState state) {
    style_hook_ = std::move(hook);
    style_state_ = std::move(state);
    restyle();
}

void NcEditor::restyle() {
    // The formats are part of the kept layouts; a repaint alone would draw the old styles again.
    layouts_.forget_all();
    viewport()->update();
}

void NcEditor::set_editor_font(int point_size, bool bold) {
    QFont f(QStringLiteral("Monospace"));
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    // QFont takes only sizes above 0, so anything else falls back to 9.
    f.setPointSize(point_size > 0 ? point_size : 9);
    f.setBold(bold);
    setFont(f);
    update_metrics(); // setFont reports the change only when the font differs
}

void NcEditor::set_editor_colors(const QColor& background, const QColor& text) {
    QPalette p = palette();
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::Text, text);
    setPalette(p);
    viewport()->update();
}

void NcEditor::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    // Also catches font changes that do not come through set_editor_font(), such as one inherited
    // from the parent widget.
    if (e->type() == QEvent::FontChange)
        update_metrics();
    else if (e->type() == QEvent::PaletteChange)
        viewport()->update();
}

void NcEditor::update_metrics() {
    const QFontMetricsF fm(font());
    // Whole pixels let rows be found by plain integer multiplication and division, and the lower
    // bound of 1 keeps those divisions from meeting a zero.
    line_height_ = std::max(1, qCeil(fm.lineSpacing()));
    char_width_ = std::max<qreal>(1, fm.horizontalAdvance(QLatin1Char('M')));
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(std::max(1, qRound(char_width_)));
    // Kept layouts were shaped with the old font and tab width.
    layouts_.forget_all();
    update_scrollbars();
    viewport()->update();
}

QColor NcEditor::active_line_color() const {
    return blend(palette().color(QPalette::Highlight), palette().color(QPalette::Base), 0.3);
}

// --- Geometry --------------------------------------------------------------------------------

int NcEditor::visible_rows() const {
    // Counts full rows only: 105 pixels at 20 a row give 5. The cut-off sixth row is covered
    // separately by painting and by update_lines().
    return std::max(1, viewport()->height() / line_height_);
}

int NcEditor::first_visible_line() const {
    return verticalScrollBar()->value() + 1;
}

qreal NcEditor::text_left() const {
    // Viewport x of column 0. It turns negative once the text is scrolled: at a scrollbar value of
    // 50 it is 4 - 50 = -46.
    return kMargin - horizontalScrollBar()->value();
}

void NcEditor::update_scrollbars() {
    const int rows = visible_rows();
    QScrollBar* v = verticalScrollBar();
    // The value is the 0-based line at the top, and the range ends where the last page is full:
    // 100 lines with 30 rows give 0 to 70.
    v->setRange(0, std::max(0, store_.line_count() - rows));
    v->setPageStep(rows);
    // The longest line in bytes bounds its width; exact widths would mean laying out
    // every line of the program.
    const qreal widest = store_.longest_line_bytes() * char_width_ + 2 * kMargin + kCaretWidth;
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, qCeil(widest) - viewport()->width()));
    h->setPageStep(std::max(1, viewport()->width()));
}

void NcEditor::ensure_line_visible(int line) {
    QScrollBar* v = verticalScrollBar();
    const int rows = visible_rows();
    if (line < v->value())
        v->setValue(line);
    else if (line >= v->value() + rows)
        v->setValue(line - rows + 1);
}

void NcEditor::ensure_caret_visible() {
    ensure_line_visible(caret_.line);
    QScrollBar* h = horizontalScrollBar();
    const int x = qRound(x_of(caret_)); // in content coordinates
    const int width = viewport()->width();
    // Leaving the view sideways scrolls a quarter of the width further than needed, so that the
    // next characters do not scroll again. At a width of 400, a caret at x 1000 gives 1000 + 4 + 2
    // - 400 + 100 = 706.
    if (x < h->value()) {
        h->setValue(std::max(0, x - width / 4));
    } else if (x + kMargin + kCaretWidth > h->value() + width) {
        const int want = x + kMargin + kCaretWidth - width + width / 4;
        if (want > h->maximum()) // a line wider than the estimate (tabs)
            h->setMaximum(want);
        // A raised maximum lasts until update_scrollbars() sets the range anew.
        h->setValue(want);
    }
}

void NcEditor::lay_out(QTextLayout& layout, const QString& text) const {
    QTextOption option;
    // With wrapping off, one text line is one QTextLine; this is why the callers read just
    // lineAt(0).
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(kTabColumns * char_width_);
    layout.setTextOption(option);
    layout.setText(text);
    layout.setFont(font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setNumColumns(int(text.size()));
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}

const QTextLayout& NcEditor::layout_of(int line) const {
    // A single state number stands for all kept layouts: when it moves on, all are dropped before
    // one is handed out. A reference from an earlier call may therefore be gone after this one, so
    // use it before asking for another line.
    if (style_state_) {
        const quint64 state = style_state_();
        if (state != styled_for_) {
            layouts_.forget_all();
            styled_for_ = state;
        }
    }
    return layouts_.get(line, [this](int n, QTextLayout& layout) {
        const QString text = store_.line(n);
        // Formats are set before the line is laid out, because bold text has other widths and the
        // caret positions are read from the layout. The hook gets the line number counted from 1.
        if (style_hook_ && !text.isEmpty())
            layout.setFormats(style_hook_(n + 1, text));
        // The shaped glyphs are kept too: a kept line is drawn without being shaped again.
        layout.setCacheEnabled(true);
        lay_out(layout, text);
    });
}

void NcEditor::update_lines(int first, int last) {
    if (first > last)
        std::swap(first, last);
    const int top = verticalScrollBar()->value();
    const int from = std::max(first - top, 0);
    const int to = std::min(last - top, visible_rows());
    if (from > to)
        return;
    viewport()->update(
        QRect(0, from * line_height_, viewport()->width(), (to - from + 1) * line_height_));
}

// Measured from the start of the text, without margin or scrolling; caret_rect() adds text_left()
// for these. An empty line is at 0 without a layout being made for it.
qreal NcEditor::x_of(TextPos pos) const {
    if (store_.line_length(pos.line) == 0)
        return 0;
    return layout_of(pos.line).lineAt(0).cursorToX(pos.column);
}

TextPos NcEditor::pos_at(const QPoint& point) const {
    // Points above the viewport need a row of their own: -5 / 20 would give row 0. With -1,
    // dragging above the top edge reaches the line before it, and place_caret() then scrolls
    // there.
    const int row = point.y() < 0 ? -1 : point.y() / line_height_;
    const int n = std::clamp(verticalScrollBar()->value() + row, 0, store_.line_count() - 1);
    if (store_.line_length(n) == 0)
        return {n, 0};
    // Chooses the nearest gap between two characters, so a click on the right half of a character
    // puts the caret behind it.
    return {n, layout_of(n).lineAt(0).xToCursor(point.x() - text_left())};
}

QRect NcEditor::caret_rect() const {
    const int y = (caret_.line - verticalScrollBar()->value()) * line_height_;
    return QRect(qRound(text_left() + x_of(caret_)), y, kCaretWidth, line_height_);
}

TextRange NcEditor::word_at(TextPos pos) const {
    const QString text = store_.line(pos.line);
    int begin = std::min(pos.column, int(text.size()));
    int end = begin;
    // On a word character the range grows both ways, on another one it is that character alone,
    // and at the line end it is empty. In "G01 X5", column 1 gives 0 to 3, column 3 gives 3 to 4
    // and column 6 gives 6 to 6.
    if (end < text.size() && is_word_char(text[end])) {
        while (begin > 0 && is_word_char(text[begin - 1]))
            --begin;
        while (end < text.size() && is_word_char(text[end]))
            ++end;
    } else if (end < text.size()) {
        ++end;
    }
    return {{pos.line, begin}, {pos.line, end}};
}

// --- Painting --------------------------------------------------------------------------------

void NcEditor::paintEvent(QPaintEvent* e) {
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(e->rect(), pal.color(QPalette::Base));
    p.setPen(pal.color(QPalette::Text));

    const int first = verticalScrollBar()->value();
    const int from = first + std::max(0, e->rect().top()) / line_height_;
    const int to = std::min(store_.line_count() - 1, first + e->rect().bottom() / line_height_);
    const qreal left = text_left();
    const int width = viewport()->width();
    const TextRange sel = selection_range();
    const bool selecting = has_selection();

    QTextLayout::FormatRange selected;
    selected.format.setBackground(pal.color(QPalette::Highlight));
    selected.format.setForeground(pal.color(QPalette::HighlightedText));

    for (int n = from; n <= to; ++n) {
        const int y = (n - first) * line_height_;
        // Filled before the text is drawn, which it would otherwise cover; the caret bar comes
        // last so that it stays on top.
        if (show_active_line_ && n == active_line_ - 1)
            p.fillRect(QRect(0, y, width, line_height_), active_line_color());
        const QTextLayout& layout = layout_of(n);
        const QTextLine tl = layout.lineAt(0);
        const int length = int(layout.text().size());

        QList<QTextLayout::FormatRange> selections;
        if (selecting && n >= sel.begin.line && n <= sel.end.line) {
            // Selecting from column 3 of a ten-character line to column 2 of the next gives start
            // 3 with length 7, then start 0 with length 2. Lines in between are selected in full,
            // and a length of 0, as at a line end, adds no range.
            selected.start = n == sel.begin.line ? sel.begin.column : 0;
            selected.length = (n == sel.end.line ? sel.end.column : length) - selected.start;
            if (selected.length > 0)
                selections.append(selected);
            if (n < sel.end.line) // the line break is selected too
                p.fillRect(QRectF(left + tl.cursorToX(length), y, char_width_ / 2, line_height_),
                           pal.color(QPalette::Highlight));
        }
        layout.draw(&p, QPointF(left, y), selections);
        // The caret is drawn only with the focus, which is why both focus events repaint the
        // viewport.
        if (n == caret_.line && hasFocus())
            p.fillRect(QRectF(left + tl.cursorToX(caret_.column), y, kCaretWidth, line_height_),
                       pal.color(QPalette::Text));
    }
    // Lines scrolled far out of view are let go.
    const int rows = visible_rows();
    // Runs after the loop, when no layout is in use any more. With 30 rows it keeps at most 91
    // lines around the view but starts only above 136, so it does not run through the map on every
    // paint.
    layouts_.trim(first - rows, first + 2 * rows, size_t(4 * rows + 16));
}

void NcEditor::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    // The number of rows and the width in view set the ranges, so both bars follow the new size.
    update_scrollbars();
}

// `dx` is in pixels but `dy` in lines, as the vertical bar counts lines, hence the multiplication.
// After a jump of a page or more nothing shown can be used again.
void NcEditor::scrollContentsBy(int dx, int dy) {
    // What stays in view moves; only the rows and columns that come into view are painted.
    if (std::abs(dy) < visible_rows() && std::abs(dx) < viewport()->width())
        viewport()->scroll(dx, dy * line_height_);
    else
        viewport()->update();
}

// --- Keyboard --------------------------------------------------------------------------------

bool NcEditor::event(QEvent* e) {
    // Claim the editing keys before window shortcuts (the Edit menu) take them.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool ctrl = k->modifiers() & Qt::ControlModifier;
        // Plain typed characters are claimed as well, or a window shortcut on a single letter
        // would take them away from the text.
        const bool editing_key =
            k->matches(QKeySequence::Copy) || k->matches(QKeySequence::Cut) ||
            k->matches(QKeySequence::Paste) || k->matches(QKeySequence::SelectAll) ||
            k->matches(QKeySequence::Undo) || k->matches(QKeySequence::Redo) ||
            (ctrl &&
             (k->key() == Qt::Key_Y || k->key() == Qt::Key_Z || k->key() == Qt::Key_F ||
              k->key() == Qt::Key_R || k->key() == Qt::Key_Home || k->key() == Qt::Key_End ||
              k->key() == Qt::Key_Left || k->key() == Qt::Key_Right)) ||
            (!ctrl && is_typed_text(k->text()));
        if (editing_key) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which
            // keyPressEvent() then handles.
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

bool NcEditor::focusNextPrevChild(bool next) {
    // Tab types a tab character in an editable editor.
    return read_only_ ? QAbstractScrollArea::focusNextPrevChild(next) : false;
}

void NcEditor::keyPressEvent(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool alt = mods & Qt::AltModifier;

    // The editor only asks by signal and opens no dialog itself. Alt is ruled out because AltGr
    // may arrive as Ctrl+Alt and would then type a character.
    if (ctrl && !alt && e->key() == Qt::Key_F) {
        Q_EMIT findRequested();
        return;
    }
    if (ctrl && !alt && e->key() == Qt::Key_R) {
        Q_EMIT replaceRequested();
        return;
    }
    if (e->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    // Matched before the switch below: where Shift+Delete stands for Cut, the Delete case would
    // erase without copying.
    if (e->matches(QKeySequence::Cut)) {
        cut();
        return;
    }
    if (e->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (e->matches(QKeySequence::Undo)) {
        undo();
        return;
    }
    // Ctrl+Y and Ctrl+Shift+Z both work, whichever of them the platform has as its standard key.
    if (e->matches(QKeySequence::Redo) || (ctrl && !alt && e->key() == Qt::Key_Y) ||
        (ctrl && shift && e->key() == Qt::Key_Z)) {
        redo();
        return;
    }

    switch (e->key()) {
    case Qt::Key_Left:
        move(ctrl ? Move::WordLeft : Move::Left, shift);
        return;
    case Qt::Key_Right:
        move(ctrl ? Move::WordRight : Move::Right, shift);
        return;
    case Qt::Key_Up:
        move(Move::Up, shift);
        return;
    case Qt::Key_Down:
        move(Move::Down, shift);
        return;
    case Qt::Key_PageUp:
        move(Move::PageUp, shift);
        return;
    case Qt::Key_PageDown:
        move(Move::PageDown, shift);
        return;
    case Qt::Key_Home:
        move(ctrl ? Move::Top : Move::Home, shift);
        return;
    case Qt::Key_End:
        move(ctrl ? Move::Bottom : Move::End, shift);
        return;
    case Qt::Key_Backspace:
        erase(false, ctrl);
        return;
    case Qt::Key_Delete:
        erase(true, ctrl);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Recorded apart from typing, unlike the tab below, which goes through type_text().
        if (!read_only_)
            change(selection_range(), QStringLiteral("\n"), false, true);
        return;
    case Qt::Key_Tab:
        // Tab types a tab; Ctrl+Tab (with Shift: backwards) leaves the editor for the
        // window's other controls, so that the keyboard alone reaches every button.
        if (!ctrl)
            type_text(QStringLiteral("\t"));
        else
            QAbstractScrollArea::focusNextPrevChild(!(mods & Qt::ShiftModifier));
        return;
    case Qt::Key_Backtab:
        // Shift+Tab arrives as this key. With Ctrl it goes back one control; without, it is taken
        // and changes nothing.
        if (ctrl)
            QAbstractScrollArea::focusNextPrevChild(false);
        return;
    default:
        break;
    }
    // AltGr arrives as Ctrl+Alt on some systems: it types, a bare Ctrl does not.
    if (is_typed_text(e->text()) && (!ctrl || alt) && !(mods & Qt::MetaModifier)) {
        type_text(e->text());
        return;
    }
    // Keys not used here go on to the parent widget.
    e->ignore();
}

void NcEditor::move(Move how, bool keep_anchor) {
    // Without Shift, Left and Right first collapse a selection to its near end.
    if (!keep_anchor && has_selection() && (how == Move::Left || how == Move::Right)) {
        place_caret(how == Move::Left ? selection_range().begin : selection_range().end, false);
        return;
    }
    TextPos p = caret_;
    const int last = store_.line_count() - 1;
    // Up, Down and the page keys aim at a remembered x and not at a column, so that passing a
    // short line does not lose the old place. A negative preferred_x_ means none is set, and the
    // first such move takes it from the caret.
    auto vertical = [&](int target) {
        if (preferred_x_ < 0)
            preferred_x_ = x_of(caret_);
        target = std::clamp(target, 0, last);
        const int column = store_.line_length(target) == 0
                               ? 0
                               : layout_of(target).lineAt(0).xToCursor(preferred_x_);
        // Saved and put back because listeners to cursorPositionChanged may move the caret
        // themselves, which resets it.
        const qreal keep = preferred_x_;
        place_caret({target, column}, keep_anchor, true);
        preferred_x_ = keep;
    };
    switch (how) {
    case Move::Left:
        if (p.column > 0) {
            --p.column;
            // A caret that lands between the halves of a surrogate pair goes one column further;
            // Right does the same below.
            if (p.column > 0 && store_.line(p.line)[p.column].isLowSurrogate())
                --p.column;
        } else if (p.line > 0) {
            p = {p.line - 1, store_.line_length(p.line - 1)};
        }
        break;
    case Move::Right:
        if (p.column < store_.line_length(p.line)) {
            ++p.column;
            const QString text = store_.line(p.line);
            if (p.column < text.size() && text[p.column].isLowSurrogate())
                ++p.column;
        } else if (p.line < last) {
            p = {p.line + 1, 0};
        }
        break;
    case Move::WordLeft: {
        if (p.column == 0) {
            if (p.line > 0)
                p = {p.line - 1, store_.line_length(p.line - 1)};
            break;
        }
        const QString text = store_.line(p.line);
        // Skips what is no word character, then the word itself: in "G01 X5 " column 7 leads to
        // column 4. From column 0 the move goes just to the end of the previous line.
        while (p.column > 0 && !is_word_char(text[p.column - 1]))
            --p.column;
        while (p.column > 0 && is_word_char(text[p.column - 1]))
            --p.column;
        break;
    }
    case Move::WordRight: {
        const QString text = store_.line(p.line);
        if (p.column >= text.size()) {
            if (p.line < last)
                p = {p.line + 1, 0};
            break;
        }
        // Skips the word first and the gap after it, so the caret stops at the start of the next
        // word: in "G01 X5" column 0 leads to column 4.
        while (p.column < text.size() && is_word_char(text[p.column]))
            ++p.column;
        while (p.column < text.size() && !is_word_char(text[p.column]))
            ++p.column;
        break;
    }
    case Move::Up:
        vertical(p.line - 1);
        return;
    case Move::Down:
        vertical(p.line + 1);
        return;
    case Move::PageUp:
    case Move::PageDown: {
        const int rows = visible_rows();
        const int step = how == Move::PageUp ? -rows : rows;
        QScrollBar* v = verticalScrollBar();
        // The view moves by a page before the caret does, so the caret usually keeps its row. Near
        // the ends the bar stops at its limit, while vertical() clamps the line.
        v->setValue(v->value() + step);
        vertical(p.line + step);
        return;
    }
    case Move::Home:
        p.column = 0;
        break;
    case Move::End:
        p.column = store_.line_length(p.line);
        break;
    case Move::Top:
        p = {0, 0};
        break;
    case Move::Bottom:
        p = store_.end();
        break;
    }
    place_caret(p, keep_anchor);
}

void NcEditor::inputMethodEvent(QInputMethodEvent* e) {
    // Only finished text is taken; text still being composed is not shown. type_text() drops it
    // when the editor is read-only.
    if (!e->commitString().isEmpty())
        type_text(e->commitString());
    e->accept();
}

QVariant NcEditor::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return !read_only_;
    case Qt::ImCursorRectangle:
        return caret_rect();
    case Qt::ImFont:
        return font();
    // Positions are columns in the surrounding text, which is the caret's line alone. An anchor on
    // another line cannot be expressed there, so it is reported as the caret's column together
    // with an empty selection.
    case Qt::ImCursorPosition:
        return caret_.column;
    case Qt::ImAnchorPosition:
        return anchor_.line == caret_.line ? anchor_.column : caret_.column;
    case Qt::ImSurroundingText:
        return store_.line(caret_.line);
    case Qt::ImCurrentSelection:
        return anchor_.line == caret_.line ? selected_text() : QString();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// --- Mouse -----------------------------------------------------------------------------------

void NcEditor::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    mouse_selecting_ = true;
    // With Shift held the anchor stays, so the click extends the selection; without it the click
    // starts a new one, which mouseMoveEvent() extends.
    place_caret(pos_at(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
}

void NcEditor::mouseMoveEvent(QMouseEvent* e) {
    if (!mouse_selecting_ || !(e->buttons() & Qt::LeftButton))
        return;
    place_caret(pos_at(e->position().toPoint()), true);
}

void NcEditor::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    mouse_selecting_ = false;
    // The active line is moved before the signal, so that its listeners already find the clicked
    // line active. This also runs at the end of a drag, with the line the caret reached.
    if (show_active_line_)
        set_active_line(caret_line());
    Q_EMIT caretLineClicked(caret_line());
}

void NcEditor::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    const TextRange word = word_at(pos_at(e->position().toPoint()));
    // Set first, as place_caret() keeps the anchor it finds.
    anchor_ = word.begin;
    place_caret(word.end, true);
    // With the flag off, moving the mouse before the release leaves the word selected.
    mouse_selecting_ = false;
}

void NcEditor::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

void NcEditor::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

void NcEditor::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    // The menu is built anew at each opening, so its entries match the selection and history of
    // that moment. exec() returns only when it is closed, so it can live on the stack.
    menu.addAction(tr("&Undo"), this, &NcEditor::undo)->setEnabled(can_undo());
    menu.addAction(tr("&Redo"), this, &NcEditor::redo)->setEnabled(can_redo());
    menu.addSeparator();
    menu.addAction(tr("Cu&t"), this, &NcEditor::cut)->setEnabled(has_selection() && !read_only_);
    menu.addAction(tr("&Copy"), this, &NcEditor::copy)->setEnabled(has_selection());
    menu.addAction(tr("&Paste"), this, &NcEditor::paste)->setEnabled(!read_only_);
    menu.addSeparator();
    menu.addAction(tr("Select &All"), this, &NcEditor::selectAll);
    menu.exec(e->globalPos());
}

// --- Dropped files ---------------------------------------------------------------------------

void NcEditor::dragEnterEvent(QDragEnterEvent* e) {
    // Anything without a local file, such as dragged text or a web link, is refused.
    if (!first_local_file(e->mimeData()).isEmpty())
        e->acceptProposedAction();
    else
        e->ignore();
}

void NcEditor::dragMoveEvent(QDragMoveEvent* e) {
    if (!first_local_file(e->mimeData()).isEmpty())
        e->acceptProposedAction();
    else
        e->ignore();
}

void NcEditor::dropEvent(QDropEvent* e) {
    // A dropped file is handed to the window to load; its text is never inserted here.
    const QString path = first_local_file(e->mimeData());
    if (path.isEmpty()) {
        e->ignore();
        return;
    }
    // Accepted before the signal, because its listener may load the file or show a dialog before
    // it returns.
    e->acceptProposedAction();
    Q_EMIT fileDropped(path);
}
