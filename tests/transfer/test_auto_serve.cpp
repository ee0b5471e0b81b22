#include "receive_rig.h"
#include "transfer/auto_serve_recovery.h"

#include "i18n/text_table.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The worked example's shop: read folder NC/, save folder NC/IN/, the data folder, and a
// server with the default commands, ".NC", "Second %" and Auto Serve on, waiting.
struct Shop {
    Shop() : rig(dir.path() + "/data/") {
        QDir().mkpath(nc());
        QDir().mkpath(in());
        QDir().mkpath(data());
        MachineProfile& p = rig.profile;
        p.DefaultExt = ".NC";
        p.DefaultDir = nc();
        p.DefaultSaveDir = in();
        p.EndSecondPercent = true;
        rig.serve->set_auto_serve(true);
        rig.serve->wait_for_command();
    }
    QString nc() const { return dir.path() + "/NC/"; }
    QString in() const { return dir.path() + "/NC/IN/"; }
    QString data() const { return dir.path() + "/data/"; }
    QString expand(QString s) const {
        return s.replace("{NC}", nc()).replace("{IN}", in()).replace("{DATA}", data());
    }

    // One transmission from the machine, its finish, and the end of any send it started.
    void transmission(const QStringList& lines) {
        const qsizetype sends = rig.sent_texts.size();
        rig.machine_sends_lines(lines);
        rig.finish_now();
        if (rig.sent_texts.size() > sends) {
            rig.events->finished_sending();
            QVERIFY(
                QTest::qWaitFor([this] { return !rig.serve->reset_waiting_for_output(); }, 5000));
        }
    }

    QTemporaryDir dir;
    ReceiveRig rig;
};

} // namespace

Q_DECLARE_METATYPE(QList<QStringList>)

class TestAutoServe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { set_default_texts(); }

    // Every row of the worked example: what the machine sends, what is sent back, which
    // files are saved, what the log holds, and that the server waits again.
    void worked_example_data() {
        QTest::addColumn<QString>("autoSaveCommand");
        QTest::addColumn<QStringList>("existing"); // files on disk before: path=content
        QTest::addColumn<QList<QStringList>>("transmissions");
        QTest::addColumn<QStringList>("sent");  // the editor at each Send start
        QTest::addColumn<QStringList>("saved"); // files on disk after: path=content
        QTest::addColumn<QStringList>("notes"); // status texts that must have been shown

        const QStringList program{"%", "O1000", "N10 G0 X0", "M30", "%"};
        const QString program_saved = "%\r\nO1000\r\nN10 G0 X0\r\nM30\r\n%\r\n";

        QTest::newRow("get") << "(A*" << QStringList{"{NC}part1.nc=%\nO1\nM30\n%\n"}
                             << QList<QStringList>{{"%", "(G* PART1)", "%"}}
                             << QStringList{"%\nO1\nM30\n%"} << QStringList{}
                             << QStringList{"Waiting for Server Command"};
        QTest::newRow("get, file missing")
            << "(A*" << QStringList{} << QList<QStringList>{{"%", "(G* PART1)", "%"}}
            << QStringList{"%\nO0099\n({NC}PART1.NC)\n(FILE NOT FOUND)\nM30\n%"}
            << QStringList{"{DATA}notfound.nc=%\r\nO0099\r\n({NC}PART1.NC)\r\n"
                           "(FILE NOT FOUND)\r\nM30\r\n%\r\n"}
            << QStringList{};
        QTest::newRow("get with a folder") << "(A*" << QStringList{"{NC}JOBS/P7.TAP=N7\n"}
                                           << QList<QStringList>{{"%", "(G*JOBS/P7.TAP)", "%"}}
                                           << QStringList{"N7"} << QStringList{} << QStringList{};
        QTest::newRow("save") << "(A*" << QStringList{}
                              << QList<QStringList>{{"%", "(S* BRACKET)", "%"}, program}
                              << QStringList{} << QStringList{"{IN}BRACKET.NC=" + program_saved}
                              << QStringList{"Waiting to Receive File BRACKET.NC",
                                             "Receiving File BRACKET.NC", "File Saved"};
        QTest::newRow("save without a name")
            << "(A*" << QStringList{} << QList<QStringList>{{"%", "(S*)", "%"}, program}
            << QStringList{} << QStringList{"{IN}TEMP.NC=" + program_saved}
            << QStringList{"Waiting to Receive File TEMP.NC"};
        QTest::newRow("log after a save")
            << "(A*" << QStringList{}
            << QList<QStringList>{{"%", "(S* BRACKET)", "%"}, program, {"%", "(L*)", "%"}}
            << QStringList{"%\nO0099\n(SAVED FILES LOG)\n({IN_UPPER}BRACKET.NC *CHARS)\nM30\n%"}
            << QStringList{"{IN}BRACKET.NC=" + program_saved} << QStringList{};
        QTest::newRow("auto save in line 2")
            << "(A*" << QStringList{}
            << QList<QStringList>{{"%", "O1234 (A*BRACKET2)", "N10 G0 X0", "%"}} << QStringList{}
            << QStringList{"{IN}BRACKET2.NC=%\r\nO1234 (A*BRACKET2)\r\nN10 G0 X0\r\n%\r\n"}
            << QStringList{"File Saved"};
        QTest::newRow("auto save, O form")
            << "O" << QStringList{} << QList<QStringList>{{"%", "O1234 (SIDE PLATE)", "N10", "%"}}
            << QStringList{} << QStringList{"{IN}1234.NC=%\r\nO1234 (SIDE PLATE)\r\nN10\r\n%\r\n"}
            << QStringList{};
        QTest::newRow("auto save, colon form")
            << ":" << QStringList{} << QList<QStringList>{{"%", ":12", "N10", "%"}} << QStringList{}
            << QStringList{"{IN}0012.NC=%\r\n:12\r\nN10\r\n%\r\n"} << QStringList{};
        QTest::newRow("no command")
            << "(A*" << QStringList{} << QList<QStringList>{{"%", "N10 G0 X0", "M30", "%"}}
            << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("request in line 11 is ignored")
            << "(A*" << QStringList{"{NC}LATE.NC=N1\n"}
            << QList<QStringList>{{"%", "1", "2", "3", "4", "5", "6", "7", "8", "9", "(G*LATE)",
                                   "%"}}
            << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("a 10000-character request line")
            << "(A*" << QStringList{} << QList<QStringList>{{"%", "(G*" + QString(10000, 'A'), "%"}}
            << QStringList{"%\nO0099\n({NC}" + QString(247, 'A') + ".NC)\n(FILE NOT FOUND)\nM30\n%"}
            << QStringList{} << QStringList{};
        QTest::newRow("get that leaves the folders is refused")
            << "(A*" << QStringList{"{NC}../secret.nc=SECRET\n"}
            << QList<QStringList>{{"%", "(G*../SECRET)", "%"}}
            << QStringList{"%\nO0099\n(../SECRET)\n(FILE NOT FOUND)\nM30\n%"} << QStringList{}
            << QStringList{"File name refused, it leads outside the program folders: ../SECRET"};
        QTest::newRow("save that leaves the folders is refused")
            << "(A*" << QStringList{} << QList<QStringList>{{"%", "(S*../../OUT)", "%"}, program}
            << QStringList{} << QStringList{}
            << QStringList{"File name refused, it leads outside the program "
                           "folders: ../../OUT"};
    }
    void worked_example() {
        QFETCH(QString, autoSaveCommand);
        QFETCH(QStringList, existing);
        QFETCH(QList<QStringList>, transmissions);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, saved);
        QFETCH(QStringList, notes);
        Shop shop;
        shop.rig.profile.AutoSaveCommand = autoSaveCommand;
        for (const QString& file : existing) {
            const QString entry = shop.expand(file);
            QVERIFY(write_file(entry.section('=', 0, 0), entry.section('=', 1).toLatin1()));
        }
        const QStringList before = QDir(shop.in()).entryList(QDir::Files);

        for (const QStringList& lines : transmissions)
            shop.transmission(lines);

        QCOMPARE(shop.rig.sent_texts.size(), sent.size());
        for (int i = 0; i < sent.size(); ++i) {
            QString expected = shop.expand(sent[i]).replace("{IN_UPPER}", shop.in().toUpper());
            if (expected.contains('*')) {
                // The log's entry has the date, time and size of the moment.
                const QString pattern =
                    QRegularExpression::escape(expected).replace("\\*", ".*").replace("\\\n", "\n");
                QVERIFY2(QRegularExpression("^" + pattern + "$")
                             .match(shop.rig.sent_texts[i])
                             .hasMatch(),
                         qPrintable(shop.rig.sent_texts[i]));
            } else {
                QCOMPARE(shop.rig.sent_texts[i], expected);
            }
        }
        for (const QString& file : saved) {
            const QString entry = shop.expand(file);
            QCOMPARE(file_bytes(entry.section('=', 0, 0)), entry.section('=', 1).toLatin1());
        }
        // Only these files were saved, and each was logged.
        const QStringList after = QDir(shop.in()).entryList(QDir::Files);
        QCOMPARE(after.size() - before.size(), saved.filter("{IN}").size());
        const QByteArray log = file_bytes(shop.data() + "log.nc");
        for (const QString& file : saved.filter("{IN}"))
            QVERIFY(log.contains(
                ("(" + shop.expand(file).section('=', 0, 0).toUpper() + " ").toLatin1()));
        for (const QString& note : notes)
            QVERIFY2(shop.rig.status.notes.contains(note), qPrintable(note));

        // Back to waiting for the next command, with an empty editor and nothing pending.
        QCOMPARE(shop.rig.status.last_note(), QString("Waiting for Server Command"));
        QCOMPARE(shop.rig.text.line_count(), 0);
        QVERIFY(!shop.rig.receive->state().autosave_pending);
        QVERIFY(!shop.rig.state.stop_request);
        QCOMPARE(shop.rig.box.shown.size(), size_t(0));
    }

    // The reset command in the middle of a receive: an immediate reset, the rest of the
    // read dropped, the pending save forgotten, and no question about the text.
    void reset_in_the_middle() {
        Shop shop;
        shop.transmission({"%", "(S* BRACKET)", "%"});
        QVERIFY(shop.rig.receive->state().autosave_pending);
        shop.rig.fake->actions.clear();
        shop.rig.machine_sends("%\r\nN10 X1\r\n(X*)\r\nN20 X2\r\n");
        QVERIFY(shop.rig.status.notes.contains("Reset"));
        QVERIFY(shop.rig.fake->actions.contains("reset"));
        QVERIFY(!shop.rig.receive->state().autosave_pending);
        QCOMPARE(shop.rig.text.line_count(), 0);
        QCOMPARE(shop.rig.save_offers, 0);
        QVERIFY(shop.rig.receive->finish_timer().isActive());
        shop.rig.finish_now();
        QCOMPARE(shop.rig.status.last_note(), QString("Waiting for Server Command"));
        shop.transmission({"%", "N30", "%"});
        QVERIFY(QDir(shop.in()).entryList(QDir::Files).isEmpty());
    }

    // A transmission that asks for something while a save is pending is answered as that
    // request, and the save stays pending.
    void request_while_a_save_is_pending() {
        Shop shop;
        QVERIFY(write_file(shop.nc() + "A.NC", "N1\n"));
        shop.transmission({"%", "(S* LATER)", "%"});
        shop.transmission({"%", "(G*A)", "%"});
        QCOMPARE(shop.rig.sent_texts, QStringList{"N1"});
        QCOMPARE(shop.rig.sent_boxes, QStringList{"A.NC"});
        QVERIFY(shop.rig.receive->state().autosave_pending);
        QCOMPARE(shop.rig.status.notes.count("Waiting to Receive File LATER.NC"), 2);
        shop.transmission({"%", "N5", "%"});
        QCOMPARE(file_bytes(shop.in() + "LATER.NC"), QByteArray("%\r\nN5\r\n%\r\n"));
        // The program that was sent is untouched.
        QCOMPARE(file_bytes(shop.nc() + "A.NC"), QByteArray("N1\n"));
    }

    // The log keeps MaxLog - 1 entries, newest first, and is sent on request.
    void log_keeps_the_newest() {
        Shop shop;
        shop.rig.profile.MaxLog = 3;
        for (const char* name : {"ONE", "TWO", "THREE"}) {
            shop.transmission({"%", QString("(S*%1)").arg(name), "%"});
            shop.transmission({"%", "N10", "%"});
        }
        shop.transmission({"%", "(L*)", "%"});
        const QStringList sent = shop.rig.sent_texts.last().split('\n');
        QCOMPARE(sent.size(), 7);
        QVERIFY(sent[3].startsWith("(" + shop.in().toUpper() + "THREE.NC "));
        QVERIFY(sent[4].startsWith("(" + shop.in().toUpper() + "TWO.NC "));
        QVERIFY(sent[3].endsWith(" 11CHARS)"));
    }

    // A save that fails leaves the program in the editor and the save pending, says so,
    // and the server holds until the operator resets; then the text is offered for saving.
    void failed_save_under_auto_serve() {
        Shop shop;
        QVERIFY(QDir(shop.in()).removeRecursively());
        shop.transmission({"%", "(S* BRACKET)", "%"});
        shop.transmission({"%", "O1000", "N10", "%"});
        QCOMPARE(shop.rig.lines(), (QStringList{"%", "O1000", "N10", "%"}));
        QVERIFY(shop.rig.text.modified());
        QCOMPARE(shop.rig.box.shown.size(), size_t(1));
        QVERIFY(shop.rig.box.shown[0].title.startsWith("Received program not saved: "));
        QVERIFY(shop.rig.receive->state().autosave_pending);
        QVERIFY(!QFile::exists(shop.data() + "log.nc"));
        QVERIFY(shop.rig.state.stop_request); // input waits for the operator

        shop.rig.serve->reset(); // Clear/Cancel
        QCOMPARE(shop.rig.save_offers, 1);
        QCOMPARE(shop.rig.status.last_note(), QString("Waiting for Server Command"));
        QVERIFY(shop.rig.status.notes.contains("Waiting to Receive File BRACKET.NC"));
    }

    // Text the server has handed to the operator (a save that failed, a "Receive Text"
    // whose file failed) outlives a lost port: once the port is back the text is still in
    // the editor, unsaved, and the server still holds for the operator, whose reset then
    // offers it for saving.
    void text_held_for_the_operator_outlives_a_lost_port_data() {
        QTest::addColumn<bool>("direct");
        QTest::newRow("save failed") << false;
        QTest::newRow("Receive Text failed") << true;
    }
    void text_held_for_the_operator_outlives_a_lost_port() {
        QFETCH(bool, direct);
        Shop shop;
        const QStringList program{"%", "O1000", "N10", "%"};
        if (direct) {
            QVERIFY(QDir().mkpath(shop.dir.path() + "/sub"));
            QVERIFY(shop.rig.receive->receive_text(shop.dir.path() + "/sub/OUT.TXT"));
            shop.rig.machine_sends_lines(program);
            QVERIFY(QDir(shop.dir.path() + "/sub").removeRecursively());
            shop.rig.finish_now();
        } else {
            QVERIFY(QDir(shop.in()).removeRecursively());
            shop.transmission({"%", "(S* BRACKET)", "%"});
            shop.transmission(program);
        }
        QCOMPARE(shop.rig.lines(), program);
        QVERIFY(shop.rig.text.modified());
        QCOMPARE(shop.rig.box.shown.size(), size_t(1));
        const QString held_note = shop.rig.status.last_note();

        shop.rig.fake->lose_device();
        AutoServeRecovery& recovery = shop.rig.serve->recovery();
        QVERIFY(QTest::qWaitFor([&] { return recovery.active(); }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return !recovery.active(); }, 20000));
        QCOMPARE(recovery.attempts(), 1);
        QVERIFY(shop.rig.fake->is_open());
        QCOMPARE(shop.rig.lines(), program);
        QVERIFY(shop.rig.text.modified());
        QCOMPARE(shop.rig.save_offers, 0);
        // The status line says again why the server holds.
        QCOMPARE(shop.rig.status.last_note(), held_note);

        shop.rig.serve->reset(); // Clear/Cancel
        QCOMPARE(shop.rig.save_offers, 1);
        QCOMPARE(shop.rig.status.last_note(), QString("Waiting for Server Command"));
    }

    // notfound.nc that cannot be written: the machine still gets the right answer.
    void not_found_file_unwritable() {
        Shop shop;
        QVERIFY(QDir().mkpath(shop.data() + "notfound.nc")); // a folder in its way
        shop.transmission({"%", "(G*NOPE)", "%"});
        QCOMPARE(shop.rig.sent_texts.size(), 1);
        QVERIFY(shop.rig.sent_texts[0].contains("(" + shop.nc() + "NOPE.NC)"));
        QVERIFY(
            !shop.rig.status.notes.filter("Cannot write " + shop.data() + "notfound.nc").isEmpty());
    }

    // Stop under Auto Serve drops a pending save and waits for a command.
    void stop_drops_the_pending_save() {
        Shop shop;
        shop.transmission({"%", "(S* BRACKET)", "%"});
        QCOMPARE(shop.rig.file_box, QString("BRACKET.NC"));
        shop.rig.serve->wait_for_command();
        QVERIFY(!shop.rig.receive->state().autosave_pending);
        QCOMPARE(shop.rig.status.last_note(), QString("Waiting for Server Command"));
    }

    // The dispatcher does nothing while Auto Serve is off.
    void dispatcher_needs_auto_serve() {
        ReceiveRig rig;
        rig.state.auto_serve_action = 3;
        rig.serve->set_receive_or_send();
        QVERIFY(!rig.fake->actions.contains("reset"));
        QVERIFY(!rig.controls.busy);
    }

    // The switch: refused while the remote control is on.
    void switch_with_remote_guard_data() {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("autoServe");
        QTest::addColumn<bool>("waitForSignal");
        QTest::newRow("on") << false << true << true << true;
        QTest::newRow("off") << false << false << false << false;
        QTest::newRow("on with remote") << true << true << false << false;
        QTest::newRow("off with remote") << true << false << false << false;
    }
    void switch_with_remote_guard() {
        QFETCH(bool, remote);
        QFETCH(bool, on);
        QFETCH(bool, autoServe);
        QFETCH(bool, waitForSignal);
        ReceiveRig rig;
        rig.remote.use_internet_server = remote;
        rig.profile.WaitForSignal = false;
        int shown = 0;
        rig.serve->profile_changed = [&] { ++shown; };
        rig.serve->set_auto_serve(on);
        QCOMPARE(rig.state.auto_serve, autoServe);
        QCOMPARE(rig.profile.AutoServe, autoServe);
        QCOMPARE(rig.profile.WaitForSignal, waitForSignal);
        QCOMPARE(shown, 1);
        // The refusal goes to the status line while the remote control is on.
        QCOMPARE(rig.status.notes.contains("Cannot use Autoserve when Remote is active"),
                 remote && on);
    }

    // The end of a send under Auto Serve resets the server to wait for the next request,
    // once the answer's last characters have left the port (the reset empties its queues).
    void end_of_send_resets() {
        Shop shop;
        shop.rig.fake->actions.clear();
        shop.rig.events->finished_sending();
        QVERIFY(!shop.rig.fake->actions.contains("reset"));
        QVERIFY(shop.rig.serve->reset_waiting_for_output());
        QTRY_VERIFY_WITH_TIMEOUT(shop.rig.fake->actions.contains("reset"), 5000);
        QCOMPARE(shop.rig.state.auto_serve_action, 3);
        QCOMPARE(shop.rig.status.last_note(), QString("Waiting for Server Command"));
    }

    // A "Receive Text" under Auto Serve ends with a reset.
    void direct_receive_under_auto_serve() {
        Shop shop;
        const QString path = shop.dir.path() + "/direct.txt";
        QVERIFY(shop.rig.receive->receive_text(path));
        shop.rig.machine_sends(QByteArray("N10\r\n%\r\n%"));
        shop.rig.finish_now();
        QCOMPARE(file_bytes(path), QByteArray("N10\r\n%\r\n%\r\n"));
        QCOMPARE(shop.rig.state.auto_serve_action, 3);
        QVERIFY(shop.rig.status.notes.contains("Waiting for Server Command"));
    }
};

QTEST_GUILESS_MAIN(TestAutoServe)
#include "test_auto_serve.moc"
