// How well a send obeys the machine's XOFF: characters that reach the machine after it
// sent XOFF (the simulator counts them per XOFF), at 9600, 38400 and 115200 baud, by
// character and by line. The machine's buffer (64 characters, XOFF at 48, XON at 16)
// executes slower than the line, so it holds the send back hundreds of times.
//
// send_xoff_overshoot_median_*: the typical count after one XOFF (goal: 2 or fewer).
// send_xoff_overshoot_p95_*, _p99_*: 95 (99) of 100 XOFFs see no more than this (goal
// at 115200 for the 99th: 4 or fewer).
// send_xoff_overshoot_max_*: the most after any one XOFF (goal: 10 or fewer at 115200, 2
// or fewer at 9600 and 38400). On a busy computer a process that is not scheduled for a
// few milliseconds (the simulator or the sender) shows here: at 115200 baud 1 ms is
// eleven characters.
// send_xoff_overshoot_mean_*: the mean over all XOFFs of the run.
// send_xoff_count_*: XOFFs in the run.
// load_average_at_*: the one-minute load average as the run started.
// Every send runs twice: with the port's pacing as it is, and with the old pacing (a
// wake-up for every character; names end in _old_pacing), for comparison.
// naive_xoff_overshoot_*: the same file written by `cat` to the terminal with the
// driver's own XON/XOFF (IXON) on, for comparison (with a 256-character buffer).

#include "send_bench_support.h"

#include "serial/posix_serial_device.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>

namespace {

struct Run {
    int baud;
    int exec_rate; // characters per second
    int blocks;    // program length
    int buffer;    // the machine's buffer; XOFF at 3/4, XON at 1/4
};

QStringList machine_args(const Run& run, BenchMachine& m) {
    return {"receive",
            "--baud",
            QString::number(run.baud),
            "--buffer",
            QString::number(run.buffer),
            "--exec-rate",
            QString::number(run.exec_rate),
            "--timeout",
            "120000",
            "--linger",
            "100",
            "--raw-out",
            m.file("raw.bin"),
            "--verbose"};
}

void report(const char* who, const Run& run, const char* method_name, const BenchMachine& m,
            double load) {
    const QByteArray method = QByteArray(method_name) + pacing_suffix();
    const QMap<QString, QString> s = m.summary("RECEIVED");
    const int xoffs = s.value("xoff").toInt();
    const double mean = xoffs ? s.value("overshoot_total").toDouble() / xoffs : 0.0;
    char name[128];
    QList<int> each = m.overshoots();
    if (!each.isEmpty()) {
        std::sort(each.begin(), each.end());
        std::snprintf(name, sizeof name, "%s_xoff_overshoot_median_%d%s", who, run.baud,
                      method.constData());
        print_value(name, each[each.size() / 2], "chars", 0);
        std::snprintf(name, sizeof name, "%s_xoff_overshoot_p95_%d%s", who, run.baud,
                      method.constData());
        print_value(name, each[each.size() * 95 / 100], "chars", 0);
        std::snprintf(name, sizeof name, "%s_xoff_overshoot_p99_%d%s", who, run.baud,
                      method.constData());
        print_value(name, each[each.size() * 99 / 100], "chars", 0);
    }
    std::snprintf(name, sizeof name, "%s_xoff_overshoot_max_%d%s", who, run.baud,
                  method.constData());
    print_value(name, s.value("overshoot_max").toDouble(), "chars", 0);
    std::snprintf(name, sizeof name, "%s_xoff_overshoot_mean_%d%s", who, run.baud,
                  method.constData());
    print_value(name, mean, "chars", 2);
    std::snprintf(name, sizeof name, "%s_xoff_count_%d%s", who, run.baud, method.constData());
    print_value(name, xoffs, "xoff", 0);
    std::snprintf(name, sizeof name, "load_average_at_%s_%d%s", who, run.baud, method.constData());
    print_value(name, load, "", 2);
}

bool engine_run(const Run& run, bool by_line) {
    const double load = load_average();
    BenchMachine m;
    if (!m.start(machine_args(run, m)))
        return false;
    BenchSend send(std::make_unique<PosixSerialDevice>());
    send.profile.CommDevice = m.path();
    send.profile.CommBaudRate = run.baud;
    send.profile.SendByLine = by_line ? 1 : 0;
    send.text.set_text(bench_program(run.blocks).join('\n'));
    send.engine->SendButtonClick();
    run_until([&] { return !send.busy(); }, 120000);
    send.comm->comm_close();
    if (!m.finish(30000))
        return false;
    report("send", run, by_line ? "_by_line" : "_by_char", m, load);
    return true;
}

bool naive_run(const Run& run) {
    const double load = load_average();
    BenchMachine m;
    if (!m.start(machine_args(run, m)))
        return false;
    MachineProfile profile;
    const QString file = m.file("program.bin");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bench_prepared(bench_program(run.blocks), profile));
    f.close();
    // The driver's XON/XOFF, the way a plain serial copy would do it.
    const QString script = QString("stty -F %1 %2 raw ixon -echo && cat %3 > %1")
                               .arg(m.path())
                               .arg(run.baud)
                               .arg(file);
    QProcess shell;
    shell.start("sh", {"-c", script});
    shell.waitForStarted();
    run_until([&] { return shell.state() == QProcess::NotRunning; }, 120000);
    if (!m.finish(30000))
        return false;
    report("naive", run, "", m, load);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Each run lasts 4 to 10 s of line; the small buffer makes a few hundred XOFFs of it
    // (about 70 at 9600 baud).
    const Run runs[] = {{9600, 400, 140, 64}, {38400, 1500, 300, 64}, {115200, 4000, 700, 64}};
    const std::int64_t lead = PacingClock::lead_time_ns();
    bool ok = true;
    // An argument picks one rate: bench_send_overshoot 9600
    const int only = argc > 1 ? std::atoi(argv[1]) : 0;
    for (const Run& run : runs) {
        if (only && run.baud != only)
            continue;
        for (const bool old_pacing : {false, true}) {
            PacingClock::set_lead_time_ns(old_pacing ? 0 : lead);
            ok = engine_run(run, false) && ok;
            ok = engine_run(run, true) && ok;
        }
        PacingClock::set_lead_time_ns(lead);
    }
    if (!only) {
        ok = naive_run({9600, 400, 60, 256}) && ok;
        ok = naive_run({115200, 4000, 600, 256}) && ok;
    }
    if (!ok)
        std::fprintf(stderr, "a run did not complete\n");
    return ok ? 0 : 1;
}
