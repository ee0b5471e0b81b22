// A send through a serial device server on the network (RFC 2217 and raw TCP on the
// loopback address, the in-process device server bridged to the machine simulator's serial
// line), side by side with the same send on the local pseudo-terminal.
//
// net_line_use_<how>_<baud>: characters per second the machine received, as % of the line
// rate (baud / 11 bits, 7E2), when the machine never holds back.
// net_xoff_overshoot_{median,p95,max}_<how>_<baud>: characters that reached the machine
// after it sent XOFF, per XOFF, with a machine that executes slower than the line.
// <how> is local (the pseudo-terminal itself), rfc2217 or socket.

#include "send_bench_support.h"

#include "device_server.h"
#include "serial/switching_serial_device.h"

#include <algorithm>

namespace {

constexpr int bits_per_char = 11;

struct Way {
    const char* name;
    bool network;
    DeviceServer::Mode mode;
};

// Runs one send; `extra` are the simulator's options besides the line's.
bool run(const Way& way, int baud, int blocks, const QStringList& extra, bool overshoot) {
    BenchMachine m;
    if (!m.start(QStringList{"receive", "--baud", QString::number(baud), "--timeout", "120000",
                             "--linger", "100", "--raw-out", m.file("raw.bin"), "--verbose"} +
                 extra))
        return false;
    std::unique_ptr<DeviceServer> server;
    BenchSend send(std::make_unique<SwitchingSerialDevice>());
    if (way.network) {
        server = std::make_unique<DeviceServer>(way.mode);
        if (!server->bridge_to(m.path()))
            return false;
        send.profile.CommDevice = server->url();
    } else {
        send.profile.CommDevice = m.path();
    }
    send.profile.CommBaudRate = baud;
    send.text.set_text(bench_program(blocks).join('\n'));
    send.engine->SendButtonClick();
    run_until([&] { return !send.busy(); }, 120000);
    send.comm->comm_close();
    if (!m.finish(30000))
        return false;
    const QMap<QString, QString> s = m.summary("RECEIVED");
    char name[128];
    if (!overshoot) {
        std::snprintf(name, sizeof name, "net_line_use_%s_%d", way.name, baud);
        print_value(name, 100.0 * s.value("cps").toDouble() / (double(baud) / bits_per_char), "%");
        return true;
    }
    QList<int> each = m.overshoots();
    if (each.isEmpty())
        return false;
    std::sort(each.begin(), each.end());
    std::snprintf(name, sizeof name, "net_xoff_overshoot_median_%s_%d", way.name, baud);
    print_value(name, each[each.size() / 2], "chars", 0);
    std::snprintf(name, sizeof name, "net_xoff_overshoot_p95_%s_%d", way.name, baud);
    print_value(name, each[each.size() * 95 / 100], "chars", 0);
    std::snprintf(name, sizeof name, "net_xoff_overshoot_max_%s_%d", way.name, baud);
    print_value(name, s.value("overshoot_max").toDouble(), "chars", 0);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Way ways[] = {{"local", false, DeviceServer::Mode::Raw},
                        {"rfc2217", true, DeviceServer::Mode::Rfc2217},
                        {"socket", true, DeviceServer::Mode::Raw}};
    bool ok = true;
    for (const int baud : {9600, 115200}) {
        const int blocks = baud == 9600 ? 60 : 600;
        const QString exec = QString::number(baud == 9600 ? 400 : 4000);
        for (const Way& way : ways) {
            ok = run(way, baud, blocks, {}, false) && ok;
            ok = run(way, baud, blocks, {"--buffer", "256", "--exec-rate", exec}, true) && ok;
        }
    }
    return ok ? 0 : 1;
}
