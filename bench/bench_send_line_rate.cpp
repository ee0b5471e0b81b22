// How full a send keeps the line and what it costs, against the machine simulator over a
// pseudo-terminal (the simulator times its input as a wire of the given rate would).
//
// send_line_use_*: characters per second the machine received, as % of the line rate
// (baud / 11 bits, 7E2), when the machine never holds back (goal: 98% or more).
// send_cpu_sending_*: CPU of the whole process during that send, % of one core (goal at
// 115200 baud: 5% or less). The *_no_handshake run writes each line in one call, so it
// shows what the port's own pacing costs without the send's checks between bytes.
// send_cpu_waiting_for_xon: CPU over 10 s while a send waits for the machine's XON to
// start (goal: 1% or less).
// send_cpu_held_by_xoff_*: CPU over 10 s while the machine holds a running send with XOFF
// (goal: 0.1% or less).
//
// CPU is this process's own (the server's side); the simulator is a process of its own
// and is not counted. Each line-rate run is made twice: with the port's pacing as it is,
// and with the old pacing (a wake-up for every character; names end in _old_pacing), for
// comparison. The load average at the start of each run is printed beside it, since a
// busy computer shows in every figure.

#include "send_bench_support.h"

#include "serial/posix_serial_device.h"

namespace {

constexpr int bits_per_char = 11; // 7 data bits, even parity, 2 stop bits

QStringList receive_args(BenchMachine& m, int baud, const QStringList& extra) {
    return QStringList{"receive",  "--baud", QString::number(baud), "--timeout",      "120000",
                       "--linger", "100",    "--raw-out",           m.file("raw.bin")} +
           extra;
}

bool line_rate(int baud, bool by_line, int blocks, int handshake = 0) {
    const double load = load_average();
    BenchMachine m;
    if (!m.start(receive_args(m, baud, {})))
        return false;
    BenchSend send(std::make_unique<PosixSerialDevice>());
    send.profile.CommDevice = m.path();
    send.profile.CommBaudRate = baud;
    send.profile.SendByLine = by_line ? 1 : 0;
    send.profile.CommHandshake = handshake;
    send.text.set_text(bench_program(blocks).join('\n'));

    const double cpu0 = process_cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    send.engine->SendButtonClick();
    run_until([&] { return !send.busy(); }, 120000);
    const double cpu = process_cpu_seconds() - cpu0;
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    if (!m.finish(30000))
        return false;
    const double cps = m.summary("RECEIVED").value("cps").toDouble();
    const char* method = handshake == 1 ? "by_line_no_handshake" : by_line ? "by_line" : "by_char";
    const char* pacing = pacing_suffix();
    char name[128];
    std::snprintf(name, sizeof name, "send_line_use_%d_%s%s", baud, method, pacing);
    print_value(name, 100.0 * cps / (double(baud) / bits_per_char), "%");
    std::snprintf(name, sizeof name, "send_cpu_sending_%d_%s%s", baud, method, pacing);
    print_value(name, 100.0 * cpu / seconds, "%", 2);
    std::snprintf(name, sizeof name, "load_average_at_%d_%s%s", baud, method, pacing);
    print_value(name, load, "", 2);
    return true;
}

// CPU over `ms` of the event loop alone, measured without any timer of our own but the
// one that ends it.
double cpu_percent_over(int ms) {
    const double cpu0 = process_cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return 100.0 * (process_cpu_seconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
}

bool waiting_for_xon() {
    BenchMachine m;
    if (!m.start(
            receive_args(m, 9600, {"--start-xon", "--xon-delay", "10500", "--xon-repeat", "0"})))
        return false;
    BenchSend send(std::make_unique<PosixSerialDevice>());
    send.profile.CommDevice = m.path();
    send.profile.CommBaudRate = 9600;
    send.profile.WaitForSignal = true;
    send.text.set_text(bench_program(5).join('\n'));
    send.engine->SendButtonClick();
    if (!send.state.wait_for_signal)
        return false;
    print_value("send_cpu_waiting_for_xon", cpu_percent_over(10000), "%", 3);
    run_until([&] { return !send.busy(); }, 30000);
    return m.finish(30000);
}

bool held_by_xoff(int baud) {
    const double load = load_average();
    BenchMachine m;
    // 48 characters fill the buffer to its XOFF mark; draining 32 at 2 a second takes
    // 16 s before the XON. The machine stays on the line for 15 s after the last
    // character, well past the measurement.
    if (!m.start(receive_args(m, baud,
                              {"--buffer", "64", "--high", "48", "--low", "16", "--exec-rate", "2",
                               "--idle-timeout", "15000"})))
        return false;
    BenchSend send(std::make_unique<PosixSerialDevice>());
    send.profile.CommDevice = m.path();
    send.profile.CommBaudRate = baud;
    send.text.set_text(bench_program(20).join('\n'));
    // The by-character send runs inside the click; the measurement runs in its waits. A
    // look every 20 ms finds the send held; then no timer of the bench runs but the one
    // that ends the measurement.
    double held_cpu = -1;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (send.state.clear_to_send || !send.state.sending)
            return;
        look.stop();
        QTimer::singleShot(200, [&] { // let the last bytes of the burst settle
            const double cpu0 = process_cpu_seconds();
            QElapsedTimer wall;
            wall.start();
            QTimer::singleShot(10000, [&, cpu0, wall] {
                held_cpu =
                    100.0 * (process_cpu_seconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
                send.state.stop_request = true; // enough: end the send
            });
        });
    });
    look.start();
    send.engine->SendButtonClick();
    run_until([&] { return !send.busy(); }, 60000);
    m.finish(30000);
    if (held_cpu < 0)
        return false;
    char name[96];
    std::snprintf(name, sizeof name, "send_cpu_held_by_xoff_%d", baud);
    print_value(name, held_cpu, "%", 3);
    std::snprintf(name, sizeof name, "load_average_at_held_by_xoff_%d", baud);
    print_value(name, load, "", 2);
    return true;
}

} // namespace

// Usage: bench_send_line_rate [rate|xon|held] (all parts when none is named)
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString part = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    auto wanted = [&part](const char* name) { return part.isEmpty() || part == name; };
    bool ok = true;
    const std::int64_t lead = PacingClock::lead_time_ns();
    for (const bool old_pacing : {false, true}) {
        if (!wanted("rate"))
            break;
        PacingClock::set_lead_time_ns(old_pacing ? 0 : lead);
        // About three seconds of line each.
        ok = line_rate(9600, false, 90) && ok;
        ok = line_rate(9600, true, 90) && ok;
        ok = line_rate(115200, false, 1000) && ok;
        ok = line_rate(115200, true, 1000) && ok;
        // For comparison: no handshake, so each line is one write that the port paces alone.
        ok = line_rate(115200, true, 1000, 1) && ok;
    }
    PacingClock::set_lead_time_ns(lead);
    if (wanted("xon"))
        ok = waiting_for_xon() && ok;
    if (wanted("held")) {
        ok = held_by_xoff(9600) && ok;
        ok = held_by_xoff(115200) && ok;
    }
    if (!ok)
        std::fprintf(stderr, "a run did not complete\n");
    return ok ? 0 : 1;
}
