/*
 * Checks renumbering, address highlighting, the column dialog and program printing, up to the
 * pixels and PDF pages they lead to. Renumbering runs on an NcEditor and is compared with fixed
 * text, with saved bytes or with the same operation on a MemoryProgramText. Printing goes through
 * print_program into a PDF that external tools turn back into text or an image; the expected
 * positions come from a PrintPlan built for the same page and number of columns. The tests share
 * one temporary folder and keep apart by using different file names.
 */
#include "editing/address_highlight.h"
#include "editing/print_layout.h"
#include "editing/renumber.h"
#include "editing/ui/address_formatter.h"
#include "editing/ui/nc_editor.h"
#include "editing/ui/print_columns.h"
#include "editing/ui/program_printer.h"
#include "settings/machine_profile.h"

#include <QGroupBox>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The pages of a PDF as text laid out as printed ("pdftotext -layout"); empty when the
// tool is missing.
QStringList pdf_pages(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // A tool that cannot be started makes waitForFinished return false, so it takes the same way
    // out as a run of over 60 seconds or a non-zero exit code.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    // Runs of blanks become one: the layout spreads words by their position on the page.
    QString text = QString::fromUtf8(p.readAllStandardOutput());
    text.replace(QRegularExpression(QStringLiteral("[ \t]+")), QStringLiteral(" "));
    // pdftotext ends a page with a form feed, so two pages give three pieces, the last one empty.
    // Dropping it makes the size of the list the number of pages.
    QStringList pages = text.split(u'\f');
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The lambda holds its own copy of the list, so the source outlives the caller's. Lines are asked
// for by index from 0; total_size is a fixed figure that the header check looks for as
// "Chars=4321".
PrintSource source_of(const QStringList& lines, const QString& name = {}) {
    PrintSource s;
    s.file_name = name;
    s.line_count = lines.size();
    s.line = [lines](qint64 i) { return lines[int(i)]; };
    s.total_size = 4321;
    return s;
}

// The printer set up the way the tests print: to a PDF file on letter paper.
void pdf_printer(QPrinter& printer, const QString& path) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setResolution(300);
}

// numbered_lines(1, 399) gives L0001 to L0399. The fixed width keeps a search for one line from
// matching inside another, as L1 would in L10.
QStringList numbered_lines(int first, int count) {
    QStringList lines;
    for (int i = first; i < first + count; ++i)
        lines << QStringLiteral("L%1").arg(i, 4, 10, QLatin1Char('0'));
    return lines;
}

} // namespace

class TestEditorTools : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    void need_pdftotext() {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
    }

private Q_SLOTS:
    // With the default options the numbers run 5, 10, 15. The % lines, O1000 and the pure comment
    // stay as they are; the line with a comment after its code loses N7 and gets no new number, so
    // M30 becomes N15.
    void renumber_is_one_undo_step_in_the_editor() {
        NcEditor editor;
        const QString before =
            QStringLiteral("%\nO1000\nN1 G00 X1.\n(TOOL 1)\nG01 Y2.\nN7 G00 X0 (HOME)\nM30\n%");
        editor.set_text(before);
        // set_text leaves the text marked as modified. Clearing the mark makes this the state that
        // undo has to report as unmodified.
        editor.set_modified(false);
        editor.set_caret_line(5);
        const RenumberResult r = renumber(editor, RenumberOptions{});
        QVERIFY(r.changed);
        QCOMPARE(editor.text(), QStringLiteral("%\nO1000\nN5G00X1.\n(TOOL 1)\nN10G01Y2.\nG00 "
                                               "X0(HOME)\nN15M30\n%"));
        QVERIFY(editor.modified());
        QCOMPARE(editor.active_line(), 1);
        QCOMPARE(editor.caret_line(), 1);
        QCOMPARE(editor.line_count(), 8);

        editor.undo();
        QCOMPARE(editor.text(), before);
        QVERIFY(!editor.modified());
        // One undo empties the history: the renumbering was a single step, and set_text left none
        // of its own.
        QVERIFY(!editor.can_undo());
        editor.redo();
        QVERIFY(editor.text().startsWith(QStringLiteral("%\nO1000\nN5G00X1.")));
    }

    void renumber_keeps_line_ends_of_a_loaded_file() {
        NcEditor editor;
        LoadedProgram program = decode_program("G01\r\nG02\r\n%\r\n");
        editor.load_program(std::move(program));
        renumber(editor, RenumberOptions{});
        QString error;
        const QString path = dir_.filePath(QStringLiteral("r.nc"));
        QVERIFY(editor.save_program(path, &error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("N5G01\r\nN10G02\r\n%\r\n"));
    }

    // A loaded file is renumbered over its own bytes; Latin-1, mixed line ends and the
    // characters beyond ASCII come out as the in-memory text gives them, and undo puts the
    // file back byte for byte.
    void renumber_of_a_loaded_file_undoes_to_its_bytes() {
        // The line ends are CR LF, LF and a lone CR. The bytes c4, dc and d6 are not valid UTF-8
        // where they stand, and the check below confirms that they were read as Latin-1.
        const QByteArray bytes("%\r\nO1\nG01 X1. (\xc4)\rN7 G00\r\nG02 \xdc\r\n(\xd6L)\r\n%\r\n");
        NcEditor editor;
        LoadedProgram program = decode_program(bytes);
        QVERIFY(program.format.latin1);
        editor.load_program(std::move(program));
        MemoryProgramText memory;
        memory.set_text(editor.text());
        RenumberOptions options;
        options.include_comments = true;
        options.add_spaces = true;
        const RenumberResult r = renumber(editor, options);
        renumber(memory, options);
        QVERIFY(r.changed);
        QCOMPARE(editor.text(), memory.text());
        // Seven lines less the two % lines and O1 leave four; include_comments makes the pure
        // comment line count too.
        QCOMPARE(r.lines_numbered, 4);
        const QString path = dir_.filePath(QStringLiteral("latin.nc"));
        QString error;
        // The second round shows that saving in the undone state keeps the redo step, and that a
        // further undo finds the saved state again.
        for (int round = 0; round < 2; ++round) {
            editor.undo();
            QVERIFY(!editor.modified());
            QVERIFY(editor.save_program(path, &error));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), bytes);
            editor.redo();
            QCOMPARE(editor.text(), memory.text());
            QVERIFY(editor.modified());
        }
    }

    void formatter_turns_codes_into_formats() {
        MachineProfile p;
        p.UseColorHighlight = true;
        p.Address[0] = QStringLiteral("X");
        p.Color[0] = QStringLiteral("clRed");
        p.Bold[0] = true;
        p.BackColor[0] = QStringLiteral("clWhite");
        AddressHighlight table;
        table.rebuild(p);
        bool active = true;
        // The function is asked during a format call, not when the formatter is built, so changing
        // active below takes effect at once.
        AddressFormatter f(table, [&] { return active; });

        // X stands at index 4. The range is 5 long, not 4, since it takes in the blank after X1.5
        // and ends right before Y2.
        const auto ranges = f.format(QStringLiteral("G01 X1.5 Y2"));
        QCOMPARE(ranges.size(), 1);
        QCOMPARE(ranges[0].start, 4);
        QCOMPARE(ranges[0].length, 5);
        QCOMPARE(ranges[0].format.foreground().color(), QColor(255, 0, 0));
        QCOMPARE(ranges[0].format.background().color(), QColor(255, 255, 255));
        QCOMPARE(ranges[0].format.fontWeight(), int(QFont::Bold));

        active = false; // highlighting off or a send running
        QVERIFY(f.format(QStringLiteral("G01 X1.5 Y2")).isEmpty());
    }

    void editor_draws_the_highlight() {
        MachineProfile p;
        p.UseColorHighlight = true;
        p.Address[0] = QStringLiteral("X");
        p.Color[0] = QStringLiteral("clRed");
        p.BackColor[0] = QStringLiteral("clBlue");
        AddressHighlight table;
        table.rebuild(p);
        bool active = true;
        AddressFormatter f(table, [&] { return active; });
        NcEditor editor;
        editor.resize(400, 200);
        editor.set_text(QStringLiteral("G01 X1.5555555 Y2"));
        editor.set_line_style_hook([&](int, const QString& t) { return f.format(t); });
        // Counts pixels of exactly the background colour. Edges of the red letters blend with it
        // and drop out, so the check below asks for a minimum, not an exact number.
        const auto blue_pixels = [&] {
            const QImage image = editor.viewport()->grab().toImage();
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    n += image.pixelColor(x, y) == QColor(0, 0, 255);
            return n;
        };
        QVERIFY(blue_pixels() > 50);
        active = false;
        // The hook was set without a function that reports its state, so the editor has to be told
        // that the same text now has other formats.
        editor.restyle();
        QCOMPARE(blue_pixels(), 0);
    }

    void print_columns_dialog() {
        TPrint_Columns dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Print Columns"));
        QCOMPARE(dlg.GroupBox1->title(), QStringLiteral("Number of Columns:"));
        QCOMPARE(dlg.get_columns(), 1);
        dlg.set_columns(3);
        QCOMPARE(dlg.get_columns(), 3);
        dlg.set_columns(0);
        dlg.set_columns(5);
        QCOMPARE(dlg.get_columns(), 3);
        dlg.RadioButton4->setChecked(true);

        QSignalSpy print(&dlg, &TPrint_Columns::printRequested);
        // open() returns at once, unlike exec(), so the test can go on to click. The first button
        // closes the dialog and sends the chosen number, the second closes it without a signal, so
        // the count stays at 1.
        dlg.open();
        dlg.BitBtn1->click();
        QVERIFY(!dlg.isVisible());
        QCOMPARE(print.size(), 1);
        QCOMPARE(print[0][0].toInt(), 4);
        dlg.open();
        dlg.BitBtn2->click();
        QVERIFY(!dlg.isVisible());
        QCOMPARE(print.size(), 1);
    }

    void prints_headers_name_and_columns_in_order() {
        need_pdftotext();
        QStringList lines{QStringLiteral("(PN BRACKET)")};
        // The bracket line has index 0, so the line at index n reads L and n. The position checks
        // below rely on this.
        lines += numbered_lines(1, 399);
        const QString pdf = dir_.filePath(QStringLiteral("three.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        pdf_printer(printer, pdf);
        const QDateTime when(QDate(2026, 12, 14), QTime(9, 30)); // a Monday
        const int pages = print_program(printer, source_of(lines), 3, 0, when);

        const PrintGeometry g =
            print_geometry(printer.width(), printer.height(), printer.widthMM(), 3, 0);
        const PrintPlan plan(g.rows_per_page, 3, true);
        QCOMPARE(pages, plan.page_count(lines.size()));
        QVERIFY(pages >= 2);
        const QStringList text = pdf_pages(pdf);
        QCOMPARE(text.size(), pages);

        const QString page1 = text[0];
        QVERIFY2(page1.contains(QStringLiteral("File: Page 1 Monday ")), qPrintable(page1));
        QVERIFY(page1.contains(QStringLiteral("Chars=4321")));
        QVERIFY(page1.contains(QStringLiteral("BRACKET")));
        // Column 1 begins with the first line at row 5; on that row stand the lines that
        // columns 2 and 3 reach after two rows of their own.
        const int col2 = int(plan.rows_on_page() - 2 * (plan.last_row() - 2));
        // If column 1 holds 50 lines, up to L0049, column 2 begins with L0050 and has its third
        // line, L0052, on row 5: that is col2 + 2. Column 3 is last_row() - 2 lines further on.
        const QString row5 = QStringLiteral("\\(PN BRACKET\\) L%1 L%2")
                                 .arg(col2 + 2, 4, 10, QLatin1Char('0'))
                                 .arg(col2 + 2 + (plan.last_row() - 2), 4, 10, QLatin1Char('0'));
        QVERIFY2(QRegularExpression(row5).match(page1).hasMatch(), qPrintable(row5));

        // The vertical lines between the columns run from the top to the bottom of the page.
        if (!QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) {
            const int dpi = 100;
            QProcess::execute(QStringLiteral("pdftoppm"),
                              {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
                               QStringLiteral("-png"), QStringLiteral("-singlefile"),
                               QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                               QStringLiteral("1"), pdf, dir_.filePath(QStringLiteral("page1"))});
            const QImage image(dir_.filePath(QStringLiteral("page1.png")));
            QVERIFY(!image.isNull());
            // Counts the image rows that are dark at a printer position. 600 dots at 300 dpi
            // become pixel 200 at 100 dpi; the pixels on both sides are looked at too, since
            // rounding can miss a thin line by one.
            const auto dark_rows = [&](int x_printer) {
                // The printer draws inside the paper's margins.
                const int left = printer.pageLayout().paintRectPixels(printer.resolution()).left();
                const int x =
                    int(std::lround(double(left + x_printer) * dpi / printer.resolution()));
                int n = 0;
                for (int y = 0; y < image.height(); ++y) {
                    int darkest = 255;
                    for (int dx = -1; dx <= 1; ++dx)
                        darkest = std::min(
                            darkest,
                            qGray(image.pixel(std::clamp(x + dx, 0, image.width() - 1), y)));
                    n += darkest < 200;
                }
                return n;
            };
            // Three columns have two lines between them. Nine tenths of the height is enough
            // because the paper's margins stay white.
            for (int k = 1; k < 3; ++k) {
                const int at = k * g.column_width + g.left_margin - 5;
                QVERIFY2(dark_rows(at) > image.height() * 9 / 10,
                         qPrintable(QStringLiteral("%1 of %2 rows at %3; page %4 x %5 at %6 dpi")
                                        .arg(dark_rows(at))
                                        .arg(image.height())
                                        .arg(at)
                                        .arg(printer.width())
                                        .arg(printer.height())
                                        .arg(printer.resolution())));
            }
            // A place in the left margin without a line: a page that is dark all over would pass
            // the checks above but not this one.
            QVERIFY(dark_rows(g.left_margin / 2) < image.height() / 10);
        }

        const QString page2 = text[1];
        QVERIFY(page2.contains(QStringLiteral("File: Page 2")));
        QVERIFY(!page2.contains(QStringLiteral("Chars=")));
        QVERIFY(!page2.contains(QStringLiteral("Monday")));
        QVERIFY(page2.contains(QStringLiteral("BRACKET")));
        // After a first page of 150 lines, indexes 0 to 149, the second begins with L0150, so the
        // count is itself the number to look for.
        QVERIFY(page2.contains(
            QStringLiteral("L%1").arg(plan.rows_on_page(), 4, 10, QLatin1Char('0'))));
    }

    void a_program_that_fills_the_page_exactly_prints_one_page() {
        need_pdftotext();
        // This printer is only measured, to learn how many lines fill a page; the printing below
        // uses others set up the same way.
        QPrinter probe(QPrinter::HighResolution);
        pdf_printer(probe, dir_.filePath(QStringLiteral("probe.pdf")));
        const PrintGeometry g =
            print_geometry(probe.width(), probe.height(), probe.widthMM(), 2, 1);
        const PrintPlan plan(g.rows_per_page, 2, false);
        // With 0 the last line takes the last free place and no blank page may follow; with 1 a
        // single line goes over to page 2.
        for (const int extra : {0, 1}) {
            const QString pdf = dir_.filePath(QStringLiteral("exact%1.pdf").arg(extra));
            QPrinter printer(QPrinter::HighResolution);
            pdf_printer(printer, pdf);
            const QStringList lines = numbered_lines(1, plan.rows_on_page() + extra);
            QCOMPARE(print_program(printer, source_of(lines, QStringLiteral("/x/a.nc")), 2, 1),
                     1 + extra);
            const QStringList text = pdf_pages(pdf);
            QCOMPARE(text.size(), 1 + extra);
            QVERIFY(text[0].contains(QStringLiteral("File:/x/a.nc Page 1")));
            QVERIFY(text.back().contains(lines.back()));
        }
    }

    void odd_lines_print_without_trouble() {
        need_pdftotext();
        const QString pdf = dir_.filePath(QStringLiteral("odd.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        pdf_printer(printer, pdf);
        // M30 comes last, so finding it shows that printing got past the overlong line, the NUL
        // character and the empty line. The page count of 1 shows that the long line does not
        // spill onto further pages.
        const QStringList lines{QString(100000, u'X'), QString(QChar(0)) + QStringLiteral("G01"),
                                QString::fromUtf8("(\u00c4\u00d6\u00dc)"), QString(),
                                QStringLiteral("M30")};
        QCOMPARE(print_program(printer, source_of(lines), 1, 0), 1);
        const QString page = pdf_pages(pdf).value(0);
        QVERIFY(page.contains(QStringLiteral("M30")));
        QVERIFY(page.contains(QString::fromUtf8("\u00c4\u00d6\u00dc")));
    }
};

QTEST_MAIN(TestEditorTools)
#include "test_editor_tools.moc"
