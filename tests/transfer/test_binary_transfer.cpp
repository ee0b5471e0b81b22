#include "core/main_state.h"
#include "core/memory_views.h"
#include "core/messenger.h"
#include "core/window_controls.h"
#include "editing/program_text.h"
#include "i18n/text_table.h"
#include "serial/comm_port.h"
#include "serial/fake_serial_device.h"
#include "serial/posix_serial_device.h"
#include "settings/machine_profile.h"
#include "transfer/binary_transfer.h"
#include "transfer/sound_player.h"
#include "transfer/transfer_context.h"
#include "transfer/transfer_events.h"

#include "support/pty_pair.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <limits>
#include <termios.h>
#include <utility>

namespace {

class NoSounds : public SoundPlayer {
public:
    void play(const QString&) override {}
};

QByteArray all_byte_values() {
    QByteArray b;
    for (int v = 0; v < 256; ++v)
        b.append(char(v));
    return b;
}

// `size` bytes that run through every byte value again and again.
QByteArray pattern(int size) {
    QByteArray b;
    for (int i = 0; i < size; ++i)
        b.append(char(i % 256));
    return b;
}

class MemoryReceiveView : public BinaryReceiveView {
public:
    void set_receive_status(const QString& text) override { labels.append(text); }
    void set_start_enabled(bool on) override { start_enabled = on; }
    void close_dialog() override { ++closes; }

    QString label() const { return labels.isEmpty() ? QString() : labels.last(); }

    QStringList labels;
    bool start_enabled = true;
    int closes = 0;
};

// The main window's side of a binary transfer: state, a machine profile at 7E2, the port
// (a fake unless a test brings a device), the status line, message box and the receive
// dialog, in memory.
struct Rig {
    explicit Rig(std::unique_ptr<SerialDevice> device = nullptr) {
        if (!device)
            device = std::make_unique<FakeSerialDevice>();
        fake = qobject_cast<FakeSerialDevice*>(device.get());
        state.settings_ready = true;
        profile.CommBaudRate = 4800;
        profile.CommDataBits = 7;
        profile.CommParity = QStringLiteral("E");
        profile.CommStopBits = 2;
        comm = std::make_unique<CommPort>(std::move(device), state, profile, status, messenger);
        ctx = std::make_unique<TransferContext>(
            TransferContext{state, profile, *comm, text, status, messenger, controls, dir.path()});
        events = std::make_unique<TransferEvents>(*ctx, sounds);
        binary = std::make_unique<BinaryTransfer>(*ctx, *events);
        binary->set_receive_view(&view);
        binary->show_file_name = [this](const QString& p) { shown_file = p; };
    }

    QString file(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write the fixture %s", qPrintable(path));
        return path;
    }
    static QByteArray content(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    void after(int ms, std::function<void()> fn) { QTimer::singleShot(ms, &timers, fn); }

    // Plays the machine: hands the chunks to the port one at a time, each once the receive
    // has taken the one before, then runs `done`.
    void feed(QList<QByteArray> chunks, std::function<void()> done = {}) {
        auto* t = new QTimer(&timers);
        QObject::connect(t, &QTimer::timeout, t, [this, t, chunks, done]() mutable {
            if (!fake->pending_input().isEmpty())
                return;
            if (!chunks.isEmpty()) {
                fake->inject(chunks.takeFirst());
                return;
            }
            t->stop();
            if (done)
                done();
        });
        t->start(5);
    }

    // Runs a receive into `path`. A receive that still runs after ten seconds is closed,
    // so that the test fails instead of hanging.
    void receive(const QString& path) {
        after(10000, [this] {
            safety_closed = true;
            binary->ReceiveBinaryCloseButtonMouseUp();
        });
        binary->StartBinaryRecieveButtonClick(path);
    }

    QTemporaryDir dir;
    MainState state;
    MachineProfile profile;
    MemoryStatusView status;
    MemoryMessageBox box;
    RemoteSettings remote;
    Messenger messenger{remote, status, box};
    MemoryProgramText text;
    MemoryWindowControls controls;
    MemoryReceiveView view;
    FakeSerialDevice* fake = nullptr;
    std::unique_ptr<CommPort> comm;
    std::unique_ptr<TransferContext> ctx;
    NoSounds sounds;
    std::unique_ptr<TransferEvents> events;
    std::unique_ptr<BinaryTransfer> binary;
    QString shown_file;
    bool safety_closed = false;
    QObject timers; // last: pending timers go before what they touch
};

bool has_note_starting(const QStringList& notes, const QString& start) {
    for (const QString& n : notes)
        if (n.startsWith(start))
            return true;
    return false;
}

} // namespace

class TestBinaryTransfer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { set_default_texts(); }

    // ---- sending ----

    // Every byte value goes out unchanged, one byte per write, at least 2 ms apart.
    void send_passes_every_byte_unchanged() {
        Rig rig;
        const QString path = rig.file("all.bin", all_byte_values());
        rig.binary->send_binary(path);

        QCOMPARE(rig.fake->written(), all_byte_values());
        const auto& writes = rig.fake->writes();
        QCOMPARE(int(writes.size()), 256);
        qint64 shortest = std::numeric_limits<qint64>::max();
        for (size_t i = 1; i < writes.size(); ++i)
            shortest = std::min(shortest, writes[i].at_ns - writes[i - 1].at_ns);
        QVERIFY2(shortest >= 1'900'000, qPrintable(QString::number(shortest)));

        QCOMPARE(rig.status.last_note(), QStringLiteral("Finished Sending 256 Chars"));
        QCOMPARE(rig.shown_file, path);
        QVERIFY(!rig.binary->binary_transfer());
        QVERIFY(!rig.state.direct_file);
    }

    // Progress comes after more than 500 bytes since the last report; the end shows the
    // final count.
    void send_progress_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("counts");
        QTest::newRow("400 bytes: final count only")
            << 400 << QStringList{"Finished Sending 400 Chars"};
        QTest::newRow("501 bytes")
            << 501 << QStringList{"Sent 501 Chars", "Finished Sending 501 Chars"};
        QTest::newRow("1100 bytes")
            << 1100
            << QStringList{"Sent 501 Chars", "Sent 1002 Chars", "Finished Sending 1100 Chars"};
    }
    void send_progress() {
        QFETCH(int, size);
        QFETCH(QStringList, counts);
        Rig rig;
        rig.binary->send_binary(rig.file("p.bin", pattern(size)));
        QStringList shown;
        for (const QString& n : rig.status.notes)
            if (n.endsWith(QLatin1String(" Chars")))
                shown.append(n);
        QCOMPARE(shown, counts);
        QCOMPARE(rig.fake->written().size(), size);
    }

    // Esc in the main window or the stop request ends the send at once, without a final
    // count.
    void send_stops_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Esc") << true;
        QTest::newRow("stop request") << false;
    }
    void send_stops() {
        QFETCH(bool, escape);
        Rig rig;
        int looks = 0;
        if (escape)
            rig.binary->escape_check = [&looks] { return ++looks == 10; };
        else
            rig.after(60, [&rig] { rig.state.stop_request = true; });
        rig.binary->send_binary(rig.file("long.bin", pattern(3000)));

        const int written = int(rig.fake->written().size());
        if (escape)
            QCOMPARE(written, 9); // the tenth byte was read but not sent
        QVERIFY2(written > 0 && written < 3000, qPrintable(QString::number(written)));
        QVERIFY(rig.state.stop_request);
        QCOMPARE(rig.status.last_note(), T("T_SEND_CANCELLED"));
        QVERIFY(!has_note_starting(rig.status.notes, "Finished Sending"));
        QVERIFY(!rig.binary->binary_transfer());
        QVERIFY(!rig.state.direct_file);
    }

    // A byte held inside the port (RTS/CTS, which a binary send keeps, with CTS off)
    // waits for the machine longer than a plain write may, and the stop request ends that
    // wait like any other.
    void send_held_by_the_port_stops() {
        Rig rig;
        rig.profile.CommHandshake = 4;
        rig.fake->set_holds_output(true);
        rig.fake->plain_write_timeout_ms = 100;
        rig.binary->escape_check = [&rig] {
            if (rig.fake->written().size() == 20 && rig.fake->cts()) {
                rig.fake->set_cts(false);
                rig.after(400, [&rig] { rig.state.stop_request = true; });
            }
            return false;
        };
        rig.binary->send_binary(rig.file("long.bin", pattern(3000)));

        QCOMPARE(rig.fake->written().size(), 20);
        QCOMPARE(rig.status.last_note(), T("T_SEND_CANCELLED"));
        QVERIFY(!has_note_starting(rig.status.notes, "Error writing"));
        QVERIFY(!rig.binary->binary_transfer());
    }

    // The menu command: the open dialog starts in the data folder with every file offered;
    // a cancelled dialog does nothing; a stop left over from before is cleared.
    void send_menu_command() {
        Rig rig;
        const QString path = rig.file("x.bin", "AB");
        QString folder, filter;
        QString answer;
        rig.binary->ask_open_path = [&](const QString& f, const QString& flt) {
            folder = f;
            filter = flt;
            return answer;
        };
        rig.state.stop_request = true;
        rig.binary->SendBinary1Click();
        QCOMPARE(folder, rig.dir.path());
        QCOMPARE(filter, QStringLiteral("All Files (*);;All Files (*)"));
        QVERIFY(rig.fake->written().isEmpty());
        QCOMPARE(rig.fake->open_count, 0);

        answer = path;
        rig.binary->SendBinary1Click();
        QCOMPARE(rig.fake->written(), QByteArray("AB"));
    }

    // A file that cannot be read or a port that fails: a clear text, the flags cleared,
    // and the send never reported finished.
    void send_failures_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("note");
        QTest::newRow("write fails") << "write"
                                     << "Error writing to: /dev/ttyS0";
        QTest::newRow("port lost mid-send") << "lost"
                                            << "Error writing to: /dev/ttyS0";
        QTest::newRow("port cannot open") << "open"
                                          << "Cannot Initialize Serial Port: Comm 1";
        QTest::newRow("file is a folder") << "folder"
                                          << "Cannot read ";
    }
    void send_failures() {
        QFETCH(QString, failure);
        QFETCH(QString, note);
        Rig rig;
        QString path = rig.file("f.bin", pattern(1000));
        if (failure == "write")
            rig.fake->set_write_failure(true);
        else if (failure == "lost")
            rig.after(50, [&rig] { rig.fake->lose_device(); });
        else if (failure == "open")
            rig.fake->set_open_error(ENOENT);
        else
            path = rig.dir.path();
        rig.binary->send_binary(path);

        QVERIFY2(has_note_starting(rig.status.notes, note),
                 qPrintable(rig.status.notes.join(" | ")));
        QVERIFY(!has_note_starting(rig.status.notes, "Finished Sending"));
        QVERIFY(rig.fake->written().size() < 1000);
        QVERIFY(!rig.binary->binary_transfer());
        QVERIFY(!rig.state.direct_file);
        if (failure == "open")
            QCOMPARE(int(rig.box.shown.size()), 1); // the port's own error box
    }

    void send_missing_file() {
        Rig rig;
        const QString path = rig.dir.filePath("nothing.bin");
        rig.binary->send_binary(path);
        QCOMPARE(int(rig.box.shown.size()), 1);
        QCOMPARE(rig.box.shown[0].title, QStringLiteral("File Not Found"));
        QCOMPARE(rig.box.shown[0].body, path);
        QCOMPARE(rig.fake->open_count, 0);
        QVERIFY(!rig.state.direct_file);
    }

    // While a binary transfer runs, a second one does not start: its bytes would mix with
    // the first one's.
    void second_transfer_refused() {
        Rig rig;
        const QString other = rig.file("other.bin", "ZZZZ");
        const QString target = rig.dir.filePath("second.bin");
        rig.after(30, [&] {
            rig.binary->send_binary(other);
            rig.binary->StartBinaryRecieveButtonClick(target);
        });
        rig.binary->send_binary(rig.file("first.bin", pattern(100)));
        QCOMPARE(rig.fake->written(), pattern(100));
        QVERIFY(!QFile::exists(target));
    }

    // ---- port settings ----

    // Both directions run at 8N1 with DTR and RTS raised and the handshake applied again;
    // the port keeps 8N1 until it is next opened, which brings the profile back.
    void port_at_8n1_until_reopened_data() {
        QTest::addColumn<bool>("send");
        QTest::newRow("send") << true;
        QTest::newRow("receive") << false;
    }
    void port_at_8n1_until_reopened() {
        QFETCH(bool, send);
        Rig rig;
        if (send) {
            rig.binary->send_binary(rig.file("s.bin", "x"));
        } else {
            rig.feed({"x"}, [&rig] { rig.binary->ReceiveBinaryCloseButtonMouseUp(); });
            rig.receive(rig.dir.filePath("r.bin"));
        }
        SerialDevice& d = rig.comm->device();
        QVERIFY(d.is_open());
        QCOMPARE(d.data_bits(), 8);
        QCOMPARE(d.parity(), Parity::None);
        QCOMPARE(d.stop_bits(), 1);
        QCOMPARE(d.baud_rate(), 4800);
        QCOMPARE(rig.fake->actions.mid(rig.fake->actions.size() - 2),
                 QStringList({"DTR on", "RTS on"}));
        QCOMPARE(d.flow_control().dtr_control, LineControl::Enabled); // mode 0 again
        QVERIFY(rig.status.settings_line.contains("8 Data Bits, 1 Stop Bits"));
        QVERIFY(rig.status.settings_line.contains("None"));
        QVERIFY(rig.status.notes.contains(send ? "Sending Binary File" : "Receiving Binary File"));

        rig.comm->comm_open();
        QCOMPARE(d.data_bits(), 7);
        QCOMPARE(d.parity(), Parity::Even);
        QCOMPARE(d.stop_bits(), 2);
    }

    // ---- receiving ----

    // Every byte value is stored unchanged, in the order it came, whatever the chunks.
    void receive_stores_every_byte_unchanged() {
        Rig rig;
        const QByteArray all = all_byte_values();
        rig.feed({all.left(1), all.mid(1, 0x12), all.mid(0x13, 100), all.mid(0x77)},
                 [&rig] { rig.binary->ReceiveBinaryCloseButtonMouseUp(); });
        const QString path = rig.dir.filePath("received.bin");
        rig.receive(path);

        QVERIFY(!rig.safety_closed);
        QCOMPARE(Rig::content(path), all);
        QCOMPARE(rig.status.last_note(), QStringLiteral("Finished Receiving 256 Chars"));
        QCOMPARE(rig.view.labels.first(), T("T_START_RECEIVING"));
        QCOMPARE(rig.view.label(), T("T_FINISHED_RECEIVING"));
        QCOMPARE(rig.view.closes, 1);
        QVERIFY(!rig.view.start_enabled);
        QCOMPARE(rig.shown_file, path);
        QVERIFY(!rig.binary->binary_transfer());
        QVERIFY(!rig.state.direct_file);
    }

    // An existing file is emptied first.
    void receive_replaces_existing_file() {
        Rig rig;
        const QString path = rig.file("old.bin", pattern(5000));
        rig.feed({"new"}, [&rig] { rig.binary->ReceiveBinaryCloseButtonMouseUp(); });
        rig.receive(path);
        QCOMPARE(Rig::content(path), QByteArray("new"));
    }

    // The dialog's label reports after more than 500 bytes since its last report, looked
    // at once per arrival.
    void receive_progress_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("progress");
        QTest::newRow("400: none") << QList<QByteArray>{pattern(400)} << QStringList{};
        QTest::newRow("500: none") << QList<QByteArray>{pattern(500)} << QStringList{};
        QTest::newRow("501") << QList<QByteArray>{pattern(501)}
                             << QStringList{"Received 501 Chars"};
        QTest::newRow("4 x 300") << QList<QByteArray>{pattern(300), pattern(300), pattern(300),
                                                      pattern(300)}
                                 << QStringList{"Received 600 Chars", "Received 1200 Chars"};
    }
    void receive_progress() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, progress);
        Rig rig;
        rig.feed(chunks, [&rig] { rig.binary->ReceiveBinaryCloseButtonMouseUp(); });
        rig.receive(rig.dir.filePath("p.bin"));
        QStringList shown;
        for (const QString& l : rig.view.labels)
            if (l.startsWith(QLatin1String("Received")))
                shown.append(l);
        QCOMPARE(shown, progress);
    }

    // With "Seconds After" ticked, that many seconds without a byte end the receive and
    // close the dialog; the timer starts only with data, and 0 seconds never ends it.
    void receive_silence_data() {
        QTest::addColumn<bool>("secondsAfter");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("data");
        QTest::addColumn<bool>("endsBySilence");
        QTest::newRow("1 s after data") << true << 1 << true << true;
        QTest::newRow("no data: timer never starts") << true << 1 << false << false;
        QTest::newRow("Seconds After off") << false << 1 << true << false;
        QTest::newRow("0 seconds") << true << 0 << true << false;
    }
    void receive_silence() {
        QFETCH(bool, secondsAfter);
        QFETCH(int, seconds);
        QFETCH(bool, data);
        QFETCH(bool, endsBySilence);
        Rig rig;
        rig.profile.AutoReceiveTimer = secondsAfter;
        rig.profile.AutoReceiveSeconds = seconds;
        QElapsedTimer clock;
        qint64 last_byte_ms = -1;
        if (data) {
            // Two arrivals: the silence is counted from the later one.
            rig.feed({"abc"}, [&] {
                rig.after(400, [&] {
                    rig.fake->inject("def");
                    last_byte_ms = clock.elapsed();
                });
            });
        }
        bool running_later = false;
        if (!endsBySilence) {
            // Well past when a silence timer of one second would have fired.
            rig.after(2600, [&rig, &running_later] {
                running_later = rig.binary->receiving();
                rig.binary->ReceiveBinaryCloseButtonMouseUp();
            });
        }
        clock.start();
        rig.receive(rig.dir.filePath("s.bin"));
        const qint64 ended_ms = clock.elapsed();

        QVERIFY(!rig.safety_closed);
        QCOMPARE(rig.view.closes, 1);
        if (endsBySilence) {
            QVERIFY(last_byte_ms >= 0);
            QVERIFY2(ended_ms - last_byte_ms >= 990,
                     qPrintable(QString::number(ended_ms - last_byte_ms)));
            QCOMPARE(rig.status.last_note(), QStringLiteral("Finished Receiving 6 Chars"));
        } else {
            QVERIFY(running_later);
        }
        QVERIFY(!rig.binary->EndOfBinaryTimer()->isActive());
    }

    // Esc (main window or dialog) or the stop request end the receive; the dialog stays
    // open with "Finished Receiving", what came is kept, and no final count is shown.
    void receive_stops_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc in the main window") << "escape";
        QTest::newRow("Esc in the dialog") << "dialog";
        QTest::newRow("stop request") << "stop";
    }
    void receive_stops() {
        QFETCH(QString, how);
        Rig rig;
        bool esc = false;
        rig.binary->escape_check = [&esc] { return std::exchange(esc, false); };
        rig.feed({pattern(100)}, [&] {
            if (how == "escape")
                esc = true;
            else if (how == "dialog")
                rig.binary->stop_receive();
            else
                rig.state.stop_request = true;
        });
        const QString path = rig.dir.filePath("stop.bin");
        rig.receive(path);

        QVERIFY(!rig.safety_closed);
        QCOMPARE(Rig::content(path), pattern(100));
        QCOMPARE(rig.view.label(), T("T_FINISHED_RECEIVING"));
        QCOMPARE(rig.view.closes, 0);
        QVERIFY(!has_note_starting(rig.status.notes, "Finished Receiving"));
        QVERIFY(rig.state.stop_request);
        QVERIFY(!rig.binary->binary_transfer());
    }

    // The Close button while no receive runs: the label goes back to "---" and the dialog
    // closes.
    void close_when_idle() {
        Rig rig;
        rig.binary->ReceiveBinaryCloseButtonMouseUp();
        QCOMPARE(rig.view.label(), QStringLiteral("---"));
        QCOMPARE(rig.view.closes, 1);
        QVERIFY(rig.binary->binary_end());
    }

    void receive_needs_file_name() {
        Rig rig;
        rig.binary->StartBinaryRecieveButtonClick(QStringLiteral("  "));
        QCOMPARE(int(rig.box.shown.size()), 1);
        QCOMPARE(rig.box.shown[0].title, QStringLiteral("Need Filename to save to"));
        QCOMPARE(rig.fake->open_count, 0);
        QVERIFY(rig.view.start_enabled);
    }

    // Failures before the first byte: a clear text in the dialog, Start still usable, an
    // existing file untouched while the port is missing.
    void receive_cannot_start_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("label");
        QTest::newRow("port cannot open") << "port"
                                          << "Cannot Initialize Serial Port: Comm 1";
        QTest::newRow("file cannot be created") << "file"
                                                << "Cannot create ";
    }
    void receive_cannot_start() {
        QFETCH(QString, failure);
        QFETCH(QString, label);
        Rig rig;
        QString path = rig.file("keep.bin", "precious");
        if (failure == "port")
            rig.fake->set_open_error(ENOENT);
        else
            path = rig.dir.filePath("no-such-folder/x.bin");
        rig.receive(path);

        QVERIFY2(rig.view.label().startsWith(label), qPrintable(rig.view.label()));
        QVERIFY(rig.view.start_enabled);
        QCOMPARE(rig.view.closes, 0);
        QVERIFY(!rig.binary->binary_transfer());
        QVERIFY(!has_note_starting(rig.status.notes, "Finished Receiving"));
        if (failure == "port")
            QCOMPARE(Rig::content(path), QByteArray("precious"));
        else
            QVERIFY(rig.status.last_note().startsWith(label));
    }

    // Failures in mid-receive: the receive ends, what came stays on disk, the dialog keeps
    // the error, and the status line gives the error with the count instead of reporting
    // the receive finished.
    void receive_failures_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("error");
        QTest::newRow("port lost") << "lost"
                                   << "Not Connected: /dev/ttyS0";
        QTest::newRow("disk full") << "full"
                                   << "Error writing to: /dev/full (";
    }
    void receive_failures() {
        QFETCH(QString, failure);
        QFETCH(QString, error);
        Rig rig;
        QString path = rig.dir.filePath("partial.bin");
        if (failure == "full") {
            if (!QFile::exists("/dev/full"))
                QSKIP("no /dev/full here");
            path = QStringLiteral("/dev/full");
            rig.feed({"abc"});
        } else {
            rig.feed({pattern(700)}, [&rig] { rig.fake->lose_device(); });
        }
        rig.receive(path);

        QVERIFY(!rig.safety_closed);
        QVERIFY2(rig.view.label().startsWith(error), qPrintable(rig.view.label()));
        QCOMPARE(rig.view.closes, 0);
        QVERIFY(rig.state.stop_request);
        QVERIFY(rig.binary->binary_end());
        QVERIFY(!rig.binary->binary_transfer());
        QVERIFY(!has_note_starting(rig.status.notes, "Finished Receiving"));
        if (failure == "lost") {
            QCOMPARE(Rig::content(path), pattern(700));
            QVERIFY2(rig.status.notes.contains(error + " - Received 700 Chars"),
                     qPrintable(rig.status.notes.join(" | ")));
        }
    }

    // ---- over a terminal line ----

    // A pseudo-terminal, raw at both ends: every byte value goes out and comes in
    // unchanged, NUL and the flow-control bytes included, also where the profile has the
    // driver act on XON/XOFF (mode 2).
    void pty_round_trip_data() {
        QTest::addColumn<int>("handshake");
        QTest::newRow("Xon / Xoff") << 0;
        QTest::newRow("driver XON/XOFF") << 2;
        QTest::newRow("RTS / CTS") << 4;
    }
    void pty_round_trip() {
        QFETCH(int, handshake);
        PtyPair pty;
        if (!pty.ok())
            QSKIP("no pseudo-terminal");
        // The program makes its end raw; the machine's end is made raw here.
        termios raw{};
        tcgetattr(pty.master(), &raw);
        cfmakeraw(&raw);
        tcsetattr(pty.master(), TCSANOW, &raw);
        Rig rig(std::make_unique<PosixSerialDevice>());
        rig.profile.CommDevice = pty.slave_path();
        rig.profile.CommBaudRate = 115200;
        rig.profile.CommHandshake = handshake;

        rig.binary->send_binary(rig.file("out.bin", all_byte_values()));
        QCOMPARE(rig.status.last_note(), QStringLiteral("Finished Sending 256 Chars"));
        QCOMPARE(pty.take(256, 5000), all_byte_values());
        // The line itself went to 1 stop bit, and back to the profile's 2 once opened
        // again. (A pseudo-terminal keeps only the stop bits of a framing: it forces 8
        // data bits without parity.)
        auto& device = static_cast<PosixSerialDevice&>(rig.comm->device());
        termios line{};
        QCOMPARE(tcgetattr(device.descriptor(), &line), 0);
        QCOMPARE(line.c_cflag & CSTOPB, tcflag_t(0));
        rig.comm->comm_open();
        QCOMPARE(tcgetattr(device.descriptor(), &line), 0);
        QCOMPARE(line.c_cflag & CSTOPB, tcflag_t(CSTOPB));

        const QString path = rig.dir.filePath("in.bin");
        rig.after(50, [&pty] { pty.send(all_byte_values()); });
        rig.profile.AutoReceiveTimer = true;
        rig.profile.AutoReceiveSeconds = 1;
        rig.receive(path);
        QVERIFY(!rig.safety_closed);
        QCOMPARE(Rig::content(path), all_byte_values());
        QCOMPARE(rig.status.last_note(), QStringLiteral("Finished Receiving 256 Chars"));
    }
};

QTEST_GUILESS_MAIN(TestBinaryTransfer)
#include "test_binary_transfer.moc"
