/*
 * Puts a line-numbered view on Qt's plain-text editor: callers count lines from 1 while the
 * document counts blocks from 0, and the methods convert between the two. The active line is a
 * stored number apart from the caret; clicks and explicit calls move it, and update_highlight
 * paints it while its display is on. Styling runs through one highlighter that calls an
 * exchangeable hook. Local files that are dropped or pasted become a signal instead of text.
 */
#include "app/ui/nc_editor.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QSyntaxHighlighter>
#include <QTextBlock>

// Runs the per-line style hook. Qt calls it only for blocks that change or are laid out,
// so a long program costs nothing until it is styled.
class LineStyler : public QSyntaxHighlighter {
public:
    explicit LineStyler(QTextDocument* doc) : QSyntaxHighlighter(doc) {}
    NcEditor::LineStyleHook hook;

protected:
    void highlightBlock(const QString& text) override {
        if (!hook)
            return;
        for (const auto& r : hook(currentBlock().blockNumber() + 1, text))
            setFormat(r.start, r.length, r.format);
    }
};

NcEditor::NcEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setAcceptDrops(true);
    QFont f(QStringLiteral("Monospace"));
    f.setStyleHint(QFont::TypeWriter);
    f.setPointSize(9);
    setFont(f);
    // The undo stack of a 20 MB program would double its memory; loads clear it anyway.
    document()->setUndoRedoEnabled(true);
    // A caret move only repaints the highlight; active_line_ itself stays where it was.
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (show_active_line_)
            update_highlight();
    });
}

int NcEditor::line_count() const {
    const QTextDocument* doc = document();
    // Qt keeps one block even in an empty document, with length 1 for its separator. That state
    // counts as 0 lines, so a document of one blank line is reported the same way.
    if (doc->blockCount() == 1 && doc->firstBlock().length() <= 1)
        return 0;
    return doc->blockCount();
}

QString NcEditor::line(int n) const {
    if (n < 1 || n > line_count())
        return {};
    return document()->findBlockByNumber(n - 1).text();
}

void NcEditor::set_line(int n, const QString& text) {
    if (n < 1 || n > line_count())
        return;
    QTextCursor c(document()->findBlockByNumber(n - 1));
    // The selection stops before the block separator, so insertText replaces the line's characters
    // and leaves the next line separate.
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(text);
}

void NcEditor::append_line(const QString& text) {
    // In an empty document the first block is already there; inserting another would leave a blank
    // line above the text.
    if (line_count() == 0) {
        QTextCursor c(document());
        c.insertText(text);
        return;
    }
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.insertBlock();
    c.insertText(text);
}

void NcEditor::set_text(const QString& text) {
    setPlainText(text);
    active_line_ = 1;
    update_highlight();
}

void NcEditor::clear() {
    QPlainTextEdit::clear();
    active_line_ = 1;
    update_highlight();
}

int NcEditor::caret_line() const { return textCursor().blockNumber() + 1; }

void NcEditor::set_caret_line(int n) {
    // Zero and negative numbers go to the first line; a number past the end leaves the caret
    // alone.
    const QTextBlock b = document()->findBlockByNumber(std::max(0, n - 1));
    if (!b.isValid())
        return;
    QTextCursor c(b);
    setTextCursor(c);
}

void NcEditor::set_active_line(int n) {
    active_line_ = n;
    update_highlight();
}

bool NcEditor::modified() const { return document()->isModified(); }
void NcEditor::set_modified(bool m) { document()->setModified(m); }

void NcEditor::set_show_active_line(bool on) {
    show_active_line_ = on;
    // Switching the display on starts from the caret, not from the last active line.
    if (on)
        active_line_ = caret_line();
    update_highlight();
}

void NcEditor::set_line_style_hook(LineStyleHook hook) {
    // Made at the first hook, so an editor without styling carries no highlighter; the document
    // owns it as its parent.
    if (!styler_)
        styler_ = new LineStyler(document());
    styler_->hook = std::move(hook);
    styler_->rehighlight();
}

void NcEditor::restyle() {
    if (styler_)
        styler_->rehighlight();
}

void NcEditor::update_highlight() {
    QList<QTextEdit::ExtraSelection> sels;
    if (show_active_line_) {
        const QTextBlock b = document()->findBlockByNumber(active_line_ - 1);
        if (b.isValid()) {
            QTextEdit::ExtraSelection s;
            s.format.setBackground(palette().highlight().color().lighter(160));
            // The cursor selects no characters, so it is the full-width property that gets the
            // whole line coloured.
            s.format.setProperty(QTextFormat::FullWidthSelection, true);
            s.cursor = QTextCursor(b);
            sels.append(s);
        }
    }
    setExtraSelections(sels);
}

void NcEditor::keyPressEvent(QKeyEvent* e) {
    if (e->modifiers() & Qt::ControlModifier) {
        if (e->key() == Qt::Key_F) {
            Q_EMIT findRequested();
            return;
        }
        if (e->key() == Qt::Key_R) {
            Q_EMIT replaceRequested();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(e);
}

void NcEditor::mouseReleaseEvent(QMouseEvent* e) {
    // The base class runs first so that caret_line sees the position the click ended on.
    QPlainTextEdit::mouseReleaseEvent(e);
    if (show_active_line_)
        set_active_line(caret_line());
    Q_EMIT caretLineClicked(caret_line());
}

static QString first_local_file(const QMimeData* md) {
    if (!md || !md->hasUrls())
        return {};
    for (const QUrl& u : md->urls())
        if (u.isLocalFile())
            return u.toLocalFile();
    return {};
}

void NcEditor::dragEnterEvent(QDragEnterEvent* e) {
    if (!first_local_file(e->mimeData()).isEmpty())
        e->acceptProposedAction();
    else
        QPlainTextEdit::dragEnterEvent(e);
}

void NcEditor::dragMoveEvent(QDragMoveEvent* e) {
    if (!first_local_file(e->mimeData()).isEmpty())
        e->acceptProposedAction();
    else
        QPlainTextEdit::dragMoveEvent(e);
}

void NcEditor::dropEvent(QDropEvent* e) {
    const QString path = first_local_file(e->mimeData());
    if (path.isEmpty()) {
        QPlainTextEdit::dropEvent(e);
        return;
    }
    e->acceptProposedAction();
    Q_EMIT fileDropped(path);
}

// Qt asks this to decide whether a paste is possible, so a local file has to count as well as
// text.
bool NcEditor::canInsertFromMimeData(const QMimeData* source) const {
    return !first_local_file(source).isEmpty() || QPlainTextEdit::canInsertFromMimeData(source);
}

void NcEditor::insertFromMimeData(const QMimeData* source) {
    const QString path = first_local_file(source);
    if (!path.isEmpty()) {
        Q_EMIT fileDropped(path);
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}
