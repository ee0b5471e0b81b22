// The serial device goes away in the middle of a transfer, through the main window: the
// machine simulator drops its end of the pseudo-terminal (a pulled cable: the program
// reads a hang-up), and the device node the machine is configured with vanishes (a
// symbolic link, as udev makes for a USB adapter, removed and later made again). Each
// time: a clear status text, the editor's text intact, no hang, and the next transfer
// works once the device is back.
#include "device_link_fixture.h"
#include "editing/ui/nc_editor.h"
#include "journal/journal_database.h"
#include "serial/comm_port.h"
#include "serial/serial_device.h"
#include "support/machine_harness.h"
#include "transfer/binary_transfer.h"

#include <QApplication>
#include <QtTest>

class TestMainWindowDeviceLoss : public QObject, DeviceLinkFixture {
    Q_OBJECT

    // The machine dropped its line: the window says so and holds no transfer open.
    static bool quiet_after_loss(TPunch_d& w) {
        return !w.state().sending && !w.comm().device().is_open();
    }

private Q_SLOTS:
    void init() { fresh(); }

    // A send by character and by line; the machine drops its end a few hundred bytes in.
    void send_data() {
        QTest::addColumn<QByteArray>("byLine");
        QTest::newRow("by character") << QByteArray("0");
        QTest::newRow("by line") << QByteArray("1");
    }
    void send() {
        QFETCH(QByteArray, byLine);
        const QByteArray program = long_program(400);
        QVERIFY(write_file(data() + "LONG.NC", program));
        MachineHarness first;
        QVERIFY(first.start(QStringList{"receive", "--drop-after", "300", "--start-xon",
                                        "--xon-delay", "100", "--timeout", "30000"} +
                            kLine));
        QVERIFY(point_link_at(first.line_path()));
        auto w = make("SendByLine=" + byLine + "\r\n");
        QVERIFY(w);
        QVERIFY(w->load_into_editor(data() + "LONG.NC"));
        const QString text = w->editor()->text();

        w->SendButtonClick();
        QVERIFY2(QTest::qWaitFor([&] { return quiet_after_loss(*w); }, 30000),
                 qPrintable(notes_.join(" | ")));
        QVERIFY2(QTest::qWaitFor([&] { return !first.running(); }, 30000),
                 qPrintable(notes_.join(" | ")));
        first.wait_for_exit(100);
        QVERIFY2(first.exit_code() == 5, qPrintable(first.stdout_text() + first.stderr_text()));
        // The loss is said by the device's own report or, when the send's write meets the
        // closed line first (a loaded machine schedules them either way), by the write.
        const bool said = notes_.contains(kIoError) ||
                          std::any_of(notes_.cbegin(), notes_.cend(), [](const QString& n) {
                              return n.startsWith("Error writing to: ");
                          });
        QVERIFY2(said, qPrintable(notes_.join(" | ")));
        QVERIFY2(w->status_text() != "Finished Sending", qPrintable(w->status_text()));
        QCOMPARE(w->editor()->text(), text);
        QVERIFY(!w->editor()->modified());

        QVERIFY2(box_.shown.empty(), qPrintable(box_.shown.empty() ? "" : box_.shown[0].body));

        // The node is gone: Send says why, does not wait for a start that cannot come,
        // and changes nothing.
        QVERIFY(point_link_at({}));
        w->SendButtonClick();
        QVERIFY2(w->status_text().startsWith("Cannot Initialize Serial Port"),
                 qPrintable(w->status_text()));
        QCOMPARE(int(box_.shown.size()), 1);
        QVERIFY2(box_.shown[0].body.contains("No such file or directory"),
                 qPrintable(box_.shown[0].body));
        QVERIFY(!w->state().sending);
        QVERIFY(!w->state().wait_for_signal);
        QVERIFY(!w->state().send_pending);
        QCOMPARE(w->editor()->text(), text);
        box_.shown.clear();

        // Back again (another pseudo-terminal behind the same name): the next send is whole.
        MachineHarness second;
        QVERIFY(
            second.start(QStringList{"receive", "--out", second.temp_file("got.nc"), "--start-xon",
                                     "--xon-delay", "100", "--timeout", "30000"} +
                         kLine));
        QVERIFY(point_link_at(second.line_path()));
        w->SendButtonClick();
        QTRY_COMPARE_WITH_TIMEOUT(w->status_text(), QString("Finished Sending"), 30000);
        QVERIFY(second.wait_for_exit(20000));
        QCOMPARE(second.read_file("got.nc"), program);
        QVERIFY2(box_.shown.empty(), qPrintable(box_.shown.empty() ? "" : box_.shown[0].body));
    }

    // A receive: the machine drops its end in the middle of its program.
    void receive() {
        const QByteArray program = long_program(200);
        QVERIFY(write_file(data() + "tape.nc", program));
        MachineHarness first;
        QVERIFY(
            first.start(QStringList{"send", data() + "tape.nc", "--wait", "open", "--start-delay",
                                    "300", "--drop-after", "500", "--timeout", "30000"} +
                        kLine));
        QVERIFY(point_link_at(first.line_path()));
        auto w = make("EndChar20=1\r\n");
        QVERIFY(w);
        w->ReceiveButtonClick();
        QVERIFY2(QTest::qWaitFor([&] { return !first.running(); }, 30000),
                 qPrintable(notes_.join(" | ")));
        first.wait_for_exit(100);
        QVERIFY2(first.exit_code() == 5, qPrintable(first.stdout_text() + first.stderr_text()));
        QVERIFY2(QTest::qWaitFor([&] { return notes_.contains(kIoError); }, 10000),
                 qPrintable(notes_.join(" | ")));
        QVERIFY(!w->comm().device().is_open());
        // What came before the loss is in the editor, line for line; nothing else.
        QString got = w->editor()->text();
        QVERIFY2(got.size() >= 300, qPrintable(got + " / " + notes_.join(" | ")));
        QVERIFY(QString::fromLatin1(program).startsWith(got.left(got.lastIndexOf('\n'))));

        QCOMPARE(w->status_text(), kIoError);
        // The journal: the receive the loss cut off ended there, failed, naming the port.
        JournalDatabase journal(data() + "journal.sqlite");
        JournalRow cut;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QList<JournalRow> rows =
                    journal.open() ? journal.transfers({}) : QList<JournalRow>{};
                for (const JournalRow& r : rows)
                    if (r.direction == "Receive" && r.bytes > 0)
                        cut = r;
                return !cut.outcome.isEmpty();
            },
            20000));
        QVERIFY2(cut.outcome.startsWith("Serial port lost: "), qPrintable(cut.outcome));
        QCOMPARE(cut.kind, QString("receive"));
        QVERIFY(cut.bytes >= 300);

        // Stop; with the node gone a new receive says so and does not claim to wait.
        w->stop_button();
        QVERIFY(point_link_at({}));
        w->ReceiveButtonClick();
        QVERIFY2(w->status_text().startsWith("Cannot Initialize Serial Port"),
                 qPrintable(notes_.join(" | ")));
        QCOMPARE(int(box_.shown.size()), 1);
        QVERIFY2(box_.shown[0].body.contains("No such file or directory"),
                 qPrintable(box_.shown[0].body));
        box_.shown.clear();
        w->stop_button();

        // The next receive from the machine that is back.
        MachineHarness second;
        QVERIFY(second.start(QStringList{"send", data() + "tape.nc", "--wait", "open",
                                         "--start-delay", "300", "--dc4", "--timeout", "30000"} +
                             kLine));
        QVERIFY(point_link_at(second.line_path()));
        w->ReceiveButtonClick();
        QTRY_COMPARE_WITH_TIMEOUT(w->status_text(), QString("Finished Receiving"), 30000);
        QCOMPARE(w->editor()->text() + "\n", QString::fromLatin1(program));
        QVERIFY(second.wait_for_exit(10000));
    }

    // A binary send: the machine drops its end after a hundred bytes; the send ends there
    // with the reason, and the next one goes out byte for byte.
    void binary_send() {
        QByteArray file;
        for (int i = 0; i < 3000; ++i)
            file += char(i * 7);
        QVERIFY(write_file(data() + "part.bin", file));
        MachineHarness first;
        QVERIFY(first.start(
            QStringList{"receive", "--end", "none", "--drop-after", "100", "--timeout", "30000"} +
            kLine));
        QVERIFY(point_link_at(first.line_path()));
        auto w = make();
        QVERIFY(w);
        w->editor()->set_text("N10 KEEP ME");
        QString file_to_send = data() + "part.bin";
        w->binary_transfer().ask_open_path = [&](const QString&, const QString&) {
            return file_to_send;
        };
        w->binary_transfer().SendBinary1Click();
        // Over at the loss, not at the end of the file.
        QVERIFY2(w->binary_transfer().byte_count() < file.size() / 2,
                 qPrintable(QString::number(w->binary_transfer().byte_count())));
        QVERIFY2(QTest::qWaitFor([&] { return !first.running(); }, 30000),
                 qPrintable(notes_.join(" | ")));
        first.wait_for_exit(100);
        QVERIFY2(first.exit_code() == 5, qPrintable(first.stdout_text() + first.stderr_text()));
        QVERIFY2(w->status_text().startsWith("Error writing to: ") || w->status_text() == kIoError,
                 qPrintable(notes_.join(" | ")));
        QVERIFY(!w->binary_transfer().binary_transfer());
        QCOMPARE(w->editor()->text(), QString("N10 KEEP ME"));

        const QByteArray small = file.left(400);
        QVERIFY(write_file(data() + "small.bin", small));
        MachineHarness second;
        QVERIFY(second.start(QStringList{"receive", "--end", "none", "--idle-timeout", "1000",
                                         "--raw-out", second.temp_file("got.bin"), "--timeout",
                                         "30000"} +
                             kLine));
        QVERIFY(point_link_at(second.line_path()));
        file_to_send = data() + "small.bin";
        w->binary_transfer().SendBinary1Click();
        QVERIFY2(w->status_text().startsWith("Finished Sending"), qPrintable(w->status_text()));
        QVERIFY(second.wait_for_exit(20000));
        QCOMPARE(second.read_file("got.bin"), small);
    }
};

QTEST_MAIN(TestMainWindowDeviceLoss)
#include "test_main_window_device_loss.moc"
