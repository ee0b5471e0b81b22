// Renumbering, address highlighting and printing on a large program: renumber time and
// memory, its undo, the time to draw a highlighted screen, and a print to PDF.
//
// renumber_time, renumber_undo_time: 800,000 lines (19.9 MB) renumbered in the editor, and
// that undone (goal: 250 ms or less each). highlight_screen_*: one screen drawn while
// scrolling a line at a time, with address highlighting and plain (goal: highlighted at most
// twice plain); highlight_new_screen_*: the same for screens never shown before, every line
// laid out anew.
#include "editing/address_highlight.h"
#include "editing/program_file.h"
#include "editing/renumber.h"
#include "editing/ui/address_formatter.h"
#include "editing/ui/nc_editor.h"
#include "editing/ui/program_printer.h"
#include "settings/machine_profile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>
#include <malloc.h>

// Takes the number out of a line such as "VmRSS:   51200 kB": the label is cut off, the blanks
// trimmed and the first word kept, here 51200. Returns 0 when the file or the line is missing.
static long rss_kb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// 800,000 lines of about 25 bytes with CR LF: 20 MB, with comments here and there.
static QByteArray program_bytes(int lines) {
    QByteArray bytes;
    // A numbered line has 25 bytes and a comment line at most 21, so 26 per line is enough for the
    // array never to grow while it is filled.
    bytes.reserve(qsizetype(lines) * 26);
    char line[64];
    for (int i = 0; i < lines; ++i) {
        // Every fiftieth line is a comment, 16,000 of the 800,000. The others follow from i alone,
        // so each run gets the same program: i = 1234 gives "N01234 G1 X4.234 Y3.638". Block
        // numbers start again at N00000 after 100,000 lines.
        const int n =
            i % 50 == 0
                ? std::snprintf(line, sizeof line, "(TOOL %d SIDE MILL)\r\n", i % 20)
                : std::snprintf(line, sizeof line, "N%05d G1 X%d.%03d Y%d.%03d\r\n", i % 100000,
                                i % 10, i % 1000, (i / 10) % 10, (i * 7) % 1000);
        bytes.append(line, n);
    }
    return bytes;
}

// Mean time in milliseconds to draw one screen from first_line on, over 20 rounds that switch
// between first_line and the line after it.
static double screen_ms(NcEditor& editor, int first_line) {
    editor.verticalScrollBar()->setValue(first_line);
    QElapsedTimer t;
    t.start();
    const int rounds = 20;
    for (int i = 0; i < rounds; ++i) {
        // Scroll by a line each time, so that every round lays out a fresh screen.
        editor.verticalScrollBar()->setValue(first_line + (i % 2));
        // repaint() draws before it returns. With update() the rounds would only be queued and
        // merged into one drawing outside the clock.
        editor.viewport()->repaint();
    }
    return t.nsecsElapsed() / 1e6 / rounds;
}

// Every round a part of the program not shown before: no line of the screen is laid out yet.
static double new_screen_ms(NcEditor& editor, int first_line) {
    QElapsedTimer t;
    t.start();
    const int rounds = 20;
    for (int i = 0; i < rounds; ++i) {
        editor.verticalScrollBar()->setValue(first_line + 1000 * (i + 1));
        editor.viewport()->repaint();
    }
    return t.nsecsElapsed() / 1e6 / rounds;
}

static void print_screens(const char* name, const double lit[3], const double plain[3]) {
    const char* where[] = {"top", "middle", "end"};
    for (int i = 0; i < 3; ++i)
        std::printf("%s_%s: %.2f ms (plain %.2f ms, %.1f x; goal: 2 x plain or less)\n", name,
                    where[i], lit[i], plain[i], lit[i] / plain[i]);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int lines = 800000;
    NcEditor editor;
    editor.resize(800, 600);
    editor.show();
    app.processEvents();
    LoadedProgram program = decode_program(program_bytes(lines));
    const double mb = program.bytes.size() / 1e6;
    QElapsedTimer load;
    load.start();
    editor.load_program(std::move(program));
    // A reference for the machine's speed at the moment: loading the same program.
    std::printf("renumber_reference_load_time: %lld ms\n", static_cast<long long>(load.elapsed()));
    editor.repaint();
    app.processEvents();
    malloc_trim(0);
    const long before = rss_kb();

    MachineProfile profile;
    profile.AddSpaces = true;
    QElapsedTimer t;
    t.start();
    const RenumberResult r = renumber(editor, profile);
    const qint64 renumber_ms = t.elapsed();
    {
        // The line rules alone, without the editor: where the time goes.
        QElapsedTimer rules;
        rules.start();
        QString out;
        qint64 n = 0;
        for (int i = 1; i <= editor.line_count(); ++i)
            n += renumber_line(editor.line(i), renumber_options(profile), 5, out) ==
                 RenumberStep::Numbered;
        std::printf("renumber_line_rules_time: %lld ms (%lld lines)\n",
                    static_cast<long long>(rules.elapsed()), static_cast<long long>(n));
    }
    malloc_trim(0);
    const long after = rss_kb();
    std::printf("renumber_program: %.1f MB, %d lines, %d numbered\n", mb, editor.line_count(),
                r.lines_numbered);
    std::printf("renumber_time: %lld ms (goal: 250 ms or less)\n",
                static_cast<long long>(renumber_ms));
    std::printf("renumber_rss_growth: %.1f MB (%.2f x program size, undo step included)\n",
                (after - before) / 1024.0, (after - before) / 1024.0 / mb);
    t.restart();
    editor.undo();
    std::printf("renumber_undo_time: %lld ms (goal: 250 ms or less)\n",
                static_cast<long long>(t.elapsed()));

    MachineProfile colours;
    colours.UseColorHighlight = true;
    const char* letters[] = {"X", "Y", "Z", "F", "N"};
    const char* names[] = {"clRed", "clBlue", "clLime", "clFuchsia", "clAqua"};
    for (int i = 0; i < 5; ++i) {
        colours.Address[i] = QString::fromLatin1(letters[i]);
        colours.Color[i] = QString::fromLatin1(names[i]);
        colours.Bold[i] = i % 2 == 0;
    }
    colours.CommentColor = QStringLiteral("clRed");
    AddressHighlight table;
    table.rebuild(colours);
    AddressFormatter formatter(table, [] { return true; });
    const int last = editor.line_count() - 40;
    const double plain[] = {screen_ms(editor, 0), screen_ms(editor, lines / 2),
                            screen_ms(editor, last)};
    // New screens go forward from the three places (from far enough before the end).
    const double plain_new[] = {new_screen_ms(editor, 0), new_screen_ms(editor, lines / 2),
                                new_screen_ms(editor, last - 21 * 1000)};
    editor.set_line_style_hook([&](int, const QString& text) { return formatter.format(text); });
    const double lit[] = {screen_ms(editor, 0), screen_ms(editor, lines / 2),
                          screen_ms(editor, last)};
    const double lit_new[] = {new_screen_ms(editor, 500), new_screen_ms(editor, lines / 2 + 500),
                              new_screen_ms(editor, last - 21 * 1000 + 500)};
    print_screens("highlight_screen", lit, plain);
    print_screens("highlight_new_screen", lit_new, plain_new);

    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("print.pdf")));
    PrintSource source;
    source.line_count = 10000;
    source.line = [&](qint64 i) { return editor.line(int(i) + 1); };
    source.total_size = 250000;
    t.restart();
    const int pages = print_program(printer, source, 4, 0);
    std::printf("print_10000_lines_4_columns: %lld ms, %d pages, %.1f kB PDF\n",
                static_cast<long long>(t.elapsed()), pages,
                QFile(printer.outputFileName()).size() / 1024.0);
    return 0;
}
