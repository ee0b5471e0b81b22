// Auto Serve answering a get request from the machine simulator: the time from the
// machine's XON (the one the server answered) to the first byte of the program, as the
// simulator measures it on the line, over several requests.
//
// auto_serve_xon_to_first_byte_max / _median: ≤ 50 ms.
// auto_serve_request_to_first_byte_median: from the end of the request to the first byte
// (includes the one-second finish of the receive and the wait for the XON).

#include "receive_bench_support.h"
#include "transfer/send_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRequests = 7;

// One request: the simulator asks for PART1, the server answers. Returns the fields of the
// simulator's summary line, or nothing when the session failed.
QMap<QString, QString> one_request(const QString& nc, const QString& out) {
    MachineProcess machine;
    if (!machine.start(
            {"request", "--request",    "%",      "--request",       "(G* PART1)", "--request",
             "%",       "--baud",       "115200", "--data-bits",     "8",          "--parity",
             "N",       "--stop-bits",  "1",      "--request-delay", "300",        "--xon-delay",
             "100",     "--xon-repeat", "250",    "--timeout",       "20000",      "--out",
             out}))
        return {};

    MemoryProgramText text;
    QTemporaryDir data;
    bench::ReceiveSide side(text, machine.line_path(), data.path() + QLatin1Char('/'));
    SendEngine send(*side.ctx, *side.events);
    send.reset_receive_side = [&] { side.receive->note_send_start(); };
    side.receive->hooks.on_xon = [&] { send.flow().on_xon(); };
    side.receive->hooks.on_xoff = [&] { send.flow().on_xoff(); };
    side.serve->send_start = [&] { send.SendButtonClick(); };
    side.profile.DefaultExt = QStringLiteral(".NC");
    side.profile.DefaultDir = nc;
    side.profile.EndSecondPercent = true;
    side.serve->set_auto_serve(true);
    side.serve->wait_for_command();

    machine.run_until_finished(30000);
    if (!machine.succeeded()) {
        std::fprintf(stderr, "simulator exit %d: %s%s\n%s\n", machine.exit_code(),
                     qPrintable(machine.stdout_text()), qPrintable(machine.stderr_text()),
                     qPrintable(side.status.notes.join(" | ")));
        return {};
    }
    return machine.summary(QStringLiteral("ANSWER"));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString nc = dir.path() + QStringLiteral("/NC/");
    QDir().mkpath(nc);
    {
        QFile f(nc + QStringLiteral("PART1.NC"));
        if (!f.open(QIODevice::WriteOnly) || f.write(bench::nc_program(4000)) < 0)
            return 1;
    }
    std::vector<double> xon_to_first;
    std::vector<double> request_to_first;
    for (int i = 0; i < kRequests; ++i) {
        const auto answer = one_request(nc, dir.filePath(QStringLiteral("answer.nc")));
        const QString xon = answer.value(QStringLiteral("xon_to_first_byte_ms"));
        if (xon.isEmpty() || xon.toInt() < 0) {
            std::fprintf(stderr, "request %d failed\n", i + 1);
            return 1;
        }
        xon_to_first.push_back(xon.toDouble());
        request_to_first.push_back(
            answer.value(QStringLiteral("request_to_first_byte_ms")).toDouble());
    }
    std::printf("auto_serve_xon_to_first_byte_max: %.0f ms\n",
                *std::max_element(xon_to_first.begin(), xon_to_first.end()));
    std::printf("auto_serve_xon_to_first_byte_median: %.0f ms\n", median(xon_to_first));
    std::printf("auto_serve_request_to_first_byte_median: %.0f ms\n", median(request_to_first));
    return 0;
}
