#pragma once

#include "editing/edit_history.h"
#include "editing/line_store.h"
#include "editing/program_file.h"
#include "editing/program_text.h"
#include "editing/ui/line_layouts.h"

#include <QAbstractScrollArea>
#include <QTextLayout>
#include <functional>

class FindDialog;

// The NC editor: a plain-text editor over a LineStore that paints only the lines in view, so
// that a program of hundreds of thousands of lines loads and scrolls at once. It has 1-based
// lines for the engines, the caret line, an active-line highlight, the modified mark, files
// dropped from the desktop, a bounded undo history, find and replace, and a per-line style
// hook (address highlighting plugs in there).
class NcEditor : public QAbstractScrollArea, public ProgramText {
    Q_OBJECT
public:
    // Formats for one line's characters; empty for no styling. Called for painted lines only.
    using LineStyleHook =
        std::function<QList<QTextLayout::FormatRange>(int line, const QString& text)>;
    // A value the hook's formats depend on besides the text (whether highlighting is on):
    // when it changes, the lines are styled again.
    using StyleState = std::function<quint64()>;
    // Shows a short notice to the operator (a search that found nothing).
    using NoticeHandler = std::function<void(const QString& title, const QString& text)>;

    explicit NcEditor(QWidget* parent = nullptr);
    ~NcEditor() override;

    // ProgramText: lines count from 1; an empty editor has 0 lines.
    int line_count() const override;
    QString line(int n) const override;
    void set_line(int n, const QString& text) override;
    void append_line(const QString& text) override;
    QString text() const override;
    // One change, so that a single undo restores the lines as they were.
    void replace_lines(int first, int last, const QString& lines) override;
    // In place over the line store; one undo step that swaps the lines back.
    bool rewrite_lines(LineRewriter& rewriter) override;
    void set_text(const QString& text) override; // clears the undo history
    void clear() override;                       // as set_text(""); a new text gets CR LF
    int caret_line() const override;
    void set_caret_line(int n) override; // start of line n, clamped, no selection
    int active_line() const override { return active_line_; }
    void set_active_line(int n) override;
    bool modified() const override;
    void set_modified(bool modified) override;

    // Inserts a line before line n (after the last line for n = line_count() + 1).
    void insert_line(int n, const QString& text);
    int selection_first_line() const;
    int selection_last_line() const;
    // Selects from the start of line `first` to the end of line `last`.
    void select_lines(int first, int last);

    // Replaces the text by the program; unmodified, caret and active line on line 1, no undo.
    void load_program(LoadedProgram program);
    // Saves in the loaded file's format (line end, final line end, encoding; a text that
    // Latin-1 cannot hold is written as UTF-8). Marks the text unmodified when it succeeds.
    bool save_program(const QString& path, QString* error);
    const ProgramFileFormat& file_format() const { return format_; }
    const LineStore& lines() const { return store_; }

    // Caret and selection in 0-based positions.
    TextPos caret_position() const { return caret_; }
    void set_caret_position(TextPos pos, bool keep_anchor = false);
    bool has_selection() const { return anchor_ != caret_; }
    TextRange selection_range() const;
    QString selected_text() const;

    void setReadOnly(bool read_only);
    bool isReadOnly() const { return read_only_; }
    QString toPlainText() const { return text(); }

    // Whether the active line is highlighted (the "Select Start" display).
    void set_show_active_line(bool on);
    bool show_active_line() const { return show_active_line_; }
    void set_line_style_hook(LineStyleHook hook, StyleState state = {});
    // Repaints every line, after the hook's table changed.
    void restyle();
    void set_editor_font(int point_size, bool bold);
    void set_editor_colors(const QColor& background, const QColor& text);
    int first_visible_line() const; // 1-based

    // Searching, as the dialogs do it. find_next selects the match it finds.
    bool find_next(const QString& what, FindOptions options);
    // Replaces the selection when it is a match, then finds the next one.
    bool replace_next(const QString& what, const QString& with, FindOptions options);
    // Replaces every match in the text as one undo step; gives the number replaced.
    int replace_all(const QString& what, const QString& with, FindOptions options);
    void set_notice_handler(NoticeHandler handler);
    FindDialog* find_dialog() const { return find_dialog_; }
    FindDialog* replace_dialog() const { return replace_dialog_; }

    // Changes made between these are undone as one step (renumbering, a script's edits).
    void begin_undo_group();
    void end_undo_group();
    bool can_undo() const { return !read_only_ && history_.can_undo(); }
    bool can_redo() const { return !read_only_ && history_.can_redo(); }

public Q_SLOTS:
    void cut();
    void copy();
    void paste();
    void selectAll();
    void undo();
    void redo();
    void show_find_dialog();
    void show_replace_dialog();

Q_SIGNALS:
    void fileDropped(const QString& path);
    void caretLineClicked(int line);
    void findRequested();
    void replaceRequested();
    void modificationChanged(bool modified);
    void textChanged();
    // The whole text was replaced (set_text, clear, load_program), not edited.
    void replaced();
    void cursorPositionChanged();

protected:
    bool event(QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    enum class Move {
        Left,
        Right,
        WordLeft,
        WordRight,
        Up,
        Down,
        PageUp,
        PageDown,
        Home,
        End,
        Top,
        Bottom
    };

    Selection selection() const { return {anchor_, caret_}; }
    // The one road for every change of the text: records it for undo and keeps the caret,
    // the scroll range and the modified mark in step.
    TextPos change(TextRange range, const QString& text, bool typing, bool caret_to_end);
    void type_text(const QString& text);
    void erase(bool forward, bool word);
    void move(Move how, bool keep_anchor);
    void place_caret(TextPos pos, bool keep_anchor, bool keep_column = false);
    // `changed_line`: the one line whose text changed without changing the line count, or
    // -1 for any other change.
    void after_text_change(int changed_line = -1);
    void sync_modified();
    void notice(const QString& title, const QString& text);
    bool matches_selection(const QString& what, FindOptions options) const;

    void update_metrics();
    void update_scrollbars();
    void ensure_caret_visible();
    void ensure_line_visible(int line);
    int visible_rows() const;
    qreal text_left() const;
    void lay_out(QTextLayout& layout, const QString& text) const;
    // The line laid out with its styles, kept between paints.
    const QTextLayout& layout_of(int line) const;
    // Repaints the rows of lines first..last (0-based, either order) that are in view.
    void update_lines(int first, int last);
    qreal x_of(TextPos pos) const;
    TextPos pos_at(const QPoint& point) const;
    QRect caret_rect() const;
    QColor active_line_color() const;
    TextRange word_at(TextPos pos) const;

    LineStore store_;
    EditHistory history_;
    ProgramFileFormat format_;
    TextPos caret_;
    TextPos anchor_;
    qreal preferred_x_ = -1; // kept while moving up and down through shorter lines
    int active_line_ = 1;
    bool show_active_line_ = false;
    bool read_only_ = false;
    bool empty_ = true; // no lines at all, as distinct from one empty line
    bool mouse_selecting_ = false;
    bool last_modified_ = false;
    int line_height_ = 1;
    qreal char_width_ = 1;
    LineStyleHook style_hook_;
    StyleState style_state_;
    mutable quint64 styled_for_ = 0; // the style state the kept layouts were made with
    mutable LineLayouts layouts_;
    NoticeHandler notice_;
    FindDialog* find_dialog_ = nullptr;
    FindDialog* replace_dialog_ = nullptr;
};
