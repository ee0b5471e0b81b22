// The remote page while clients hold connections open that never finish their request's
// head (what a careless or hostile client does, and what an event stream does for good):
// 256 such connections from 16 client addresses, then 200 STATUS requests from another
// client, one after the other.
//
// remote_held_status_p50_ms / _p99_ms / _max_ms: the STATUS replies' times (goal: p99 at
// most 50 ms). remote_held_connections: the held connections the server had open while
// the requests ran. remote_held_closed_after_s: from the held connections' start until the
// last of them was closed by the server (goal: the header deadline, 10 s, and at most a
// second more). remote_held_refused_one_client: of 100 connections from one address, how
// many the server closed at once (goal: 36, the per-client limit being 64). An argument sets
// the number of held connections.

#include "bench_remote_host.h"
#include "send_bench_support.h"

#include "remote/remote_handler.h"
#include "remote/remote_server.h"
#include "settings/machine_profile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A folder of 20 programs and one machine, as the page sees a quiet workstation.
class QuietHost : public BenchRemoteHost {
public:
    explicit QuietHost(const QString& folder) : BenchRemoteHost(folder, 20) {
        status = QStringLiteral("Waiting for Server Command");
    }
    void note(const QString&) override {}
};

int hold_connection(const QByteArray& from, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.constData(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(quint16(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    const char head[] = "GET /?command=STATUS HTTP/1.1\r\nHost: mill-pc\r\n";
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 ||
        send(fd, head, sizeof head - 1, MSG_NOSIGNAL) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool closed_now(int fd) {
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    return poll(&p, 1, 0) > 0 && recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int kHeld = argc > 1 ? std::max(1, std::atoi(argv[1])) : 256;
    constexpr int kRequests = 200;
    QTemporaryDir folder;
    QuietHost host(folder.path());
    RemoteHandler handler(host);
    RemoteServer server(handler);
    QString error;
    if (!server.start(QStringLiteral("127.0.0.1"), 0, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const int port = server.port();

    // The held connections, 16 from each client address.
    const auto held_start = Clock::now();
    std::vector<int> held;
    for (int i = 0; i < kHeld; ++i) {
        const int fd = hold_connection("127.0.1." + QByteArray::number(i / 16 + 1), port);
        if (fd >= 0)
            held.push_back(fd);
    }
    run_until([&] { return server.open_connections() >= int(held.size()); }, 10000);
    const int open_while = server.open_connections();

    std::vector<double> times;
    std::atomic<bool> done{false};
    std::thread client([&] {
        httplib::Client c("127.0.0.1", port);
        c.set_keep_alive(true);
        c.set_read_timeout(30);
        for (int i = 0; i < kRequests; ++i) {
            const auto t0 = Clock::now();
            auto r = c.Get("/?pagetype=web&command=STATUS&machine=MILL1");
            if (r && r->status == 200)
                times.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        done = true;
    });
    run_until([&] { return done.load(); }, 120000);
    client.join();

    // Until the server has closed every held connection.
    std::vector<bool> closed(held.size(), false);
    size_t left = held.size();
    double closed_after = 0;
    run_until(
        [&] {
            for (size_t i = 0; i < held.size(); ++i)
                if (!closed[i] && closed_now(held[i])) {
                    closed[i] = true;
                    --left;
                    closed_after = std::chrono::duration<double>(Clock::now() - held_start).count();
                }
            return left == 0;
        },
        60000);
    for (int fd : held)
        close(fd);

    // One client address over the per-client limit.
    std::vector<int> one;
    for (int i = 0; i < 100; ++i)
        one.push_back(hold_connection("127.0.2.1", port));
    run_until([&] { return server.open_connections() >= 64; }, 10000);
    run_until([] { return false; }, 300);
    int refused = 0;
    for (int fd : one)
        if (fd < 0 || closed_now(fd))
            ++refused;
    for (int fd : one)
        if (fd >= 0)
            close(fd);
    server.stop();

    std::sort(times.begin(), times.end());
    const auto pct = [&](double p) {
        return times.empty() ? 0.0 : times[size_t(p * double(times.size() - 1))];
    };
    std::printf("load average: %.2f\n", load_average());
    print_value("remote_held_connections", open_while, "connections", 0);
    print_value("remote_held_status_p50_ms", pct(0.5), "ms", 2);
    print_value("remote_held_status_p99_ms", pct(0.99), "ms", 2, "50 ms or less");
    print_value("remote_held_status_max_ms", times.empty() ? 0.0 : times.back(), "ms", 2);
    print_value("remote_held_status_errors", kRequests - int(times.size()), "requests", 0, "0");
    print_value("remote_held_closed_after_s", left == 0 ? closed_after : -1, "s", 2,
                "10 s (the header deadline) to 11 s");
    print_value("remote_held_refused_one_client", refused, "of 100", 0, "36");
    return 0;
}
