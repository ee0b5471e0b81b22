// Memory of a long send: a by-line send of a 100,000-line program must not grow the
// process beyond the program's own size (nothing may be kept per line sent). The port
// takes every byte at once, so the run measures the engine, not the line.
//
// send_memory_program: the program text as the editor holds it (UTF-16).
// send_memory_growth_*: resident memory at its highest during the send, less the
// resident memory before it (goal: well below the program's size).
// send_memory_time_*: how long the send took with a port that never waits.

#include "send_bench_support.h"

#include <QFile>

#include <unistd.h>

namespace {

// A port that takes everything at once and never answers.
class NullDevice : public SerialDevice {
public:
    qint64 bytes = 0;

protected:
    bool do_open() override { return true; }
    void do_close() override {}
    bool do_apply_flow_control() override { return true; }
    bool do_purge(bool, bool) override { return true; }
    bool do_set_dtr(bool) override { return true; }
    bool do_set_rts(bool) override { return true; }
    bool do_act_as_if_xon_received() override { return true; }
    bool do_reset_device() override { return true; }
    qint64 do_write(const char*, qint64 size) override {
        bytes += size;
        return size;
    }
    QByteArray do_read_all() override { return {}; }
    bool do_cts() const override { return true; }
    bool do_output_held_for_xoff() const override { return false; }
};

double resident_mb() {
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

void run(const char* name, int handshake, int lines) {
    auto device = std::make_unique<NullDevice>();
    NullDevice* port = device.get();
    BenchSend send(std::move(device));
    send.profile.SendByLine = 1;
    send.profile.CommHandshake = handshake;
    QStringList program = bench_program(lines - 4);
    send.text.set_text(program.join('\n'));
    qint64 text_bytes = 0;
    for (const QString& l : program)
        text_bytes += l.size() * qint64(sizeof(QChar));
    program.clear();

    const double before = resident_mb();
    double peak = before;
    int seen = 0;
    // The output hook sees every line: a cheap place to sample memory now and then.
    send.engine->output_line_hook = [&](const QByteArray& line) -> std::optional<QByteArray> {
        if (++seen % 1000 == 0)
            peak = std::max(peak, resident_mb());
        return line;
    };
    QElapsedTimer wall;
    wall.start();
    send.engine->SendButtonClick();
    run_until([&] { return !send.busy(); }, 600000);
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    peak = std::max(peak, resident_mb());

    char label[96];
    static bool program_shown = false;
    if (!program_shown) {
        print_value("send_memory_program", double(text_bytes) / 1048576.0, "MB", 2);
        program_shown = true;
    }
    std::snprintf(label, sizeof label, "send_memory_growth_%s", name);
    print_value(label, peak - before, "MB", 2);
    std::snprintf(label, sizeof label, "send_memory_time_%s", name);
    print_value(label, seconds, "s", 2);
    if (seen != lines || port->bytes == 0)
        std::fprintf(stderr, "%s: %d of %d lines went out\n", name, seen, lines);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // XON/XOFF checks every byte; without a handshake each line is one write.
    run("xon_xoff_by_line", 0, 100000);
    run("no_handshake_by_line", 1, 100000);
    return 0;
}
