// One program without windows serving many machines at once: N simulated controls on
// pseudo-terminals, every one asking for a 20 KB program again and again over Auto Serve at
// 9600 baud, for VARNEL_BENCH_SECONDS (60 unless set). The machines execute slower than the
// line (600 characters/s into a 512-character buffer), so each holds its send back with
// XOFF again and again. Runs at 1 and 16 stations, and at VARNEL_BENCH_MANY (64 unless set;
// 0 skips it) to show how the cost grows. VARNEL_BENCH_ONLY=N runs N stations alone.
//
// stations_<n>_answers: answers received in all; _wrong: answers not byte for byte the
//   program (goal 0); _overflow: characters that overran a machine's buffer (goal 0).
// stations_<n>_overshoot_max: the most characters after an XOFF at any machine, over every
//   XOFF of the run, also those of answers still under way at its end (goal <= 3).
// stations_<n>_cpu: the server's CPU as % of one core (goal at 16: <= 5 %, and <= 2 x the
//   figure at 1); _cpu_pacer: of that, the pacing thread's; _cpu_stations: the station
//   threads' together (from the scheduler's own counts, with the threads' wake-ups a second).
// stations_<n>_idle_cpu: the server's CPU while every station waits in Auto Serve for its
//   machine's request (5 s before the first request; goal: no measurable CPU, <= 0.1 %).
// stations_<n>_rss: its resident memory at the end (goal: <= 30 MB + 2 MB a station).
// stations_<n>_xon_to_first_byte_p99: from the machine's XON to the first byte of the
//   answer, 99th percentile over all answers (goal <= 50 ms).

#include "process_cpu.h"
#include "served_fleet.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

qint64 process_rss_kb(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QByteArray program_of_20kb() {
    QByteArray p = "%\nO1234 (BENCH)\n";
    for (int n = 1; p.size() < 20 * 1024; ++n)
        p += "N" + QByteArray::number(n * 5) + " G01 X" + QByteArray::number(n % 300) + ".125 Y-" +
             QByteArray::number(n % 170) + ".5 F250.\n";
    return p + "M30\n%\n";
}

struct Figures {
    int answers = 0;
    int wrong = 0;
    long overflow = 0;
    int overshoot_max = 0;
    double cpu_percent = 0;
    double pacer_percent = 0;
    double stations_percent = 0;
    double pacer_wakeups = 0;    // a second
    double stations_wakeups = 0; // a second, all stations together
    double idle_percent = -1;
    qint64 rss_kb = 0;
    qint64 xon_p99_ms = -1;
    bool ok = false;
};

void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

Figures run(int count, int seconds) {
    Figures fig;
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    const QByteArray program = program_of_20kb();
    std::vector<FleetMachine> machines;
    if (!start_fleet(root, program, count,
                     {"--buffer", "512", "--exec-rate", "600", "--xon-delay", "200",
                      "--request-delay", "300", "--rest", "300", "--verbose"},
                     "[Varnel]\r\n", machines))
        return fig;

    QProcess varnel;
    if (!start_fleet_server(varnel, QStringLiteral(VARNEL_PROGRAM), root))
        return fig;
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000 && out.count("Waiting for Server Command") < count) {
        varnel.waitForReadyRead(20);
        out += varnel.readAllStandardOutput();
    }
    for (FleetMachine& m : machines)
        m.fifo = ::open(QFile::encodeName(m.commands).constData(), O_WRONLY | O_NONBLOCK);

    const qint64 pid = varnel.processId();
    {
        // Every station waits for its machine's request: this should cost nothing.
        pump(500);
        const double idle_start = process_cpu_seconds(pid);
        QElapsedTimer idle;
        idle.start();
        pump(5000);
        fig.idle_percent =
            100.0 * (process_cpu_seconds(pid) - idle_start) / (double(idle.nsecsElapsed()) / 1e9);
    }
    const double cpu_start = process_cpu_seconds(pid);
    const QMap<QByteArray, ThreadTimes> threads_start = thread_times(pid);
    QElapsedTimer wall;
    wall.start();
    const auto ask = [](FleetMachine& m) {
        static const char get[] = "get PART1.NC\n";
        m.asked = m.fifo >= 0 && ::write(m.fifo, get, sizeof get - 1) == sizeof get - 1;
    };
    for (FleetMachine& m : machines)
        ask(m);
    while (wall.elapsed() < qint64(seconds) * 1000) {
        pump(20);
        varnel.readAllStandardOutput();
        for (FleetMachine& m : machines) {
            m.process->collect();
            const int seen = int(m.process->stdout_text().count(QStringLiteral("\nSAVED ")));
            if (seen > m.answers_seen) {
                m.answers_seen = seen;
                ask(m);
            }
        }
    }
    const double cpu = process_cpu_seconds(pid) - cpu_start;
    const double wall_s = double(wall.nsecsElapsed()) / 1e9;
    fig.cpu_percent = 100.0 * cpu / wall_s;
    const QMap<QByteArray, ThreadTimes> threads_end = thread_times(pid);
    const auto share = [&](const char* name, double& percent, double& wakeups) {
        const ThreadTimes a = threads_start.value(name), b = threads_end.value(name);
        percent = 100.0 * (b.seconds - a.seconds) / wall_s;
        wakeups = (b.wakeups - a.wakeups) / wall_s;
    };
    share("line-pacer", fig.pacer_percent, fig.pacer_wakeups);
    share("station", fig.stations_percent, fig.stations_wakeups);
    fig.rss_kb = process_rss_kb(pid);
    pump(3000); // the answers under way end

    std::vector<qint64> xon_ms;
    for (FleetMachine& m : machines) {
        m.process->collect();
        for (const QString& line : m.process->stdout_text().split('\n')) {
            if (!line.startsWith(QStringLiteral("ANSWER ")))
                continue;
            QMap<QString, QString> f;
            for (const QString& kv : line.split(' ', Qt::SkipEmptyParts))
                if (const qsizetype eq = kv.indexOf('='); eq > 0)
                    f[kv.left(eq)] = kv.mid(eq + 1);
            ++fig.answers;
            if (f.value("text").toLongLong() != program.size() - 1) // up to the second "%"
                ++fig.wrong;
            fig.overflow += f.value("overflow").toLong();
            fig.overshoot_max = std::max(fig.overshoot_max, f.value("overshoot_max").toInt());
            if (const qint64 x = f.value("xon_to_first_byte_ms", "-1").toLongLong(); x >= 0)
                xon_ms.push_back(x);
        }
        // Every XOFF counts, also those of an answer still under way when the run ended.
        static const QRegularExpression released(
            QStringLiteral("XON after (\\d+) characters of overshoot"));
        for (auto it = released.globalMatch(m.process->stderr_text()); it.hasNext();)
            fig.overshoot_max = std::max(fig.overshoot_max, it.next().captured(1).toInt());
        QFile saved(m.save_dir + "/PART1.NC");
        if (saved.open(QIODevice::ReadOnly) && saved.readAll() != program.chopped(1))
            ++fig.wrong;
        if (m.fifo >= 0) {
            static const char quit[] = "quit\n";
            (void)::write(m.fifo, quit, sizeof quit - 1);
            ::close(m.fifo);
        }
    }
    std::sort(xon_ms.begin(), xon_ms.end());
    if (!xon_ms.empty())
        fig.xon_p99_ms = xon_ms[std::min(xon_ms.size() - 1, xon_ms.size() * 99 / 100)];
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    varnel.waitForFinished(20000);
    for (FleetMachine& m : machines)
        m.process->wait_for_finished(5000);
    fig.ok = true;
    return fig;
}

void report(int n, const Figures& f, double cpu_at_one) {
    std::printf("stations_%d_answers: %d\n", n, f.answers);
    std::printf("stations_%d_wrong: %d (goal 0)\n", n, f.wrong);
    std::printf("stations_%d_overflow: %ld (goal 0)\n", n, f.overflow);
    std::printf("stations_%d_overshoot_max: %d (goal <= 3)\n", n, f.overshoot_max);
    if (cpu_at_one > 0)
        std::printf("stations_%d_cpu: %.2f %% (goal <= 5 %% and <= %.2f %%, 2 x one station)\n", n,
                    f.cpu_percent, 2 * cpu_at_one);
    else
        std::printf("stations_%d_cpu: %.2f %%\n", n, f.cpu_percent);
    std::printf("stations_%d_cpu_pacer: %.2f %% (%.0f wake-ups/s)\n", n, f.pacer_percent,
                f.pacer_wakeups);
    std::printf("stations_%d_cpu_stations: %.2f %% (%.0f wake-ups/s, all stations)\n", n,
                f.stations_percent, f.stations_wakeups);
    std::printf("stations_%d_idle_cpu: %.3f %% (goal <= 0.1 %%)\n", n, f.idle_percent);
    std::printf("stations_%d_rss: %lld kB (goal <= %d kB)\n", n, static_cast<long long>(f.rss_kb),
                (30 + 2 * n) * 1024);
    std::printf("stations_%d_xon_to_first_byte_p99: %lld ms (goal <= 50 ms)\n", n,
                static_cast<long long>(f.xon_p99_ms));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = qEnvironmentVariableIsSet("VARNEL_BENCH_SECONDS")
                            ? qEnvironmentVariableIntValue("VARNEL_BENCH_SECONDS")
                            : 60;
    const int many = qEnvironmentVariableIsSet("VARNEL_BENCH_MANY")
                         ? qEnvironmentVariableIntValue("VARNEL_BENCH_MANY")
                         : 64;
    // VARNEL_BENCH_ONLY=N runs N stations alone (for profiling one size).
    if (const int only = qEnvironmentVariableIntValue("VARNEL_BENCH_ONLY"); only > 0) {
        const Figures f = run(only, seconds);
        if (!f.ok)
            return 1;
        report(only, f, 0);
        return 0;
    }
    const Figures one = run(1, seconds);
    if (!one.ok)
        return 1;
    report(1, one, 0);
    const Figures sixteen = run(16, seconds);
    if (!sixteen.ok)
        return 1;
    report(16, sixteen, one.cpu_percent);
    if (many > 0) {
        const Figures lots = run(many, seconds);
        if (!lots.ok)
            return 1;
        report(many, lots, 0);
    }
    return 0;
}
