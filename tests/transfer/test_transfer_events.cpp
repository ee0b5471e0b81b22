// The five notifications of a transfer: status texts, sounds, and the flag changes that
// the engines rely on. Also the Qt sound player.

#include "send_rig.h"

#include "i18n/text_table.h"
#include "transfer/module_sound_player.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Drives the transfer notifications directly on a SendRig and compares what they leave behind: the
// last status note, the recorded sounds, the state flags and the callbacks made. The data-driven
// tests build a fresh rig for each row, so the profile and flags of one row can't leak into the
// next. Settings and flags go in before the notification is raised, because the outcome depends on
// them. The last test leaves the rig aside and plays real files from a temporary folder through
// the Qt player.
enum Notice { StartSending, Waiting, Finished, StartReceiving, FinishedReceiving };

// Takes an int because the test tables store the enum that way: a plain int column needs no
// metatype registration. A value outside the enum raises nothing, so a row with a wrong number
// would fail on its missing text and sound.
void notify(TransferEvents& events, int notice) {
    switch (notice) {
    case StartSending:
        events.start_sending();
        break;
    case Waiting:
        events.waiting_for_remote_start();
        break;
    case Finished:
        events.finished_sending();
        break;
    case StartReceiving:
        events.start_receiving("Receiving File PART1.NC");
        break;
    case FinishedReceiving:
        events.finished_receiving();
        break;
    }
}

// A minimal PCM wave file (a few milliseconds of silence).
QByteArray silent_wave() {
    // 441 samples at 44100 per second last 10 ms. With 2 bytes a sample the data is 882 bytes.
    const quint32 samples = 441;
    QByteArray w;
    // The sizes and rates of a RIFF file are little-endian, so the bytes are appended lowest
    // first, whatever the byte order of the host. 44100 (0xAC44) becomes 44 AC 00 00.
    auto u32 = [&w](quint32 v) {
        for (int i = 0; i < 4; ++i)
            w.append(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&w](quint16 v) {
        w.append(char(v & 0xFF));
        w.append(char(v >> 8));
    };
    w.append("RIFF");
    // The RIFF size leaves out the 8 bytes of the tag and of the size itself: 36 header bytes and
    // 882 of data give 918, in a file of 926 bytes.
    u32(36 + samples * 2);
    w.append("WAVEfmt ");
    // Length of the PCM format block: the six fields from the format tag to the bits per sample.
    u32(16);
    u16(1);     // PCM
    u16(1);     // mono
    u32(44100); // rate
    // Bytes per second, which must agree with rate, channels and sample width: 44100 * 1 * 2 =
    // 88200.
    u32(44100 * 2);
    // Bytes per sample frame, then bits per sample; both describe one 16-bit mono sample.
    u16(2);
    u16(16);
    w.append("data");
    u32(samples * 2);
    w.append(QByteArray(samples * 2, '\0'));
    return w;
}

} // namespace

class TestTransferEvents : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the tests, so that the status texts they compare with are loaded.
    void initTestCase() { set_default_texts(); }

    // Each notification's text, with " Direct" in direct-file mode, and its sound.
    void texts_and_sounds_data() {
        QTest::addColumn<int>("notice");
        QTest::addColumn<bool>("direct");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sound");
        QTest::newRow("start sending") << int(StartSending) << false << false << "Sending Data"
                                       << "start-send.wav";
        QTest::newRow("start sending direct")
            << int(StartSending) << true << false << "Sending Data Direct"
            << "start-send.wav";
        QTest::newRow("waiting") << int(Waiting) << false << false << "Waiting For Remote Start"
                                 << "wait.wav";
        QTest::newRow("waiting direct")
            << int(Waiting) << true << false << "Waiting For Remote Start Direct"
            << "wait.wav";
        QTest::newRow("finished") << int(Finished) << false << false << "Finished Sending"
                                  << "end-send.wav";
        QTest::newRow("cancelled") << int(Finished) << false << true << "Send Cancelled"
                                   << "end-send.wav";
        // A direct-file send reads as finished even when stopped.
        QTest::newRow("cancelled direct")
            << int(Finished) << true << true << "Finished Sending Direct"
            << "end-send.wav";
        // Direct mode is on here, yet no " Direct" is expected: the text of this notification
        // comes from its caller and is shown as given.
        QTest::newRow("start receiving")
            << int(StartReceiving) << true << false << "Receiving File PART1.NC"
            << "start-receive.wav";
        QTest::newRow("finished receiving")
            << int(FinishedReceiving) << false << false << "Finished Receiving"
            << "end-receive.wav";
        QTest::newRow("finished receiving direct")
            << int(FinishedReceiving) << true << false << "Finished Receiving Direct"
            << "end-receive.wav";
    }
    void texts_and_sounds() {
        QFETCH(int, notice);
        QFETCH(bool, direct);
        QFETCH(bool, stop);
        QFETCH(QString, text);
        QFETCH(QString, sound);
        SendRig rig;
        rig.state.direct_file = direct;
        rig.state.stop_request = stop;
        rig.profile.StartSendWave = "start-send.wav";
        rig.profile.WaitRemoteWave = "wait.wav";
        rig.profile.FinishedSendWave = "end-send.wav";
        rig.profile.StartReceiveWave = "start-receive.wav";
        rig.profile.FinishReceiveWave = "end-receive.wav";

        rig.profile.UseSounds = true;
        notify(*rig.events, notice);
        QCOMPARE(rig.status.last_note(), text);
        // The whole list is compared, so a second sound or a wrong one fails as well as a missing
        // one.
        QCOMPARE(rig.sounds.played, QStringList{sound});

        // Sounds off, or this event's field empty: silent.
        rig.sounds.played.clear();
        // The first silent call still has its file names, so only the switch can mute it. The
        // second has sounds on again and empty names. Nothing clears the list between them, so the
        // one comparison at the end covers both.
        rig.profile.UseSounds = false;
        notify(*rig.events, notice);
        rig.profile.UseSounds = true;
        rig.profile.StartSendWave.clear();
        rig.profile.WaitRemoteWave.clear();
        rig.profile.FinishedSendWave.clear();
        rig.profile.StartReceiveWave.clear();
        rig.profile.FinishReceiveWave.clear();
        notify(*rig.events, notice);
        QCOMPARE(rig.sounds.played, QStringList{});
    }

    // The waiting state arms the signal the handshake mode starts a send with.
    void waiting_state_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("waitForCts");
        QTest::newRow("xon/xoff") << 0 << false;
        QTest::newRow("none") << 1 << false;
        QTest::newRow("RTS/CTS") << 4 << true;
        // Mode 5 is expected to wait for the signal like modes 0 and 1, not for CTS like mode 4.
        QTest::newRow("mode 5") << 5 << false;
    }
    void waiting_state() {
        QFETCH(int, mode);
        QFETCH(bool, waitForCts);
        SendRig rig;
        rig.profile.CommHandshake = mode;
        rig.state.sending = true;
        rig.state.clear_to_send = true;
        // Both wait flags start as the opposite of the expected result, so a notification that
        // leaves either one alone fails. For mode 4 they go from false and true to true and false.
        rig.state.wait_for_cts = !waitForCts;
        rig.state.wait_for_signal = waitForCts;
        rig.events->waiting_for_remote_start();
        QVERIFY(!rig.state.sending);
        QCOMPARE(rig.state.wait_for_cts, waitForCts);
        QCOMPARE(rig.state.wait_for_signal, !waitForCts);
        // Set to true beforehand: waiting for CTS must clear it, and the other modes must end with
        // it still true.
        QCOMPARE(rig.state.clear_to_send, !waitForCts);
    }

    // The end of a send: sending flag off, the send-loop timer stopped by line, controls
    // idle (not under Auto Serve with RTS/CTS), and under Auto Serve the reset (action 3).
    void end_of_send_data() {
        QTest::addColumn<bool>("autoServe");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("byLine");
        QTest::addColumn<bool>("idle");
        QTest::newRow("plain") << false << 0 << false << true;
        QTest::newRow("by line") << false << 0 << true << true;
        QTest::newRow("auto serve") << true << 0 << false << true;
        QTest::newRow("auto serve RTS/CTS") << true << 4 << false << false;
        // Together with the row above, this shows that under Auto Serve both mode 4 and mode 5
        // leave the controls busy, while mode 0 frees them.
        QTest::newRow("auto serve mode 5") << true << 5 << true << false;
        QTest::newRow("RTS/CTS") << false << 4 << false << true;
    }
    void end_of_send() {
        QFETCH(bool, autoServe);
        QFETCH(int, mode);
        QFETCH(bool, byLine);
        QFETCH(bool, idle);
        SendRig rig;
        rig.engine.reset(); // the notifications on their own
        rig.state.auto_serve = autoServe;
        rig.profile.CommHandshake = mode;
        rig.profile.SendByLine = byLine ? 1 : 0;
        rig.state.sending = true;
        // Starts busy, so that idle controls at the end can only come from the notification.
        rig.controls.busy = true;
        int timer_stops = 0;
        QList<int> dispatched;
        rig.events->stop_loop_timer = [&] { ++timer_stops; };
        // The action must already be in the state when the callback runs, so it is checked inside.
        // A failed QCOMPARE here leaves only the lambda, but the test still counts as failed.
        rig.events->dispatch_auto_serve = [&](int action) {
            dispatched << action;
            QCOMPARE(rig.state.auto_serve_action, 3);
        };
        rig.events->finished_sending();
        QVERIFY(!rig.state.sending);
        QCOMPARE(timer_stops, byLine ? 1 : 0);
        QCOMPARE(!rig.controls.busy, idle);
        // Comparing the list checks both the action and the count: one dispatch of 3 under Auto
        // Serve, none otherwise.
        QCOMPARE(dispatched, autoServe ? QList<int>{3} : QList<int>{});
    }

    // The Qt player: a missing file is skipped, a new sound replaces the one playing.
    // Whether anything is heard depends on the audio device; nothing may fail without one.
    void qt_sound_player() {
        QTemporaryDir dir;
        const QString a = dir.filePath("a.wav");
        const QString b = dir.filePath("b.wav");
        const QString bad = dir.filePath("bad.wav");
        for (const QString& path : {a, b}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(silent_wave());
        }
        {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a wave file");
        }
        ModuleSoundPlayer player; // the module, loaded as the program loads it
        player.play(dir.filePath("missing.wav"));
        player.play(QString());
        QCOMPARE(player.current(), QString());
        player.play(a);
        QCOMPARE(player.current(), a);
        player.play(b);
        QCOMPARE(player.current(), b);
        player.play(bad);
        QCOMPARE(player.current(), bad);
        QTest::qWait(100); // loading and failing happen in the background, silently
        player.play(dir.filePath("missing.wav"));
        QCOMPARE(player.current(), bad);
    }
};

// Gives the tests a QCoreApplication, enough for the event loop that qWait() runs, with no display
// needed.
QTEST_GUILESS_MAIN(TestTransferEvents)
#include "test_transfer_events.moc"
