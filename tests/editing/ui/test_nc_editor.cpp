/*
 * Drives an NcEditor with key presses, mouse events, dialogs and direct calls, and checks its
 * text, caret, selection, signals, pixels and saved bytes. init builds a fresh, visible editor for
 * each test function and each data row and collects the editor's notices in a list; cleanup
 * destroys the editor. Line numbers in calls and signals count from 1, while TextPos counts lines
 * and columns from 0. The geometry helpers work out rows and characters from the editor's font, so
 * they have to agree with how the editor lays out its text.
 */
#include "editing/program_text.h"
#include "editing/ui/find_dialog.h"
#include "editing/ui/nc_editor.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// Steps are typed text, or a key in braces: "{Ctrl+A}", "{Return}", "{Shift+Left}".
void press(QWidget* w, const QStringList& steps) {
    for (const QString& step : steps) {
        // A step is a key only with something between the braces, so "{" and "{}" are typed as
        // text. One step sends one key with its modifiers: just the first combination of the
        // parsed sequence is used.
        if (step.size() > 2 && step.startsWith('{') && step.endsWith('}')) {
            const QKeyCombination k = QKeySequence::fromString(step.mid(1, step.size() - 2))[0];
            QTest::keyClick(w, k.key(), k.keyboardModifiers());
        } else {
            QTest::keyClicks(w, step);
        }
    }
}

// A file that cannot be opened gives a marker text, so it cannot pass for the empty file that one
// of the save cases expects.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Operations of the ProgramText interface, written "op:argument".
void apply(ProgramText& t, const QString& op) {
    const QString name = op.section(':', 0, 0);
    const QString arg = op.section(':', 1);
    if (name == "set_text")
        t.set_text(arg);
    else if (name == "append")
        t.append_line(arg);
    else if (name == "set_line")
        t.set_line(arg.section(':', 0, 0).toInt(), arg.section(':', 1));
    else if (name == "clear")
        t.clear();
}

} // namespace

class TestNcEditor : public QObject {
    Q_OBJECT
    std::unique_ptr<NcEditor> ed_;
    // Entries read "title: text", in the order in which the editor gave them.
    QStringList notices_;
    QTemporaryDir dir_;

    // Rounded up to whole pixels: a line spacing of 15.2 gives rows of 16.
    int line_height() const { return qCeil(QFontMetricsF(ed_->font()).lineSpacing()); }
    // One width stands for all columns, which holds only with a fixed-pitch font.
    qreal char_width() const { return QFontMetricsF(ed_->font()).horizontalAdvance('M'); }
    // The integer division leaves out a row that is cut off at the bottom.
    int rows() const { return ed_->viewport()->height() / line_height(); }
    // The middle of the character boundary before `column` on a visible line.
    QPoint point_at(int line, int column) const {
        const int row = line - ed_->first_visible_line();
        return QPoint(4 + qRound(column * char_width()) + 1,
                      row * line_height() + line_height() / 2);
    }
    // grab() paints the viewport anew, so the colour comes from a fresh paint and not from the
    // screen. The point is one pixel below the top of the row; the tests use x = 6 for the first
    // character and x = 300 for the empty space right of short lines.
    QColor pixel(int line, int x) const {
        const QImage image = ed_->viewport()->grab().toImage();
        return image.pixelColor(x, (line - ed_->first_visible_line()) * line_height() + 1);
    }
    void load(const QByteArray& bytes) { ed_->load_program(decode_program(bytes)); }

private Q_SLOTS:
    void init() {
        ed_ = std::make_unique<NcEditor>();
        ed_->resize(400, 300);
        ed_->show();
        // A failure here keeps the test function from running, so tests that read pixels do not
        // start without a window.
        QVERIFY(QTest::qWaitForWindowExposed(ed_.get()));
        notices_.clear();
        ed_->set_notice_handler(
            [this](const QString& title, const QString& text) { notices_ << title + ": " + text; });
    }
    void cleanup() { ed_.reset(); }

    void behaves_as_the_program_text_interface_data() {
        QTest::addColumn<QStringList>("ops");
        QTest::newRow("empty") << QStringList{};
        QTest::newRow("append to an empty editor")
            << QStringList{"append:%", "append:O1", "append:M30"};
        QTest::newRow("a blank first line counts") << QStringList{"append:", "append:N10"};
        QTest::newRow("set lines in and out of range")
            << QStringList{"set_text:A\nB\nC", "set_line:2:X", "set_line:4:Y", "set_line:0:Z"};
        QTest::newRow("final empty line") << QStringList{"set_text:A\n", "append:B"};
        QTest::newRow("clear, then append") << QStringList{"set_text:A\nB", "clear", "append:C"};
        QTest::newRow("empty text") << QStringList{"set_text:A", "set_text:"};
    }
    void behaves_as_the_program_text_interface() {
        QFETCH(QStringList, ops);
        // The in-memory text is the model: it gets the same operations as the editor, and both
        // have to end in the same state.
        MemoryProgramText expected;
        for (const QString& op : ops) {
            apply(expected, op);
            apply(*ed_, op);
        }
        QCOMPARE(ed_->line_count(), expected.line_count());
        // Runs from 0 to one past the last line, so the answers for numbers just outside the text
        // are compared as well.
        for (int n = 0; n <= expected.line_count() + 1; ++n)
            QCOMPARE(ed_->line(n), expected.line(n));
        QCOMPARE(ed_->text(), expected.text());
        QCOMPARE(ed_->modified(), expected.modified());
    }

    void caret_line_is_clamped() {
        ed_->set_caret_line(3);
        QCOMPARE(ed_->caret_line(), 1); // empty: nothing to go to
        ed_->set_text("A\nB\nC");
        ed_->set_caret_line(2);
        QCOMPARE(ed_->caret_line(), 2);
        ed_->set_caret_line(99);
        QCOMPARE(ed_->caret_line(), 3);
        ed_->set_caret_line(0);
        QCOMPARE(ed_->caret_line(), 1);
        QVERIFY(!ed_->has_selection());
    }

    void lines_for_scripts() {
        ed_->set_text("1\n2\n3\n4\n5");
        ed_->select_lines(2, 4);
        QCOMPARE(ed_->selection_first_line(), 2);
        QCOMPARE(ed_->selection_last_line(), 4);
        QCOMPARE(ed_->selected_text(), QString("2\n3\n4"));
        ed_->set_caret_line(3);
        ed_->insert_line(3, "2.5");
        QCOMPARE(ed_->text(), QString("1\n2\n2.5\n3\n4\n5"));
        QCOMPARE(ed_->caret_line(), 4); // the caret stays on its line
        ed_->insert_line(7, "6");
        QCOMPARE(ed_->line(7), QString("6"));
    }

    void keys_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("after");
        // Line and column from 0, after the last key. Where a row types "|", the sign shows in the
        // text where the caret stood, and the caret ends one column after it.
        QTest::addColumn<QList<int>>("caret");
        QTest::newRow("letters stay as typed")
            << "" << QStringList{"g01x1."} << "g01x1." << QList<int>{0, 6};
        // Three steps left from column 6 stop at column 3, between G01 and X1.
        QTest::newRow("Return splits a line")
            << "G01X1." << QStringList{"{End}", "{Left}", "{Left}", "{Left}", "{Return}"}
            << "G01\nX1." << QList<int>{1, 0};
        QTest::newRow("Backspace joins lines")
            << "A\nB" << QStringList{"{Ctrl+End}", "{Home}", "{Backspace}"} << "AB"
            << QList<int>{0, 1};
        QTest::newRow("Delete at a line end joins")
            << "A\nB" << QStringList{"{End}", "{Del}"} << "AB" << QList<int>{0, 1};
        QTest::newRow("Backspace at the start")
            << "A" << QStringList{"{Backspace}"} << "A" << QList<int>{0, 0};
        QTest::newRow("typing replaces a Shift selection")
            << "G01 X1."
            << QStringList{"{End}", "{Shift+Left}", "{Shift+Left}", "{Shift+Left}", "Y2."}
            << "G01 Y2." << QList<int>{0, 7};
        QTest::newRow("Shift+Down selects lines")
            << "A\nB\nC" << QStringList{"{Shift+Down}", "{Shift+Down}", "{Del}"} << "C"
            << QList<int>{0, 0};
        QTest::newRow("Ctrl+A then typing")
            << "A\nB\nC" << QStringList{"{Ctrl+A}", "M30"} << "M30" << QList<int>{0, 3};
        QTest::newRow("Tab") << "" << QStringList{"A", "{Tab}", "B"} << "A\tB" << QList<int>{0, 3};
        // On the short line the caret can go no further than column 1, yet the next Down returns
        // to column 5. Z typed there leaves it at 6.
        QTest::newRow("Up and Down keep the column")
            << "ABCDE\nX\nABCDE" << QStringList{"{End}", "{Down}", "{Down}", "Z"}
            << "ABCDE\nX\nABCDEZ" << QList<int>{2, 6};
        QTest::newRow("Home and End")
            << "ABC" << QStringList{"{End}", "1", "{Home}", "2"} << "2ABC1" << QList<int>{0, 1};
        QTest::newRow("Ctrl+Home and Ctrl+End")
            << "A\nB" << QStringList{"{Ctrl+End}", "1", "{Ctrl+Home}", "2"} << "2A\nB1"
            << QList<int>{0, 1};
        // The decimal point belongs to the word, so one jump from the end passes the whole of
        // X1.5.
        QTest::newRow("Ctrl+Left by words")
            << "G01 X1.5" << QStringList{"{End}", "{Ctrl+Left}", "|"} << "G01 |X1.5"
            << QList<int>{0, 5};
        // Left goes to the start of the selection, column 0, and not one step back from the caret
        // at column 3.
        QTest::newRow("Left collapses a selection")
            << "ABC" << QStringList{"{Shift+End}", "{Left}", "|"} << "|ABC" << QList<int>{0, 1};
        QTest::newRow("Right crosses a line end")
            << "A\nB" << QStringList{"{End}", "{Right}", "|"} << "A\n|B" << QList<int>{1, 1};
        QTest::newRow("cut and paste")
            << "ABC" << QStringList{"{Shift+Right}", "{Ctrl+X}", "{End}", "{Ctrl+V}"} << "BCA"
            << QList<int>{0, 3};
        // The pasted text has a line break in it: its first line joins the old B to make BA, and
        // the caret ends behind its last line.
        QTest::newRow("copy and paste lines")
            << "A\nB" << QStringList{"{Ctrl+A}", "{Ctrl+C}", "{Ctrl+End}", "{Ctrl+V}"} << "A\nBA\nB"
            << QList<int>{2, 1};
        QTest::newRow("Ctrl+Backspace erases a word")
            << "G01 X1.5" << QStringList{"{End}", "{Ctrl+Backspace}"} << "G01 " << QList<int>{0, 4};
    }
    void keys() {
        QFETCH(QString, before);
        QFETCH(QStringList, keys);
        QFETCH(QString, after);
        QFETCH(QList<int>, caret);
        ed_->set_text(before);
        press(ed_.get(), keys);
        QCOMPARE(ed_->text(), after);
        QCOMPARE(ed_->caret_position(), (TextPos{caret[0], caret[1]}));
    }

    void backspace_takes_a_whole_surrogate_pair() {
        // The emoji takes two UTF-16 units. Erasing only one of them would leave half a character
        // in the text.
        ed_->set_text(QStringLiteral("A😀"));
        press(ed_.get(), {"{End}", "{Backspace}"});
        QCOMPARE(ed_->text(), QString("A"));
    }

    void undo_and_redo_keys_data() {
        QTest::addColumn<QString>("redo_key");
        QTest::newRow("Ctrl+Y") << "{Ctrl+Y}";
        QTest::newRow("Ctrl+Shift+Z") << "{Ctrl+Shift+Z}";
    }
    void undo_and_redo_keys() {
        QFETCH(QString, redo_key);
        load("%\r\nM30\r\n");
        QSignalSpy marks(ed_.get(), &NcEditor::modificationChanged);
        // The line end after M30 makes no further line, so Ctrl+End lands behind M30. Return and
        // the typed % are two undo steps, which is why undo and redo are pressed twice each.
        press(ed_.get(), {"{Ctrl+End}", "{Return}", "%"});
        QCOMPARE(ed_->text(), QString("%\nM30\n%"));
        QVERIFY(ed_->modified());
        press(ed_.get(), {"{Ctrl+Z}", "{Ctrl+Z}"});
        QCOMPARE(ed_->text(), QString("%\nM30"));
        QVERIFY(!ed_->modified());
        press(ed_.get(), {redo_key, redo_key});
        QCOMPARE(ed_->text(), QString("%\nM30\n%"));
        // The signal reports a change of the mark, not each step: true with the first edit, false
        // when the second undo reaches the loaded text, true with the first redo.
        QCOMPARE(marks.size(), 3);
        QCOMPARE(marks.at(0).at(0).toBool(), true);
        QCOMPARE(marks.at(1).at(0).toBool(), false);
        QCOMPARE(marks.at(2).at(0).toBool(), true);
    }

    void a_load_clears_the_history_and_the_mark() {
        press(ed_.get(), {"G01"});
        QVERIFY(ed_->can_undo());
        load("%\nM30\n%\n");
        QVERIFY(!ed_->can_undo());
        QVERIFY(!ed_->modified());
        QCOMPARE(ed_->caret_line(), 1);
        QCOMPARE(ed_->active_line(), 1);
        // An undo after the load must not bring back anything of the text that was there before
        // it.
        press(ed_.get(), {"{Ctrl+Z}"});
        QCOMPARE(ed_->text(), QString("%\nM30\n%"));
    }

    void read_only_takes_no_edits() {
        ed_->set_text("G01 X1.");
        // The mark left by set_text would otherwise hide whether one of the keys had set it.
        ed_->set_modified(false);
        ed_->setReadOnly(true);
        // Gives Ctrl+V something to insert. It differs from the editor's text, so the clipboard
        // check can tell that the last Ctrl+X copied the line selected with Shift+End.
        QGuiApplication::clipboard()->setText("PASTED");
        press(ed_.get(), {"ABC", "{Return}", "{Backspace}", "{Del}", "{Tab}", "{Ctrl+V}",
                          "{Shift+End}", "{Ctrl+X}"});
        QCOMPARE(ed_->text(), QString("G01 X1."));
        QVERIFY(!ed_->modified());
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("G01 X1.")); // copying still works
        ed_->replace_all("X1", "X2", {});
        QCOMPARE(ed_->text(), QString("G01 X1."));
    }

    void style_hook_runs_for_painted_lines_only() {
        QStringList lines;
        for (int i = 1; i <= 1000; ++i)
            lines << QStringLiteral("N%1 G01 X1.").arg(i);
        ed_->set_text(lines.join('\n'));
        QList<int> asked;
        bool texts_match = true;
        ed_->set_line_style_hook([&](int line, const QString& text) {
            asked << line;
            texts_match = texts_match && text == lines[line - 1];
            QTextLayout::FormatRange r;
            r.start = 0;
            r.length = int(text.size());
            r.format.setBackground(line == 1 ? Qt::red : Qt::transparent);
            return QList<QTextLayout::FormatRange>{r};
        });
        // repaint() paints before it returns, so the hook has run by the time the list is read.
        ed_->viewport()->repaint();
        QVERIFY(asked.contains(1));
        // One more than the full rows, since a further row may be partly in view.
        QVERIFY(*std::max_element(asked.begin(), asked.end()) <= rows() + 1);
        QVERIFY(texts_match);
        QCOMPARE(pixel(1, 6), QColor(Qt::red));
        QVERIFY(pixel(2, 6) != QColor(Qt::red));

        asked.clear();
        ed_->set_caret_line(500);
        ed_->viewport()->repaint();
        QVERIFY(asked.contains(500));
        QVERIFY(!asked.contains(1));
        QVERIFY(*std::min_element(asked.begin(), asked.end()) >= ed_->first_visible_line());
        QVERIFY(texts_match);
    }

    // Lines are laid out once and kept: the styles follow the hook's state without a call to
    // restyle, and a changed line is styled again.
    void kept_lines_follow_text_and_style_state() {
        ed_->set_text("G01 X1.\nG01 Y2.\nM30");
        bool lit = true;
        int asked = 0;
        ed_->set_line_style_hook(
            [&](int, const QString& text) {
                ++asked;
                QTextLayout::FormatRange r{0, int(text.size()), {}};
                r.format.setBackground(lit && text.contains('X') ? Qt::red : Qt::transparent);
                return QList<QTextLayout::FormatRange>{r};
            },
            [&] { return quint64(lit); });
        QCOMPARE(pixel(1, 6), QColor(Qt::red));
        QVERIFY(pixel(2, 6) != QColor(Qt::red));
        // The pixel() calls above have painted the lines, so from here on the layouts exist and a
        // plain repaint may not raise the count.
        const int first_styling = asked;
        ed_->viewport()->repaint();
        QCOMPARE(asked, first_styling); // painted again from the kept layouts

        ed_->set_line(2, "G01 X3.");
        QCOMPARE(pixel(2, 6), QColor(Qt::red));
        lit = false;
        QVERIFY(pixel(1, 6) != QColor(Qt::red));
        QVERIFY(pixel(2, 6) != QColor(Qt::red));
        lit = true;
        ed_->undo();
        QCOMPARE(pixel(1, 6), QColor(Qt::red));
        QVERIFY(pixel(2, 6) != QColor(Qt::red));
    }

    // Scrolling moves what is shown and paints only what comes into view, and a moved caret
    // or selection repaints only its rows: what is on the screen must still be what a whole
    // paint gives.
    void partial_repaints_match_a_whole_paint() {
        QStringList lines;
        for (int i = 1; i <= 400; ++i)
            lines << QStringLiteral("N%1 G01 X%1.5 Y-%1").arg(i);
        lines[2] += QString(80, u'Y'); // wide enough to scroll sideways
        ed_->set_text(lines.join('\n'));
        ed_->set_show_active_line(true);
        ed_->activateWindow();
        ed_->setFocus();
        // Reads what is really on the screen, after the waiting paint events have run. The grabbed
        // window is the whole editor, so the viewport's offset in it has to be given.
        const auto shown = [&] {
            QCoreApplication::processEvents();
            const QPoint at = ed_->viewport()->mapTo(ed_.get(), QPoint(0, 0));
            return ed_->screen()
                ->grabWindow(ed_->winId(), at.x(), at.y(), ed_->viewport()->width(),
                             ed_->viewport()->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        // The reference picture: the viewport is painted whole into an image. Both functions
        // convert to the same format, so the comparison depends on the colours alone.
        const auto whole = [&] {
            return ed_->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        if (shown().isNull())
            QSKIP("this platform cannot read back the window");
        QScrollBar* v = ed_->verticalScrollBar();
        // The steps build on one another: scroll position, caret, selection and text carry over,
        // so another order would test other repaints. The comparison follows each step, and the
        // number in the message, counted from 0, names the one after which the screen was out of
        // date.
        const QList<std::function<void()>> steps{
            [&] { v->setValue(1); },
            [&] { v->setValue(4); },
            [&] { v->setValue(2); },
            [&] {
                press(ed_.get(), {"{Down}", "{Down}", "{Shift+Down}", "{Shift+Right}"});
            },
            [&] { press(ed_.get(), {"{Up}"}); },
            [&] { ed_->set_active_line(9); },
            [&] { press(ed_.get(), {"Z"}); },
            [&] { ed_->set_line(6, "M30"); },
            [&] { ed_->horizontalScrollBar()->setValue(3); },
            [&] { press(ed_.get(), {"{PgDown}"}); },
        };
        for (int i = 0; i < steps.size(); ++i) {
            steps[i]();
            QVERIFY2(shown() == whole(), qPrintable(QString("after step %1").arg(i)));
        }
    }

    void active_line_and_clicks() {
        QStringList lines;
        for (int i = 1; i <= 300; ++i)
            lines << QStringLiteral("N%1").arg(i);
        ed_->set_text(lines.join('\n'));
        QSignalSpy clicks(ed_.get(), &NcEditor::caretLineClicked);
        const QColor base = ed_->palette().color(QPalette::Base);

        QTest::mouseClick(ed_->viewport(), Qt::LeftButton, {}, point_at(3, 1));
        // The third line has index 2 here, while the signal checked below gives it as 3.
        QCOMPARE(ed_->caret_position(), (TextPos{2, 1}));
        QCOMPARE(clicks.size(), 1);
        QCOMPARE(clicks.at(0).at(0).toInt(), 3);
        QCOMPARE(ed_->active_line(), 1); // not shown: a click leaves it
        QCOMPARE(pixel(1, 300), base);

        // Switching the display on takes over the caret's line, which the click has put at 3.
        ed_->set_show_active_line(true);
        QCOMPARE(ed_->active_line(), 3);
        QTest::mouseClick(ed_->viewport(), Qt::LeftButton, {}, point_at(5, 0));
        QCOMPARE(ed_->active_line(), 5);
        QCOMPARE(clicks.size(), 2);
        QVERIFY(pixel(5, 300) != base);
        QCOMPARE(pixel(3, 300), base);

        // The engines move it; while shown it is kept in view.
        ed_->set_active_line(200);
        QVERIFY(ed_->first_visible_line() <= 200 && 200 < ed_->first_visible_line() + rows());
        QVERIFY(pixel(200, 300) != base);
    }

    void mouse_selects() {
        ed_->set_text("G01 X12.5 Y3\nM30");
        QTest::mouseDClick(ed_->viewport(), Qt::LeftButton, {}, point_at(1, 6));
        QCOMPARE(ed_->selected_text(), QString("X12.5"));

        QTest::mousePress(ed_->viewport(), Qt::LeftButton, {}, point_at(1, 4));
        // The event is built by hand so that it carries the held left button, which makes the move
        // a drag. The selection runs from column 4 of the first line over the line end to column 2
        // of the second.
        QMouseEvent move(QEvent::MouseMove, point_at(2, 2),
                         ed_->viewport()->mapToGlobal(point_at(2, 2)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(ed_->viewport(), &move);
        QTest::mouseRelease(ed_->viewport(), Qt::LeftButton, {}, point_at(2, 2));
        QCOMPARE(ed_->selected_text(), QString("X12.5 Y3\nM3"));

        // Shift keeps the start of the drag, column 4, as the fixed end. A click at column 0
        // therefore leaves the text in front of X selected.
        QTest::mouseClick(ed_->viewport(), Qt::LeftButton, Qt::ShiftModifier, point_at(1, 0));
        QCOMPARE(ed_->selected_text(), QString("G01 "));
    }

    void keys_and_wheel_scroll() {
        QStringList lines;
        for (int i = 1; i <= 300; ++i)
            lines << QStringLiteral("N%1").arg(i);
        ed_->set_text(lines.join('\n'));
        press(ed_.get(), {"{PgDown}"});
        QCOMPARE(ed_->caret_line(), rows() + 1);
        QVERIFY(ed_->first_visible_line() > 1);
        press(ed_.get(), {"{PgUp}"});
        QCOMPARE(ed_->caret_line(), 1);
        QCOMPARE(ed_->first_visible_line(), 1);
        press(ed_.get(), {"{Ctrl+End}"});
        QCOMPARE(ed_->first_visible_line(), 300 - rows() + 1);
        press(ed_.get(), {"{Ctrl+Home}"});

        const QPointF at(50, 50);
        // 120 is one notch of a common mouse wheel, and the minus sign scrolls down.
        QWheelEvent wheel(at, ed_->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(ed_->viewport(), &wheel);
        QVERIFY(ed_->first_visible_line() > 1);
        QCOMPARE(ed_->caret_line(), 1); // the wheel scrolls the view, not the caret
    }

    void find_and_replace_requests() {
        QSignalSpy find(ed_.get(), &NcEditor::findRequested);
        QSignalSpy replace(ed_.get(), &NcEditor::replaceRequested);
        ed_->set_text("A");
        // The keys ask for the dialogs by signal, once for each press, and leave no character in
        // the text.
        press(ed_.get(), {"{Ctrl+F}", "{Ctrl+R}", "{Ctrl+R}"});
        QCOMPARE(find.size(), 1);
        QCOMPARE(replace.size(), 2);
        QCOMPARE(ed_->text(), QString("A"));
    }

    void find_dialog_walks_the_matches_data() {
        QTest::addColumn<bool>("match_case");
        QTest::addColumn<bool>("whole_word");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QList<int>>("stops"); // line, column of each match found in turn
        // Searched in the three lines "X1 Y1", "x1 X10" and "X1". The plain search meets four
        // places; whole word leaves out the X10 at 1, 3 and match case the x1 at 1, 0.
        QTest::newRow("down") << false << false << false << QList<int>{0, 0, 1, 0, 1, 3, 2, 0};
        QTest::newRow("whole word") << false << true << false << QList<int>{0, 0, 1, 0, 2, 0};
        QTest::newRow("match case") << true << false << false << QList<int>{0, 0, 1, 3, 2, 0};
        // The caret starts at 2, 0, right in front of the last X1, so the upward search does not
        // meet that one and begins with 1, 3.
        QTest::newRow("up from the end") << false << false << true << QList<int>{1, 3, 1, 0, 0, 0};
    }
    void find_dialog_walks_the_matches() {
        QFETCH(bool, match_case);
        QFETCH(bool, whole_word);
        QFETCH(bool, up);
        QFETCH(QList<int>, stops);
        ed_->set_text("X1 Y1\nx1 X10\nX1");
        if (up)
            ed_->set_caret_position({2, 0});
        ed_->show_find_dialog();
        FindDialog* d = ed_->find_dialog();
        QVERIFY(d && d->isVisible());
        d->FindEdit->setText("X1");
        d->MatchCaseBox->setChecked(match_case);
        d->WholeWordBox->setChecked(whole_word);
        (up ? d->UpButton : d->DownButton)->setChecked(true);
        // The list is flat, two numbers to a match, so the loop moves on by two.
        for (int i = 0; i < stops.size(); i += 2) {
            d->FindNextButton->click();
            QCOMPARE(ed_->selection_range().begin, (TextPos{stops[i], stops[i + 1]}));
            QCOMPARE(ed_->selected_text().toUpper(), QString("X1"));
        }
        QVERIFY(notices_.isEmpty());
        const TextRange last = ed_->selection_range();
        // One click more than there are matches: the search does not wrap round but gives a notice
        // and leaves the last match selected.
        d->FindNextButton->click();
        QCOMPARE(
            notices_,
            QStringList{"Find: Finished searching the document. The search item was not found."});
        QCOMPARE(ed_->selection_range(), last);
    }

    void find_dialog_starts_with_the_selection() {
        ed_->set_text("G01 X1.5");
        // The word has to be selected before the dialog is shown, as the dialog takes its search
        // text from the selection at that time.
        QTest::mouseDClick(ed_->viewport(), Qt::LeftButton, {}, point_at(1, 5));
        ed_->show_find_dialog();
        QCOMPARE(ed_->find_dialog()->FindEdit->text(), QString("X1.5"));
    }

    // The labels' "&" marks the key of their box, never a character shown.
    void find_labels_name_their_boxes() {
        ed_->show_replace_dialog();
        FindDialog* d = ed_->replace_dialog();
        // The keys keep their "&", so a changed key letter is caught too: value() then gives null,
        // which is not the box.
        QMap<QString, QWidget*> buddies;
        for (QLabel* l : d->findChildren<QLabel*>())
            buddies[l->text()] = l->buddy();
        QCOMPARE(buddies.value("Fi&nd what:"), static_cast<QWidget*>(d->FindEdit));
        QCOMPARE(buddies.value("Re&place with:"), static_cast<QWidget*>(d->ReplaceEdit));
    }

    void replace_all_is_one_undo_step() {
        ed_->set_text("X1 Y1\nZ0\nx1");
        ed_->set_modified(false);
        ed_->show_replace_dialog();
        FindDialog* d = ed_->replace_dialog();
        // The box for matching case is left alone, so the x1 on the last line is replaced as well
        // and becomes X2.
        d->FindEdit->setText("X1");
        d->ReplaceEdit->setText("X2");
        d->ReplaceAllButton->click();
        QCOMPARE(ed_->text(), QString("X2 Y1\nZ0\nX2"));
        QVERIFY(ed_->modified());
        QVERIFY(notices_.isEmpty());
        ed_->undo();
        QCOMPARE(ed_->text(), QString("X1 Y1\nZ0\nx1"));
        QVERIFY(!ed_->modified());

        // A search text that does not occur gives a notice and leaves the text as the undo
        // restored it.
        d->FindEdit->setText("Q9");
        d->ReplaceAllButton->click();
        QCOMPARE(notices_, QStringList{"Replace: Text not found"});
        QCOMPARE(ed_->text(), QString("X1 Y1\nZ0\nx1"));
    }

    void replace_button_replaces_the_found_match_then_finds_the_next() {
        ed_->set_text("X1 X1");
        ed_->show_replace_dialog();
        FindDialog* d = ed_->replace_dialog();
        d->FindEdit->setText("X1");
        d->ReplaceEdit->setText("X22");
        d->ReplaceButton->click(); // nothing selected yet: finds the first
        QCOMPARE(ed_->text(), QString("X1 X1"));
        QCOMPARE(ed_->selection_range().begin, (TextPos{0, 0}));
        // The search goes on behind the new text. X22 is one character longer than X1, so the
        // second match has moved from column 3 to column 4.
        d->ReplaceButton->click();
        QCOMPARE(ed_->text(), QString("X22 X1"));
        QCOMPARE(ed_->selection_range().begin, (TextPos{0, 4}));
        QVERIFY(notices_.isEmpty());
        // The last match is replaced before the search finds nothing more, so the changed text and
        // the notice come from the same click.
        d->ReplaceButton->click();
        QCOMPARE(ed_->text(), QString("X22 X22"));
        QCOMPARE(notices_, QStringList{"Replace: Text not found"});
    }

    void replace_is_not_offered_while_read_only() {
        ed_->setReadOnly(true);
        ed_->show_replace_dialog();
        FindDialog* d = ed_->replace_dialog();
        // With a search text entered, an empty box cannot be the reason why the replace buttons
        // are off; finding stays possible.
        d->FindEdit->setText("X1");
        QVERIFY(d->FindNextButton->isEnabled());
        QVERIFY(!d->ReplaceButton->isEnabled());
        QVERIFY(!d->ReplaceAllButton->isEnabled());
    }

    void a_dropped_file_is_announced_not_inserted() {
        ed_->set_text("G01");
        QSignalSpy dropped(ed_.get(), &NcEditor::fileDropped);
        QMimeData file;
        // The data holds a file and a text at once. The file decides: its path is announced and
        // the text stays out of the program.
        file.setUrls({QUrl::fromLocalFile("/tmp/part 1.nc")});
        file.setText("THE FILE'S TEXT");
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &file, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(ed_->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(ed_->viewport(), &drop);
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped.at(0).at(0).toString(), QString("/tmp/part 1.nc"));
        QCOMPARE(ed_->text(), QString("G01"));

        QMimeData text;
        text.setText("M30");
        QDragEnterEvent enter_text(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton,
                                   Qt::NoModifier);
        QCoreApplication::sendEvent(ed_->viewport(), &enter_text);
        QVERIFY(!enter_text.isAccepted());
        // The drop is sent although the drag was refused, to show that plain text is not taken
        // even then.
        QDropEvent drop_text(QPointF(10, 10), Qt::CopyAction, &text, Qt::LeftButton,
                             Qt::NoModifier);
        QCoreApplication::sendEvent(ed_->viewport(), &drop_text);
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(ed_->text(), QString("G01"));
    }

    void saves_in_the_loaded_format_data() {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("unedited CR LF") << QByteArray("%\r\nO1000\r\nM30\r\n%\r\n") << QStringList{}
                                        << QByteArray("%\r\nO1000\r\nM30\r\n%\r\n");
        QTest::newRow("unedited, no final line end")
            << QByteArray("A\nB") << QStringList{} << QByteArray("A\nB");
        // Loaded as one empty line, this must not be saved like the emptied editor in the last
        // row, which gives no bytes at all.
        QTest::newRow("one empty line") << QByteArray("\n") << QStringList{} << QByteArray("\n");
        QTest::newRow("unedited, mixed line ends")
            << QByteArray("%\r\nO1\nN10\rM30\r\n%\n") << QStringList{}
            << QByteArray("%\r\nO1\nN10\rM30\r\n%\n");
        // Line ends belong to their lines: the third gets a new text and keeps its lone CR between
        // neighbours that end otherwise.
        QTest::newRow("mixed, one line edited")
            << QByteArray("%\r\nO1\nN10\rM30\r\n") << QStringList{"set_line:3:N10 G0"}
            << QByteArray("%\r\nO1\nN10 G0\rM30\r\n");
        QTest::newRow("CR, edited")
            << QByteArray("A\rB\r") << QStringList{"set_line:2:C"} << QByteArray("A\rC\r");
        // The added letter is written as the single byte dc, and the new line takes over the
        // file's LF.
        QTest::newRow("Latin-1, edited") << QByteArray("(\xc4)\n") << QStringList{"append:(Ü)"}
                                         << QByteArray("(\xc4)\n(\xdc)\n");
        // Latin-1 has no euro sign, so the text is saved as UTF-8, where the sign takes the three
        // bytes e2 82 ac.
        QTest::newRow("Latin-1 cannot hold the euro")
            << QByteArray("(\xc4)\n") << QStringList{"set_line:1:(€)"}
            << QByteArray("(\xe2\x82\xac)\n");
        // clear drops the loaded line ends along with the text: the file came with LF, the new
        // lines are written with CR LF.
        QTest::newRow("a new text gets CR LF")
            << QByteArray("A\nB\n") << QStringList{"clear", "append:%", "append:M30"}
            << QByteArray("%\r\nM30\r\n");
        QTest::newRow("an emptied editor")
            << QByteArray("A\n") << QStringList{"clear"} << QByteArray();
    }
    void saves_in_the_loaded_format() {
        QFETCH(QByteArray, original);
        QFETCH(QStringList, ops);
        QFETCH(QByteArray, saved);
        const QString in = dir_.filePath("in.nc");
        {
            // The inner block ends the life of this file object, which closes it and writes out
            // its buffer before the load reads the file.
            QFile f(in);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(original);
        }
        QString error;
        auto loaded = load_program_file(in, &error);
        QVERIFY2(loaded, qPrintable(error));
        ed_->load_program(std::move(*loaded));
        for (const QString& op : ops)
            apply(*ed_, op);
        const QString out = dir_.filePath("out.nc");
        QVERIFY2(ed_->save_program(out, &error), qPrintable(error));
        QCOMPARE(read_file(out), saved);
        QVERIFY(!ed_->modified());
    }

    void a_failed_save_keeps_the_mark() {
        ed_->set_text("M30");
        QString error;
        // The folder does not exist, so nothing is written. The text is still unsaved, and the
        // mark has to go on saying so.
        QVERIFY(!ed_->save_program(dir_.filePath("no/such/folder/p.nc"), &error));
        QVERIFY(error.contains("no/such/folder"));
        QVERIFY(ed_->modified());
    }
};

QTEST_MAIN(TestNcEditor)
#include "test_nc_editor.moc"
