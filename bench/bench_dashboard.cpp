// The dashboard's goals.
//
// dashboard_event_p50_ms / _p99_ms / _max_ms: from a station's change of state (on its
//   thread) to the event in the hands of each of 100 clients of the event stream, over 400
//   changes 25 ms apart (goal: p99 at most 100 ms).
// dashboard_first_load_bytes: the page, its style, its script and its icon as the server
//   sends them, headers included (goal: at most 150 KB).
// dashboard_first_paint_ms: headless Chromium's first contentful paint of the page, median
//   of 5 loads (goal: at most 300 ms; -1 without chromium and chromedriver).
// dashboard_cpu_idle_streams / _streams: the program without windows serving 16 machines that
//   ask for a 20 KB program again and again at 9600 baud, its CPU as % of one core, first
//   alone, then with 100 clients of the event stream (goal: the difference,
//   dashboard_cpu_extra, at most 5 % of a core).
// dashboard_page_status_p99_ms_alone / _streams: a STATUS of the remote page every 50 ms
//   meanwhile (goal: the same with the streams as without).
// VARNEL_BENCH_SECONDS sets each CPU phase's length (30 s unless set).

#include "bench_remote_host.h"
#include "process_cpu.h"
#include "send_bench_support.h"
#include "served_fleet.h"

#include "remote/remote_handler.h"
#include "remote/remote_server.h"
#include "settings/machine_profile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is never set back, and its readings compare between threads of one process.
// That lets event_latency put a reading into a status text on one thread and StreamClients
// subtract it from its own on another.
qint64 now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Port 0 makes the system choose a port; the probe gives it up on return, so that a program
// started next can listen on it. Used where the number must be known before that program starts,
// as for the ini file and for chromedriver.
int free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Takes its own copy, since it sorts. The index is cut down to a whole number: for 5 values and p
// = 0.5 it is 2, the middle one; for 600 values and p = 0.99 it is 593 (from 593.01). Without
// values the result is -1, which the printed lines use for "not measured".
double pct(std::vector<double> v, double p) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[size_t(p * double(v.size() - 1))];
}

// Clients of the event stream on raw sockets, read by one thread: each event's data goes
// to `on_event` with the time it was read.
class StreamClients {
public:
    // Called on the reader's thread, so it must be set before open() and must lock what it shares
    // with others. `data` comes without the "data: " prefix and the line's end.
    std::function<void(const QByteArray& data, qint64 at_ns)> on_event;

    // Connects and sends the request on every socket first, and starts the reader only then:
    // read() goes through fds_ and buffers_ without a lock, so neither may change while it runs.
    // On failure the sockets opened so far stay in fds_, and close_all() closes them.
    bool open(int port, int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            // Browsers on many computers: ten to an address.
            const QByteArray from = "127.0.3." + QByteArray::number(i / 10 + 1);
            inet_pton(AF_INET, from.constData(), &local.sin_addr);
            sockaddr_in server{};
            server.sin_family = AF_INET;
            server.sin_port = htons(quint16(port));
            inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
            const char get[] = "GET /api/v1/events HTTP/1.1\r\nHost: shop\r\n"
                               "Accept: text/event-stream\r\n\r\n";
            // The length leaves out the string's closing zero byte, and MSG_NOSIGNAL turns a
            // connection closed by the server into an error here instead of a SIGPIPE that would
            // end the benchmark.
            if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
                ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 ||
                send(fd, get, sizeof get - 1, MSG_NOSIGNAL) < 0) {
                close(fd);
                return false;
            }
            fds_.push_back(fd);
            buffers_.emplace_back();
        }
        reader_ = std::thread([this] { read(); });
        return true;
    }
    // The order matters: the reader must have ended before its descriptors are closed. It sees
    // done_ within one poll timeout, 50 ms. A second call, as from the destructor, finds no thread
    // and no descriptors and does nothing. done_ stays set, so an object serves for one open()
    // only.
    void close_all() {
        done_ = true;
        if (reader_.joinable())
            reader_.join();
        for (int fd : fds_)
            close(fd);
        fds_.clear();
    }
    ~StreamClients() { close_all(); }
    long events() const { return events_; }

private:
    // The entries of p, fds_ and buffers_ share their index, so entries are never removed while
    // the loop runs, only switched off.
    void read() {
        std::vector<pollfd> p;
        for (int fd : fds_)
            p.push_back({fd, POLLIN, 0});
        char buf[65536];
        while (!done_) {
            if (poll(p.data(), p.size(), 50) <= 0)
                continue;
            // Taken once, before any socket is read, so that the work on the first clients' events
            // does not count as delay for the later ones of the same round.
            const qint64 at = now_ns();
            for (size_t i = 0; i < p.size(); ++i) {
                if (!(p[i].revents & POLLIN))
                    continue;
                const ssize_t n = recv(p[i].fd, buf, sizeof buf, MSG_DONTWAIT);
                // End of stream or an error: poll skips entries with a negative descriptor, so
                // this client drops out while the others go on. The descriptor itself stays in
                // fds_ for close_all().
                if (n <= 0) {
                    p[i].fd = -1;
                    continue;
                }
                QByteArray& b = buffers_[i];
                b.append(buf, n);
                // A read may end in the middle of an event, so only lines whose end has arrived
                // are taken; the rest waits in the buffer for the next read. For "data: abc\n"
                // at_line is 0 and end is 9, which gives the 3 bytes from 6 on. Removing up to the
                // line's end also drops the headers and other lines before it.
                for (qsizetype at_line; (at_line = b.indexOf("data: ")) >= 0;) {
                    const qsizetype end = b.indexOf('\n', at_line);
                    if (end < 0)
                        break;
                    ++events_;
                    if (on_event)
                        on_event(b.mid(at_line + 6, end - at_line - 6), at);
                    b.remove(0, end + 1);
                }
                // Keeps the buffer bounded, at 1 MiB, when data comes without a complete event
                // line.
                if (b.size() > 1 << 20)
                    b.clear();
            }
        }
    }
    std::vector<int> fds_;
    std::vector<QByteArray> buffers_;
    std::thread reader_;
    std::atomic<bool> done_{false};
    std::atomic<long> events_{0};
};

// One machine whose status the bench writes: the time of the change, in nanoseconds.
class TimedHost : public BenchRemoteHost {
public:
    explicit TimedHost(const QString& folder) : BenchRemoteHost(folder, 0) {}
    QString current_machine() const override { return QStringLiteral("MILL1"); }
    void set_current_machine(const QString&) override {}
};

// The time of each change travels inside the status text itself, so a delivery needs no matching
// with its change: the reader takes the number out of the event and subtracts it from the time of
// reading.
void event_latency() {
    QTemporaryDir folder;
    TimedHost host(folder.path());
    RemoteHandler handler(host);
    RemoteServer server(handler);
    server.set_data_folder(folder.path() + "/");
    QString error;
    if (!server.start(QStringLiteral("127.0.0.1"), 0, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return;
    }
    std::mutex lock;
    std::vector<double> ms;
    // Declared after the lock and the vector, and so destroyed before them: its destructor joins
    // the reader, which uses both through on_event.
    StreamClients clients;
    clients.on_event = [&](const QByteArray& data, qint64 at) {
        // The text searched for is 11 characters long, hence t + 11 for the first digit; the
        // number runs to the next quote. A state of t=5000000 read at 7500000 counts as 2.5 ms.
        // Events with another state, such as those sent before the first change, are left out.
        const qsizetype t = data.indexOf("\"state\":\"t=");
        if (t < 0)
            return;
        const qint64 sent = data.mid(t + 11, data.indexOf('"', t + 11) - t - 11).toLongLong();
        std::lock_guard g(lock);
        ms.push_back(double(at - sent) / 1e6);
    };
    if (!clients.open(server.port(), 100)) {
        std::fprintf(stderr, "the stream clients cannot connect\n");
        return;
    }
    // The condition is never true, so this is a plain wait of one second, for the streams to be
    // set up before the first change.
    run_until([] { return false; }, 1000);
    for (int i = 0; i < 400; ++i) {
        // A new time in every round, so each status differs from the one before it.
        host.status = QStringLiteral("t=%1").arg(now_ns());
        handler.state_changed();
        run_until([] { return false; }, 25);
    }
    // Time for the last events to arrive before the reader is stopped.
    run_until([] { return false; }, 1000);
    clients.close_all();
    server.stop();
    std::lock_guard g(lock);
    // 400 changes for 100 clients make 40000; a lower count means that some changes did not reach
    // every client as an event of their own.
    print_value("dashboard_event_deliveries", double(ms.size()), "of 40000", 0);
    print_value("dashboard_event_p50_ms", pct(ms, 0.5), "ms", 2);
    print_value("dashboard_event_p99_ms", pct(ms, 0.99), "ms", 2, "100 ms or less");
    print_value("dashboard_event_max_ms", pct(ms, 1.0), "ms", 2);
}

// The size is checked before each line, so the program ends up a little over 20480 bytes. The
// first block reads "N5 G01 X1.125 Y-1.5 F250.".
QByteArray program_of_20kb() {
    QByteArray p = "%\nO1234 (BENCH)\n";
    for (int n = 1; p.size() < 20 * 1024; ++n)
        p += "N" + QByteArray::number(n * 5) + " G01 X" + QByteArray::number(n % 300) + ".125 Y-" +
             QByteArray::number(n % 170) + ".5 F250.\n";
    return p + "M30\n%\n";
}

// Its requests block, so it must run on another thread than the one that called it into being:
// main() keeps its own thread in run_until meanwhile.
void first_load(int port) {
    qint64 bytes = 0;
    httplib::Client c("127.0.0.1", port);
    for (const char* path : {"/dashboard", "/dashboard/app.css", "/dashboard/app.js",
                             "/dashboard/icon.svg", "/api/v1/session"}) {
        auto r = c.Get(path);
        if (!r || r->status != 200) {
            std::fprintf(stderr, "%s not served\n", path);
            return;
        }
        bytes += qint64(r->body.size()) + 17; // the status line
        // The 4 bytes are the colon and space after the name and the CR LF after the value.
        for (const auto& [k, v] : r->headers)
            bytes += qint64(k.size() + v.size() + 4);
    }
    print_value("dashboard_first_load_bytes", double(bytes), "bytes", 0, "150 KB or less");

    const QString chromium = QStandardPaths::findExecutable("chromium");
    const QString driver = QStandardPaths::findExecutable("chromedriver");
    if (chromium.isEmpty() || driver.isEmpty()) {
        print_value("dashboard_first_paint_ms", -1, "ms", 0, "300 ms or less");
        return;
    }
    QTemporaryDir profile;
    const int driver_port = free_port();
    QProcess chromedriver;
    chromedriver.start(driver, {QString("--port=%1").arg(driver_port)});
    chromedriver.waitForStarted();
    httplib::Client d("127.0.0.1", driver_port);
    d.set_read_timeout(60);
    // WebDriver wraps each result in an object under "value", which is unwrapped here. A request
    // without an answer gives a null value, which reads as an empty session id below.
    const auto post = [&](const std::string& path, const QJsonObject& body) {
        auto r =
            d.Post(path.c_str(), QJsonDocument(body).toJson().toStdString(), "application/json");
        return r ? QJsonDocument::fromJson(QByteArray::fromStdString(r->body))
                       .object()
                       .value("value")
                 : QJsonValue();
    };
    QString session;
    // The profile lies in a temporary folder, so the browser starts without anything stored by
    // earlier runs or by the user's own browser.
    const QJsonObject caps{
        {"capabilities",
         QJsonObject{
             {"alwaysMatch",
              QJsonObject{
                  {"goog:chromeOptions",
                   QJsonObject{{"binary", chromium},
                               {"args", QJsonArray{"--headless", "--no-sandbox", "--disable-gpu",
                                                   "--user-data-dir=" + profile.path(),
                                                   "--window-size=360,780"}}}}}}}}};
    // chromedriver may not listen yet just after its start, so the request is repeated, up to 100
    // times with 100 ms between, until a session id comes back.
    for (int i = 0; i < 100 && session.isEmpty(); ++i) {
        session = post("/session", caps).toObject().value("sessionId").toString();
        if (session.isEmpty())
            QThread::msleep(100);
    }
    std::vector<double> paints;
    const std::string s = "/session/" + session.toStdString();
    // Six loads, of which the first is not counted, leave the five for the median. The number in
    // the query makes each address a new one. Without a session the loop is skipped and pct()
    // gives -1.
    for (int i = 0; i < 6 && !session.isEmpty(); ++i) {
        post(s + "/url", {{"url", QString("http://127.0.0.1:%1/dashboard?%2").arg(port).arg(i)}});
        // The paint's entry comes a moment after the load.
        const QJsonValue v = post(
            s + "/execute/sync",
            {{"script", "return new Promise(done => { const look = (n) => {"
                        "const p = performance.getEntriesByName('first-contentful-paint')[0] ||"
                        " performance.getEntriesByType('paint')[0];"
                        "if (p || n > 100) done(p ? p.startTime : -1);"
                        "else setTimeout(() => look(n + 1), 20); }; look(0); });"},
             {"args", QJsonArray{}}});
        // The script gives -1 when no paint has been recorded after a good two seconds of looking
        // every 20 ms; such a load is left out.
        if (i > 0 && v.toDouble() >= 0) // the first load also starts the browser's caches
            paints.push_back(v.toDouble());
    }
    // Ending the session makes the driver close its browser, which must happen before the driver
    // is killed.
    if (!session.isEmpty())
        d.Delete(s.c_str());
    chromedriver.kill();
    chromedriver.waitForFinished(5000);
    print_value("dashboard_first_paint_ms", pct(paints, 0.5), "ms", 0, "300 ms or less");
}

// 16 machines asking again and again; the CPU of the program without windows with and
// without 100 clients of the event stream, and the page's STATUS meanwhile.
void cpu_with_streams(int seconds) {
    // Declared first and so removed last, after the objects of the processes that work in it.
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    const QByteArray program = program_of_20kb();
    constexpr int kMachines = 16;
    std::vector<FleetMachine> machines;
    const int port = free_port();
    if (!start_fleet(root, program, kMachines,
                     {"--xon-delay", "200", "--request-delay", "300", "--rest", "300"},
                     "[Varnel]\r\nUseInternetServer=1\r\nIPAddress=127.0.0.1\r\nIPPort=" +
                         QByteArray::number(port) + "\r\n",
                     machines))
        return;
    QProcess varnel;
    // VARNEL_BENCH_PROGRAM: another build to compare with.
    if (!start_fleet_server(varnel,
                            qEnvironmentVariableIsSet("VARNEL_BENCH_PROGRAM")
                                ? qEnvironmentVariable("VARNEL_BENCH_PROGRAM")
                                : QStringLiteral(VARNEL_PROGRAM),
                            root))
        return;
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // Waits until the message has come 16 times, once for each machine, or 30 s have passed. The
    // count runs over all output so far, so a message split between two reads is still found.
    while (clock.elapsed() < 30000 && out.count("Waiting for Server Command") < kMachines) {
        varnel.waitForReadyRead(20);
        out += varnel.readAllStandardOutput();
    }
    // Opening a fifo for writing without O_NONBLOCK would wait for a reader; with it the call
    // fails at once when there is none, and ask() then passes over that machine.
    for (FleetMachine& m : machines)
        m.fifo = ::open(QFile::encodeName(m.commands).constData(), O_WRONLY | O_NONBLOCK);
    const auto ask = [](FleetMachine& m) {
        static const char get[] = "get PART1.NC\n";
        if (m.fifo >= 0)
            (void)::write(m.fifo, get, sizeof get - 1);
    };
    for (FleetMachine& m : machines)
        ask(m);
    const qint64 pid = varnel.processId();

    // A phase: its CPU and the page's STATUS times.
    const auto phase = [&](double* cpu, std::vector<double>* status_ms) {
        std::atomic<bool> stop{false};
        // On its own thread because the calls block while the loop below keeps the machines busy.
        // Only this thread touches status_ms until it is joined, so no lock is needed.
        std::thread page([&] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            while (!stop) {
                const auto t0 = Clock::now();
                auto r = c.Get("/?pagetype=web&command=STATUS&machine=M0");
                if (r && r->status == 200) {
                    const double took =
                        std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                    status_ms->push_back(took);
                    if (took > 100 && qEnvironmentVariableIsSet("VARNEL_BENCH_TRACE"))
                        std::fprintf(
                            stderr, "%s STATUS took %.0f ms\n",
                            qPrintable(QDateTime::currentDateTime().toString("hh:mm:ss.zzz")),
                            took);
                }
                // The pause follows the answer, so the interval is 50 ms plus the answer's time,
                // and a phase of 30 s gives somewhat fewer than 600 samples.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        // The program's processor time over the phase divided by the time passed: 1.5 s of
        // processor time in 30 s is 5 % of a core.
        const double start = process_cpu_seconds(pid);
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < qint64(seconds) * 1000) {
            run_until([] { return false; }, 20);
            // Read in every round even when nothing is traced, so that the output does not pile
            // up.
            const QByteArray said = varnel.readAllStandardOutput();
            if (qEnvironmentVariableIsSet("VARNEL_BENCH_TRACE"))
                for (const QByteArray& line : said.split('\n'))
                    if (line.contains("[M0]"))
                        std::fprintf(stderr, "%s\n", line.constData());
            for (FleetMachine& m : machines) {
                m.process->collect();
                // Counts over the machine's whole output, so answers_seen holds a running total
                // across both phases. When the count rises, say from 3 to 4, the machine asks for
                // the program once more; that keeps the requests going one after another.
                const int seen = int(m.process->stdout_text().count(QStringLiteral("\nSAVED ")));
                if (seen > m.answers_seen) {
                    m.answers_seen = seen;
                    ask(m);
                }
            }
        }
        *cpu = 100.0 * (process_cpu_seconds(pid) - start) / (double(wall.nsecsElapsed()) / 1e9);
        // The processor time has been read by now, so the wait for the page's thread does not
        // enter it. After the join the caller may read the samples.
        stop = true;
        page.join();
    };
    double alone = 0;
    double with_streams = 0;
    std::vector<double> status_alone;
    std::vector<double> status_streams;
    phase(&alone, &status_alone);
    StreamClients clients;
    // Opened only after the first phase, with the machines still at work, so the streams are what
    // differs between the two. The half second after it keeps the cost of connecting out of the
    // second phase.
    const bool connected = clients.open(port, 100);
    run_until([] { return false; }, 500);
    phase(&with_streams, &status_streams);
    const long events = clients.events();
    clients.close_all();

    // The machines are told to quit before the program gets its SIGTERM, a signal it can handle to
    // end in its own way; then each process is given time to finish.
    for (FleetMachine& m : machines)
        if (m.fifo >= 0) {
            static const char quit[] = "quit\n";
            (void)::write(m.fifo, quit, sizeof quit - 1);
            ::close(m.fifo);
        }
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    varnel.waitForFinished(20000);
    for (FleetMachine& m : machines)
        m.process->wait_for_finished(5000);
    int answers = 0;
    for (FleetMachine& m : machines)
        answers += m.answers_seen;
    print_value("dashboard_cpu_answers", answers, "programs sent", 0);
    print_value("dashboard_cpu_stream_events", connected ? double(events) : -1, "events read", 0);
    print_value("dashboard_cpu_idle_streams", alone, "% of a core", 2);
    print_value("dashboard_cpu_streams", with_streams, "% of a core", 2);
    print_value("dashboard_cpu_extra", with_streams - alone, "% of a core", 2, "5 % or less");
    print_value("dashboard_page_status_p99_ms_alone", pct(status_alone, 0.99), "ms", 2);
    print_value("dashboard_page_status_p99_ms_streams", pct(status_streams, 0.99), "ms", 2,
                "as without the streams");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = qEnvironmentVariableIsSet("VARNEL_BENCH_SECONDS")
                            ? qEnvironmentVariableIntValue("VARNEL_BENCH_SECONDS")
                            : 30;
    // Shows how busy the computer was at the start, since other work on it can shift every time
    // measured below.
    std::printf("load average: %.2f\n", load_average());
    event_latency();
    {
        // In a block of its own, so that this server is gone before the processor measurement
        // begins.
        QTemporaryDir folder;
        TimedHost host(folder.path());
        RemoteHandler handler(host);
        RemoteServer server(handler);
        server.set_data_folder(folder.path() + "/");
        QString error;
        if (server.start(QStringLiteral("127.0.0.1"), 0, &error)) {
            const int port = server.port();
            std::atomic<bool> done{false};
            std::thread t([&] {
                first_load(port);
                done = true;
            });
            // The thread uses port and done by reference, so it is joined before they go out of
            // scope, even when the 120 s have run out.
            run_until([&] { return done.load(); }, 120000);
            t.join();
        }
    }
    cpu_with_streams(seconds);
    return 0;
}
