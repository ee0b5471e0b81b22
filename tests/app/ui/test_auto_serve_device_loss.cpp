// Auto Serve, which nobody watches, loses its serial device: the machine simulator drops
// its end in the middle of an answer, or the test (playing the machine on a
// pseudo-terminal) hangs up between requests, while it holds an answer with XOFF or in the
// middle of a program to be saved; the device node (a symbolic link, as udev makes for a
// USB adapter) is gone for a while. The server says what it waits for, tries the same
// device again quietly (no box, no text per try), and once it is back answers the
// machine's next request byte for byte. Switched off meanwhile, it stops trying.
#include "device_link_fixture.h"
#include "editing/ui/nc_editor.h"
#include "journal/journal_database.h"
#include "serial/comm_port.h"
#include "serial/serial_device.h"
#include "support/machine_harness.h"
#include "support/pty_pair.h"
#include "transfer/auto_serve.h"
#include "transfer/auto_serve_recovery.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>

namespace {

const QString kWaiting = "Waiting for Server Command";
constexpr char XON = 0x11;
constexpr char XOFF = 0x13;
constexpr char DC4 = 0x14;

const QByteArray kAutoServe = "AutoServe=1\r\nSendChar20=1\r\nDefaultExt=.NC\r\n";

// The machine's side of a pseudo-terminal, read from a timer so that it keeps reading
// while a send runs inside a nested event loop.
class Machine {
public:
    explicit Machine(PtyPair& line) : line_(line) {
        reader_.setInterval(2);
        QObject::connect(&reader_, &QTimer::timeout, [this] {
            if (line_.ok())
                got += line_.take();
            if (after_read)
                after_read();
        });
        reader_.start();
    }
    bool say(const QByteArray& bytes) { return line_.send(bytes); }
    QByteArray got;
    // Runs after each read, also while the server sends (the test's own code waits then).
    std::function<void()> after_read;

private:
    PtyPair& line_;
    QTimer reader_;
};

// The simulator asking an Auto Serve server for a program over the configured line.
QStringList request_args(const QString& name, const QStringList& extra) {
    return QStringList{
               "request",     "--request", "(G* " + name + ")", "--request-delay", "300",
               "--xon-delay", "200",       "--timeout",         "60000",           "--verbose",
               "--linger",    "200"} +
           kLine + extra;
}

} // namespace

class TestAutoServeDeviceLoss : public QObject, DeviceLinkFixture {
    Q_OBJECT

    // Auto Serve has lost its port and waits for it: the status says so, nothing is open.
    bool waits_for_port(TPunch_d& w) const {
        return !w.comm().device().is_open() && w.auto_serve().recovery().active() &&
               w.auto_serve().recovery().attempts() >= 1 &&
               w.status_text().startsWith("Serial port lost: " + link());
    }
    // The server listens again on the port that is back.
    static bool serving_again(TPunch_d& w) {
        return w.comm().device().is_open() && w.status_text() == kWaiting && !w.state().sending;
    }
    // While the device is away, the tries pass without a box or another status text.
    bool quiet_while_away(TPunch_d& w) {
        const QString status = w.status_text();
        const qsizetype notes_before = notes_.size();
        const int tries = w.auto_serve().recovery().attempts();
        // At least one more try (due within retry_ms; a loaded machine may take longer).
        const bool tried = QTest::qWaitFor(
            [&] { return w.auto_serve().recovery().attempts() >= tries + 1; }, 20000);
        return tried && box_.shown.empty() && w.status_text() == status &&
               notes_.size() == notes_before && !w.comm().device().is_open();
    }

    // A machine comes on the line behind the device's name, asks for `name` and leaves after
    // the answer, which must be `expected` byte for byte.
    void machine_behind_the_link_gets(const QString& name, const QByteArray& expected) {
        MachineHarness machine;
        QVERIFY(machine.start(request_args(name, {"--out", machine.temp_file("got.nc")})));
        QVERIFY(point_link_at(machine.line_path()));
        const bool answered = QTest::qWaitFor([&] { return !machine.running(); }, 70000);
        machine.wait_for_exit(100);
        // What both sides said, for a failure on a loaded machine.
        const QString story = "server: " + notes_.join(" | ") +
                              "\nmachine: " + machine.stdout_text() + machine.stderr_text();
        QVERIFY2(answered, qPrintable(story));
        QVERIFY2(machine.exit_code() == 0, qPrintable(story));
        QCOMPARE(machine.read_file("got.nc"), expected);
    }

private Q_SLOTS:
    void init() { fresh(); }

    // Auto Serve with the simulator: the machine drops the line in the middle of an answer
    // (--drop-after), the device node is gone for a while, then a machine is back behind
    // the same name. The server tries it quietly, opens it, and the next get is answered
    // byte for byte; when that machine leaves after its answer (the line lost between
    // requests) and another comes, it is served too.
    void auto_serve_machine_drops_during_an_answer() {
        const QByteArray program = long_program(400);
        const QByteArray small = long_program(5);
        QVERIFY(write_file(data() + "LONG.NC", program));
        QVERIFY(write_file(data() + "SMALL.NC", small));
        MachineHarness first;
        QVERIFY(first.start(request_args("LONG", {"--drop-after", "900"})));
        QVERIFY(point_link_at(first.line_path()));
        auto w = make(kAutoServe);
        QVERIFY(w);
        QCOMPARE(w->status_text(), kWaiting);

        QVERIFY2(QTest::qWaitFor([&] { return !first.running(); }, 30000),
                 qPrintable(notes_.join(" | ")));
        first.wait_for_exit(100);
        QVERIFY(point_link_at({}));
        QVERIFY2(first.exit_code() == 5, qPrintable(first.stdout_text() + first.stderr_text()));
        QVERIFY2(QTest::qWaitFor([&] { return waits_for_port(*w); }, 10000),
                 qPrintable(notes_.join(" | ")));
        QVERIFY2(quiet_while_away(*w), qPrintable(notes_.join(" | ")));

        machine_behind_the_link_gets("LONG", program);
        if (QTest::currentTestFailed())
            return;

        // That machine has gone after its answer; the next one behind the name is served.
        machine_behind_the_link_gets("SMALL", small);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(box_.shown.empty(), qPrintable(box_.shown.empty() ? "" : box_.shown[0].body));
        QVERIFY(w->state().auto_serve);
        QVERIFY(point_link_at({}));
    }

    // Auto Serve over a pseudo-terminal the test plays: the line is lost while the server
    // waits for a request, while its answer is held by the machine's XOFF, and in the
    // middle of a program the machine asked to have saved. Each time the server waits for
    // the device, and answers the next get byte for byte once it is back.
    void auto_serve_line_lost_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("between requests") << "between";
        QTest::newRow("answer held by XOFF") << "held";
        QTest::newRow("in a program being saved") << "saving";
    }
    void auto_serve_line_lost() {
        QFETCH(QString, when);
        // Long enough, when held, that the machine's XOFF comes well before its end even on
        // a loaded machine.
        const QByteArray program = long_program(when == "held" ? 1500 : 300);
        QVERIFY(write_file(data() + "LONG.NC", program));
        auto first = std::make_unique<PtyPair>();
        QVERIFY(first->ok());
        QVERIFY(point_link_at(first->slave_path()));
        auto w = make(kAutoServe + "DefaultSaveDir=" + data().toUtf8() + "\r\n");
        QVERIFY(w);
        QCOMPARE(w->status_text(), kWaiting);
        auto machine = std::make_unique<Machine>(*first);

        if (when == "held") {
            // The machine holds the answer with XOFF a few hundred bytes in, and its line
            // goes away while the send waits for XON.
            bool held = false;
            machine->after_read = [&] {
                if (held || machine->got.size() < 200)
                    return;
                held = true;
                machine->say(QByteArray(1, XOFF));
                QTimer::singleShot(400, [&] {
                    held = w->state().sending;
                    machine->after_read = nullptr;
                    first->hang_up();
                });
            };
            QVERIFY(machine->say("%\n(G* LONG)\n%\n" + QByteArray(1, DC4)));
            QVERIFY(QTest::qWaitFor([&] { return w->state().wait_for_signal; }, 20000));
            QVERIFY(machine->say(QByteArray(1, XON)));
            QVERIFY(QTest::qWaitFor([&] { return !first->ok(); }, 20000));
            QVERIFY2(held, qPrintable(notes_.join(" | ")));
            QVERIFY(machine->got.size() < program.size());
            QVERIFY(!machine->got.endsWith(DC4));
        } else if (when == "saving") {
            QVERIFY(machine->say("%\n(S* KEEP)\n%\n" + QByteArray(1, DC4)));
            QVERIFY(QTest::qWaitFor(
                [&] { return w->status_text() == "Waiting to Receive File KEEP.NC"; }, 20000));
            QVERIFY(machine->say(program.left(500)));
            QVERIFY(QTest::qWaitFor([&] { return w->editor()->line_count() > 5; }, 20000));
        }
        machine.reset();
        first->hang_up();
        QVERIFY(point_link_at({}));
        QVERIFY2(QTest::qWaitFor([&] { return waits_for_port(*w); }, 10000),
                 qPrintable(notes_.join(" | ")));
        QVERIFY(notes_.contains(kIoError));
        QVERIFY(!w->state().sending);
        QVERIFY2(quiet_while_away(*w), qPrintable(notes_.join(" | ")));

        PtyPair second;
        QVERIFY(second.ok());
        QVERIFY(point_link_at(second.slave_path()));
        QVERIFY2(QTest::qWaitFor([&] { return serving_again(*w); }, 20000),
                 qPrintable(notes_.join(" | ")));
        QVERIFY(!w->auto_serve().recovery().active());
        // A save cut off by the loss is not made: the machine sends the program again. What
        // arrived is kept beside it, and the status line said where.
        QVERIFY(!QFile::exists(data() + "KEEP.NC"));
        QVERIFY(w->editor()->text().isEmpty());
        if (when == "saving") {
            QFile partial(data() + "KEEP.NC.partial");
            QVERIFY(partial.open(QIODevice::ReadOnly));
            const QByteArray kept = partial.readAll();
            QVERIFY(kept.contains("N10 G01 X1.5 Y-2."));
            QVERIFY(kept.contains("N50 G01 X5.5 Y-2."));
            QVERIFY(notes_.contains("Port lost during a receive; what arrived is kept in " +
                                    data() + "KEEP.NC.partial"));
        } else {
            QVERIFY(QDir(data()).entryList({"*.partial*"}, QDir::Files).isEmpty());
        }

        Machine back(second);
        QVERIFY(back.say("%\n(G* LONG)\n%\n" + QByteArray(1, DC4)));
        QVERIFY2(QTest::qWaitFor([&] { return w->state().wait_for_signal; }, 20000),
                 qPrintable(notes_.join(" | ")));
        QVERIFY(back.say(QByteArray(1, XON)));
        QVERIFY2(QTest::qWaitFor([&] { return back.got.endsWith(DC4); }, 30000),
                 qPrintable(notes_.join(" | ")));
        QCOMPARE(back.got.chopped(1), program);
        QVERIFY2(QTest::qWaitFor([&] { return serving_again(*w); }, 20000),
                 qPrintable(w->status_text()));
        QVERIFY2(box_.shown.empty(), qPrintable(box_.shown.empty() ? "" : box_.shown[0].body));
        QVERIFY(point_link_at({}));

        // The journal: what the loss cut off ended as a failure that names the port, and
        // the answer after it is a whole one.
        JournalDatabase journal(data() + "journal.sqlite");
        QList<JournalRow> rows;
        QVERIFY(QTest::qWaitFor(
            [&] {
                rows = journal.open() ? journal.transfers({}) : QList<JournalRow>{};
                return std::any_of(rows.begin(), rows.end(), [&](const JournalRow& r) {
                    return r.kind == "Auto Serve answer" && r.outcome == "Finished" &&
                           r.bytes == program.size() + 1;
                });
            },
            20000));
        const auto cut = std::find_if(rows.begin(), rows.end(), [](const JournalRow& r) {
            return r.outcome != "Finished" && r.outcome != "Abandoned";
        });
        if (when == "between") {
            QVERIFY(cut == rows.end());
        } else {
            QString all;
            for (const JournalRow& r : rows)
                all += r.kind + " " + r.outcome + " " + QString::number(r.bytes) + " | ";
            QVERIFY2(cut != rows.end(), qPrintable(all));
            QCOMPARE(cut->kind, QString(when == "held" ? "Auto Serve answer" : "Auto Serve save"));
            QVERIFY2(cut->outcome.startsWith("Serial port lost: "), qPrintable(cut->outcome));
            if (when == "saving") {
                QCOMPARE(cut->bytes, qint64(500));
                QCOMPARE(cut->path, data() + "KEEP.NC");
            }
        }
    }

    // The server starts while the adapter is unplugged (no box at start-up, as for any
    // port): it waits for the device with the same quiet tries, and serves once it is there.
    void auto_serve_starts_without_its_device() {
        QVERIFY(point_link_at({}));
        auto w = make(kAutoServe);
        QVERIFY(w);
        QVERIFY(!w->comm().device().is_open());
        QVERIFY2(QTest::qWaitFor([&] { return waits_for_port(*w); }, 10000),
                 qPrintable(notes_.join(" | ")));
        QVERIFY(w->status_text().contains("No such file or directory"));
        QVERIFY2(quiet_while_away(*w), qPrintable(notes_.join(" | ")));
        QVERIFY(box_.shown.empty());
        PtyPair line;
        QVERIFY(line.ok());
        QVERIFY(point_link_at(line.slave_path()));
        QVERIFY2(QTest::qWaitFor([&] { return serving_again(*w); }, 20000),
                 qPrintable(notes_.join(" | ")));
        QVERIFY(point_link_at({}));
    }

    // Auto Serve switched off while the server waits for its port: the tries stop, and a
    // device that comes back afterwards is left alone until the operator opens it.
    void auto_serve_off_stops_the_tries() {
        auto first = std::make_unique<PtyPair>();
        QVERIFY(first->ok());
        QVERIFY(point_link_at(first->slave_path()));
        auto w = make(kAutoServe);
        QVERIFY(w);
        QCOMPARE(w->status_text(), kWaiting);
        first->hang_up();
        QVERIFY(point_link_at({}));
        QVERIFY2(QTest::qWaitFor([&] { return waits_for_port(*w); }, 10000),
                 qPrintable(notes_.join(" | ")));

        // As answering Yes to "Must Turn off Auto Serve" does.
        w->auto_serve().set_auto_serve(false);
        w->stop_button();
        QVERIFY(!w->auto_serve().recovery().active());
        const int tries = w->auto_serve().recovery().attempts();
        PtyPair second;
        QVERIFY(second.ok());
        QVERIFY(point_link_at(second.slave_path()));
        QTest::qWait(AutoServeRecovery::retry_ms * 2 + 600);
        QVERIFY(!w->comm().device().is_open());
        QCOMPARE(w->auto_serve().recovery().attempts(), tries);
        QVERIFY2(w->status_text() != kWaiting, qPrintable(w->status_text()));
        QVERIFY2(box_.shown.empty(), qPrintable(box_.shown.empty() ? "" : box_.shown[0].body));

        // The operator's Receive opens it.
        w->ReceiveButtonClick();
        QVERIFY(w->comm().device().is_open());
        QCOMPARE(w->status_text(), QString("Waiting For Data"));
        w->stop_button();
        QVERIFY(point_link_at({}));
    }
};

QTEST_MAIN(TestAutoServeDeviceLoss)
#include "test_auto_serve_device_loss.moc"
