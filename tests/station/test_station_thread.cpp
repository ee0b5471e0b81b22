// A station without a window, on a thread of its own, against the machine simulator over a
// pseudo-terminal: its engines wired by the station alone, its status heard on the main
// thread as signals.

#include "core/main_state.h"
#include "editing/line_program_text.h"
#include "i18n/text_table.h"
#include "serial/comm_port.h"
#include "serial/posix_serial_device.h"
#include "settings/machine_profile.h"
#include "station/signal_status_view.h"
#include "station/station.h"
#include "station/station_thread.h"
#include "station/windowless_station.h"
#include "support/machine_harness.h"
#include "support/pty_pair.h"
#include "transfer/auto_serve.h"
#include "transfer/line_preparation.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

class SilentSounds : public SoundPlayer {
public:
    void play(const QString&) override {}
};

// What the main thread hears from the station, and on which thread it heard it.
class StatusLog : public QObject {
public:
    explicit StatusLog(SignalStatusView& status) {
        connect(&status, &SignalStatusView::status_text, this, [this](const QString& text) {
            notes << text;
            on_main_thread = on_main_thread && QThread::currentThread() == thread();
        });
        connect(&status, &SignalStatusView::lamp, this, [this](bool on) {
            if (!on)
                ++lamp_off;
            on_main_thread = on_main_thread && QThread::currentThread() == thread();
        });
    }
    QStringList notes;
    int lamp_off = 0;
    bool on_main_thread = true;
};

QStringList sample_program(int blocks) {
    QStringList lines{"%", "O1234 (FACE MILL)"};
    for (int n = 1; n <= blocks; ++n)
        lines << QString("N%1 G01 X%2.5 Y-%3.25 F300").arg(n * 10).arg(n % 97).arg(n % 7);
    lines << "M30"
          << "%";
    return lines;
}

void line_settings(MachineProfile& p, const QString& device, int baud) {
    p.CommDevice = device;
    p.CommBaudRate = baud;
    p.CommDataBits = 8;
    p.CommParity = "N";
    p.CommStopBits = 1;
    p.port_reopen = true;
    p.WaitForSignal = false;
    p.CommHandshake = 0;
}

// The station thread with a station on the termios port; its status logged on this thread.
struct ThreadedStation {
    explicit ThreadedStation(const QString& data_folder)
        : thread([data_folder] {
              return std::make_unique<WindowlessStation>(data_folder, RemoteSettings{},
                                                         std::make_unique<PosixSerialDevice>(),
                                                         std::make_unique<SilentSounds>());
          }),
          log(thread.station().status()) {
        thread.call([](WindowlessStation& s) { s.station().state().settings_ready = true; });
    }
    template <typename F> auto read(F f) {
        decltype(f(thread.station())) value{};
        thread.call([&](WindowlessStation& s) { value = f(s); });
        return value;
    }
    StationThread thread;
    StatusLog log;
};

// One command to the simulator in serve mode, as "echo ... > pipe" gives it.
bool write_pipe(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestStationThread : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { set_default_texts(); }

    // The station is built on its own thread and stays there.
    void station_lives_on_its_thread() {
        QTemporaryDir dir;
        ThreadedStation t(dir.path() + "/");
        QVERIFY(t.thread.thread().isRunning());
        QCOMPARE(t.thread.station().thread(), &t.thread.thread());
        QCOMPARE(t.read([](WindowlessStation&) { return QThread::currentThread(); }),
                 &t.thread.thread());
    }

    // An Auto Serve get: the machine asks for a file, the station reads the request when
    // the transmission ends, sends the file after the machine's XON and waits again.
    void auto_serve_get() {
        QTemporaryDir dir;
        const QString nc = dir.path() + "/NC/";
        QDir().mkpath(nc);
        {
            QFile f(nc + "part1.nc");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write((sample_program(60).join("\r\n") + "\r\n").toLatin1());
        }
        MachineHarness machine;
        QVERIFY(machine.start(QStringList{"request",
                                          "--request",
                                          "%",
                                          "--request",
                                          "(G* PART1)",
                                          "--request",
                                          "%",
                                          "--request-delay",
                                          "300",
                                          "--xon-delay",
                                          "100",
                                          "--xon-repeat",
                                          "300",
                                          "--out",
                                          machine.temp_file("answer.nc"),
                                          "--baud",
                                          "115200",
                                          "--data-bits",
                                          "8",
                                          "--parity",
                                          "N",
                                          "--stop-bits",
                                          "1",
                                          "--timeout",
                                          "30000"}));

        ThreadedStation t(dir.path() + "/data/");
        const QString line = machine.line_path();
        t.thread.call([&](WindowlessStation& s) {
            MachineProfile& p = s.station().profile();
            line_settings(p, line, 115200);
            p.DefaultExt = ".NC";
            p.DefaultDir = nc;
            p.EndSecondPercent = true;
            s.station().auto_serve().set_auto_serve(true);
            s.station().wait_for_command();
        });
        QVERIFY(t.read([](WindowlessStation& s) { return s.station().comm().device().is_open(); }));

        QTRY_VERIFY_WITH_TIMEOUT(!machine.running(), 20000);
        QVERIFY(machine.wait_for_exit());
        QCOMPARE(machine.exit_code(), 0);
        QCOMPARE(machine.read_file("answer.nc"), (sample_program(60).join("\n") + "\n").toLatin1());
        QCOMPARE(machine.summary("ANSWER").value("end"), QString("dc4"));
        // The status came to this thread as signals: the send finished and the server waits
        // for the next command.
        QTRY_VERIFY_WITH_TIMEOUT(t.log.notes.contains(T("T_FINISHED_SENDING")), 10000);
        const qsizetype finished = t.log.notes.indexOf(T("T_FINISHED_SENDING"));
        QTRY_VERIFY_WITH_TIMEOUT(
            t.log.notes.indexOf("Waiting for Server Command", finished) > finished, 10000);
        QVERIFY(t.log.on_main_thread);
        QCOMPARE(t.read([](WindowlessStation& s) { return s.station().state().sending; }), false);
    }

    // An Auto Serve save from a machine that stays on the line: the request, then the
    // program, which the station saves under the requested name in its save folder.
    void auto_serve_save() {
        QTemporaryDir dir;
        const QString in = dir.path() + "/NC/IN/";
        QDir().mkpath(in);
        MachineHarness machine;
        const QString pipe = dir.filePath("machine/commands");
        QVERIFY(machine.start(QStringList{"serve",
                                          "--baud",
                                          "115200",
                                          "--link",
                                          dir.filePath("machine/line"),
                                          "--commands",
                                          pipe,
                                          "--save-dir",
                                          dir.filePath("rx"),
                                          "--request-delay",
                                          "0",
                                          "--start-delay",
                                          "0",
                                          "--xon-delay",
                                          "50",
                                          "--linger",
                                          "100",
                                          "--rest",
                                          "300",
                                          "--timeout",
                                          "60000"}));
        QVERIFY(machine.wait_for_text("READY"));

        ThreadedStation t(dir.path() + "/data/");
        const QString line = machine.line_path();
        t.thread.call([&](WindowlessStation& s) {
            MachineProfile& p = s.station().profile();
            line_settings(p, line, 115200);
            p.DefaultExt = ".NC";
            p.DefaultDir = dir.path() + "/NC/";
            p.DefaultSaveDir = in;
            s.station().auto_serve().set_auto_serve(true);
            s.station().wait_for_command();
        });
        QTRY_VERIFY_WITH_TIMEOUT(t.log.notes.contains("Waiting for Server Command"), 10000);
        QVERIFY(machine.write_file("prog.nc", "%\nO2\nN10 G0 X1\n%\n"));
        // The program follows once the station waits for it, as an operator starts it.
        QVERIFY(write_pipe(pipe, "tell (S* PART2)\n"));
        QTRY_VERIFY_WITH_TIMEOUT(t.log.notes.contains("Waiting to Receive File PART2.NC"), 20000);
        const qsizetype waiting = t.log.notes.indexOf("Waiting to Receive File PART2.NC");
        QVERIFY(write_pipe(pipe, "send " + machine.temp_file("prog.nc").toLocal8Bit() + "\n"));
        QVERIFY2(machine.wait_for_text("SENT chars=", 20000), qPrintable(machine.stdout_text()));
        QTRY_COMPARE_WITH_TIMEOUT(contents(in + "PART2.NC"),
                                  QByteArray("%\r\nO2\r\nN10 G0 X1\r\n%\r\n"), 20000);
        // The server waits for the next command after the save.
        QTRY_VERIFY_WITH_TIMEOUT(
            t.log.notes.indexOf("Waiting for Server Command", waiting) > waiting, 10000);
        QVERIFY(t.log.on_main_thread);
        QVERIFY(write_pipe(pipe, "quit\n"));
        QVERIFY(machine.wait_for_exit());
    }

    // The machine's reset command in the middle of a transmission: the station resets its
    // server, drops the rest, keeps no text and waits for the next command.
    void reset_in_a_transmission() {
        PtyPair line;
        QVERIFY(line.ok());
        QTemporaryDir dir;
        ThreadedStation t(dir.path() + "/");
        const QString device = line.slave_path();
        t.thread.call([&](WindowlessStation& s) {
            line_settings(s.station().profile(), device, 115200);
            s.station().auto_serve().set_auto_serve(true);
            s.station().wait_for_command();
        });
        QTRY_VERIFY_WITH_TIMEOUT(t.log.notes.contains("Waiting for Server Command"), 10000);
        QVERIFY(line.send("%\r\nN10 X1\r\n(X*)\r\nN20 X2\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(t.log.notes.contains("Reset"), 10000);
        const qsizetype reset = t.log.notes.indexOf("Reset");
        QTRY_VERIFY_WITH_TIMEOUT(t.log.notes.indexOf("Waiting for Server Command", reset) > reset,
                                 10000);
        QCOMPARE(t.read([](WindowlessStation& s) { return s.text().line_count(); }), 0);
        QVERIFY(t.read([](WindowlessStation& s) { return s.station().state().auto_serve; }));
        QVERIFY(t.log.on_main_thread);
    }

    // The port goes away under Auto Serve (the adapter pulled) and comes back: the station
    // says what it waits for, tries again on its own thread, and serves on the port that
    // is back.
    void lost_port_and_its_return() {
        QTemporaryDir dir;
        const QString link = dir.filePath("line");
        auto point_link_at = [&](const QString& target) {
            QFile::remove(link);
            return target.isEmpty() || QFile::link(target, link);
        };
        auto first = std::make_unique<PtyPair>();
        QVERIFY(first->ok());
        QVERIFY(point_link_at(first->slave_path()));
        ThreadedStation t(dir.path() + "/");
        t.thread.call([&](WindowlessStation& s) {
            line_settings(s.station().profile(), link, 115200);
            s.station().auto_serve().set_auto_serve(true);
            s.station().wait_for_command();
        });
        QTRY_VERIFY_WITH_TIMEOUT(t.log.notes.contains("Waiting for Server Command"), 10000);

        first->hang_up();
        QVERIFY(point_link_at({}));
        auto lost = [&] {
            for (qsizetype i = 0; i < t.log.notes.size(); ++i)
                if (t.log.notes[i].startsWith("Serial port lost: " + link))
                    return i;
            return qsizetype(-1);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(lost() >= 0, qPrintable(t.log.notes.join(" | ")), 10000);
        QVERIFY(
            !t.read([](WindowlessStation& s) { return s.station().comm().device().is_open(); }));

        PtyPair second;
        QVERIFY(second.ok());
        QVERIFY(point_link_at(second.slave_path()));
        QTRY_VERIFY2_WITH_TIMEOUT(t.log.notes.indexOf("Waiting for Server Command", lost()) >
                                      lost(),
                                  qPrintable(t.log.notes.join(" | ")), 20000);
        QVERIFY(t.read([](WindowlessStation& s) { return s.station().comm().device().is_open(); }));
        // It listens on the new line: the machine's reset is heard there.
        QVERIFY(second.send("%\r\n(X*)\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(t.log.notes.indexOf("Reset", lost()) > lost(), 10000);
        QVERIFY(t.log.on_main_thread);
    }

    // The station's Input script filters every line the machine sends, on the station's
    // thread, before the line reaches its text.
    void input_script_filters_a_receive() {
        PtyPair line;
        QVERIFY(line.ok());
        QTemporaryDir dir;
        const QString script = dir.filePath("in.pcu");
        {
            QFile f(script);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("SetIOLine \"F\" & GetIOLine\n");
        }
        ThreadedStation t(dir.path() + "/");
        const QString device = line.slave_path();
        t.thread.call([&](WindowlessStation& s) {
            line_settings(s.station().profile(), device, 115200);
            s.station().profile().InputFilter = script;
            s.station().receive();
        });
        QTRY_VERIFY_WITH_TIMEOUT(t.log.notes.contains("Waiting For Data"), 10000);
        QVERIFY(line.send("%\r\nN10 X1\r\nN20 X2\r\n%\r\n\x14"));
        QTRY_VERIFY2_WITH_TIMEOUT(t.log.notes.contains(T("T_FINISHED_RECEIVING")),
                                  qPrintable(t.log.notes.join(" | ")), 20000);
        const QStringList lines = t.read([](WindowlessStation& s) {
            QStringList out;
            for (int n = 1; n <= s.text().line_count(); ++n)
                out << s.text().line(n);
            return out;
        });
        QVERIFY2(lines.contains("FN10 X1") && lines.contains("FN20 X2"),
                 qPrintable(lines.join(" | ")));
        QVERIFY(!lines.contains("N10 X1"));
        QVERIFY(t.log.on_main_thread);
    }

    // A machine slower than the line holds the send with XOFF and resumes it with XON: the
    // station's receive side hands both to its send engine, on the station's thread.
    void xoff_holds_and_xon_resumes() {
        MachineHarness machine;
        QVERIFY(machine.start(QStringList{"receive", "--baud", "38400", "--code", "ascii",
                                          "--timeout", "60000", "--linger", "100", "--raw-out",
                                          machine.temp_file("raw.bin"), "--buffer", "2048",
                                          "--high", "192", "--low", "64", "--exec-rate", "1500"}));
        QTemporaryDir dir;
        ThreadedStation t(dir.path() + "/");
        const QStringList lines = sample_program(150);
        MachineProfile profile;
        const QString line = machine.line_path();
        t.thread.call([&](WindowlessStation& s) {
            line_settings(s.station().profile(), line, 38400);
            s.text().set_text(lines.join('\n'));
            profile = s.station().profile();
            s.station().send();
        });
        QTRY_VERIFY_WITH_TIMEOUT(t.log.notes.contains(T("T_FINISHED_SENDING")), 60000);
        QVERIFY(machine.wait_for_exit(30000));
        QByteArray expected;
        QByteArray one;
        for (const QString& l : lines)
            if (prepare_line(QStringView(l), profile, one))
                expected += one;
        QCOMPARE(machine.read_file("raw.bin"), expected + '\x14');
        const auto s = machine.summary("RECEIVED");
        QVERIFY2(s.value("xoff").toInt() >= 2, qPrintable(machine.stdout_text()));
        QCOMPARE(s.value("overflow"), QString("0"));
        // The hold showed: the lamp went out, and its signal came to this thread.
        QVERIFY(t.log.lamp_off >= 1);
        QVERIFY(t.log.on_main_thread);
    }
};

QTEST_GUILESS_MAIN(TestStationThread)
#include "test_station_thread.moc"
