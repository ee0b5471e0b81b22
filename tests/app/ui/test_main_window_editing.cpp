/*
 * Runs a complete main window, with a fake serial device and a message box kept in memory, through
 * renumbering, printing and colour highlighting. init() makes a fresh folder holding DNC.ini, and
 * make() then builds the window on that folder, so the settings must be on disk before make() is
 * called. The expected texts, columns and colours follow from the values in that ini. make() also
 * answers the window's questions with lambdas: a print goes to a PDF whose path is added to
 * printed_, and pdf_text() turns that PDF back into text for the checks.
 */
#include "app/ui/main_window.h"
#include "browser/ui/file_list.h"
#include "core/memory_views.h"
#include "editing/ui/nc_editor.h"
#include "editing/ui/print_columns.h"
#include "serial/fake_serial_device.h"
#include "settings/ini_file.h"
#include "settings/profile_store.h"
#include "settings/ui/settings_dialog.h"

#include <QAction>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The file is opened without the Text flag, so "\r\n" and "\n" reach the disk exactly as given;
// the character counts checked later depend on that. Leaving the function closes the file, so the
// bytes are there before a window reads them.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The last "-" sends the text to standard output, so no second file is needed. If the program
// cannot start or takes over 60 seconds the result is empty, and the caller's contains() checks
// fail.
QString pdf_text(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000))
        return {};
    // Runs of blanks become one: the layout spreads words by their position on the page.
    // A ligature the font set ("fi" in a folder name drawn as one glyph) comes back as its
    // letters.
    return QString::fromUtf8(p.readAllStandardOutput())
        .normalized(QString::NormalizationForm_KC)
        .replace(QRegularExpression(QStringLiteral("[ \t]+")), QStringLiteral(" "));
}

// Compares the whole text, so an action whose text carries an "&" mnemonic would not match. The
// first match wins, and a miss gives nullptr.
QAction* action_named(QWidget* w, const QString& text) {
    for (QAction* a : w->findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

// The editing tools as the operator reaches them: the File menu's Renumber, the two print
// buttons and the highlighting that follows the machine's profile.
class TestMainWindowEditing : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    MemoryMessageBox box_;
    QStringList printed_; // PDF files written by the window

    // The slash at the end lets callers append a file name directly, as in data() + "DNC.ini".
    QString data() const { return dir_->path() + "/"; }
    // The hooks are set before finish_start(), so a question raised while starting already meets
    // them instead of a real dialog. The window keeps a pointer to box_ and a lambda that uses
    // this; both outlive it because each test holds its window in a local variable.
    std::unique_ptr<TPunch_d> make() {
        auto w = std::make_unique<TPunch_d>(data(), parse_command_line({}), &box_,
                                            std::make_unique<FakeSerialDevice>());
        w->ask_yes_no = [](const QString&, const QString&) { return true; };
        w->ask_save_path = [](const QString&, const QString&, const QString&) { return QString(); };
        w->choose_printer = [this](QPrinter& printer) {
            // The number is taken before the path is appended, so the first print is out0.pdf at
            // printed_[0] and the second is out1.pdf at printed_[1].
            const QString path = dir_->filePath(QStringLiteral("out%1.pdf").arg(printed_.size()));
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            printed_ << path;
            return true;
        };
        w->finish_start();
        return w;
    }

private Q_SLOTS:
    // QtTest calls this before each test and each data row. Replacing dir_ deletes the previous
    // folder, so settings saved by one test cannot reach the next.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        box_.shown.clear();
        printed_.clear();
        write_file(data() + "DNC.ini",
                   "[Varnel]\r\nLastMachine=M1\r\n[M1]\r\nPunchType=1\r\nRenumberStart=10\r\n"
                   "RenumberIncrement=10\r\nAddSpaces=1\r\nPrintColumns=2\r\n"
                   "UseColorHighlight=1\r\nAddress1=X\r\nColor1=clRed\r\nBackColor1=clBlue\r\n");
    }

    void renumber_from_the_menu_and_undo() {
        auto w = make();
        NcEditor* editor = w->editor();
        editor->set_text(QStringLiteral("%\nG00X1.\n(TOOL)\nN99G01Y2.\n%"));
        // Cleared so that the modified() check below can only be satisfied by the renumber itself.
        editor->set_modified(false);
        QAction* renumber = action_named(w.get(), QStringLiteral("Renumber"));
        QVERIFY(renumber && renumber->isEnabled());
        renumber->trigger();
        // With start 10 and increment 10, the G00 line gets N10 and the G01 line N20, in place of
        // its old N99. The "%" lines and the comment line get no number and use up no step. The
        // blanks between words come from AddSpaces=1.
        QCOMPARE(editor->text(), QStringLiteral("%\nN10 G00 X1.\n(TOOL)\nN20 G01 Y2.\n%"));
        QVERIFY(editor->modified());
        QCOMPARE(editor->active_line(), 1);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        editor->undo();
        QCOMPARE(editor->text(), QStringLiteral("%\nG00X1.\n(TOOL)\nN99G01Y2.\n%"));
    }

    // The renumber takes the dialog's Start Number and Increment as they stand, unsaved;
    // increment 0 removes the numbers, starts run to 1000, an emptied field reads as 5.
    void renumber_reads_the_dialogs_fields_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("increment");
        QTest::addColumn<QString>("after");
        // Start 10 has no effect here: with increment 0 the old N3 and N99 are removed and nothing
        // replaces them, while AddSpaces still separates the words.
        QTest::newRow("increment 0") << "10"
                                     << "0"
                                     << "G00 X1.\nG01 Y2.";
        QTest::newRow("start 1000") << "1000"
                                    << "1"
                                    << "N1000 G00 X1.\nN1001 G01 Y2.";
        QTest::newRow("start 0") << "0"
                                 << "7"
                                 << "N0 G00 X1.\nN7 G01 Y2.";
        QTest::newRow("emptied fields") << ""
                                        << ""
                                        << "N5 G00 X1.\nN10 G01 Y2.";
    }
    void renumber_reads_the_dialogs_fields() {
        QFETCH(QString, start);
        QFETCH(QString, increment);
        QFETCH(QString, after);
        auto w = make();
        w->settings_dialog()->StartNumber->setText(start);
        w->settings_dialog()->Increment->setText(increment);
        w->editor()->set_text(QStringLiteral("N3G00X1.\nN99G01Y2."));
        action_named(w.get(), QStringLiteral("Renumber"))->trigger();
        QCOMPARE(w->editor()->text(), after);
        // The file still says 10 whatever was typed into the dialog, which shows that the renumber
        // did not save the fields.
        QCOMPARE(IniFile::load(data() + "DNC.ini").value("M1", "RenumberIncrement"), QString("10"));
    }

    void escape_stops_a_long_renumber() {
        auto w = make();
        NcEditor* editor = w->editor();
        QString program;
        for (int i = 0; i < 20000; ++i)
            program += QStringLiteral("G01X%1\n").arg(i);
        editor->set_text(program);
        // The operator's Escape is waiting when the renumber begins: it is seen at the first
        // look at the keyboard, and the key goes no further.
        QKeyEvent* escape = new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // A posted event waits in the queue until events are processed, so the key is still
        // pending when the renumber starts. postEvent() takes ownership, which is why the event is
        // created with new and not deleted here.
        QCoreApplication::postEvent(editor, escape);
        action_named(w.get(), QStringLiteral("Renumber"))->trigger();
        QVERIFY(w->state().stop_request);
        QCOMPARE(editor->line(1), QStringLiteral("N10 G01 X0"));
        QCOMPARE(editor->line(20000), QStringLiteral("G01X19999"));
        const QStringList all = editor->text().split(u'\n');
        const auto done = std::count_if(all.cbegin(), all.cend(),
                                        [](const QString& l) { return l.startsWith(u'N'); });
        // The first look at the keyboard comes after 1024 lines, the last of them numbered N10240.
        // The program must be longer than that for a stop to show. The empty string that split()
        // yields after the final line break is not counted.
        QCOMPARE(done, 1024);
        QVERIFY(editor->modified());
        // A single undo takes back the numbered part as one step, even though the run was cut
        // short.
        editor->undo();
        QCOMPARE(editor->text(), program);
    }

    void printing_an_empty_editor_or_no_file_says_so() {
        auto w = make();
        w->editor()->clear();
        QPushButton* print_window = nullptr;
        QPushButton* print_file = nullptr;
        for (QPushButton* b : w->findChildren<QPushButton*>()) {
            // findChildren() also reaches buttons in dialogs owned by the window, so window() is
            // compared to pick the "Print" that sits on the main window itself.
            if (b->text() == QStringLiteral("Print") && b->window() == w.get())
                print_window = b;
            if (b->text() == QStringLiteral("Print File"))
                print_file = b;
        }
        QVERIFY(print_window && print_file);
        QVERIFY(print_window->isEnabled());
        print_window->click();
        QCOMPARE(box_.shown.back().title, QStringLiteral("Nothing in Edit Window"));
        // The message replaces the column dialog: with an empty editor the dialog does not open
        // and no printer is asked for.
        QVERIFY(!w->print_columns()->isVisible());
        print_file->click();
        QCOMPARE(box_.shown.back().title, QStringLiteral("No File Selected"));
        QVERIFY(printed_.isEmpty());
    }

    void print_the_editor_through_the_dialog() {
        // Without the tool pdf_text() would return an empty string and the test would fail for a
        // reason unrelated to printing, so it is skipped.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        auto w = make();
        w->editor()->set_text(QStringLiteral("%\n(PN BRACKET)\nG01 X1.\nM30\n%"));
        // The call returns while the dialog is open, so the test can go on to set its controls and
        // press its button.
        w->PrintWindowButtonClick();
        TPrint_Columns* dlg = w->print_columns();
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->get_columns(), 2); // the machine's PrintColumns
        dlg->RadioButton3->setChecked(true);
        dlg->BitBtn1->click();
        QVERIFY(!dlg->isVisible());
        QCOMPARE(printed_.size(), 1);
        // Pressing the button stores the chosen count in the machine's profile, so the 2 read from
        // the ini has become 3.
        QCOMPARE(w->profiles().profile().PrintColumns, 3);
        const QString text = pdf_text(printed_[0]);
        QVERIFY2(text.contains(QStringLiteral("File:(not saved) Page 1 ")), qPrintable(text));
        // 24 characters in five lines, each with the CR LF of a new text.
        QVERIFY(text.contains(QStringLiteral("Chars=34")));
        QVERIFY(text.contains(QStringLiteral("BRACKET")));
        QVERIFY(text.contains(QStringLiteral("G01 X1.")));

        // A program loaded from a file is named by its path.
        write_file(data() + "P1.NC", "%\r\nG00 X0\r\n%\r\n");
        QVERIFY(w->load_into_editor(data() + "P1.NC"));
        w->PrintWindowButtonClick();
        dlg->BitBtn1->click();
        QCOMPARE(printed_.size(), 2);
        const QString loaded = pdf_text(printed_[1]);
        QVERIFY2(loaded.contains("File:" + data() + "P1.NC Page 1 "), qPrintable(loaded));
    }

    void print_a_file_from_the_list() {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        auto w = make();
        const QString path = data() + "part.nc";
        write_file(path, "%\nO1234\nG01 X9.\n%\n");
        w->show_folder(data());
        FileListView* list = w->file_list();
        // The folder is listed in the background, so the test waits for the name to appear before
        // looking for its row.
        QTRY_VERIFY_WITH_TIMEOUT(list->shown_names().contains("part.nc"), 20000);
        for (int r = 0; r < list->shown_count(); ++r) {
            // Rows are counted under rootIndex(), the folder on show; without that parent the
            // index would refer to the model's top level.
            const QModelIndex i = list->model()->index(r, 0, list->rootIndex());
            if (i.data().toString() == "part.nc")
                list->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect |
                                                      QItemSelectionModel::Rows);
        }
        QCOMPARE(list->selected_path(), QFileInfo(path).absoluteFilePath());
        w->PrintFileButtonClick();
        QCOMPARE(w->print_file(), QFileInfo(path).absoluteFilePath());
        w->print_columns()->BitBtn1->click();
        QCOMPARE(printed_.size(), 1);
        const QString text = pdf_text(printed_[0]);
        QVERIFY2(text.contains(QStringLiteral("File:") + QFileInfo(path).absoluteFilePath() +
                               QStringLiteral(" Page 1")),
                 qPrintable(text));
        // The file's own bytes are counted, with LF alone: 1 + 5 + 7 + 1 characters in four lines
        // plus 4 line feeds make 18.
        QVERIFY(text.contains(QStringLiteral("Chars=18")));
        QVERIFY(text.contains(QStringLiteral("G01 X9.")));
    }

    void highlighting_follows_the_profile_and_the_send() {
        auto w = make();
        NcEditor* editor = w->editor();
        editor->resize(400, 200);
        editor->set_text(QStringLiteral("G01 X1.2345678 Y2"));
        // Counts pixels that are exactly the blue of BackColor1, which the ini gives to address X;
        // blended edge pixels do not count. Each call paints the viewport again, so a changed flag
        // shows at once.
        const auto blue_pixels = [&] {
            const QImage image = editor->viewport()->grab().toImage();
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    n += image.pixelColor(x, y) == QColor(0, 0, 255);
            return n;
        };
        QVERIFY(blue_pixels() > 50);
        w->state().sending = true;
        QCOMPARE(blue_pixels(), 0);
        // Sending is switched off again first, so that the next zero can only come from
        // UseColorHighlight.
        w->state().sending = false;
        w->profiles().profile().UseColorHighlight = false;
        QCOMPARE(blue_pixels(), 0);
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc file is included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestMainWindowEditing)
#include "test_main_window_editing.moc"
