// "Receive Text" of a 5 MB program from the machine simulator at 115200 baud, straight
// into a file, as a shop would fetch a big program from a control's memory card.
//
// receive_file_lost_chars: characters missing or wrong in the file (must be 0).
// receive_file_rss_growth: growth of the peak resident memory during the receive (≤ 16 MB).
// receive_file_cps: characters a second over the whole receive (the simulator's own pacing
// limits it: it sends somewhat below the line's 11,520 characters a second).
// The receive takes about 10 minutes; VARNEL_BENCH_RECEIVE_MB sets another size.

#include "receive_bench_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double megabytes = qEnvironmentVariableIsSet("VARNEL_BENCH_RECEIVE_MB")
                                 ? qEnvironmentVariable("VARNEL_BENCH_RECEIVE_MB").toDouble()
                                 : 5.0;
    QTemporaryDir dir;
    const QString program_path = dir.filePath("big.nc");
    const QString received_path = dir.filePath("received.nc");
    {
        QFile f(program_path);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(bench::nc_program(qint64(megabytes * 1024 * 1024))) < 0) {
            std::fprintf(stderr, "cannot write the program\n");
            return 1;
        }
    }
    const qint64 size = QFileInfo(program_path).size();

    MachineProcess machine;
    if (!machine.start({"send", program_path, "--baud", "115200", "--data-bits", "8", "--parity",
                        "N", "--stop-bits", "1", "--dc4", "--wait", "open", "--start-delay", "300",
                        "--timeout", "3600000"})) {
        std::fprintf(stderr, "the machine simulator did not start\n");
        return 1;
    }

    MemoryProgramText text;
    bench::ReceiveSide side(text, machine.line_path(), dir.path() + QLatin1Char('/'));
    const long rss_before = bench::rss_kb();
    QElapsedTimer clock;
    clock.start();
    if (!side.receive->receive_text(received_path)) {
        std::fprintf(stderr, "cannot start the receive\n");
        return 1;
    }

    // The benchmark looks at the outcome a few times a second; the receive itself runs on
    // the port's events.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (side.state.stop_request && !side.state.direct_file)
            loop.quit();
    });
    check.start(200);
    QTimer::singleShot(3600 * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double seconds = clock.elapsed() / 1000.0;
    // Before the check below reads both files into memory.
    const long rss_peak = bench::peak_rss_kb();

    QFile got(received_path);
    QFile want(program_path);
    qint64 lost = size;
    if (got.open(QIODevice::ReadOnly) && want.open(QIODevice::ReadOnly)) {
        const QByteArray a = got.readAll();
        const QByteArray b = want.readAll();
        lost = std::abs(a.size() - b.size());
        for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
            lost += a[i] != b[i];
    }
    machine.wait_for_finished(10000);

    std::printf("receive_file_size: %lld chars\n", static_cast<long long>(size));
    std::printf("receive_file_lost_chars: %lld chars\n", static_cast<long long>(lost));
    std::printf("receive_file_rss_growth: %.1f MB\n", (rss_peak - rss_before) / 1024.0);
    std::printf("receive_file_cps: %.0f chars/s\n", size / seconds);
    return lost == 0 ? 0 : 1;
}
