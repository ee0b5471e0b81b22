/*
 * Drives a CommPort through opening, handshaking, sending, receiving, line errors and closing, and
 * checks what an operator or a machine would notice. A test sets the profile and the shared state,
 * calls the port or makes the fake device report something, then compares the device's recorded
 * actions, the status line, the message box and the state flags. Hooks stand in for the rest of
 * the program, so a test can see which follow-up the port asks for and in what order. One test
 * uses the real POSIX device instead of the fake. Table-driven tests build a new rig for each row,
 * so nothing carries over between rows.
 */
#include "core/main_state.h"
#include "core/memory_views.h"
#include "core/messenger.h"
#include "i18n/text_table.h"
#include "serial/comm_port.h"
#include "serial/fake_serial_device.h"
#include "serial/posix_serial_device.h"
#include "settings/machine_profile.h"
#include "support/byte_literals.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cerrno>
#include <utility>

namespace {

// The main window's side of the port: state, live profile, status line and message box,
// around a CommPort on a fake device.
struct Rig {
    // Without an argument the rig makes its own fake device. With a real device the cast yields
    // null, so a test that passes one must not touch fake or call open_quiet.
    explicit Rig(std::unique_ptr<SerialDevice> device = nullptr) {
        if (!device)
            device = std::make_unique<FakeSerialDevice>();
        // This pointer only observes. It has to be taken before the move below, after which
        // CommPort holds the device and device itself is null.
        fake = qobject_cast<FakeSerialDevice*>(device.get());
        // An open failure shows its message box only when this flag is set, so the rig sets it by
        // default. Tests of the time before that clear it again.
        state.settings_ready = true;
        port = std::make_unique<CommPort>(std::move(device), state, profile, status, messenger);
    }
    // Opens with the profile and forgets what the opening did, so that a test sees only
    // its own actions.
    void open_quiet() {
        // The settings line, the message box and the fake's open_count are not reset here. A test
        // that counts openings therefore has to include this one.
        port->comm_open();
        fake->actions.clear();
        status.notes.clear();
    }

    MainState state;
    MachineProfile profile;
    MemoryStatusView status;
    MemoryMessageBox box;
    RemoteSettings remote;
    // Members are built in the order they are declared, so remote, status and box have to stand
    // above the messenger that is built from them. port comes last and is destroyed first, while
    // the objects passed to its constructor still exist.
    Messenger messenger{remote, status, box};
    FakeSerialDevice* fake = nullptr;
    std::unique_ptr<CommPort> port;
};

// Shared by the line error rows and by lost_device, which expects a vanished device to be reported
// with the same words as I/O error 0x400.
const QString io_error_text = "An I/O error occurred during communications with the device.";

} // namespace

// Lets LineControl be used as a test data column through addColumn and QFETCH. The macro has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(LineControl)

class TestCommPort : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the first test. The tests compare literal English messages, so
    // the default texts have to be in place before a port is opened.
    void initTestCase() { set_default_texts(); }

    // Each mode's flow-control fields and the line actions that follow them.
    void handshake_modes_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("ctsFlow");
        QTest::addColumn<LineControl>("dtr");
        QTest::addColumn<LineControl>("rts");
        QTest::addColumn<bool>("xonXoff");
        QTest::addColumn<bool>("continueAfterXoff");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<bool>("lampRed");
        using L = LineControl;
        QTest::newRow("0 Xon/Xoff")
            << 0 << false << L::Enabled << L::Enabled << false << false << QStringList{} << false;
        QTest::newRow("1 None") << 1 << false << L::Enabled << L::Enabled << false << true
                                << QStringList{"DTR on"} << false;
        // Mode 2 alone turns on XON/XOFF in the driver. In mode 0 the driver fields stay off,
        // although check_xon still looks for the two characters in the input, as the scan rows
        // further down show.
        QTest::newRow("2 driver XON/XOFF") << 2 << false << L::Enabled << L::Enabled << true << true
                                           << QStringList{"XON", "RTS on", "DTR on"} << false;
        QTest::newRow("3 plain, lines up") << 3 << false << L::Enabled << L::Enabled << false
                                           << true << QStringList{"RTS on", "DTR on"} << false;
        QTest::newRow("4 RTS/CTS")
            << 4 << true << L::Disabled << L::Handshake << false << true << QStringList{} << true;
        // Modes 4 and 5 set the same DTR and RTS fields and differ in out_cts_flow: in mode 4 the
        // driver holds output while CTS is low, in mode 5 it does not.
        QTest::newRow("5 RTS, CTS polled")
            << 5 << false << L::Disabled << L::Handshake << false << true << QStringList{} << true;
        QTest::newRow("6 no checks")
            << 6 << false << L::Enabled << L::Enabled << false << false << QStringList{} << false;
    }
    void handshake_modes() {
        QFETCH(int, mode);
        QFETCH(bool, ctsFlow);
        QFETCH(LineControl, dtr);
        QFETCH(LineControl, rts);
        QFETCH(bool, xonXoff);
        QFETCH(bool, continueAfterXoff);
        QFETCH(QStringList, actions);
        QFETCH(bool, lampRed);
        Rig rig;
        rig.profile.CommHandshake = mode;
        // The lamp starts lit so that modes 4 and 5, which have to turn it off, differ from the
        // modes that leave it alone.
        rig.status.lamp = true;
        rig.port->InitComm();
        QVERIFY(rig.fake->is_open());
        const FlowControl& f = rig.fake->flow_control();
        QCOMPARE(f.out_cts_flow, ctsFlow);
        QCOMPARE(f.out_dsr_flow, false);
        QCOMPARE(f.dtr_control, dtr);
        QCOMPARE(f.rts_control, rts);
        QCOMPARE(f.xon_xoff_out, xonXoff);
        QCOMPARE(f.xon_xoff_in, xonXoff);
        QCOMPARE(f.dsr_sensitivity, false);
        QCOMPARE(f.continue_after_xoff, continueAfterXoff);
        // The whole list is compared, so an extra line action, or the right ones in another order,
        // fails the row. Mode 2, for example, has to give open, XON, RTS on, DTR on.
        QCOMPARE(rig.fake->actions, QStringList{"open"} + actions);
        QCOMPARE(rig.status.lamp, !lampRed);
        QVERIFY(rig.box.shown.empty());
    }

    void unknown_mode_leaves_flow_control_alone() {
        Rig rig;
        rig.profile.CommHandshake = 4;
        rig.port->comm_open();
        // Mode 9 has no flow-control settings of its own. The CTS flow that mode 4 switched on is
        // still there after the second opening, and no error is shown.
        rig.profile.CommHandshake = 9;
        rig.port->comm_open();
        QVERIFY(rig.fake->is_open());
        QCOMPARE(rig.fake->flow_control().out_cts_flow, true);
        QVERIFY(rig.box.shown.empty());
    }

    // A driver refusing the handshake is reported like a failed open; the port stays open.
    void refused_handshake_is_reported() {
        Rig rig;
        rig.profile.CommPort = 2;
        // EINVAL is 22 on Linux, which gives the number and the text in the body checked below.
        // The settings line reads Not Connected even though the device remains open, so that line
        // alone does not tell whether the port is closed.
        rig.fake->set_flow_error(EINVAL);
        rig.port->InitComm();
        QCOMPARE(rig.box.shown.size(), size_t(1));
        QCOMPARE(rig.box.shown[0].title, QString("Cannot Initialize Serial Port: Comm 2"));
        QCOMPARE(rig.box.shown[0].body, QString("Error 22: Invalid argument"));
        QCOMPARE(rig.status.settings_line, QString("Not Connected"));
        QVERIFY(rig.fake->is_open());
    }

    // Line parameters: values outside what the port knows leave the previous setting.
    void line_parameters_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<QString>("line");
        QTest::newRow("listed rate")
            << 57600 << 8 << "N" << 1 << "57600 Baud, 8 Data Bits, 1 Stop Bits, ISO, None, Com1";
        // 57601 is not a rate the port knows, so the 4800 of the first opening stays. The other
        // fields of this row repeat the values already in use.
        QTest::newRow("rate not in the list")
            << 57601 << 7 << "E" << 2 << "4800 Baud, 7 Data Bits, 2 Stop Bits, ISO, Even, Com1";
        QTest::newRow("odd parity, 14400")
            << 14400 << 7 << "O" << 2 << "14400 Baud, 7 Data Bits, 2 Stop Bits, ISO, Odd, Com1";
        QTest::newRow("256000") << 256000 << 8 << "E" << 1
                                << "256000 Baud, 8 Data Bits, 1 Stop Bits, ISO, Even, Com1";
        // None of the four values is accepted, so the line still shows the complete first setting:
        // 4800 baud, 7 data bits, even parity, 2 stop bits.
        QTest::newRow("unknown letter, bits")
            << 0 << 9 << "X" << 3 << "4800 Baud, 7 Data Bits, 2 Stop Bits, ISO, Even, Com1";
    }
    void line_parameters() {
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        QFETCH(QString, parity);
        QFETCH(int, stopBits);
        QFETCH(QString, line);
        Rig rig;
        rig.profile.PunchType = FORMAT_ISO;
        // Only the rate is set here; 7 data bits, even parity and 2 stop bits come from the
        // profile's defaults. The port has to be opened once with known values, or there would be
        // no previous setting for the refused ones to fall back on.
        rig.profile.CommBaudRate = 4800; // first opening: 4800 7E2
        rig.port->comm_open();
        rig.profile.CommBaudRate = baud;
        rig.profile.CommDataBits = dataBits;
        rig.profile.CommParity = parity;
        rig.profile.CommStopBits = stopBits;
        rig.port->comm_open();
        QCOMPARE(rig.status.settings_line, line);
    }

    void rate_outside_the_list_keeps_the_previous_rate() {
        Rig rig;
        rig.profile.CommBaudRate = 57600;
        rig.port->comm_open();
        // Checks the rate on the device as well as in the status text, so that the line cannot
        // show 57600 while the device runs at another rate.
        QCOMPARE(rig.fake->baud_rate(), 57600);
        rig.profile.CommBaudRate = 57601;
        rig.port->comm_open();
        QCOMPARE(rig.fake->baud_rate(), 57600);
        QVERIFY(rig.status.settings_line.startsWith("57600 Baud, "));
    }

    void settings_line_names_the_format_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        QTest::newRow("ASCII") << int(FORMAT_ASCII) << "ASCII";
        QTest::newRow("EIA") << int(FORMAT_EIA) << "EIA";
        QTest::newRow("ISO") << int(FORMAT_ISO) << "ISO";
    }
    void settings_line_names_the_format() {
        QFETCH(int, format);
        QFETCH(QString, name);
        Rig rig;
        rig.profile.PunchType = format;
        rig.profile.CommPort = 3;
        rig.port->comm_open();
        // Apart from the format and the port number, the expected text rests on the profile's
        // defaults. Changing a default for rate, data bits, stop bits or parity breaks these rows.
        QCOMPARE(rig.status.settings_line,
                 "4800 Baud, 7 Data Bits, 2 Stop Bits, " + name + ", Even, Com3");
    }

    void port_state_on_the_status_line_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("path");
        QTest::newRow("ready") << "" << false << "COM3 Ready"
                               << "/dev/ttyS2";
        QTest::newRow("cannot open") << "" << true << "Cannot Initialize Serial Port: Comm 3"
                                     << "/dev/ttyS2";
        // A device path replaces the port number in the messages too. Port 3 is still set in this
        // row, yet the note names /dev/ttyUSB0 and not COM3.
        QTest::newRow("device path, ready") << "/dev/ttyUSB0" << false << "/dev/ttyUSB0 Ready"
                                            << "/dev/ttyUSB0";
        QTest::newRow("device path, cannot open")
            << "/dev/ttyUSB0" << true << "Cannot Initialize Serial Port: /dev/ttyUSB0"
            << "/dev/ttyUSB0";
    }
    void port_state_on_the_status_line() {
        QFETCH(QString, device);
        QFETCH(bool, fails);
        QFETCH(QString, note);
        QFETCH(QString, path);
        Rig rig;
        rig.profile.CommPort = 3;
        rig.profile.CommDevice = device;
        if (fails)
            rig.fake->set_open_error(ENOENT);
        rig.port->comm_open();
        // The path is handed to the device before the open is tried, so it can be checked in the
        // failing rows as well.
        QCOMPARE(rig.fake->device_path(), path);
        QCOMPARE(rig.status.last_note(), note);
    }

    void auto_serve_opening_keeps_the_status_line() {
        Rig rig;
        rig.state.auto_serve = true;
        rig.status.notes.append("Waiting for Server Command");
        rig.port->InitComm();
        // In auto serve the note about waiting for a command has to survive an opening, so no
        // Ready note may follow it. The settings line is a separate text and is still filled in.
        QCOMPARE(rig.status.notes, QStringList{"Waiting for Server Command"});
        QVERIFY(!rig.status.settings_line.isEmpty());
    }

    // An open failure: the box (only once settings are ready, unless suppressed for this
    // open), "Not Connected", and the closed port writes nothing.
    void open_failure_data() {
        QTest::addColumn<bool>("settingsReady");
        QTest::addColumn<bool>("suppressed");
        QTest::addColumn<bool>("boxShown");
        QTest::newRow("shown") << true << false << true;
        QTest::newRow("before settings are ready") << false << false << false;
        QTest::newRow("suppressed once") << true << true << false;
    }
    void open_failure() {
        QFETCH(bool, settingsReady);
        QFETCH(bool, suppressed);
        QFETCH(bool, boxShown);
        Rig rig;
        rig.state.settings_ready = settingsReady;
        rig.state.suppress_port_error = suppressed;
        rig.profile.CommPort = 3;
        rig.fake->set_open_error(ENOENT);
        rig.port->comm_open();
        QCOMPARE(rig.box.shown.size(), size_t(boxShown ? 1 : 0));
        if (boxShown) {
            QCOMPARE(rig.box.shown[0].title, QString("Cannot Initialize Serial Port: Comm 3"));
            QCOMPARE(rig.box.shown[0].body, QString("Error 2: No such file or directory"));
            QCOMPARE(rig.box.shown[0].type, int(MT_INFO));
        }
        // The opening uses up the suppression whatever the row, so the flag is false afterwards.
        // The settings line and the note report the failure even when the box is held back.
        QCOMPARE(rig.state.suppress_port_error, false);
        QCOMPARE(rig.status.settings_line, QString("Not Connected"));
        QCOMPARE(rig.status.last_note(), QString("Cannot Initialize Serial Port: Comm 3"));
        // A closed port answers a write with 0 bytes and drops the text. A device lost while open
        // answers -1 instead, as lost_device shows.
        QCOMPARE(rig.port->device().write("G01 X1\r\n"), qint64(0));
        QVERIFY(rig.fake->writes().empty());

        // The suppression covers one open only.
        rig.port->comm_open();
        // The second failure shows a box whenever settings are ready. The first row therefore ends
        // with 2 boxes, the suppressed row with 1, and the row before settings are ready with 0.
        QCOMPARE(rig.box.shown.size(), size_t(settingsReady ? (boxShown ? 2 : 1) : 0));
    }

    // The same through the real device: a port that does not exist.
    void port_that_does_not_exist() {
        Rig rig(std::make_unique<PosixSerialDevice>());
        // This relies on the test machine having no /dev/ttyS249. The rig has no fake here, so the
        // checks go through the message box, the status line and the device interface.
        rig.profile.CommPort = 250; // /dev/ttyS249
        QElapsedTimer t;
        t.start();
        rig.port->comm_open();
        QCOMPARE(rig.box.shown.size(), size_t(1));
        QCOMPARE(rig.box.shown[0].title, QString("Cannot Initialize Serial Port: Comm 250"));
        QCOMPARE(rig.box.shown[0].body, QString("Error 2: No such file or directory"));
        QCOMPARE(rig.status.settings_line, QString("Not Connected"));
        QCOMPARE(rig.port->device().write(QByteArray(1000, 'X')), qint64(0));
        rig.port->send_xoff();
        QVERIFY(rig.port->device().read_all().isEmpty());
        QVERIFY(t.elapsed() < 20000); // nothing waits for a port that is not there
    }

    void closing_purges_first() {
        Rig rig;
        rig.open_quiet();
        rig.port->comm_close();
        // A plain close throws away input and unsent output before closing. A re-open differs: it
        // purges only the input unless XOFF holds the output.
        QCOMPARE(rig.fake->actions, (QStringList{"purge read+write", "close"}));
        QVERIFY(!rig.fake->is_open());
    }

    // The XON/XOFF scan during a send: the last of XON and XOFF in one read wins.
    void xon_xoff_scan_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("before");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<bool>("after");
        QTest::addColumn<bool>("readsPort");
        // The last of the two characters decides: 0x13 stops, then 0x11 allows again, so a send
        // that was held may go on. The letters around them make no difference.
        QTest::newRow("A XOFF B XON allows")
            << 0 << false << bytes({'A', 0x13, 'B', 0x11}) << true << true;
        QTest::newRow("XON XOFF stops") << 0 << true << bytes({0x11, 0x13}) << false << true;
        QTest::newRow("XOFF alone") << 0 << true << bytes({'%', 0x13}) << false << true;
        QTest::newRow("neither keeps on") << 0 << true << QByteArray("N10") << true << true;
        QTest::newRow("neither keeps off") << 0 << false << QByteArray("N10") << false << true;
        QTest::newRow("nothing received") << 0 << false << QByteArray() << false << true;
        QTest::newRow("mode 2 scans") << 2 << false << bytes({0x13, 0x11}) << true << true;
        // In mode 4 the characters are not looked for at all. The flag keeps its value and the
        // received byte stays in the device for someone else to read.
        QTest::newRow("mode 4 not scanned") << 4 << true << bytes({0x13}) << true << false;
        // 0x91 is the byte that send_xoff writes for EIA. It comes last here and would clear the
        // flag if the scan took it for XOFF, but the flag stays set. The row leaves the tape
        // format at the profile's default.
        QTest::newRow("EIA XOFF is not 0x13") << 0 << true << bytes({0x93, 0x91}) << true << true;
    }
    void xon_xoff_scan() {
        QFETCH(int, mode);
        QFETCH(bool, before);
        QFETCH(QByteArray, received);
        QFETCH(bool, after);
        QFETCH(bool, readsPort);
        Rig rig;
        rig.profile.CommHandshake = mode;
        rig.open_quiet();
        rig.state.clear_to_send = before;
        // The lamp starts equal to the flag, because the rows with neither character expect both
        // to keep their values. Flag, lamp and return value have to agree after the scan.
        rig.status.lamp = before;
        rig.fake->inject(received);
        QCOMPARE(rig.port->check_xon(), after);
        QCOMPARE(rig.state.clear_to_send, after);
        QCOMPARE(rig.status.lamp, after);
        // Empty pending input shows that the scan read the port. When nothing was injected it is
        // empty either way, which the second condition allows for.
        QCOMPARE(rig.fake->pending_input().isEmpty(), readsPort || received.isEmpty());
    }

    void stop_request_skips_the_scan() {
        Rig rig;
        rig.open_quiet();
        rig.state.stop_request = true;
        rig.state.clear_to_send = true;
        rig.fake->inject(bytes({0x13}));
        // With a stop already requested, check_xon returns true without reading. The XOFF that
        // would have held the send stays in the input, so the sender is not kept waiting on its
        // way to stopping.
        QCOMPARE(rig.port->check_xon(), true);
        QCOMPARE(rig.fake->pending_input(), bytes({0x13}));
    }

    // The reset command stops a send only once a line feed has come with it.
    void reset_command_data() {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<bool>("stops");
        QTest::newRow("with line feed") << QList<QByteArray>{"(X*)\n"} << true;
        QTest::newRow("without line feed") << QList<QByteArray>{"(X*)"} << false;
        QTest::newRow("line feed in a later read") << QList<QByteArray>{"(X*)", "\r\n"} << true;
        // Text is collected in xon_scan_buffer across calls, so a command cut in two by the reads
        // is still found. Looking at each read by itself would miss it.
        QTest::newRow("split over reads") << QList<QByteArray>{"(X", "*)\n"} << true;
        // The line feed has to come after the command. One from an earlier line, still in the
        // collected text, does not complete it.
        QTest::newRow("line feed before, none after")
            << QList<QByteArray>{"N10\n", "(X*)"} << false;
        // The collected text is limited in length: the 100 characters after the start of the
        // command push it out, and the line feed then finds nothing to complete.
        QTest::newRow("pushed out by 100 characters")
            << QList<QByteArray>{"(X*", QByteArray(100, 'N'), "\n"} << false;
        QTest::newRow("other text") << QList<QByteArray>{"(Y*)\n"} << false;
    }
    void reset_command() {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(bool, stops);
        Rig rig;
        QStringList calls;
        rig.port->hooks.reset_command = [&] { calls << "reset"; };
        rig.port->hooks.clear_cancel = [&] {
            calls << "clear";
            // The port has to set stop_request after this hook has run, or set it again. If it set
            // the flag only before, this line would undo the stop and the stopping rows would
            // fail.
            rig.state.stop_request = false; // the button's own steps may clear it
        };
        rig.open_quiet();
        rig.state.clear_to_send = true;
        for (const QByteArray& r : reads) {
            rig.fake->inject(r);
            rig.port->check_xon();
        }
        QCOMPARE(rig.state.stop_request, stops);
        QCOMPARE(calls, stops ? (QStringList{"reset", "clear"}) : QStringList());
        // Emptying the buffer keeps the same command from being found again by a later scan, which
        // would stop the next send as well.
        if (stops)
            QVERIFY(rig.state.xon_scan_buffer.isEmpty());
        QCOMPARE(rig.state.clear_to_send, true);
    }

    void empty_reset_command_never_matches() {
        Rig rig;
        // A plain text search finds an empty text anywhere, so an empty command needs its own
        // exception. Without one, the first line feed from the machine would stop the send.
        rig.profile.ResetCommand.clear();
        rig.open_quiet();
        rig.fake->inject("N10\n");
        rig.port->check_xon();
        QCOMPARE(rig.state.stop_request, false);
    }

    void send_xoff_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("ASCII") << int(FORMAT_ASCII) << bytes({0x13});
        QTest::newRow("ISO") << int(FORMAT_ISO) << bytes({0x13});
        // The byte follows the profile's tape format: EIA has its own code for XOFF, while ASCII
        // and ISO share 0x13.
        QTest::newRow("EIA") << int(FORMAT_EIA) << bytes({0x91});
    }
    void send_xoff() {
        QFETCH(int, format);
        QFETCH(QByteArray, written);
        Rig rig;
        rig.profile.PunchType = format;
        rig.open_quiet();
        rig.port->send_xoff();
        QCOMPARE(rig.fake->written(), written);
    }

    // CTS changes in modes 4 and 5 drive the clear-to-send flag, the lamp, a by-line
    // send's timer and a send that waits for CTS.
    void cts_changes_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("sending");
        QTest::addColumn<int>("sendByLine");
        QTest::addColumn<bool>("waitForCts");
        QTest::addColumn<bool>("editorFeed");
        QTest::addColumn<bool>("cts");
        QTest::addColumn<bool>("clear");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("4: CTS drops, by line")
            << 4 << true << 1 << false << false << false << false << QStringList{"timer off"};
        QTest::newRow("4: CTS back, by line")
            << 4 << true << 1 << false << false << true << true << QStringList{"timer on"};
        QTest::newRow("4: by character, no timer")
            << 4 << true << 0 << false << false << false << false << QStringList{};
        // The flag and the lamp follow CTS even when nothing is being sent. The loop timer is
        // switched only during a send by line, so this row and the one above expect no call.
        QTest::newRow("4: not sending")
            << 4 << false << 1 << false << false << false << false << QStringList{};
        QTest::newRow("4: CTS starts a waiting send")
            << 4 << false << 1 << true << false << true << true << QStringList{"start send"};
        // With editor_feed set, CTS starts the editor feed instead of the normal send. Unlike
        // start send, this does not set the sending flag.
        QTest::newRow("4: CTS starts the editor feed")
            << 4 << false << 0 << true << true << true << true << QStringList{"start feed"};
        QTest::newRow("4: still waiting")
            << 4 << false << 0 << true << false << false << false << QStringList{};
        // Mode 5 does not hold output for CTS, so the port never reports it held.
        QTest::newRow("5: CTS drops, output not held")
            << 5 << true << 1 << false << false << false << true << QStringList{"timer on"};
        QTest::newRow("5: starts a waiting send")
            << 5 << false << 0 << true << false << true << true << QStringList{"start send"};
    }
    void cts_changes() {
        QFETCH(int, mode);
        QFETCH(bool, sending);
        QFETCH(int, sendByLine);
        QFETCH(bool, waitForCts);
        QFETCH(bool, editorFeed);
        QFETCH(bool, cts);
        QFETCH(bool, clear);
        QFETCH(QStringList, calls);
        Rig rig;
        QStringList seen;
        rig.port->hooks.set_loop_timer = [&](bool on) { seen << (on ? "timer on" : "timer off"); };
        rig.port->hooks.start_send = [&] { seen << "start send"; };
        rig.port->hooks.start_editor_feed = [&] { seen << "start feed"; };
        rig.profile.CommHandshake = mode;
        rig.profile.SendByLine = sendByLine;
        // CTS starts at the opposite level so that the later set_cts is a real change. It is set
        // before the opening, and the sending and waiting flags are set after it, so the opening
        // itself cannot start a send.
        rig.fake->set_cts(!cts);
        rig.open_quiet();
        rig.state.sending = sending;
        rig.state.wait_for_cts = waitForCts;
        rig.state.editor_feed = editorFeed;
        // Flag and lamp start at the opposite of what the row expects, so a handler that does
        // nothing fails the checks.
        rig.state.clear_to_send = !clear;
        rig.status.lamp = !clear;
        rig.fake->set_cts(cts);
        // No event loop runs between set_cts and this check, so the port has to handle the change
        // directly, within that call.
        QCOMPARE(rig.state.clear_to_send, clear);
        QCOMPARE(rig.status.lamp, clear);
        QCOMPARE(seen, calls);
        const bool started = calls.contains("start send") || calls.contains("start feed");
        // Starting a send or a feed uses up the wait. If the flag stayed set, the next rise of CTS
        // would start it a second time.
        QCOMPARE(rig.state.wait_for_cts, waitForCts && !started);
        QCOMPARE(rig.state.sending, sending || calls.contains("start send"));
        QCOMPARE(rig.port->new_check_CTS(), cts);
    }

    void cts_ignored_outside_modes_4_and_5() {
        Rig rig;
        bool started = false;
        rig.port->hooks.start_send = [&] { started = true; };
        rig.profile.CommHandshake = 0;
        rig.fake->set_cts(false);
        rig.open_quiet();
        // The same rise of CTS would start this waiting send in mode 4 or 5. In mode 0 the send
        // keeps waiting and the flag stays false.
        rig.state.wait_for_cts = true;
        rig.state.clear_to_send = false;
        rig.fake->set_cts(true);
        QVERIFY(!started);
        QCOMPARE(rig.state.clear_to_send, false);
    }

    // Line errors: each present kind shows its text, in a fixed order.
    void line_errors_data() {
        QTest::addColumn<int>("errors");
        QTest::addColumn<QStringList>("notes");
        const QString brk = "Reset at CNC.";
        const QString framing = "The hardware detected a framing error.";
        const QString overrun =
            "A character-buffer overrun has occurred. The next character is lost.";
        const QString overflow = "An input buffer overflow has occurred";
        const QString parity = "The hardware detected a parity error.";
        QTest::newRow("break") << 0x10 << QStringList{brk};
        QTest::newRow("parity") << 0x04 << QStringList{parity};
        QTest::newRow("I/O") << 0x400 << QStringList{io_error_text};
        QTest::newRow("output full") << 0x100 << QStringList{"output buffer was full."};
        QTest::newRow("mode") << 0x8000 << QStringList{"The requested mode is not supported"};
        QTest::newRow("receive side, all")
            << 0x1f << QStringList{brk, framing, overrun, overflow, parity};
        // The value combines eleven error bits and gives eleven notes. The notes do not follow the
        // order of the bits: break, 0x10, comes first and parity, 0x04, is next to last.
        QTest::newRow("every kind")
            << 0x9f1f
            << QStringList{brk,
                           "A parallel device is not selected.",
                           framing,
                           io_error_text,
                           "The requested mode is not supported",
                           "Windows 95 only: A parallel device signaled that it is out of paper.",
                           overrun,
                           "A time-out occurred on a parallel device.",
                           overflow,
                           parity,
                           "output buffer was full."};
    }
    void line_errors() {
        QFETCH(int, errors);
        QFETCH(QStringList, notes);
        Rig rig;
        rig.open_quiet();
        rig.state.sending = true;
        rig.fake->inject_line_error(errors);
        QCOMPARE(rig.status.notes, notes);
        QVERIFY(rig.fake->is_open()); // errors neither close the port
        QVERIFY(rig.state.sending);   // nor stop a transfer
    }

    // What the opening starts once the port is open.
    void opening_starts_a_pending_send() {
        Rig rig;
        int started = 0;
        rig.port->hooks.start_pending_send = [&] {
            // The port has to be open before the hook is called, since a send started earlier
            // would write to a closed port. The counter shows that one opening starts it once.
            QVERIFY(rig.fake->is_open());
            ++started;
        };
        rig.state.send_pending = true;
        rig.port->comm_open();
        QCOMPARE(started, 1);
    }

    void opening_after_stop_data() {
        QTest::addColumn<bool>("autoServe");
        QTest::addColumn<QStringList>("notes");
        QTest::newRow("auto serve") << true << QStringList{"Waiting for Server Command"};
        QTest::newRow("operator") << false << QStringList{"COM1 Ready"};
    }
    void opening_after_stop() {
        QFETCH(bool, autoServe);
        QFETCH(QStringList, notes);
        Rig rig;
        bool receive_asked = false;
        // This hook would agree to a receive if it were asked, and it records the call. With the
        // stop mark set, the opening has to clear the mark and finish without asking.
        rig.port->hooks.take_receive_start = [&] { return receive_asked = true; };
        rig.state.auto_serve = autoServe;
        rig.state.stop_mark = true;
        rig.port->comm_open();
        QCOMPARE(rig.state.stop_mark, false);
        QCOMPARE(rig.status.notes, notes);
        QVERIFY(!receive_asked); // the stop mark is consumed first
    }

    void opening_for_a_receive_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("autoServe");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QStringList>("actions");
        // The handshake of mode 0 performs no line actions itself, so the three listed here come
        // from starting the receive. In mode 4 the receive raises DTR and leaves RTS alone,
        // because there RTS belongs to the handshake.
        QTest::newRow("operator, Xon/Xoff")
            << 0 << false << "" << QStringList{"COM1 Ready", "Waiting For Data"}
            << QStringList{"DTR on", "RTS on", "DTR on"};
        QTest::newRow("operator, RTS/CTS")
            << 4 << false << "" << QStringList{"COM1 Ready", "Waiting For Data"}
            << QStringList{"DTR on"};
        QTest::newRow("auto serve, command")
            << 1 << true << "" << QStringList{"Waiting For Data", "Waiting for Server Command"}
            << QStringList{"DTR on"};
        // The note shows just the file name, O1234.NC, without its directory. As in the other auto
        // serve row, there is no COM1 Ready.
        QTest::newRow("auto serve, file to save")
            << 2 << true << "/home/nc/progs/O1234.NC"
            << QStringList{"Waiting For Data", "Waiting to Receive File O1234.NC"}
            << QStringList{"DTR on", "RTS on", "DTR on"};
    }
    void opening_for_a_receive() {
        QFETCH(int, mode);
        QFETCH(bool, autoServe);
        QFETCH(QString, target);
        QFETCH(QStringList, notes);
        QFETCH(QStringList, actions);
        Rig rig;
        bool pending = true;
        // The request can be taken once: the first call returns true and leaves false behind, so a
        // later opening would not start a second receive.
        rig.port->hooks.take_receive_start = [&] { return std::exchange(pending, false); };
        rig.port->hooks.autosave_target = [&] { return target; };
        rig.profile.CommHandshake = mode;
        rig.state.auto_serve = autoServe;
        // A receive ends the sending state. The flag is set beforehand so that the check below can
        // see it being cleared.
        rig.state.sending = true;
        rig.port->comm_open();
        QCOMPARE(rig.status.notes, notes);
        QCOMPARE(rig.state.sending, false);
        // Only the last actions are compared, as many as the row lists. Mode 2 puts open, XON, RTS
        // on and DTR on in front of them.
        QVERIFY(!pending);
        // Line actions of the handshake come first; the receive's follow.
        QCOMPARE(rig.fake->actions.mid(rig.fake->actions.size() - actions.size()), actions);
    }

    // A re-open lets what was written last go out (only the input is thrown away), unless
    // the machine holds the output with XOFF: then that goes too, rather than waiting.
    void reopening_closes_first_data() {
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("purge");
        QTest::newRow("output free") << false << "purge read";
        QTest::newRow("held by XOFF") << true << "purge read+write";
    }
    void reopening_closes_first() {
        QFETCH(bool, held);
        QFETCH(QString, purge);
        Rig rig;
        rig.open_quiet();
        rig.fake->set_xoff_held(held);
        rig.port->comm_open();
        QCOMPARE(rig.fake->actions.mid(0, 3), (QStringList{purge, "close", "open"}));
        // The opening in open_quiet is the first of the two. It cleared the list of actions but
        // not this counter.
        QCOMPARE(rig.fake->open_count, 2);
        // Both kinds of event have to be asked for after a re-open as well. Without them the port
        // would be open but would not be told about incoming data.
        QVERIFY(rig.fake->monitored_events() & SerialEvent::CharactersReceived);
        QVERIFY(rig.fake->monitored_events() & SerialEvent::EventCharacter);
    }

    // The device goes away under the program: a clear status, writes fail (so a running
    // send stops with an error instead of claiming success), and the port opens again.
    void lost_device() {
        Rig rig;
        rig.open_quiet();
        rig.fake->lose_device();
        QCOMPARE(rig.port->device().write("N10\r\n"), qint64(-1));
        // The loss is reported through the event loop and not inside the failed write, so
        // QTRY_COMPARE keeps processing events until the note appears or its time runs out. The
        // settings line can be checked only after that.
        QTRY_COMPARE(rig.status.last_note(), io_error_text);
        QCOMPARE(rig.status.settings_line, QString("Not Connected"));
        rig.port->comm_open();
        QVERIFY(rig.fake->is_open());
        // The count is that of the bytes written, with the carriage return and the line feed: N10
        // and these two make 5. It shows that the loss leaves nothing behind that blocks a later
        // opening.
        QCOMPARE(rig.port->device().write("N10\r\n"), qint64(5));
    }
};

QTEST_GUILESS_MAIN(TestCommPort)
#include "test_comm_port.moc"
