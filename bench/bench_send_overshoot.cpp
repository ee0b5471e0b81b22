// How well a send obeys the machine's XOFF: characters that reach the machine after it
// sent XOFF (the simulator counts them per XOFF), at 9600 and 115200 baud, by character
// and by line. The machine's buffer (256 characters, XOFF at 192, XON at 64) executes
// slower than the line, so it holds the send back many times.
//
// send_xoff_overshoot_median_*: the typical count after one XOFF (goal: 2 or fewer).
// send_xoff_overshoot_p95_*: 95 of 100 XOFFs see no more than this.
// send_xoff_overshoot_max_*: the most after any one XOFF. On a busy computer a process
// that is not scheduled for a few milliseconds (the simulator or the sender) shows here:
// at 115200 baud 1 ms is eleven characters.
// send_xoff_overshoot_mean_*: the mean over all XOFFs of the run.
// naive_xoff_overshoot_*: the same file written by `cat` to the terminal with the
// driver's own XON/XOFF (IXON) on, for comparison.

#include "send_bench_support.h"

#include "serial/posix_serial_device.h"

#include <QFile>

#include <algorithm>

namespace {

struct Run {
    int baud;
    int exec_rate; // characters per second
    int blocks;    // program length
};

QStringList machine_args(const Run& run, BenchMachine& m) {
    return {"receive",
            "--baud",
            QString::number(run.baud),
            "--buffer",
            "256",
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

void report(const char* who, const Run& run, const char* method, const BenchMachine& m) {
    const QMap<QString, QString> s = m.summary("RECEIVED");
    const int xoffs = s.value("xoff").toInt();
    const double mean = xoffs ? s.value("overshoot_total").toDouble() / xoffs : 0.0;
    char name[128];
    QList<int> each = m.overshoots();
    if (!each.isEmpty()) {
        std::sort(each.begin(), each.end());
        std::snprintf(name, sizeof name, "%s_xoff_overshoot_median_%d%s", who, run.baud, method);
        print_value(name, each[each.size() / 2], "chars", 0);
        std::snprintf(name, sizeof name, "%s_xoff_overshoot_p95_%d%s", who, run.baud, method);
        print_value(name, each[each.size() * 95 / 100], "chars", 0);
    }
    std::snprintf(name, sizeof name, "%s_xoff_overshoot_max_%d%s", who, run.baud, method);
    print_value(name, s.value("overshoot_max").toDouble(), "chars", 0);
    std::snprintf(name, sizeof name, "%s_xoff_overshoot_mean_%d%s", who, run.baud, method);
    print_value(name, mean, "chars", 2);
    std::snprintf(name, sizeof name, "%s_xoff_count_%d%s", who, run.baud, method);
    print_value(name, xoffs, "xoff", 0);
}

bool engine_run(const Run& run, bool by_line) {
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
    report("send", run, by_line ? "_by_line" : "_by_char", m);
    return true;
}

bool naive_run(const Run& run) {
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
    report("naive", run, "", m);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Run runs[] = {{9600, 400, 60}, {115200, 4000, 600}};
    bool ok = true;
    for (const Run& run : runs) {
        ok = engine_run(run, false) && ok;
        ok = engine_run(run, true) && ok;
        ok = naive_run(run) && ok;
    }
    if (!ok)
        std::fprintf(stderr, "a run did not complete\n");
    return ok ? 0 : 1;
}
