// Machines served in the background of the window: each answers its control on a station
// of its own while the window works on another machine; the panel shows them; picking one
// in the selector hands its port to the window (after a transfer under way, never in the
// middle of one), and moving on gives it back.
#include "app/ui/main_window.h"
#include "app/ui/served_machines_panel.h"
#include "core/memory_views.h"
#include "serial/comm_port.h"
#include "serial/serial_device.h"
#include "station/station_set.h"
#include "support/machine_harness.h"
#include "support/outside_clients.h"
#include "support/pty_pair.h"
#include "support/test_files.h"

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray program(int number, int lines) {
    QByteArray p = "%\nO" + QByteArray::number(number) + " (PART)\n";
    for (int i = 1; i <= lines; ++i)
        p += "N" + QByteArray::number(i * 5) + " G01 X" + QByteArray::number(i) + ".5 Y-2.\n";
    return p + "M30\n%\n";
}

QByteArray section(const QByteArray& name, const QString& device, const QString& progs,
                   const QByteArray& baud, const QByteArray& more = {}) {
    return "[" + name + "]\r\nCommDevice=" + device.toUtf8() + "\r\nCommBaudRate=" + baud +
           "\r\nCommDataBits=8\r\nCommParity=N\r\nCommStopBits=1\r\nEOB=2\r\nPunchType=1\r\n"
           "DefaultExt=.NC\r\nDefaultDir=" +
           progs.toUtf8() + "\r\n" + more;
}

// A control asking for `name` over the line at `baud`.
QStringList request(const QString& name, const QString& baud, const QString& out) {
    return {"request",
            "--request",
            "(G* " + name + ")",
            "--request-delay",
            "500",
            "--xon-delay",
            "300",
            "--timeout",
            "60000",
            "--linger",
            "200",
            "--baud",
            baud,
            "--data-bits",
            "8",
            "--parity",
            "N",
            "--stop-bits",
            "1",
            "--eob",
            "lf",
            "--out",
            out};
}

} // namespace

class TestServedInWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    MemoryMessageBox box_;
    QStringList notes_;
    PtyPair desk_; // the window's own machine's line

    QString data() const { return dir_->path() + "/"; }
    QString progs() const { return data() + "progs/"; }
    // MILL's device: a link (as udev makes) to the control of the moment.
    QString mill_link() const { return data() + "ttyMILL"; }
    bool point_mill_at(const QString& target) {
        QFile::remove(mill_link());
        return target.isEmpty() || QFile::link(target, mill_link());
    }

    std::unique_ptr<TPunch_d> make(const QByteArray& mill_baud, const QByteArray& globals = {}) {
        const QByteArray ini = "[Varnel]\r\nLastMachine=DESK\r\n" + globals +
                               section("DESK", desk_.slave_path(), progs(), "115200") +
                               section("MILL", mill_link(), progs(), mill_baud, "Serve=1\r\n");
        if (!write_file(data() + "DNC.ini", ini))
            return nullptr;
        auto w = std::make_unique<TPunch_d>(data(), parse_command_line({}), &box_);
        w->ask_yes_no = [](const QString&, const QString&) { return false; };
        w->status_echo = [this](const QString& text) { notes_ << text; };
        w->finish_start();
        w->start_served_machines();
        return w;
    }

    static QString mill_state(TPunch_d& w) {
        return w.served_panel() ? w.served_panel()->cell_text("MILL", ServedMachinesPanel::State)
                                : QString();
    }
    static bool window_on(TPunch_d& w, const QString& device) {
        return w.comm().device().is_open() && w.comm().device().device_path() == device;
    }
    static void pick(TPunch_d& w, const QString& machine) {
        w.machine_dropdown()->setCurrentIndex(w.machine_dropdown()->findText(machine));
    }

    // A control behind MILL's link asks for `name` and must get `expected` byte for byte.
    void mill_gets(const QString& name, const QByteArray& expected, const QString& baud,
                   const std::function<void()>& meanwhile = {}) {
        MachineHarness machine;
        QVERIFY(machine.start(request(name, baud, machine.temp_file("got.nc"))));
        QVERIFY(point_mill_at(machine.line_path()));
        if (meanwhile)
            meanwhile();
        if (QTest::currentTestFailed())
            return;
        const bool done = QTest::qWaitFor([&] { return !machine.running(); }, 70000);
        machine.wait_for_exit(100);
        const QString story = "window: " + notes_.join(" | ") +
                              "\nmachine: " + machine.stdout_text() + machine.stderr_text();
        QVERIFY(point_mill_at({}));
        QVERIFY2(done && machine.exit_code() == 0, qPrintable(story));
        QCOMPARE(machine.read_file("got.nc"), expected);
    }

private Q_SLOTS:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        notes_.clear();
        box_.shown.clear();
        QVERIFY(QDir().mkpath(progs()));
        QVERIFY(desk_.ok());
    }

    // MILL answers its control while the window stays on DESK; the panel lists it with its
    // last program. Picked in the selector, its idle station lets go of the port and the
    // window opens it; back on DESK, MILL serves its next request again.
    void a_served_machine_works_beside_the_window_and_hands_its_port_over() {
        const QByteArray part1 = program(1, 150);
        const QByteArray part2 = program(2, 40);
        QVERIFY(write_file(progs() + "PART1.NC", part1));
        QVERIFY(write_file(progs() + "PART2.NC", part2));
        QVERIFY(point_mill_at(data() + "nothing-yet"));
        const int port = free_port();
        auto w = make("115200", "UseInternetServer=1\r\nIPAddress=127.0.0.1\r\nIPPort=" +
                                    QByteArray::number(port) + "\r\n");
        QVERIFY(w);
        QVERIFY(w->served_panel());
        QVERIFY(window_on(*w, desk_.slave_path()));
        QCOMPARE(w->served_panel()->table()->rowCount(), 1);

        mill_gets("PART1", part1, "115200");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(window_on(*w, desk_.slave_path()));
        QTRY_VERIFY_WITH_TIMEOUT(
            w->served_panel()->cell_text("MILL", ServedMachinesPanel::Last).startsWith("PART1.NC"),
            10000);
        QVERIFY(!w->served_panel()->cell_text("MILL", ServedMachinesPanel::Time).isEmpty());

        // The remote page reaches MILL's own station by its name (its status names MILL's
        // line, lost since its control left), and the API lists both
        // machines (answers that need no step of the window, which this test's thread is).
        const QString page = http_get(port, "/?pagetype=web&command=STATUS&machine=MILL");
        QVERIFY2(page.contains("ttyMILL"), qPrintable(page));
        QString list;
        QTRY_VERIFY_WITH_TIMEOUT((list = http_get(port, "/api/v1/stations")).contains("\"MILL\"") &&
                                     list.contains("\"DESK\""),
                                 10000);

        // On the session bus (where there is one) MILL is an object of its own, read by a
        // client as any other program would.
        if (QDBusConnection::sessionBus().isConnected()) {
            QDBusConnection client =
                QDBusConnection::connectToBus(QDBusConnection::SessionBus, "served-client");
            QDBusInterface mill(QDBusConnection::sessionBus().baseService(), "/Stations/MILL",
                                "org.varnel.Station", client);
            QCOMPARE(mill.property("Name").toString(), QString("MILL"));
            QCOMPARE(mill.property("Progress").toInt(), -1);
            QDBusConnection::disconnectFromBus("served-client");
        }

        // The window takes MILL: its station is idle, so the port comes at once.
        MachineHarness control;
        QVERIFY(control.start(request("PART2", "115200", control.temp_file("got.nc"))));
        QVERIFY(point_mill_at(control.line_path()));
        QTRY_COMPARE_WITH_TIMEOUT(mill_state(*w), QString("Waiting for Server Command"), 20000);
        pick(*w, "MILL");
        QTRY_VERIFY_WITH_TIMEOUT(window_on(*w, mill_link()), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(mill_state(*w), QString("In the window"), 10000);
        QCOMPARE(w->state().current_machine, QString("MILL"));
        // MILL is the window's now: the API lists it once, as the window's machine.
        QTRY_VERIFY_WITH_TIMEOUT(http_get(port, "/api/v1/stations").count("\"MILL\"") == 1 &&
                                     !http_get(port, "/api/v1/stations").contains("\"DESK\""),
                                 10000);

        // Back to DESK: MILL's own station serves the control's request.
        pick(*w, "DESK");
        QTRY_VERIFY_WITH_TIMEOUT(window_on(*w, desk_.slave_path()), 10000);
        const bool done = QTest::qWaitFor([&] { return !control.running(); }, 70000);
        control.wait_for_exit(100);
        QVERIFY2(done && control.exit_code() == 0,
                 qPrintable(notes_.join(" | ") + control.stderr_text()));
        QCOMPARE(control.read_file("got.nc"), part2);
        QVERIFY(box_.shown.empty());
    }

    // Picked in the middle of an answer, MILL finishes it first: the control gets every
    // byte, the window says it waits, and takes the port once the answer has gone.
    void the_window_waits_for_a_transfer_to_end() {
        const QByteArray part = program(3, 500);
        QVERIFY(write_file(progs() + "PART3.NC", part));
        QVERIFY(point_mill_at(data() + "nothing-yet"));
        auto w = make("19200");
        QVERIFY(w);
        mill_gets("PART3", part, "19200", [&] {
            QTRY_VERIFY_WITH_TIMEOUT(mill_state(*w).startsWith("Sending PART3 "), 30000);
            // The list follows the answer as it goes.
            const auto percent = [&] {
                return mill_state(*w).remove("Sending PART3 ").remove(" %").toInt();
            };
            const int first = percent();
            QTRY_VERIFY_WITH_TIMEOUT(percent() > first, 5000);
            pick(*w, "MILL");
            QTRY_VERIFY_WITH_TIMEOUT(w->status_text().startsWith("Waiting for MILL: "), 5000);
            QVERIFY(window_on(*w, desk_.slave_path()));
            QCOMPARE(w->state().current_machine, QString("DESK"));
        });
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(window_on(*w, mill_link()) || w->state().current_machine == "MILL",
                                 20000);
        QCOMPARE(w->state().current_machine, QString("MILL"));
        QCOMPARE(mill_state(*w), QString("In the window"));
    }
};

QTEST_MAIN(TestServedInWindow)
#include "test_served_in_window.moc"
