#include "core/main_state.h"
#include "core/memory_views.h"
#include "core/messenger.h"
#include "core/window_controls.h"
#include "editing/program_text.h"
#include "i18n/text_table.h"
#include "serial/comm_port.h"
#include "serial/fake_serial_device.h"
#include "settings/machine_profile.h"
#include "transfer/binary_transfer.h"
#include "transfer/sound_player.h"
#include "transfer/transfer_context.h"
#include "transfer/transfer_events.h"
#include "transfer/ui/binary_receive_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

class NoSounds : public SoundPlayer {
public:
    void play(const QString&) override {}
};

// The dialog over a binary transfer on a fake port, with the main window's side in memory.
struct Rig {
    Rig() {
        auto device = std::make_unique<FakeSerialDevice>();
        // Kept before the move below, which gives the device to the port. The pointer owns nothing
        // and is for injecting input and looking at what is still unread.
        fake = device.get();
        state.settings_ready = true;
        comm = std::make_unique<CommPort>(std::move(device), state, profile, status, messenger);
        // From here each object is built from a dereferenced pointer to earlier ones, so the order
        // is fixed: port, context, events, transfer, form.
        ctx = std::make_unique<TransferContext>(
            TransferContext{state, profile, *comm, text, status, messenger, controls, dir.path()});
        events = std::make_unique<TransferEvents>(*ctx, sounds);
        binary = std::make_unique<BinaryTransfer>(*ctx, *events);
        form = std::make_unique<TBinaryReceiveForm>(*binary);
    }

    // With `timers` as the context object, a callback still pending when the Rig is destroyed is
    // dropped instead of running on dead members.
    void after(int ms, std::function<void()> fn) { QTimer::singleShot(ms, &timers, fn); }

    // The machine sends `bytes` once the receive runs, then `then` follows once the
    // receive has taken them.
    void machine_sends(const QByteArray& bytes, std::function<void()> then) {
        auto* t = new QTimer(&timers);
        // `sent` lives in the lambda and keeps its value from tick to tick, which is why the
        // lambda is mutable.
        QObject::connect(t, &QTimer::timeout, t, [this, t, bytes, then, sent = false]() mutable {
            // Ticks before the receive starts do nothing, so a test can call this first and click
            // Start afterwards.
            if (!binary->receiving())
                return;
            if (!sent) {
                fake->inject(bytes);
                sent = true;
                // The check for unread input waits for a later tick, giving the receive time to
                // take the bytes.
                return;
            }
            if (!fake->pending_input().isEmpty())
                return;
            // Stopped before the call, because `then` may click or close things and let events
            // run; another tick would call it a second time.
            t->stop();
            then();
        });
        t->start(5);
    }

    // Shows the dialog as the menu does; `act` runs once it is up. A dialog still open
    // after ten seconds is closed (ending any receive first), so a test cannot hang.
    int run(std::function<void(QWidget*)> act) {
        // Closing the dialog does not cancel this timer; it lasts as long as the Rig. When a test
        // calls run() twice, the first ten seconds go on counting during the second run.
        after(10000, [this] {
            safety_closed = true;
            binary->ReceiveBinaryCloseButtonMouseUp();
            form->close_dialog();
        });
        // Queued before run_modal() blocks, so `act` runs from the dialog's own event loop.
        after(20, [this, act] { act(form.get()); });
        return form->run_modal();
    }

    // The marker tells a file that could not be opened from one that is empty.
    static QByteArray content(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir;
    MainState state;
    MachineProfile profile;
    MemoryStatusView status;
    MemoryMessageBox box;
    RemoteSettings remote;
    // Built from the three members above, so it must stay declared after them.
    Messenger messenger{remote, status, box};
    MemoryProgramText text;
    MemoryWindowControls controls;
    FakeSerialDevice* fake = nullptr;
    std::unique_ptr<CommPort> comm;
    std::unique_ptr<TransferContext> ctx;
    NoSounds sounds;
    std::unique_ptr<TransferEvents> events;
    std::unique_ptr<BinaryTransfer> binary;
    std::unique_ptr<TBinaryReceiveForm> form;
    // Set only by the timeout in run(). A test that finds it false knows the dialog closed by
    // another way.
    bool safety_closed = false;
    QObject timers; // last: pending timers go before what they touch
};

} // namespace

// Every test, and every row of close_button, builds its own Rig, so no settings, files or timers
// carry over.
class TestBinaryReceiveForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the tests, so the texts are set before the first form is
    // built.
    void initTestCase() { set_default_texts(); }

    void looks() {
        Rig rig;
        TBinaryReceiveForm& f = *rig.form;
        QCOMPARE(f.windowTitle(), QStringLiteral("Receive Binary File"));
        QCOMPARE(f.ReceiveBinaryStatus->text(), QStringLiteral("---"));
        QCOMPARE(f.GetBinaryFilenameButton->text(), QStringLiteral("Filename to Save"));
        QCOMPARE(f.StartBinaryRecieveButton->text(), QStringLiteral("Start Receiving"));
        QCOMPARE(f.ReceiveBinaryCloseButton->text(), QStringLiteral("Close"));
    }

    // Close when idle: "---" and the dialog closes. Close while receiving (a click, or the
    // window frame): the receive ends, the file holds what came, the dialog closes.
    void close_button_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("idle") << "idle";
        QTest::newRow("Close button while receiving") << "button";
        QTest::newRow("window frame while receiving") << "frame";
    }
    void close_button() {
        QFETCH(QString, how);
        Rig rig;
        TBinaryReceiveForm& f = *rig.form;
        // A label other than "---", so that finding "---" after the idle close shows that closing
        // reset it.
        f.ReceiveBinaryStatus->setText(QStringLiteral("Finished Receiving"));
        const QString path = rig.dir.filePath("in.bin");
        rig.run([&](QWidget*) {
            if (how == "idle") {
                QTest::mouseClick(f.ReceiveBinaryCloseButton, Qt::LeftButton);
                return;
            }
            f.BinaryFilenameEdit->setText(path);
            // The length is passed because the first byte is zero; without it the array would be
            // read as an empty string.
            rig.machine_sends(QByteArray("\x00\x11\x13\xff", 4), [&] {
                if (how == "button")
                    QTest::mouseClick(f.ReceiveBinaryCloseButton, Qt::LeftButton);
                else
                    f.close();
            });
            QTest::mouseClick(f.StartBinaryRecieveButton, Qt::LeftButton);
        });

        QVERIFY(!rig.safety_closed);
        QVERIFY(!f.isVisible());
        if (how == "idle") {
            QCOMPARE(f.ReceiveBinaryStatus->text(), QStringLiteral("---"));
            return;
        }
        QCOMPARE(Rig::content(path), QByteArray("\x00\x11\x13\xff", 4));
        QCOMPARE(f.ReceiveBinaryStatus->text(), QStringLiteral("Finished Receiving"));
        // All four bytes count, the zero byte included.
        QCOMPARE(rig.status.last_note(), QStringLiteral("Finished Receiving 4 Chars"));
        QVERIFY(!f.StartBinaryRecieveButton->isEnabled());
    }

    // Esc ends a running receive and leaves the dialog open; Start stays disabled until the
    // dialog is opened again from the menu; Esc on the idle dialog closes it.
    void escape() {
        Rig rig;
        TBinaryReceiveForm& f = *rig.form;
        const QString path = rig.dir.filePath("esc.bin");
        // This and the next flag start at the opposite of what is expected, so the test fails if
        // the callback never runs.
        bool open_after_esc = false;
        bool start_enabled_after = true;
        QString label_after;
        rig.run([&](QWidget* modal) {
            f.BinaryFilenameEdit->setText(path);
            // `modal` is captured by value: it is a parameter of the outer callback, which may
            // have returned by the time this runs.
            rig.machine_sends("abc", [&, modal] {
                QTest::keyClick(modal, Qt::Key_Escape);
                // A later pass of the event loop lets the receive ended by Esc finish before the
                // dialog's state is read.
                rig.after(0, [&, modal] {
                    open_after_esc = f.isVisible();
                    start_enabled_after = f.StartBinaryRecieveButton->isEnabled();
                    label_after = f.ReceiveBinaryStatus->text();
                    QTest::keyClick(modal, Qt::Key_Escape);
                });
            });
            QTest::mouseClick(f.StartBinaryRecieveButton, Qt::LeftButton);
        });

        QVERIFY(!rig.safety_closed);
        QVERIFY(open_after_esc);
        QVERIFY(!start_enabled_after);
        QCOMPARE(label_after, QStringLiteral("Finished Receiving"));
        QVERIFY(!f.isVisible());
        QCOMPARE(Rig::content(path), QByteArray("abc"));

        // The flag was just verified false, so true can only come from this second opening.
        rig.run([&](QWidget*) {
            start_enabled_after = f.StartBinaryRecieveButton->isEnabled();
            f.close_dialog();
        });
        QVERIFY(start_enabled_after);
    }

    // Silence after data ends the receive and closes the dialog by itself.
    void silence_closes_dialog() {
        Rig rig;
        rig.profile.AutoReceiveTimer = true;
        rig.profile.AutoReceiveSeconds = 1;
        TBinaryReceiveForm& f = *rig.form;
        const QString path = rig.dir.filePath("quiet.bin");
        rig.run([&](QWidget*) {
            f.BinaryFilenameEdit->setText(path);
            // Nothing is done after the bytes are taken, so the close has to come from the
            // one-second silence limit, well before the ten-second safety timer.
            rig.machine_sends("12345", [] {});
            QTest::mouseClick(f.StartBinaryRecieveButton, Qt::LeftButton);
        });
        QVERIFY(!rig.safety_closed);
        QVERIFY(!f.isVisible());
        QCOMPARE(Rig::content(path), QByteArray("12345"));
    }

    // "Filename to Save" puts the chosen path in the field; a cancelled dialog keeps it.
    void filename_button() {
        Rig rig;
        TBinaryReceiveForm& f = *rig.form;
        f.BinaryFilenameEdit->setText(QStringLiteral("/old/name.bin"));
        QString offered;
        QString answer;
        // Takes the place of the file dialog. `answer` is captured by reference: still unset at
        // the first click, which acts as a cancel, and filled in before the second.
        f.ask_save_path = [&](const QString& current) {
            offered = current;
            return answer;
        };
        QTest::mouseClick(f.GetBinaryFilenameButton, Qt::LeftButton);
        QCOMPARE(offered, QStringLiteral("/old/name.bin"));
        QCOMPARE(f.BinaryFilenameEdit->text(), QStringLiteral("/old/name.bin"));

        answer = QStringLiteral("/new/name.bin");
        QTest::mouseClick(f.GetBinaryFilenameButton, Qt::LeftButton);
        QCOMPARE(f.BinaryFilenameEdit->text(), QStringLiteral("/new/name.bin"));
    }
};

QTEST_MAIN(TestBinaryReceiveForm)
#include "test_binary_receive_form.moc"
