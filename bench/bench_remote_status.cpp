// The remote page under load while a send runs: 32 clients each ask STATUS 1000 times
// over the real HTTP server while the program sends at 115200 baud to the machine
// simulator over a pseudo-terminal.
//
// remote_status_p50_ms / _p99_ms / _max_ms: reply times seen by the clients (goal: p50 at
// most 5 ms, p99 at most 20 ms). remote_status_errors: requests without a 200 reply (goal: 0).
// remote_send_line_use_115200: characters per second the machine received during the
// load, as % of the line rate (goal: 95% or more). remote_rss_growth: resident memory
// after the load minus before it (goal: flat). An argument sets the number of clients;
// 0 measures the send alone on the same machine.

#include "bench_remote_host.h"
#include "send_bench_support.h"

#include "remote/remote_handler.h"
#include "remote/remote_server.h"
#include "serial/posix_serial_device.h"

#include <QFile>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kRequests = 1000;
constexpr int kBaud = 115200;
constexpr int kBitsPerChar = 11;

double rss_mb() {
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

// The program as the page sees it during a send: the send's status line and flags, a
// folder of a few programs, one machine.
class SendHost : public BenchRemoteHost {
public:
    SendHost(BenchSend& send, const QString& folder) : BenchRemoteHost(folder, 20), send_(send) {}
    QString status_text() const override { return send_.status.last_note(); }
    void note(const QString& text) override { send_.status.note(text); }
    bool auto_serve() const override { return false; }
    bool sending() const override { return send_.state.sending; }
    const MachineProfile& profile() const override { return send_.profile; }

private:
    BenchSend& send_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The number of clients may be given (0 measures the send alone).
    const int kClients = argc > 1 ? std::atoi(argv[1]) : 32;
    BenchMachine m;
    if (!m.start({"receive", "--baud", QString::number(kBaud), "--timeout", "300000", "--linger",
                  "100"})) {
        std::fprintf(stderr, "cannot start the simulator\n");
        return 1;
    }
    BenchSend send(std::make_unique<PosixSerialDevice>());
    send.profile.CommDevice = m.path();
    send.profile.CommBaudRate = kBaud;
    send.profile.SendByLine = 0;
    send.text.set_text(bench_program(12000).join('\n'));

    QTemporaryDir folder;
    SendHost host(send, folder.path());
    RemoteHandler handler(host);
    RemoteServer server(handler);
    QString error;
    if (!server.start(QStringLiteral("127.0.0.1"), 0, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const int port = server.port();

    send.engine->SendButtonClick();
    run_until([] { return false; }, 1000); // the send under way
    const double rss_before = rss_mb();

    std::vector<double> times;
    std::mutex times_lock;
    std::atomic<int> errors{0};
    std::atomic<bool> clients_done{false};
    std::thread load([&, kClients] {
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&] {
                httplib::Client client("127.0.0.1", port);
                client.set_keep_alive(true);
                client.set_read_timeout(30);
                std::vector<double> mine;
                mine.reserve(kRequests);
                for (int i = 0; i < kRequests; ++i) {
                    const auto t0 = std::chrono::steady_clock::now();
                    auto r = client.Get("/?pagetype=web&command=STATUS&machine=MILL1");
                    mine.push_back(std::chrono::duration<double, std::milli>(
                                       std::chrono::steady_clock::now() - t0)
                                       .count());
                    if (!r || r->status != 200)
                        ++errors;
                }
                const std::lock_guard<std::mutex> lock(times_lock);
                times.insert(times.end(), mine.begin(), mine.end());
            });
        for (auto& t : clients)
            t.join();
        clients_done = true;
    });
    run_until([&] { return clients_done.load(); }, 280000);
    load.join();
    const double rss_after = rss_mb();
    const bool send_outlived_load = send.busy();
    run_until([&] { return !send.busy(); }, 280000);
    server.stop();
    if (!m.finish(30000)) {
        std::fprintf(stderr, "the simulator did not finish\n");
        return 1;
    }

    std::sort(times.begin(), times.end());
    const auto pct = [&](double p) {
        return times.empty() ? 0.0 : times[size_t(p * double(times.size() - 1))];
    };
    print_value("remote_status_p50_ms", pct(0.50), "ms", 2, "5 ms or less");
    print_value("remote_status_p99_ms", pct(0.99), "ms", 2, "20 ms or less");
    print_value("remote_status_max_ms", times.empty() ? 0.0 : times.back(), "ms", 2);
    print_value("remote_status_errors", errors.load(), "requests", 0);
    print_value("remote_status_requests", double(times.size()), "requests", 0);
    const double cps = m.summary("RECEIVED").value("cps").toDouble();
    print_value("remote_send_line_use_115200", 100.0 * cps / (double(kBaud) / kBitsPerChar), "%", 1,
                "95 % or more");
    print_value("remote_send_outlived_load", send_outlived_load ? 1 : 0, "(1 yes)", 0);
    print_value("remote_rss_growth", rss_after - rss_before, "MB", 1);
    return 0;
}
