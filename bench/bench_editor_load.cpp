// Loading a large NC program into the editor: time and resident memory.
#include "app/program_file.h"
#include "app/ui/nc_editor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

static long rss_kb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath("big.nc");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk;
        for (int i = 0; i < 800000; ++i)
            chunk += QByteArray("N") + QByteArray::number(i * 5) +
                     " G01 X12.3456 Y-7.8912 Z-0.5 F250.0\r\n";
        f.write(chunk);
    }
    const double mb = QFileInfo(path).size() / 1e6;
    NcEditor editor;
    editor.resize(800, 600);
    editor.show();
    app.processEvents();
    const long before = rss_kb();
    QElapsedTimer t;
    t.start();
    QString error;
    auto loaded = load_program_file(path, &error);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    editor.set_text(loaded->text());
    loaded.reset();
    app.processEvents();
    const qint64 ms = t.elapsed();
    const long after = rss_kb();
    std::printf("editor_load_file_size: %.1f MB\n", mb);
    std::printf("editor_load_lines: %d lines\n", editor.line_count());
    std::printf("editor_load_time: %lld ms\n", static_cast<long long>(ms));
    std::printf("editor_load_rss_growth: %.1f MB\n", (after - before) / 1024.0);
    std::printf("editor_load_rss_ratio: %.2f x file size\n", (after - before) / 1024.0 / mb);
    return 0;
}
