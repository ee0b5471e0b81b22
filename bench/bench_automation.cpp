// What automation clients cost and get, against the real main window on a private session
// bus (the benchmark starts one with dbus-run-session when none is given).
//
// automation_status_read_us: mean time of one read of the Status property by a client
// that waits for each answer, 10,000 reads (goal: 150 µs or less).
// automation_bus_round_trip_us: the same client's calls to the bus daemon itself, for
// comparison: what any call costs before Varnel sees it.
// automation_peer_ping_us: Peer.Ping to Varnel's own name, answered by the bus library on
// its connection's thread: the floor of any call into the program (two hops of the bus).
// automation_lean_*: the same three by a client that adds nothing of its own (the bus
// library's blocking call on one thread, no event loop): what a plain C client, gdbus or
// a script's binding waits for; besides them a read of DNCStatus (answered, like Status,
// on the bus library's thread) and of CommPort, which is handed to TVarnelx on the
// window's thread as every other call is: what such a call costs.
// automation_sendline_line_use_115200: 10,000 SendLine calls, a client keeping up to 8
// under way, to the machine simulator at 115200 baud: characters per second the machine
// received, as % of the line rate (goal: 95% or more).
// automation_sendline_client_us: the client's mean time per call meanwhile.

#include "lean_bus_client.h"
#include "send_bench_support.h"

#include "app/ui/main_window.h"
#include "automation/automation_names.h"
#include "core/command_line.h"
#include "core/memory_views.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFile>
#include <QThread>

#include <deque>
#include <unistd.h>

namespace an = automation_names;

namespace {

constexpr int calls = 10000;
constexpr int bits_per_char = 10; // 8 data bits, no parity, 1 stop bit

// A client of the bus on a thread of its own, so that the window serves its calls.
// `window` calls may be under way at once (1: the client waits for every answer).
class Client : public QThread {
public:
    std::function<QDBusMessage(int)> make;
    int window = 1;
    qint64 elapsed_ns = 0;
    int failures = 0;

protected:
    void run() override {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "bench");
        QElapsedTimer t;
        t.start();
        std::deque<QDBusPendingCall> under_way;
        const auto settle_oldest = [&] {
            under_way.front().waitForFinished();
            if (under_way.front().isError())
                ++failures;
            under_way.pop_front();
        };
        for (int i = 0; i < calls; ++i) {
            under_way.push_back(bus.asyncCall(make(i), 60000));
            if (int(under_way.size()) >= window)
                settle_oldest();
        }
        while (!under_way.empty())
            settle_oldest();
        elapsed_ns = t.nsecsElapsed();
        QDBusConnection::disconnectFromBus("bench");
    }
};

bool run_client(Client& c) {
    c.start();
    return run_until([&] { return c.isFinished(); }, 600000) && c.failures == 0;
}

QDBusMessage method(const QString& iface, const QString& name, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        QString::fromLatin1(an::service), QString::fromLatin1(an::varnelx_path), iface, name);
    m.setArguments(args);
    return m;
}

} // namespace

int main(int argc, char** argv) {
    if (qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty() && qgetenv("VARNEL_BENCH_BUS").isEmpty()) {
        // A bus of our own, so the benchmark neither needs nor disturbs a desktop session.
        qputenv("VARNEL_BENCH_BUS", "1");
        std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("dbus-run-session", args.data());
        std::perror("dbus-run-session");
        return 1;
    }
    QApplication app(argc, argv);

    BenchMachine m;
    if (!m.start({"receive", "--baud", "115200", "--data-bits", "8", "--parity", "N", "--stop-bits",
                  "1", "--eob", "lf", "--timeout", "600000", "--idle-timeout", "1000"}))
        return 1;
    QTemporaryDir data;
    QFile ini(data.filePath("DNC.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    ini.write("[Varnel]\r\n[SIM]\r\nCommDevice=" + m.path().toUtf8() +
              "\r\nCommBaudRate=115200\r\nCommDataBits=8\r\nCommParity=N\r\nCommStopBits=1\r\n"
              "EOB=2\r\nCommHandshake=1\r\nWaitForSignal=0\r\n");
    ini.close();
    MemoryMessageBox box;
    TPunch_d w(data.path() + "/", parse_command_line({}), &box);
    w.finish_start();
    QString error;
    if (!w.start_automation(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    w.note(QStringLiteral("Waiting for Server Command"));

    // What the bus itself costs a client: a call that the bus daemon answers, no Varnel in it.
    Client daemon;
    daemon.make = [](int) {
        return QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    };
    if (!run_client(daemon))
        return 1;
    print_value("automation_bus_round_trip_us", double(daemon.elapsed_ns) / calls / 1000.0, "µs");

    // What a call into this process costs before any of Varnel's own code runs: the bus
    // library answers Peer.Ping on the connection's thread. Two hops of the bus daemon.
    Client ping;
    ping.make = [](int) {
        return QDBusMessage::createMethodCall(
            QString::fromLatin1(an::service), QString::fromLatin1(an::varnelx_path),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    };
    if (!run_client(ping))
        return 1;
    print_value("automation_peer_ping_us", double(ping.elapsed_ns) / calls / 1000.0, "µs");

    Client status;
    status.make = [](int) {
        return method("org.freedesktop.DBus.Properties", "Get",
                      {QString::fromLatin1(an::varnelx_interface), QStringLiteral("Status")});
    };
    if (!run_client(status))
        return 1;
    print_value("automation_status_read_us", double(status.elapsed_ns) / calls / 1000.0, "µs", 1,
                "150 µs or less");

    // The same three calls by a client that adds nothing to them (the bus library's own
    // blocking call on one thread): what a lean client of the program waits for.
    {
        double daemon_us = -1, ping_us = -1, status_us = -1, dnc_us = -1, handed_us = -1;
        QString lean_error;
        QThread* lean = QThread::create([&] {
            LeanBusClient c;
            if (!c.ok()) {
                lean_error = c.error();
                return;
            }
            const QByteArray service = an::service, path = an::varnelx_path,
                             iface = an::varnelx_interface;
            daemon_us = c.mean_call_us(calls, [] {
                return dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "GetId");
            });
            ping_us = c.mean_call_us(calls, [&] {
                return dbus_message_new_method_call(service.constData(), path.constData(),
                                                    "org.freedesktop.DBus.Peer", "Ping");
            });
            status_us = c.mean_call_us(calls, [&] {
                return LeanBusClient::property_get(service.constData(), path.constData(),
                                                   iface.constData(), "Status");
            });
            dnc_us = c.mean_call_us(calls, [&] {
                return LeanBusClient::property_get(service.constData(), path.constData(),
                                                   iface.constData(), "DNCStatus");
            });
            handed_us = c.mean_call_us(calls, [&] {
                return LeanBusClient::property_get(service.constData(), path.constData(),
                                                   iface.constData(), "CommPort");
            });
            lean_error = c.error();
        });
        lean->start();
        if (!run_until([&] { return lean->isFinished(); }, 600000) || status_us < 0 || dnc_us < 0 ||
            handed_us < 0) {
            std::fprintf(stderr, "lean client: %s\n", qPrintable(lean_error));
            return 1;
        }
        delete lean;
        print_value("automation_lean_bus_round_trip_us", daemon_us, "µs");
        print_value("automation_lean_peer_ping_us", ping_us, "µs");
        print_value("automation_lean_status_read_us", status_us, "µs", 1, "150 µs or less");
        print_value("automation_lean_dncstatus_read_us", dnc_us, "µs", 1, "150 µs or less");
        print_value("automation_lean_handed_over_read_us", handed_us, "µs");
    }

    Client lines;
    // A client that keeps a few lines under way, as one that cares for the line would;
    // Varnel holds its answers back once 64 lines wait, so it cannot run ahead further.
    lines.window = 8;
    lines.make = [](int i) {
        return method(
            QString::fromLatin1(an::varnelx_interface), "SendLine",
            {QString("N%1 G01 X%2.125 Y-%3.5 F250.").arg(i * 10).arg(i % 97).arg(i % 13)});
    };
    if (!run_client(lines) || !m.finish(120000))
        return 1;
    const double cps = m.summary("RECEIVED").value("cps").toDouble();
    print_value("automation_sendline_line_use_115200", 100.0 * cps / (115200.0 / bits_per_char),
                "%", 1, "95 % or more");
    print_value("automation_sendline_client_us", double(lines.elapsed_ns) / calls / 1000.0, "µs");
    return 0;
}
