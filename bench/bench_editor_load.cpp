// Loading a large NC program into the editor: time and resident memory, then a search
// through the whole program and typing at its end.
#include "editing/program_file.h"
#include "editing/ui/nc_editor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

// Resident memory of this process in kB, from the VmRSS line of its status file, or 0 when that
// can't be read. It is a level at one moment, so main() works with the difference to a first
// reading.
static long rss_kb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// 800,000 lines of 25 bytes ("N01234 G1 X1.234 Y5.678" and CR LF): 20 MB. Written in small
// pieces so that no large buffer is left in the heap to flatter the memory figure.
static bool write_program(const QString& path, int lines) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    chunk.reserve(1 << 20);
    char line[64];
    for (int i = 0; i < lines; ++i) {
        const int n = std::snprintf(line, sizeof line, "N%05d G1 X%d.%03d Y%d.%03d\r\n", i % 100000,
                                    i % 10, i % 1000, (i / 10) % 10, (i * 7) % 1000);
        chunk.append(line, n);
        // The chunk goes out once it is within 64 bytes of 1 MiB, the size of the line buffer, so
        // the next line always fits below that limit. With lines of 25 bytes this happens after
        // 41,941 lines, at 1,048,525 bytes.
        if (chunk.size() > (1 << 20) - 64) {
            f.write(chunk);
            chunk.clear();
        }
    }
    // Writes the rest that never reached the limit; without it the program would lose its last
    // lines.
    f.write(chunk);
    // The single writes are not checked; the error state of the file is asked once here.
    return f.error() == QFileDevice::NoError;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath("big.nc");
    if (!write_program(path, 800000))
        return 1;
    const double mb = QFileInfo(path).size() / 1e6;
    NcEditor editor;
    editor.resize(800, 600);
    editor.show();
    app.processEvents();
    // Read after the empty editor has been shown, so that the window, its fonts and its first
    // drawing are not counted as memory of the program.
    const long before = rss_kb();

    QElapsedTimer t;
    t.start();
    QString error;
    auto loaded = load_program_file(path, &error);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    editor.load_program(std::move(*loaded));
    // Drops what is left of the loaded program after the move, so that the memory reading counts
    // the editor's text and not a leftover of the file as well.
    loaded.reset();
    // Drawing and waiting events belong to the load time: the user sees the program only after
    // them.
    editor.repaint();
    app.processEvents();
    const qint64 ms = t.elapsed();
    const long after = rss_kb();

    std::printf("editor_load_file_size: %.1f MB\n", mb);
    std::printf("editor_load_lines: %d lines\n", editor.line_count());
    std::printf("editor_load_time: %lld ms\n", static_cast<long long>(ms));
    std::printf("editor_load_rss_growth: %.1f MB\n", (after - before) / 1024.0);
    std::printf("editor_load_rss_ratio: %.2f x file size\n", (after - before) / 1024.0 / mb);

    t.restart();
    // The program has no Z at all, so the search can't stop early and has to go through the whole
    // text. A hit would mean an error and is marked in the output.
    const bool found = editor.find_next(QStringLiteral("Z9.999"), FindOptions{});
    std::printf("editor_find_miss_time: %lld ms%s\n", static_cast<long long>(t.elapsed()),
                found ? " (unexpected match)" : "");

    editor.setFocus();
    editor.set_caret_line(editor.line_count());
    // 25 characters four times, so 100 keys share the measured time.
    const QString typed = QStringLiteral("G90 M30 (END OF PROGRAM) ").repeated(4);
    t.restart();
    QTest::keyClicks(&editor, typed);
    const double per_key = t.nsecsElapsed() / 1e6 / typed.size();
    // Drawing the screen is timed apart from the keys, so the two figures can be compared.
    t.restart();
    editor.repaint();
    std::printf("editor_type_at_end_time: %.3f ms per key\n", per_key);
    std::printf("editor_repaint_time: %.2f ms\n", t.nsecsElapsed() / 1e6);

    t.restart();
    // Each of the 800,000 lines holds G1 once and the typed text has none, so 800,000 matches are
    // expected.
    const int replaced = editor.replace_all(QStringLiteral("G1"), QStringLiteral("G01"), {});
    std::printf("editor_replace_all_time: %lld ms for %d matches\n",
                static_cast<long long>(t.elapsed()), replaced);
    // Still compared with the reading before the load, so it covers the program, the typing and
    // the replacement together.
    std::printf("editor_rss_after_replace_all: %.1f MB over the empty editor\n",
                (rss_kb() - before) / 1024.0);

    // A reception stores its lines one at a time.
    const int appended = 100000;
    // The clock runs until the events are handled, so work that the editor puts off while lines
    // are appended is counted too.
    t.restart();
    for (int i = 0; i < appended; ++i)
        editor.append_line(QStringLiteral("N%1 G1 X1.234 Y5.678").arg(i));
    app.processEvents();
    std::printf("editor_append_line_time: %.2f us per line\n", t.nsecsElapsed() / 1e3 / appended);
    return 0;
}
