#include "core/main_state.h"
#include "core/memory_views.h"
#include "core/messenger.h"
#include "i18n/text_table.h"
#include "serial/baud_rates.h"
#include "serial/comm_port.h"
#include "serial/posix_serial_device.h"
#include "settings/machine_profile.h"
#include "support/pty_pair.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <cerrno>

namespace {

QByteArray all_byte_values() {
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b;
}

// Collects everything the port receives, reading on each event as the receive engine does.
struct Collector {
    explicit Collector(SerialDevice& port) {
        QObject::connect(&port, &SerialDevice::characters_received, &context,
                         [this, &port] { data += port.read_all(); });
    }
    QObject context;
    QByteArray data;
};

} // namespace

// The termios port against a pseudo-terminal, with the test as the machine.
class TestPosixSerialDevice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { set_default_texts(); }

    void bytes_pass_unchanged_both_ways() {
        PtyPair pty;
        QVERIFY(pty.ok());
        PosixSerialDevice port;
        port.set_device_path(pty.slave_path());
        port.set_baud_rate(115200);
        QVERIFY2(port.open(), qPrintable(port.error_text()));
        Collector rx(port);

        // Every value, including CR, LF, XON, XOFF, DEL and the high half.
        const QByteArray out = all_byte_values() + all_byte_values();
        QCOMPARE(port.write(out), qint64(out.size()));
        QCOMPARE(pty.take(out.size()), out);

        const QByteArray in = all_byte_values();
        QVERIFY(pty.send(in));
        QTRY_COMPARE_WITH_TIMEOUT(rx.data.size(), in.size(), 10000);
        QCOMPARE(rx.data, in);
    }

    void every_listed_rate_is_set_data() {
        QTest::addColumn<int>("baud");
        for (int baud : comm_baud_rates)
            QTest::newRow(qPrintable(QString::number(baud))) << baud;
    }
    void every_listed_rate_is_set() {
        QFETCH(int, baud);
        PtyPair pty;
        PosixSerialDevice port;
        port.set_device_path(pty.slave_path());
        port.set_baud_rate(baud);
        port.set_data_bits(7);
        port.set_parity(Parity::Even);
        port.set_stop_bits(2);
        QVERIFY2(port.open(), qPrintable(port.error_text()));
        QCOMPARE(port.actual_baud_rate(), baud);
        // Handshake changes on the open port keep the rate.
        QVERIFY2(port.set_dtr_control(LineControl::Enabled), qPrintable(port.error_text()));
        QVERIFY2(port.set_xon_xoff_out(true), qPrintable(port.error_text()));
        QCOMPARE(port.actual_baud_rate(), baud);
    }

    // A pseudo-terminal has no modem lines: CTS reads on, nothing is held, and line
    // actions succeed quietly.
    void pseudo_terminal_reads_cts_on() {
        PtyPair pty;
        PosixSerialDevice port;
        port.set_device_path(pty.slave_path());
        port.set_out_cts_flow(true);
        port.set_rts_control(LineControl::Handshake);
        QVERIFY2(port.open(), qPrintable(port.error_text()));
        QVERIFY(port.cts());
        QVERIFY(!port.output_held_for_cts());
        QVERIFY(port.set_dtr_on());
        QVERIFY(port.act_as_if_xon_received());
        QVERIFY(port.purge_read_write());
        QVERIFY(port.set_dtr_control(LineControl::Disabled));
    }

    void failed_opens_say_why_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::newRow("does not exist") << "missing" << ENOENT;
        QTest::newRow("not a terminal") << "file" << ENOTTY;
        QTest::newRow("a folder") << "folder" << EISDIR;
        QTest::newRow("busy") << "busy" << EBUSY;
    }
    void failed_opens_say_why() {
        QFETCH(QString, kind);
        QFETCH(int, code);
        QTemporaryDir dir;
        PtyPair pty;
        PosixSerialDevice holder;
        QString path = dir.filePath("ttyS99");
        if (kind == "file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a port");
        } else if (kind == "folder") {
            path = dir.path();
        } else if (kind == "busy") {
            path = pty.slave_path();
            holder.set_device_path(path);
            QVERIFY(holder.open());
        }
        PosixSerialDevice port;
        port.set_device_path(path);
        QVERIFY(!port.open());
        QVERIFY(!port.is_open());
        QCOMPARE(port.error_code(), code);
        QCOMPARE(port.error_text(), QString::fromLocal8Bit(strerror(code)));
        QCOMPARE(port.write("N10"), qint64(0));
        if (kind == "busy") {
            holder.close();
            QVERIFY2(port.open(), qPrintable(port.error_text())); // free again
        }
    }

    // The other end hangs up: the port reports it, writes fail, and a port that is back
    // opens again.
    void hang_up_is_reported_and_port_reopens() {
        auto pty = std::make_unique<PtyPair>();
        PosixSerialDevice port;
        port.set_device_path(pty->slave_path());
        QVERIFY(port.open());
        QSignalSpy lost(&port, &SerialDevice::device_lost);
        pty->hang_up();
        QVERIFY(lost.wait(10000));
        QCOMPARE(lost.count(), 1);
        QVERIFY(!port.is_open());
        QCOMPARE(port.write("N10"), qint64(-1));
        QCOMPARE(port.descriptor(), -1); // the device is released, not held half-open
        QTest::qWait(100);
        QCOMPARE(lost.count(), 1); // once, and no spinning on a dead descriptor

        pty = std::make_unique<PtyPair>();
        port.set_device_path(pty->slave_path());
        QVERIFY2(port.open(), qPrintable(port.error_text()));
        QCOMPARE(port.write("N10"), qint64(3));
        QCOMPARE(pty->take(3), QByteArray("N10"));
    }

    void hang_up_shows_on_the_status_line() {
        auto pty = std::make_unique<PtyPair>();
        MainState state;
        MachineProfile profile;
        MemoryStatusView status;
        MemoryMessageBox box;
        RemoteSettings remote;
        Messenger messenger(remote, status, box);
        state.settings_ready = true;
        profile.CommDevice = pty->slave_path();
        CommPort port(std::make_unique<PosixSerialDevice>(), state, profile, status, messenger);
        port.comm_open();
        QCOMPARE(status.last_note(), pty->slave_path() + " Ready");
        pty->hang_up();
        QTRY_COMPARE_WITH_TIMEOUT(
            status.last_note(),
            QString("An I/O error occurred during communications with the device."), 10000);
        QCOMPARE(status.settings_line, QString("Not Connected"));
        QVERIFY2(box.shown.empty(), qPrintable(box.shown.empty() ? QString() : box.shown[0].body));

        pty = std::make_unique<PtyPair>();
        profile.CommDevice = pty->slave_path();
        port.comm_open();
        QCOMPARE(status.last_note(), pty->slave_path() + " Ready");
    }

    // Random bytes, mostly from the high half, in bursts larger than the receive queue:
    // everything arrives, in order, and nothing breaks.
    void line_noise() {
        PtyPair pty;
        PosixSerialDevice port;
        port.set_device_path(pty.slave_path());
        port.set_receive_queue_size(512);
        port.set_data_bits(7);
        port.set_parity(Parity::Even);
        QVERIFY(port.open());
        Collector rx(port);
        QRandomGenerator rng(1234);
        QByteArray noise;
        for (int i = 0; i < 32768; ++i)
            noise.append(char(i % 3 ? 0x80 + rng.bounded(0x80) : rng.bounded(0x100)));
        for (qsizetype off = 0; off < noise.size(); off += 4096) {
            QVERIFY(pty.send(noise.mid(off, 4096)));
            QTRY_COMPARE_WITH_TIMEOUT(rx.data.size(), off + 4096, 10000);
        }
        QCOMPARE(rx.data, noise);
    }

    // Nobody reads: the queue stops at its size, and nothing is lost meanwhile.
    void full_receive_queue_waits_for_the_reader() {
        PtyPair pty;
        PosixSerialDevice port;
        port.set_device_path(pty.slave_path());
        port.set_receive_queue_size(100);
        QVERIFY(port.open());
        QSignalSpy rx(&port, &SerialDevice::characters_received);
        const QByteArray sent = all_byte_values().repeated(4);
        QVERIFY(pty.send(sent));
        QVERIFY(rx.wait(10000));
        QTest::qWait(50);
        QByteArray got;
        QElapsedTimer reading;
        reading.start();
        while (got.size() < sent.size() && reading.elapsed() < 10000) {
            const QByteArray part = port.read_all();
            QVERIFY(part.size() <= 100);
            got += part;
            QTest::qWait(5);
        }
        QCOMPARE(got, sent);
    }

    void event_character_is_reported() {
        PtyPair pty;
        PosixSerialDevice port;
        port.set_device_path(pty.slave_path());
        QVERIFY(port.open());
        QSignalSpy flag(&port, &SerialDevice::event_character_received);
        QVERIFY(pty.send(QByteArray("%\0\0\0", 4)));
        QVERIFY(flag.wait(10000));
        QCOMPARE(port.read_all(), QByteArray("%\0\0\0", 4));
    }

    // While a handler runs its own event loop (a send started from the receive event),
    // the port delivers no further event; the data stays readable, and events resume
    // when the handler returns.
    void events_wait_for_the_running_handler() {
        PtyPair pty;
        PosixSerialDevice port;
        port.set_device_path(pty.slave_path());
        QVERIFY(port.open());
        int depth = 0;
        int calls = 0;
        QByteArray inside;
        QByteArray after;
        connect(&port, &SerialDevice::characters_received, this, [&] {
            ++depth;
            ++calls;
            QCOMPARE(depth, 1);
            if (calls == 1) {
                port.read_all();
                pty.send("XON?");
                QElapsedTimer t;
                t.start();
                while (inside.size() < 4 && t.elapsed() < 10000) {
                    QTest::qWait(10);
                    inside += port.read_all();
                }
                pty.send("later");
                QTest::qWait(50);
            } else {
                after += port.read_all();
            }
            --depth;
        });
        QVERIFY(pty.send("first"));
        QTRY_COMPARE_WITH_TIMEOUT(after, QByteArray("later"), 10000);
        QCOMPARE(inside, QByteArray("XON?"));
    }

    void transmit_queue_empty_after_a_write() {
        PtyPair pty;
        PosixSerialDevice port;
        port.set_device_path(pty.slave_path());
        port.set_baud_rate(9600);
        QVERIFY(port.open());
        QSignalSpy empty(&port, &SerialDevice::transmit_queue_empty);
        QCOMPARE(port.write("N10 G01\r\n"), qint64(9));
        QVERIFY(empty.wait(10000));
        QCOMPARE(empty.count(), 1);
    }

    void purge_drops_received_data() {
        PtyPair pty;
        PosixSerialDevice port;
        port.set_device_path(pty.slave_path());
        QVERIFY(port.open());
        QSignalSpy rx(&port, &SerialDevice::characters_received);
        QVERIFY(pty.send("N10 G01\r\n"));
        QVERIFY(rx.wait(10000));
        QVERIFY(port.purge_read());
        QVERIFY(port.read_all().isEmpty());
        QVERIFY(pty.send("N20\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(port.read_all(), QByteArray("N20\r\n"), 10000);
    }

    // Readying the port for a new receive keeps the end of what was just sent: the machine
    // has not read it yet (on a pseudo-terminal an output purge would throw it away), and
    // stale input still goes.
    void readying_for_input_keeps_what_is_on_its_way_out_data() {
        QTest::addColumn<bool>("reset");
        QTest::newRow("receive start") << false;
        QTest::newRow("reset device") << true;
    }
    void readying_for_input_keeps_what_is_on_its_way_out() {
        QFETCH(bool, reset);
        PtyPair pty;
        PosixSerialDevice port;
        port.set_device_path(pty.slave_path());
        port.set_baud_rate(115200);
        QVERIFY(port.open());
        QSignalSpy rx(&port, &SerialDevice::characters_received);
        QVERIFY(pty.send("(G* OLD)\r\n"));
        QVERIFY(rx.wait(10000));

        const QByteArray tail = "N20 M30\r\n%\r\n\x14";
        QCOMPARE(port.write(tail), qint64(tail.size()));
        QVERIFY(reset ? port.reset_device() : port.purge_for_new_input());
        QVERIFY(port.read_all().isEmpty());
        QCOMPARE(pty.take(tail.size()), tail);
    }

    // Writes keep pace with the line: 60 characters at 2400 baud 8N1 take about 250 ms,
    // and the program goes on running while the write waits.
    void writes_keep_line_pace() {
        PtyPair pty;
        PosixSerialDevice port;
        port.set_device_path(pty.slave_path());
        port.set_baud_rate(2400);
        QVERIFY(port.open());
        bool timer_ran = false;
        QTimer::singleShot(20, this, [&] { timer_ran = true; });
        const QByteArray line = QByteArray("N10 G01 X1.0 Y2.0 F100\r\n").repeated(3).left(60);
        QElapsedTimer t;
        t.start();
        QCOMPARE(port.write(line), qint64(60));
        const qint64 elapsed_ns = t.nsecsElapsed();
        const qint64 char_ns = 10'000'000'000LL / 2400;
        QVERIFY2(elapsed_ns >= (60 - 2) * char_ns, qPrintable(QString::number(elapsed_ns)));
        QVERIFY(timer_ran);
        QCOMPARE(pty.take(60), line);
    }

    // Closing the port in the middle of a long write ends the write at once.
    void close_ends_a_write_in_progress() {
        PtyPair pty;
        PosixSerialDevice port;
        port.set_device_path(pty.slave_path());
        port.set_baud_rate(300); // 33 ms a character: 1000 would take half a minute
        QVERIFY(port.open());
        QTimer::singleShot(100, this, [&] { port.close(); });
        QElapsedTimer t;
        t.start();
        const qint64 n = port.write(QByteArray(1000, 'X'));
        QVERIFY(n >= 0 && n < 1000);
        QVERIFY(t.elapsed() < 10000);
        QCOMPARE(pty.take(int(n), 10000), QByteArray(int(n), 'X'));
    }

    // With driver XON/XOFF, the machine's XOFF stops the output within a couple of
    // characters, and XON lets the rest follow without loss.
    void xoff_stops_output_promptly() {
        PtyPair pty;
        PosixSerialDevice port;
        port.set_device_path(pty.slave_path());
        port.set_baud_rate(1200); // 8.3 ms a character
        port.set_xon_xoff_out(true);
        QVERIFY(port.open());

        QByteArray got;
        int at_xoff = -1;
        int at_xon = -1;
        bool held_seen = false;
        QSocketNotifier machine(pty.master(), QSocketNotifier::Read);
        connect(&machine, &QSocketNotifier::activated, this, [&] {
            got += pty.take();
            if (at_xoff < 0 && got.size() >= 10) {
                at_xoff = int(got.size());
                pty.send(QByteArray(1, 0x13));
                QTimer::singleShot(300, this, [&] {
                    got += pty.take();
                    at_xon = int(got.size());
                    held_seen = port.output_held_for_xoff();
                    pty.send(QByteArray(1, 0x11));
                });
            }
        });
        QByteArray program;
        for (int i = 0; i < 60; ++i)
            program.append(char('A' + i % 26));
        QCOMPARE(port.write(program), qint64(60));
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), program.size(), 10000);
        QCOMPARE(got, program);
        QVERIFY(at_xon >= at_xoff);
        QVERIFY2(at_xon - at_xoff <= 10, qPrintable(QString("overshoot %1").arg(at_xon - at_xoff)));
        QVERIFY(held_seen);
        QVERIFY(!port.output_held_for_xoff());
        QVERIFY(port.read_all().isEmpty()); // the driver took XON and XOFF for itself
    }
};

QTEST_GUILESS_MAIN(TestPosixSerialDevice)
#include "test_posix_serial_device.moc"
