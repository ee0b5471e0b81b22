// A 1 MB program received into the NC editor, written into the port faster than any line
// could carry it, so the engine itself is the bottleneck.
//
// receive_editor_lost_lines: lines missing or wrong in the editor (must be 0).
// receive_editor_intake_s: from the first byte written to the last line in the editor.
// receive_editor_finish_ms: from the end character (DC4) being written to "Finished
// Receiving" (the finish timer alone takes 1000 ms; ≤ 1200 ms).

#include "editing/ui/nc_editor.h"
#include "receive_bench_support.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    const QString slave = QString::fromLocal8Bit(ptsname(master));

    NcEditor editor;
    editor.resize(800, 600);
    editor.show();
    bench::ReceiveSide side(editor, slave, QString());
    side.receive->ReceiveButtonClick();
    if (!side.port->device().is_open()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(slave));
        return 1;
    }

    const QByteArray program = bench::nc_program(1024 * 1024);
    const QByteArray stream = program + char(0x14);
    qsizetype written = 0;
    qint64 end_written_ns = -1;
    QElapsedTimer clock;
    clock.start();
    side.status.clock = clock; // one time line for the writes and the status texts

    // Write whenever the pseudo-terminal takes more; throw away what comes back (XOFF/XON).
    QSocketNotifier writable(master, QSocketNotifier::Write);
    QSocketNotifier readable(master, QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, [&] {
        char sink[256];
        while (::read(master, sink, sizeof sink) > 0) {
        }
    });
    QObject::connect(&writable, &QSocketNotifier::activated, [&] {
        while (written < stream.size()) {
            const ssize_t n =
                ::write(master, stream.constData() + written, size_t(stream.size() - written));
            if (n <= 0)
                return;
            written += n;
        }
        end_written_ns = clock.nsecsElapsed();
        writable.setEnabled(false);
    });

    qint64 intake_ns = -1;
    const int expected_lines = int(program.count('\n'));
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (intake_ns < 0 && editor.line_count() >= expected_lines)
            intake_ns = clock.nsecsElapsed();
        if (side.state.stop_request)
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 finished_ns = side.status.time_of(QStringLiteral("Finished Receiving"));

    const QList<QByteArray> want = program.split('\n');
    int lost = 0;
    for (int i = 0; i < expected_lines; ++i)
        lost += editor.line(i + 1).toLatin1() != want[i].chopped(1);
    lost += std::abs(editor.line_count() - expected_lines);

    std::printf("receive_editor_size: %lld chars\n", static_cast<long long>(program.size()));
    std::printf("receive_editor_lost_lines: %d lines\n", lost);
    std::printf("receive_editor_intake_s: %.3f s\n", intake_ns / 1e9);
    std::printf("receive_editor_finish_ms: %.0f ms\n", finished_ns < 0 || end_written_ns < 0
                                                           ? -1.0
                                                           : (finished_ns - end_written_ns) / 1e6);
    ::close(master);
    return lost == 0 ? 0 : 1;
}
