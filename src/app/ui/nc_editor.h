#pragma once

#include "app/program_text.h"

#include <QPlainTextEdit>
#include <QTextLayout>
#include <functional>

class LineStyler;

// The NC editor: a plain-text editor with 1-based lines, the caret line, an active-line
// highlight, the modified mark, files dropped from the desktop, and a per-line style hook
// (address highlighting plugs in there).
class NcEditor : public QPlainTextEdit, public ProgramText {
    Q_OBJECT
public:
    // Formats for one line's characters; empty for no styling.
    using LineStyleHook =
        std::function<QList<QTextLayout::FormatRange>(int line, const QString& text)>;

    explicit NcEditor(QWidget* parent = nullptr);

    int line_count() const override;
    QString line(int n) const override;
    void set_line(int n, const QString& text) override;
    void append_line(const QString& text) override;
    QString text() const override { return toPlainText(); }
    void set_text(const QString& text) override;
    void clear() override;

    int caret_line() const override;
    void set_caret_line(int n) override;
    int active_line() const override { return active_line_; }
    void set_active_line(int n) override;

    bool modified() const override;
    void set_modified(bool modified) override;

    // Whether the active line is highlighted (the "Select Start" display).
    void set_show_active_line(bool on);
    bool show_active_line() const { return show_active_line_; }

    void set_line_style_hook(LineStyleHook hook);
    // Restyles every line, after the hook's table changed.
    void restyle();

Q_SIGNALS:
    void fileDropped(const QString& path);
    void caretLineClicked(int line);
    void findRequested();
    void replaceRequested();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void update_highlight();

    int active_line_ = 1;
    bool show_active_line_ = false;
    LineStyler* styler_ = nullptr;
};
