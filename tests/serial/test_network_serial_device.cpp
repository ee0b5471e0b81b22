#include "core/main_state.h"
#include "core/memory_views.h"
#include "core/messenger.h"
#include "device_server.h"
#include "i18n/text_table.h"
#include "serial/comm_port.h"
#include "serial/rfc2217.h"
#include "serial/switching_serial_device.h"
#include "settings/machine_profile.h"
#include "support/byte_literals.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <cerrno>
#include <random>

using Mode = DeviceServer::Mode;
Q_DECLARE_METATYPE(DeviceServer::Mode)

namespace {

QByteArray every_byte_value() {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    return all;
}

// Collects what a port receives, as the receive engine does: on each arrival.
struct Collector {
    explicit Collector(SerialDevice& d) : device(d) {
        QObject::connect(&d, &SerialDevice::characters_received, &d,
                         [this] { bytes += device.read_all(); });
    }
    SerialDevice& device;
    QByteArray bytes;
};

// A port number on the loopback address where nothing listens.
quint16 closed_port() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// The program's port as the main window holds it, with a live profile, on a device server.
struct NetRig {
    NetRig() {
        state.settings_ready = true;
        auto d = std::make_unique<SwitchingSerialDevice>();
        device = d.get();
        port = std::make_unique<CommPort>(std::move(d), state, profile, status, messenger);
    }
    MainState state;
    MachineProfile profile;
    MemoryStatusView status;
    MemoryMessageBox box;
    RemoteSettings remote;
    Messenger messenger{remote, status, box};
    SwitchingSerialDevice* device = nullptr;
    std::unique_ptr<CommPort> port;
};

void add_modes() {
    QTest::addColumn<Mode>("mode");
    QTest::newRow("socket") << Mode::Raw;
    QTest::newRow("rfc2217") << Mode::Rfc2217;
}

} // namespace

// Ports of serial device servers on the network, against a device server on the loopback
// address: bytes both ways, line settings, modem lines, and the faults of a network.
class TestNetworkSerialDevice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { set_default_texts(); }

    // Every byte value passes both ways unchanged; over Telnet 0xFF travels doubled.
    void every_byte_passes_data() { add_modes(); }
    void every_byte_passes() {
        QFETCH(Mode, mode);
        DeviceServer server(mode);
        SwitchingSerialDevice port;
        port.set_device_path(server.url());
        port.set_baud_rate(115200);
        QVERIFY2(port.open(), qPrintable(port.error_text()));
        QVERIFY(port.paces_writes());
        Collector in(port);
        const QByteArray all = every_byte_value() + every_byte_value();

        QCOMPARE(port.write(all), qint64(all.size()));
        QVERIFY(DeviceServer::wait_for([&] { return server.received.size() >= 512; }, 5000));
        QCOMPARE(server.received, all);
        if (mode == Mode::Rfc2217)
            QVERIFY(server.raw_received.contains(bytes({0xFE, 0xFF, 0xFF, 0x00})));

        server.send(all);
        QVERIFY(DeviceServer::wait_for([&] { return in.bytes.size() >= 512; }, 5000));
        QCOMPARE(in.bytes, all);
    }

    // A local path still opens a terminal device through the same port.
    void local_path_still_opens_a_terminal() {
        SwitchingSerialDevice port;
        port.set_device_path("/dev/null");
        QVERIFY(!port.open());
        QCOMPARE(port.error_code(), ENOTTY);
    }

    // Writes keep to the profile's line rate, as on a local port: the device server never
    // holds more than a character or two ahead of its wire.
    void writes_keep_to_the_line_rate() {
        DeviceServer server(Mode::Raw);
        SwitchingSerialDevice port;
        port.set_device_path(server.url());
        port.set_baud_rate(9600); // 8N1: 1.04 ms a character
        QVERIFY(port.open());
        QElapsedTimer t;
        t.start();
        QCOMPARE(port.write(QByteArray(200, 'x')), qint64(200));
        // 198 characters must wait for the wire (two may go at once); only a lower bound,
        // as a busy computer may be slower but never faster.
        QVERIFY2(t.elapsed() >= 190, qPrintable(QString::number(t.elapsed())));
    }

    void refused_connection() {
        NetRig rig;
        const quint16 p = closed_port();
        rig.profile.CommDevice = QString("socket://127.0.0.1:%1").arg(p);
        QElapsedTimer t;
        t.start();
        rig.port->comm_open();
        QVERIFY(t.elapsed() < 3000);
        QVERIFY(!rig.device->is_open());
        QCOMPARE(rig.device->error_code(), ECONNREFUSED);
        const QString where = QString("127.0.0.1:%1").arg(p);
        QCOMPARE(rig.box.shown.size(), size_t(1));
        QCOMPARE(rig.box.shown[0].title, "Cannot Initialize Serial Port: socket://" + where);
        QVERIFY2(rig.box.shown[0].body.contains(where), qPrintable(rig.box.shown[0].body));
        QVERIFY2(rig.status.last_note().startsWith("Cannot Initialize Serial Port: socket://" +
                                                   where + " (" + where),
                 qPrintable(rig.status.last_note()));
        QCOMPARE(rig.status.settings_line, QString("Not Connected"));
    }

    // A device server that does not answer (switched off, or one that takes the connection
    // and says nothing to Telnet): the opening gives up after the connect time-out, and
    // the event loop runs all the while, so the window stays alive.
    void silent_device_server_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no answer to the connection") << "tcp";
        QTest::newRow("no answer to Telnet") << "telnet";
    }
    void silent_device_server() {
        QFETCH(QString, kind);
        SilentListener nobody;
        DeviceServer mute(Mode::Rfc2217);
        mute.silent = true;
        QString url;
        if (kind == "tcp") {
            if (!nobody.ok())
                QSKIP("could not make a listener that does not answer");
            url = QString("socket://127.0.0.1:%1").arg(nobody.port());
        } else {
            url = mute.url();
        }
        NetRig rig;
        rig.profile.CommDevice = url;
        rig.profile.CommConnectTimeout = 1;
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(20);
        QElapsedTimer t;
        t.start();
        rig.port->comm_open();
        const qint64 took = t.elapsed();
        QVERIFY(!rig.device->is_open());
        QCOMPARE(rig.device->error_code(), ETIMEDOUT);
        QVERIFY2(took >= 900 && took < 8000, qPrintable(QString::number(took)));
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QVERIFY(rig.status.last_note().contains("within 1 s"));
    }

    // The connection drops in the middle of a write: the write fails instead of
    // finishing, the port reports the loss like an unplugged adapter, every later write
    // fails, and the next opening connects again.
    void drop_in_the_middle_of_a_write_data() { add_modes(); }
    void drop_in_the_middle_of_a_write() {
        QFETCH(Mode, mode);
        DeviceServer server(mode);
        NetRig rig;
        rig.profile.CommDevice = server.url();
        rig.profile.CommBaudRate = 9600;
        rig.port->comm_open();
        QVERIFY2(rig.device->is_open(), qPrintable(rig.status.last_note()));
        QSignalSpy lost(rig.device, &SerialDevice::device_lost);
        QTimer::singleShot(300, &server, [&server] { server.drop(); });
        QElapsedTimer t;
        t.start();
        // Five seconds of data at 9600 baud.
        QCOMPARE(rig.device->write(QByteArray(5000, 'y')), qint64(-1));
        QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(server.received.size() < 5000);
        QVERIFY(!rig.device->is_open());
        QCOMPARE(rig.device->write("z"), qint64(-1));
        QVERIFY(lost.wait(10000) || lost.size() == 1);
        QCOMPARE(lost.size(), 1);
        QCOMPARE(rig.status.settings_line, QString("Not Connected"));
        QVERIFY2(rig.status.last_note().contains(server.url().section("//", 1)),
                 qPrintable(rig.status.last_note()));

        rig.port->comm_open();
        QVERIFY(rig.device->is_open());
        QCOMPARE(server.connections, 2);
        server.received.clear();
        QCOMPARE(rig.device->write("N10\r\n"), qint64(5));
        QVERIFY(DeviceServer::wait_for([&] { return server.received == "N10\r\n"; }, 10000));
    }

    // The device server closes while the machine is sending: what came before the end is
    // handed on, then the loss is reported.
    void drop_in_the_middle_of_a_receive_data() { add_modes(); }
    void drop_in_the_middle_of_a_receive() {
        QFETCH(Mode, mode);
        DeviceServer server(mode);
        SwitchingSerialDevice port;
        port.set_device_path(server.url());
        QVERIFY(port.open());
        Collector in(port);
        QSignalSpy lost(&port, &SerialDevice::device_lost);
        QVERIFY(DeviceServer::wait_for([&] { return server.connected(); }, 10000));
        server.send("N10 G01\r\nN20");
        QVERIFY(DeviceServer::wait_for([&] { return !in.bytes.isEmpty(); }, 10000));
        server.send(" X1.\r\n");
        server.drop();
        QVERIFY(lost.wait(10000));
        QCOMPARE(in.bytes, QByteArray("N10 G01\r\nN20 X1.\r\n"));
        QVERIFY(!port.is_open());
        QVERIFY(port.read_all().isEmpty());
    }

    // The line settings of the profile reach the device server when the port opens, with
    // the flow control of the handshake mode, and the settings line shows them.
    void line_settings_reach_the_device_server_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("handshake");
        QTest::addColumn<int>("parityValue");
        QTest::addColumn<QList<int>>("controls");
        using namespace ComPort;
        QTest::newRow("9600 8N1, XON/XOFF by the program")
            << 9600 << 8 << "N" << 1 << 0 << int(PARITY_NONE)
            << QList<int>{OUTBOUND_FLOW_NONE, INBOUND_FLOW_NONE, DTR_ON, RTS_ON};
        QTest::newRow("4800 7E2, XON/XOFF in the device server")
            << 4800 << 7 << "E" << 2 << 2 << int(PARITY_EVEN)
            << QList<int>{OUTBOUND_FLOW_XONXOFF, INBOUND_FLOW_XONXOFF, DTR_ON, RTS_ON};
        QTest::newRow("115200 7O1, RTS/CTS")
            << 115200 << 7 << "O" << 1 << 4 << int(PARITY_ODD)
            << QList<int>{OUTBOUND_FLOW_HARDWARE, INBOUND_FLOW_HARDWARE, DTR_OFF};
    }
    void line_settings_reach_the_device_server() {
        QFETCH(int, baud);
        QFETCH(int, bits);
        QFETCH(QString, parity);
        QFETCH(int, stop);
        QFETCH(int, handshake);
        QFETCH(int, parityValue);
        QFETCH(QList<int>, controls);
        DeviceServer server(Mode::Rfc2217);
        NetRig rig;
        rig.profile.CommDevice = server.url();
        rig.profile.CommBaudRate = baud;
        rig.profile.CommDataBits = bits;
        rig.profile.CommParity = parity;
        rig.profile.CommStopBits = stop;
        rig.profile.CommHandshake = handshake;
        rig.port->comm_open();
        QVERIFY2(rig.device->is_open(), qPrintable(rig.status.last_note()));
        // The opening sets every field and the handshake mode then changes some: what
        // counts is where each kind of setting ends up.
        const auto last_of_kind = [&server](int c) {
            const auto kind = [](int v) { return v <= 3 ? 1 : v <= 9 ? 8 : v <= 12 ? 11 : 14; };
            const QList<int>& got = server.settings.controls;
            for (qsizetype i = got.size() - 1; i >= 0; --i)
                if (kind(got[i]) == kind(c))
                    return got[i];
            return -1;
        };
        const auto all_set = [&] {
            for (const int c : controls)
                if (last_of_kind(c) != c)
                    return false;
            return true;
        };
        DeviceServer::wait_for(all_set, 10000);
        for (const int c : controls)
            QCOMPARE(last_of_kind(c), c);
        QCOMPARE(server.settings.baud, baud);
        QCOMPARE(server.settings.data_size, bits);
        QCOMPARE(server.settings.parity, parityValue);
        QCOMPARE(server.settings.stop_size, stop);
        QVERIFY(rig.status.settings_line.startsWith(
            QString("%1 Baud, %2 Data Bits, %3 Stop Bits").arg(baud).arg(bits).arg(stop)));
    }

    // A device server that cannot give the line the profile asks for, or that is not in
    // RFC 2217 mode, fails the opening with the reason.
    void device_server_says_no_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refuses the option")
            << "refuse" << int(EPROTONOSUPPORT) << "refused the COM port option";
        QTest::newRow("another rate") << "rate" << int(EINVAL) << "set 4800 baud instead of 9600";
    }
    void device_server_says_no() {
        QFETCH(QString, what);
        QFETCH(int, code);
        QFETCH(QString, reason);
        DeviceServer server(Mode::Rfc2217);
        server.refuse_com_port = what == "refuse";
        server.baud_answer = what == "rate" ? 4800 : 0;
        NetRig rig;
        rig.profile.CommDevice = server.url();
        rig.profile.CommBaudRate = 9600;
        rig.port->comm_open();
        QVERIFY(!rig.device->is_open());
        QCOMPARE(rig.device->error_code(), code);
        QCOMPARE(rig.box.shown.size(), size_t(1));
        QVERIFY2(rig.box.shown[0].body.contains(reason), qPrintable(rig.box.shown[0].body));
        QVERIFY(rig.status.last_note().startsWith("Cannot Initialize Serial Port: rfc2217://"));
        // The connection is not left behind: the device server's port is free again.
        QVERIFY(DeviceServer::wait_for([&] { return !server.connected(); }, 10000));
    }

    // CTS and DSR follow the device server's notifications; its line errors arrive as
    // line errors; the write side waits while CTS holds it in RTS/CTS mode.
    void modem_and_line_state() {
        DeviceServer server(Mode::Rfc2217);
        NetRig rig;
        rig.profile.CommDevice = server.url();
        rig.profile.CommHandshake = 4;
        rig.port->comm_open();
        QVERIFY(rig.device->is_open());
        QVERIFY(rig.device->cts()); // on until told otherwise
        QSignalSpy cts(rig.device, &SerialDevice::cts_changed);
        QSignalSpy errors(rig.device, &SerialDevice::line_error);
        server.notify_modem_state(ComPort::MODEM_DSR | ComPort::MODEM_DELTA_CTS);
        QVERIFY(cts.wait(10000));
        QCOMPARE(cts.takeFirst().at(0).toBool(), false);
        QVERIFY(!rig.device->cts());
        QVERIFY(rig.device->output_held_for_cts());
        QVERIFY(!rig.state.clear_to_send);
        server.notify_modem_state(ComPort::MODEM_CTS | ComPort::MODEM_DSR);
        QVERIFY(cts.wait(10000));
        QVERIFY(rig.device->cts());
        QVERIFY(rig.state.clear_to_send);

        server.notify_line_state(ComPort::LINE_PARITY | ComPort::LINE_FRAMING);
        QVERIFY(errors.wait(10000));
        QCOMPARE(errors.at(0).at(0).toInt(), LineError::Parity | LineError::Framing);
        QVERIFY(rig.status.notes.contains("The hardware detected a parity error."));
    }

    // Purges reach the device server's buffers as well as this end's.
    void purges_reach_the_device_server() {
        DeviceServer server(Mode::Rfc2217);
        SwitchingSerialDevice port;
        port.set_device_path(server.url());
        QVERIFY(port.open());
        QSignalSpy arrived(&port, &SerialDevice::characters_received);
        QVERIFY(DeviceServer::wait_for([&] { return server.connected(); }, 10000));
        server.send("stale");
        QVERIFY(arrived.wait(10000));
        QVERIFY(port.purge_read());
        QVERIFY(port.read_all().isEmpty());
        QVERIFY(port.purge_read_write());
        QVERIFY(DeviceServer::wait_for([&] { return server.settings.purges.size() >= 2; }, 10000));
        QCOMPARE(server.settings.purges, (QList<int>{ComPort::PURGE_RECEIVE, ComPort::PURGE_BOTH}));
        QVERIFY(port.read_all().isEmpty());
    }

    // Garbage from the device server (options nobody asked for, broken and overlong
    // subnegotiations, commands the option does not have, then random bytes) never stops
    // or corrupts the data that follows it, and never hangs the port.
    void garbage_telnet_from_the_server() {
        DeviceServer server(Mode::Rfc2217);
        SwitchingSerialDevice port;
        port.set_device_path(server.url());
        QVERIFY(port.open());
        Collector in(port);
        QByteArray junk = "A";
        junk += bytes({0xFF, 251, 99});                    // WILL an unknown option
        junk += bytes({0xFF, 253, 77});                    // DO an unknown option
        junk += bytes({0xFF, 250, 44, 150, 1, 0xFF, 240}); // a command the option lacks
        junk += bytes({0xFF, 250, 44, 101, 0xFF, 240});    // a rate answer with no rate
        junk += "B";
        junk += bytes({0xFF, 250, 44}) + QByteArray(300, '\x07') + bytes({0xFF, 240});
        junk += bytes({0xFF, 250, 44, 107, 0xFF, 251, 98}); // a command cuts it short
        junk += "C";
        server.send_raw(junk);
        QVERIFY(DeviceServer::wait_for([&] { return in.bytes.size() >= 3; }, 10000));
        QCOMPARE(in.bytes, QByteArray("ABC"));
        QVERIFY(DeviceServer::wait_for(
            [&] {
                return server.raw_received.contains(bytes({0xFF, 254, 99})) &&
                       server.raw_received.contains(bytes({0xFF, 252, 77}));
            },
            10000));

        std::mt19937 random(17);
        QByteArray noise;
        for (int i = 0; i < 20000; ++i)
            noise.append(char(random() & 0xFF));
        // Two "IAC SE" end whatever the noise left open; the mark then arrives as data.
        server.send_raw(noise + bytes({0xFF, 240, 0xFF, 240}) + "MARK");
        QVERIFY(DeviceServer::wait_for([&] { return in.bytes.endsWith("MARK"); }, 5000));
        QVERIFY(port.is_open());
    }
};

QTEST_GUILESS_MAIN(TestNetworkSerialDevice)
#include "test_network_serial_device.moc"
