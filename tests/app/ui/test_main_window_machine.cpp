// The main window against the machine simulator on a pseudo-terminal: what an operator
// does with Send and Receive reaches the machine, and what the machine sends reaches the
// editor.
#include "app/ui/main_window.h"
#include "core/memory_views.h"
#include "editing/ui/nc_editor.h"
#include "serial/comm_port.h"
#include "support/machine_harness.h"
#include "support/test_files.h"

#include <QApplication>
#include <QComboBox>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The lines end in a bare LF, the last one too, and the tests compare the whole text. A change
// here must keep to characters that each of the three punch codes can carry.
const QByteArray kProgram = "%\nO1000 (TEST)\nN10 G01 X1.5 Y-2.\nN20 M30\n%\n";

} // namespace

// Each test starts the simulator before the window, since make() needs its line_path() for
// CommDevice. dir_ and box_ serve the whole run and are not reset: each make() rewrites DNC.ini,
// but a message left in box_ by one test would fail a later check that it is empty.
class TestMainWindowMachine : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    MemoryMessageBox box_;

    QString data() const { return dir_.path() + "/"; }

    // Gives nullptr when the ini cannot be written, so callers check the result before using it.
    // The line settings must agree with the --baud, --data-bits, --parity, --stop-bits and --eob
    // arguments given to the simulator. extra lands at the end of the [SIM] section, so its keys
    // belong to that machine. No device is passed in, unlike in the tests on a fake port.
    std::unique_ptr<TPunch_d> make(const QString& device, const QByteArray& extra) {
        const QByteArray ini = "[Varnel]\r\n[SIM]\r\nCommDevice=" + device.toUtf8() +
                               "\r\nCommBaudRate=115200\r\nCommDataBits=8\r\nCommParity=N\r\n"
                               "CommStopBits=1\r\nEOB=2\r\n" +
                               extra;
        if (!write_file(data() + "DNC.ini", ini))
            return nullptr;
        auto w = std::make_unique<TPunch_d>(data(), parse_command_line({}), &box_);
        w->ask_yes_no = [](const QString&, const QString&) { return false; };
        w->finish_start();
        return w;
    }

private Q_SLOTS:
    // Each row pairs the simulator's name for a code with the PunchType that selects it in the
    // window, so the two columns have to change together.
    void send_button_delivers_the_program_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("punchType");
        QTest::newRow("ascii") << "ascii" << QByteArray("1");
        QTest::newRow("iso") << "iso" << QByteArray("3");
        QTest::newRow("eia") << "eia" << QByteArray("2");
    }
    void send_button_delivers_the_program() {
        QFETCH(QString, code);
        QFETCH(QByteArray, punchType);
        MachineHarness machine;
        QVERIFY(machine.start({"receive",     "--code",      code,
                               "--baud",      "115200",      "--data-bits",
                               "8",           "--parity",    "N",
                               "--stop-bits", "1",           "--eob",
                               "lf",          "--start-xon", "--xon-delay",
                               "100",         "--out",       machine.temp_file("got.nc"),
                               "--timeout",   "20000"}));
        auto w = make(machine.line_path(), "PunchType=" + punchType + "\r\nWaitForSignal=1\r\n");
        QVERIFY(w);
        QVERIFY2(w->comm().device().is_open(), qPrintable(w->status_text()));
        QVERIFY(write_file(data() + "p.nc", kProgram));
        QVERIFY(w->load_into_editor(data() + "p.nc"));

        w->SendButtonClick(); // waits for the machine's XON, then sends
        // The window must keep running its events while the machine works.
        QTRY_COMPARE_WITH_TIMEOUT(w->status_text(), QString("Finished Sending"), 20000);
        // The window can be finished while the machine is still reading the line, so got.nc is
        // read only after the process has ended. The file holds decoded text and therefore equals
        // kProgram in each row, whichever code was on the line.
        QTRY_VERIFY_WITH_TIMEOUT(!machine.running(), 10000);
        QCOMPARE(machine.read_file("got.nc"), kProgram);
        QVERIFY(box_.shown.empty());
    }

    void auto_serve_answers_a_get_request() {
        QDir().mkpath(data() + "progs");
        QVERIFY(write_file(data() + "progs/part1.nc", kProgram)); // any case on disk
        MachineHarness machine;
        // The request carries the bare name PART1. To answer it the window has to add DefaultExt,
        // look in DefaultDir and accept part1.nc for PART1.NC.
        QVERIFY(machine.start({"request",
                               "--request",
                               "(G* PART1)",
                               "--baud",
                               "115200",
                               "--data-bits",
                               "8",
                               "--parity",
                               "N",
                               "--stop-bits",
                               "1",
                               "--eob",
                               "lf",
                               "--xon-delay",
                               "200",
                               "--out",
                               machine.temp_file("got.nc"),
                               "--timeout",
                               "20000",
                               "--verbose"}));
        auto w = make(machine.line_path(), "PunchType=1\r\nAutoServe=1\r\nDefaultExt=.NC\r\n"
                                           "DefaultDir=" +
                                               data().toUtf8() + "progs/\r\n");
        QVERIFY(w);
        QCOMPARE(w->status_text(), QString("Waiting for Server Command"));
        // The machine ends its session on the answer's DC4; a missing tail shows as a
        // session that never ends, with the machine's account of the line.
        const bool ended = QTest::qWaitFor([&] { return !machine.running(); }, 20000);
        // qWaitFor() hands back a bool where QTRY_VERIFY would leave the test at the time-out.
        // That leaves room to take in the machine's output for the failure message.
        machine.wait_for_exit(100);
        QVERIFY2(ended, qPrintable(machine.stderr_text() + machine.stdout_text()));
        QCOMPARE(machine.read_file("got.nc"), kProgram);
        // Still serving; the machine hanging up its line is reported, nothing more.
        QVERIFY(w->state().auto_serve);
        QVERIFY(box_.shown.empty());
    }

    void receive_button_stores_what_the_machine_sends() {
        MachineHarness machine;
        // The tape is the simulator's input, so it has to exist before the process starts.
        QVERIFY(write_file(dir_.filePath("tape.nc"), kProgram));
        QVERIFY(machine.start({"send",        dir_.filePath("tape.nc"),
                               "--baud",      "115200",
                               "--data-bits", "8",
                               "--parity",    "N",
                               "--stop-bits", "1",
                               "--eob",       "lf",
                               "--leader",    "20",
                               "--dc4",       "--wait",
                               "open",        "--start-delay",
                               "300",         "--timeout",
                               "20000"}));
        auto w = make(machine.line_path(), "PunchType=1\r\nEndChar20=1\r\n");
        QVERIFY(w);
        w->ReceiveButtonClick();
        // The wait keeps the window's events running while the text comes in; a plain sleep would
        // hold up the receive.
        QTRY_COMPARE_WITH_TIMEOUT(w->status_text(), QString("Finished Receiving"), 15000);
        // The editor's text has no line feed after its last line, so one is added to match the
        // "%\n" that ends kProgram.
        QCOMPARE(w->editor()->text() + "\n", QString::fromLatin1(kProgram));
        machine.wait_for_exit(5000);
    }
};

QTEST_MAIN(TestMainWindowMachine)
#include "test_main_window_machine.moc"
