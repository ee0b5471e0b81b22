// The external editor link against a stand-in editor on the session bus: Load, Send and
// the line-by-line feed with its dialects, waits, Stop and errors.
#include "automation/corvid_link.h"
#include "fake_corvid.h"
#include "transfer/send_rig.h"

#include <QtTest>

namespace {

constexpr char XON = 0x11;

// A sending rig with the line already open and a link on the session bus. AfterString is what puts
// one more "%" behind the program's own last line in the expected output of a finished feed. The
// link refers to objects of the base, which outlive it because derived members are destroyed
// first.
struct CorvidRig : SendRig {
    CorvidRig() {
        profile.AfterString = "%";
        profile.SendChar20 = false;
        comm->comm_open();
        link = std::make_unique<CorvidLink>(*ctx, *events, *engine, QDBusConnection::sessionBus());
        link->show_file_name = [this](const QString& n) { shown_name = n; };
        link->timeout_ms = 5000;
    }
    std::unique_ptr<CorvidLink> link;
    QString shown_name;
};

// Keeps the order of showing, so comparing with a list also checks which message came first.
QStringList titles(const MemoryMessageBox& box) {
    QStringList out;
    for (const ShownMessage& m : box.shown)
        out.append(m.title);
    return out;
}

const QString kNeeds = "This Program Requires Corvid Editor to be Installed";
const QString kNoLink = "Unable to Link to Corvid";

} // namespace

class TestCorvidLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A failure here makes Qt Test skip all the test functions, so a missing bus gives one clear
    // message instead of a failure in each.
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    }

    // The editor's CRLF line ends become plain line feeds in the program text. The whole path goes
    // to current_file, while the callback gets only the name, PART7.NC.
    void load_takes_the_editors_program_and_file_name() {
        FakeCorvid editor;
        editor.text = "%\r\nO1000\r\nG01 X1.\r\nM30\r\n%";
        editor.file_name = "/shop/progs/PART7.NC";
        // Comes after the editor's fields are set, because the service moves the editor to another
        // thread. Declared after the editor, it is also destroyed first and stops that thread
        // while the editor still exists.
        FakeCorvidService service(editor);
        QVERIFY(service.registered());
        CorvidRig rig;
        rig.text.set_text("OLD");
        rig.link->LoadFromCorvid1Click();
        QCOMPARE(rig.text.text(), QString("%\nO1000\nG01 X1.\nM30\n%"));
        QCOMPARE(rig.state.current_file, QString("/shop/progs/PART7.NC"));
        QCOMPARE(rig.shown_name, QString("PART7.NC"));
        QVERIFY(rig.box.shown.empty());
    }

    void send_gives_the_editor_the_program_and_file_name() {
        FakeCorvid editor;
        FakeCorvidService service(editor);
        CorvidRig rig;
        rig.text.set_text("%\nO2\nM30\n%");
        rig.state.current_file = "/shop/O2.NC";
        rig.link->SendToCorvid1Click();
        // The editor gets the text with its plain line feeds; no CRLF is put in as for the serial
        // line.
        QCOMPARE(editor.written_text, QString("%\nO2\nM30\n%"));
        QCOMPARE(editor.written_name, QString("/shop/O2.NC"));
        QVERIFY(rig.box.shown.empty());
    }

    // Two failures are told apart: nobody owns the editor's bus name, or the name is owned but no
    // object answers. Load and send show both messages in the first case, the feed only kNeeds; in
    // the second case all three show just kNoLink.
    void without_the_editor_each_command_says_so_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("nameOwned");
        QTest::addColumn<QStringList>("messages");
        for (const QString c : {"load", "send"}) {
            QTest::newRow(qPrintable(c + " not installed"))
                << c << false << QStringList{kNeeds, kNoLink};
            QTest::newRow(qPrintable(c + " no object")) << c << true << QStringList{kNoLink};
        }
        QTest::newRow("dnc not installed") << "dnc" << false << QStringList{kNeeds};
        QTest::newRow("dnc no object") << "dnc" << true << QStringList{kNoLink};
    }
    void without_the_editor_each_command_says_so() {
        QFETCH(QString, command);
        QFETCH(bool, nameOwned);
        QFETCH(QStringList, messages);
        FakeCorvid editor;
        std::unique_ptr<FakeCorvidService> service;
        // Without this the pointer stays null and the bus name has no owner, which stands for an
        // editor that is not installed.
        if (nameOwned)
            service = std::make_unique<FakeCorvidService>(editor, /*with_object=*/false);
        CorvidRig rig;
        // Known text, so that a load which cleared or replaced the program before failing would be
        // noticed.
        rig.text.set_text("KEEP");
        if (command == "load")
            rig.link->LoadFromCorvid1Click();
        else if (command == "send")
            rig.link->SendToCorvid1Click();
        else
            rig.link->DNCFromCorvid1Click();
        QCOMPARE(titles(rig.box), messages);
        // Nothing changed: the editor, the controls, the line.
        QCOMPARE(rig.text.text(), QString("KEEP"));
        QVERIFY(!rig.controls.busy);
        QVERIFY(!rig.state.editor_feed);
        QVERIFY(rig.sent().isEmpty());
    }

    // The dialect decides which words count as subprogram calls. With 0, "M98 P1000" and "M99" are
    // held back along with the empty line; with 2, "CALL SUB1" and "RTS" are, while "M98 P1" goes
    // out as an ordinary line. Both sending modes must give the same bytes.
    void feed_leaves_subprogram_and_empty_lines_to_the_editor_data() {
        QTest::addColumn<int>("dialect");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<int>("byLine");
        for (int by_line : {0, 1}) {
            const QString mode = by_line ? " by line" : " by character";
            QTest::newRow(qPrintable("M98/M99" + mode))
                << 0 << QStringList{"%", "M98 P1000", "G01 X1.", "", "M99", "M30", "%"}
                << QStringList{"%", "G01 X1.", "M30", "%"} << by_line;
            QTest::newRow(qPrintable("CALL/RTS" + mode))
                << 2 << QStringList{"%", "CALL SUB1", "G01 X1.", "RTS", "M98 P1", "%"}
                << QStringList{"%", "G01 X1.", "M98 P1", "%"} << by_line;
        }
    }
    void feed_leaves_subprogram_and_empty_lines_to_the_editor() {
        QFETCH(int, dialect);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, sent);
        QFETCH(int, byLine);
        FakeCorvid editor;
        editor.dialect = dialect;
        editor.lines = lines;
        FakeCorvidService service(editor);
        CorvidRig rig;
        rig.profile.SendByLine = byLine;
        rig.profile.CommHandshake = 1;
        rig.link->DNCFromCorvid1Click();
        // For dialect 2 this is %, G01 X1., M98 P1 and %, each with CRLF, then the after-string
        // "%" without one.
        QCOMPARE(rig.sent(), crlf(sent) + "%");
        // The fake starts with "never called" and -1 in these two fields, so the comparisons also
        // prove that PrepareFeed and StartFeed reached the editor.
        QCOMPARE(editor.prepared, QString(""));
        QCOMPARE(editor.start_mode, 0);
        QVERIFY(rig.status.notes.contains("Finished Sending"));
        QVERIFY(!rig.controls.busy);
        QVERIFY(!rig.state.editor_feed);
        QVERIFY(rig.box.shown.empty());
    }

    void feed_waits_for_the_machines_signal_data() {
        QTest::addColumn<int>("handshake");
        QTest::addColumn<int>("byLine");
        QTest::newRow("XON by character") << 0 << 0;
        QTest::newRow("XON by line") << 0 << 1;
        QTest::newRow("CTS") << 4 << 0;
    }
    void feed_waits_for_the_machines_signal() {
        QFETCH(int, handshake);
        QFETCH(int, byLine);
        FakeCorvid editor;
        editor.lines = QStringList{"%", "G01 X1.", "%"};
        FakeCorvidService service(editor);
        CorvidRig rig;
        rig.attach_reader();
        rig.profile.WaitForSignal = true;
        rig.profile.CommHandshake = handshake;
        rig.profile.SendByLine = byLine;
        // CTS is lowered before the start, so that mode 4 has a signal to wait for.
        rig.fake->set_cts(false);
        // Returns while the feed is still waiting, unlike the runs without WaitForSignal, so the
        // test itself can play the machine and give the signal.
        rig.link->DNCFromCorvid1Click();
        QCOMPARE(rig.status.last_note(), QString("Corvid DNC Waiting for Start"));
        // Lets events run for a while, so that a feed which did not wait would have put program
        // bytes on the line by now.
        QTest::qWait(100);
        // Mode 4 greets the machine with one XON; nothing of the program goes yet.
        QCOMPARE(rig.sent(), handshake == 4 ? QByteArray(1, XON) : QByteArray());
        QVERIFY(rig.controls.busy);
        if (handshake == 4)
            rig.fake->set_cts(true);
        else
            rig.fake->inject(QByteArray(1, XON));
        // Keeps handling events while it polls, which lets the feed go on; the controls are
        // released once it is done.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.controls.busy, 20000);
        const QByteArray greeting = handshake == 4 ? QByteArray(1, XON) : QByteArray();
        QCOMPARE(rig.sent(), greeting + crlf({"%", "G01 X1.", "%"}) + "%");
        QVERIFY(rig.status.notes.contains("Finished Sending"));
    }

    void stop_ends_the_feed_after_the_current_line() {
        FakeCorvid editor;
        for (int i = 1; i <= 200; ++i)
            editor.lines.append(QString("N%1 G01 X%1.").arg(i));
        FakeCorvidService service(editor);
        CorvidRig rig;
        rig.profile.CommHandshake = 1;
        // The operator's Stop while the feed runs (the window's events run after each line).
        QObject::connect(&editor, &FakeCorvid::advanced, rig.link.get(), [&rig](int position) {
            if (position == 3)
                rig.state.stop_request = true;
        });
        rig.link->DNCFromCorvid1Click();
        const QByteArray all = crlf(editor.lines);
        const QByteArray sent = rig.sent();
        // A stopped feed still sends the after-string, and the CRLF before it shows that the last
        // line was not cut short.
        QVERIFY(sent.endsWith("\r\n%"));
        const QByteArray lines = sent.chopped(1);
        // The 200 lines make 2984 bytes, so fewer than 298 may go out. That is at most 22 lines: 9
        // of 12 bytes and 13 of 14.
        QVERIFY2(lines.size() < all.size() / 10, sent.constData());
        QVERIFY(all.startsWith(lines));
        QVERIFY(lines.startsWith(crlf({"N1 G01 X1.", "N2 G01 X2.", "N3 G01 X3."})));
        QVERIFY(!rig.status.notes.contains("Finished Sending"));
        QVERIFY(!rig.controls.busy);
    }

    void an_editor_error_ends_the_feed_with_its_text() {
        FakeCorvid editor;
        editor.lines = QStringList{"%", "G01 X1.", "G01 X2.", "%"};
        // Counted from zero, so the third NextLine fails after "%" and "G01 X1." have gone out.
        editor.fail_at_line = 2;
        FakeCorvidService service(editor);
        CorvidRig rig;
        rig.profile.CommHandshake = 1;
        rig.link->DNCFromCorvid1Click();
        QCOMPARE(rig.box.shown.size(), size_t(1));
        QVERIFY2(rig.box.shown[0].title.contains("tape torn"), qPrintable(rig.box.shown[0].title));
        // No after-string, and the controls stay busy for the operator's Stop or Clear.
        QCOMPARE(rig.sent(), crlf({"%", "G01 X1."}));
        QVERIFY(rig.controls.busy);
        // The link's own feeding flag and the busy controls are separate: the error ends the first
        // and leaves the second set.
        QVERIFY(!rig.link->feeding());
    }
};

QTEST_GUILESS_MAIN(TestCorvidLink)
#include "test_corvid_link.moc"
