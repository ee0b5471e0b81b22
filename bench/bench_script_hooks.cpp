// What an output script costs a send, against the machine simulator over a pseudo-terminal
// at 115200 baud, by character: the script reads the IO line, calls a few string
// functions and GetValue_S, and sets the IO line (ten statements), once for every line.
//
// script_output_line_us: wall time in the output hook per line, script run included (goal:
// at most 20 µs); script_output_line_cpu_us: the processor time of the same, which a
// loaded machine does not inflate.
// script_send_line_use_115200: characters per second the machine received, as % of the
// line rate (goal: 98% or more); send_line_use_115200_plain: the same send without a
// script, for comparison.

#include "send_bench_support.h"

#include "scripting/script_host.h"
#include "serial/fake_serial_device.h"
#include "serial/posix_serial_device.h"

#include <QTemporaryDir>

#include <ctime>

namespace {

constexpr int bits_per_char = 11; // 7 data bits, even parity, 2 stop bits

qint64 thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

const char* const kScript = "L = GetIOLine\n"
                            "L = Trim(L)\n"
                            "If Left(L, 1) = \"(\" Then L = \"\"\n"
                            "x = GetValue_S(\"X\", L)\n"
                            "If x = -9999.9999 Then x = 0\n"
                            "n = Len(L)\n"
                            "L = UCase(L)\n"
                            "L = Replace(L, \"  \", \" \")\n"
                            "y = Mid(L, 1, 3)\n"
                            "SetIOLine L\n";

bool run(bool with_script, int blocks) {
    QTemporaryDir dir;
    const QString script = dir.filePath("out.pcu");
    {
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly) || f.write(kScript) < 0)
            return false;
    }
    BenchMachine m;
    if (!m.start({"receive", "--baud", "115200", "--timeout", "120000", "--linger", "100",
                  "--raw-out", m.file("raw.bin")}))
        return false;
    BenchSend send(std::make_unique<PosixSerialDevice>());
    send.profile.CommDevice = m.path();
    send.profile.CommBaudRate = 115200;
    send.profile.SendByLine = 0;
    send.profile.CommHandshake = 0;
    send.text.set_text(bench_program(blocks).join('\n'));

    ScriptHost host(*send.ctx, {});
    qint64 hook_ns = 0;
    qint64 hook_cpu_ns = 0;
    int lines = 0;
    if (with_script) {
        send.profile.OutputFilter = script;
        send.engine->run_send_hooks = [&] {
            if (!host.start_of_send())
                send.state.stop_request = true;
        };
        send.engine->output_line_hook = [&](const QByteArray& line) {
            QElapsedTimer t;
            t.start();
            const qint64 cpu0 = thread_cpu_ns();
            auto out = host.output_line(line, false);
            hook_cpu_ns += thread_cpu_ns() - cpu0;
            hook_ns += t.nsecsElapsed();
            ++lines;
            return out;
        };
    }

    send.engine->SendButtonClick();
    run_until([&] { return !send.busy(); }, 120000);
    if (!m.finish(30000))
        return false;
    if (with_script && (!host.loaded(HookSlot::Output) || lines == 0)) {
        std::fprintf(stderr, "the script did not run: %s\n", qPrintable(host.last_error()));
        return false;
    }
    const double cps = m.summary("RECEIVED").value("cps").toDouble();
    const double use = 100.0 * cps / (115200.0 / bits_per_char);
    if (with_script) {
        print_value("script_output_line_us", double(hook_ns) / 1000.0 / lines, "us", 2);
        print_value("script_output_line_cpu_us", double(hook_cpu_ns) / 1000.0 / lines, "us", 2);
        print_value("script_send_line_use_115200", use, "%");
    } else {
        print_value("send_line_use_115200_plain", use, "%");
    }
    return true;
}

// The hook alone, without a port: the same script over the program's lines, many times.
bool alone(int rounds) {
    QTemporaryDir dir;
    const QString script = dir.filePath("out.pcu");
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly) || f.write(kScript) < 0)
        return false;
    f.close();
    BenchSend send(std::make_unique<FakeSerialDevice>());
    send.profile.OutputFilter = script;
    ScriptHost host(*send.ctx, {});
    if (!host.load_hook(HookSlot::Output))
        return false;
    QList<QByteArray> lines;
    for (const QString& l : bench_program(100))
        lines.append(l.toLatin1());
    const qint64 cpu0 = thread_cpu_ns();
    qsizetype n = 0;
    for (int r = 0; r < rounds; ++r)
        for (const QByteArray& l : lines) {
            if (!host.output_line(l, false))
                return false;
            ++n;
        }
    print_value("script_output_line_alone_cpu_us", double(thread_cpu_ns() - cpu0) / 1000.0 / n,
                "us", 2);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool ok = true;
    // About three seconds of line each.
    ok = alone(200) && ok;
    ok = run(false, 1000) && ok;
    ok = run(true, 1000) && ok;
    if (!ok)
        std::fprintf(stderr, "a run did not complete\n");
    return ok ? 0 : 1;
}
