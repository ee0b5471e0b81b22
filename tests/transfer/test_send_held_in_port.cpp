// Output held inside the port: the driver's own XON/XOFF (mode 2) and RTS/CTS (mode 4)
// hold the bytes inside the port's write, not in the send engine. Such a hold ends at once
// on Cancel, Escape or the machine's reset command, has no time-out of its own while the
// machine is there, and the last line of an RTS/CTS send goes on without CTS.
//
// Three ports play the line: the fake port taught to hold its writes as a driver does; the
// termios port on a pseudo-terminal whose driver calls go to a UART stand-in that holds
// its queue and reports it through TIOCOUTQ (the path of a real UART); and the termios
// port on a plain pseudo-terminal, whose own driver obeys the machine's XON and XOFF in
// mode 2 by refusing data.

#include "prepared_program.h"
#include "send_rig.h"

#include "i18n/text_table.h"
#include "serial/posix_serial_device.h"
#include "support/held_uart.h"
#include "support/pty_pair.h"
#include "transfer/line_preparation.h"
#include "transfer/receive_engine.h"

#include <QtTest>

namespace {

QStringList long_program(int blocks) {
    QStringList lines{"%", "O3000"};
    for (int i = 1; i <= blocks; ++i)
        lines << QString("N%1 G01 X%2.25 Y-%3.5 F300.").arg(i * 10).arg(i % 89).arg(i % 17);
    lines << "M30"
          << "%";
    return lines;
}

enum class Port { Fake, Uart, Pty };
enum class Act { Cancel, Escape, Reset };

// A send over one of the two ports, with the receive engine reading the machine's replies
// as the window wires it (the reset command reaches the send through it in every mode).
struct HeldSend {
    explicit HeldSend(Port kind) : kind(kind) {
        if (kind == Port::Fake) {
            rig = std::make_unique<SendRig>();
            rig->fake->set_holds_output(true);
            rig->fake->set_paced(true); // a write lets events run between its bytes
            rig->fake->plain_write_timeout_ms = 200;
        } else {
            auto device = std::make_unique<PosixSerialDevice>();
            if (kind == Port::Uart)
                device->set_driver_io(uart.io());
            device->set_write_timeout_ms(200);
            posix = device.get();
            rig = std::make_unique<SendRig>(std::move(device));
            rig->profile.CommDevice = pty.slave_path();
            // The test reads the machine's end as the bytes come.
            QObject::connect(&reader, &QTimer::timeout, &reader, [this] { machine += pty.take(); });
            reader.start(2);
        }
        rig->profile.CommBaudRate = 9600;
        rig->profile.AfterString = "M02";
        receive = std::make_unique<ReceiveEngine>(*rig->ctx, *rig->events, rig->remote);
        receive->hooks.on_xon = [this] { rig->engine->flow().on_xon(); };
        receive->hooks.on_xoff = [this] { rig->engine->flow().on_xoff(); };
    }
    ~HeldSend() {
        receive.reset();
        rig.reset();
    }

    // Bytes handed to the port so far.
    qint64 taken() {
        switch (kind) {
        case Port::Fake:
            return rig->fake->written().size();
        case Port::Uart:
            return uart.taken();
        case Port::Pty:
            break;
        }
        machine += pty.take();
        return machine.size();
    }
    // Holds the output as the handshake mode's driver does: XOFF taken by the driver in
    // mode 2, CTS off in mode 4.
    void hold(bool on) {
        const bool cts_mode = rig->profile.CommHandshake == 4;
        if (kind == Port::Fake) {
            if (cts_mode)
                rig->fake->set_cts(!on);
            else
                rig->fake->set_xoff_held(on);
        } else if (kind == Port::Pty) {
            pty.send(on ? "\x13" : "\x11"); // the pseudo-terminal's driver takes them
        } else if (cts_mode) {
            uart.set_cts(!on);
        } else {
            uart.set_held(on);
        }
    }
    void machine_sends(const QByteArray& bytes) {
        if (kind == Port::Fake)
            rig->fake->inject(bytes);
        else
            pty.send(bytes);
    }
    // Runs `action` once the port has taken `offset` bytes, from a timer, so that it comes
    // wherever the send waits (mostly inside the port's write).
    void at_taken(qint64 offset, std::function<void()> action) {
        rig->engine->escape_pressed = [this] { return rig->escape_now; };
        QObject::connect(&watch, &QTimer::timeout, &watch, [this, offset, action] {
            if (taken() >= offset) {
                watch.stop();
                action();
            }
        });
        watch.start(1);
    }

    Port kind;
    PtyPair pty;
    HeldUart uart;
    PosixSerialDevice* posix = nullptr;
    QTimer reader;
    QTimer watch;
    QByteArray machine;
    std::unique_ptr<SendRig> rig;
    std::unique_ptr<ReceiveEngine> receive;
};

const char* port_name(Port p) {
    return p == Port::Fake ? "fake" : p == Port::Uart ? "uart" : "pty";
}

} // namespace

class TestSendHeldInPort : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { set_default_texts(); }

    // Held inside the port's write for longer than a plain write may wait, the send
    // answers Cancel, Escape and the machine's reset command at once: "Send Cancelled",
    // no write error, nothing more handed to the port (no DC4, no after-string).
    void a_hold_in_the_port_ends_at_once_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("byLine");
        QTest::addColumn<int>("act");
        const struct {
            int mode;
            bool by_line;
        } sends[] = {{2, false}, {2, true}, {4, true}};
        const struct {
            Act act;
            const char* name;
        } acts[] = {{Act::Cancel, "cancel"}, {Act::Escape, "escape"}, {Act::Reset, "reset"}};
        for (Port port : {Port::Fake, Port::Uart, Port::Pty})
            for (const auto& send : sends)
                for (const auto& act : acts) {
                    if (port == Port::Pty && send.mode == 4)
                        continue; // no CTS line on a pseudo-terminal
                    QTest::newRow(qPrintable(QString("%1, mode %2 %3, %4")
                                                 .arg(port_name(port))
                                                 .arg(send.mode)
                                                 .arg(send.by_line ? "by line" : "by char")
                                                 .arg(act.name)))
                        << int(port) << send.mode << send.by_line << int(act.act);
                }
    }
    void a_hold_in_the_port_ends_at_once() {
        QFETCH(int, port);
        QFETCH(int, mode);
        QFETCH(bool, byLine);
        QFETCH(int, act);
        HeldSend send{Port(port)};
        QVERIFY(send.kind == Port::Fake || send.pty.ok());
        SendRig& rig = *send.rig;
        rig.profile.CommHandshake = mode;
        rig.profile.SendByLine = byLine ? 1 : 0;
        rig.text.set_text(long_program(60).join('\n'));

        qint64 held_at = -1;
        bool acted = false;
        bool sending_when_acting = false;
        send.at_taken(100, [&] {
            send.hold(true);
            held_at = send.taken();
            // Held longer than a plain write may wait (200 ms here), then the stop.
            QTimer::singleShot(600, [&] {
                sending_when_acting = rig.state.sending;
                acted = true;
                switch (Act(act)) {
                case Act::Cancel: // the window's Cancel button
                    rig.state.stop_request = true;
                    rig.state.sending = false;
                    rig.controls.enable_buttons();
                    break;
                case Act::Escape:
                    rig.escape_now = true;
                    break;
                case Act::Reset:
                    send.machine_sends("(X*\r\n");
                    break;
                }
            });
        });
        QTimer guard; // a send that never ends must not hang the test
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            rig.state.stop_request = true;
            send.hold(false);
        });
        guard.start(20000);
        rig.engine->SendButtonClick();
        QVERIFY(QTest::qWaitFor([&] { return acted && !rig.state.sending; }, 20000));
        QVERIFY2(guard.isActive(), "the hold did not end");
        QVERIFY(sending_when_acting);
        QVERIFY(!rig.status.notes.join('|').contains("Error writing to"));
        QVERIFY(rig.status.notes.contains("Send Cancelled"));
        QVERIFY(!rig.controls.busy);
        QVERIFY(!rig.engine->loop_timer_active());
        // Nothing more went to the port than what it had when the hold began (the lead a
        // driver holds is already in), and in particular no end codes.
        QVERIFY2(send.taken() - held_at <= 64,
                 qPrintable(QString("%1 bytes after the hold").arg(send.taken() - held_at)));
        guard.stop();
        send.hold(false);
        if (send.kind == Port::Fake)
            QVERIFY(!rig.fake->written().contains('\x14'));
    }

    // A machine that holds the line for longer than a plain write may wait is waited for:
    // when it lets go, the program goes on and arrives whole, with its end codes.
    void a_long_hold_has_no_time_out_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("byLine");
        for (Port port : {Port::Fake, Port::Uart, Port::Pty}) {
            QTest::newRow(qPrintable(QString("%1, mode 2 by char").arg(port_name(port))))
                << int(port) << 2 << false;
            QTest::newRow(qPrintable(QString("%1, mode 2 by line").arg(port_name(port))))
                << int(port) << 2 << true;
            if (port != Port::Pty)
                QTest::newRow(qPrintable(QString("%1, mode 4 by line").arg(port_name(port))))
                    << int(port) << 4 << true;
        }
    }
    void a_long_hold_has_no_time_out() {
        QFETCH(int, port);
        QFETCH(int, mode);
        QFETCH(bool, byLine);
        HeldSend send{Port(port)};
        SendRig& rig = *send.rig;
        rig.profile.CommHandshake = mode;
        rig.profile.SendByLine = byLine ? 1 : 0;
        const QStringList program = long_program(20);
        rig.text.set_text(program.join('\n'));
        bool released = false;
        send.at_taken(100, [&] {
            send.hold(true);
            QTimer::singleShot(800, [&] {
                released = true;
                send.hold(false);
            });
        });
        rig.engine->SendButtonClick();
        QVERIFY(QTest::qWaitFor([&] { return released && !rig.state.sending; }, 20000));
        QCOMPARE(rig.status.last_note(), QString("Finished Sending"));
        QByteArray expected = prepared(program, rig.profile) + '\x14';
        if (mode != 4 || byLine)
            expected += "M02";
        if (send.kind == Port::Fake) {
            QCOMPARE(rig.fake->written(), expected);
        } else {
            QVERIFY(QTest::qWaitFor([&] { return send.machine.size() >= expected.size(); }, 10000));
            QCOMPARE(send.machine, expected);
        }
    }

    // RTS/CTS by character: when CTS drops during the last line, the rest of it (and the
    // DC4) goes to the port's queue without waiting, so the send ends; the machine gets
    // them when it raises CTS again. Escape is not needed and a machine that never raises
    // CTS again does not hold the program.
    void cts_missing_on_the_last_line_data() {
        QTest::addColumn<int>("port");
        QTest::newRow("fake") << int(Port::Fake);
        QTest::newRow("uart") << int(Port::Uart);
    }
    void cts_missing_on_the_last_line() {
        QFETCH(int, port);
        HeldSend send{Port(port)};
        SendRig& rig = *send.rig;
        rig.profile.CommHandshake = 4;
        const QStringList program{"%", "N10 G00 X0", "N20 M30 (THE LAST LINE IS LONGER)"};
        rig.text.set_text(program.join('\n'));
        const QByteArray expected = prepared(program, rig.profile) + '\x14';
        const qint64 last_line_at = prepared(program.mid(0, 2), rig.profile).size();
        send.at_taken(last_line_at + 5, [&] { send.hold(true); });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] { send.hold(false); });
        guard.start(20000);
        rig.engine->SendButtonClick();
        QVERIFY(QTest::qWaitFor([&] { return !rig.state.sending; }, 20000));
        QVERIFY2(guard.isActive(), "the send waited for CTS on its last line");
        guard.stop();
        QCOMPARE(rig.status.last_note(), QString("Finished Sending"));
        if (send.kind == Port::Fake) {
            QCOMPARE(rig.fake->written(), expected);
            return;
        }
        QCOMPARE(send.uart.taken(), qint64(expected.size()));
        QVERIFY(send.uart.queued() > 0);
        send.hold(false); // CTS again: the driver lets its queue out
        QVERIFY(QTest::qWaitFor([&] { return send.machine.size() >= expected.size(); }, 10000));
        QCOMPARE(send.machine, expected);
    }
};

QTEST_MAIN(TestSendHeldInPort)
#include "test_send_held_in_port.moc"
