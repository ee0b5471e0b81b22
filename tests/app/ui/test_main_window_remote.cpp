#include "app/ui/main_window.h"
#include "app/ui/main_window_remote.h"
#include "browser/ui/file_list.h"
#include "core/memory_views.h"
#include "editing/ui/nc_editor.h"
#include "journal/journal_database.h"
#include "journal/journal_writer.h"
#include "modal_answer.h"
#include "remote/ui/remote_form.h"
#include "serial/comm_port.h"
#include "serial/fake_serial_device.h"
#include "settings/ini_file.h"
#include "settings/profile_store.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The file is closed on return, so the window and the server find its full contents.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Port 0 lets the system choose an unused port. The probe closes on return and so gives the port
// up for the window's server; the number is known to be free only at that moment.
int free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One request from a thread of its own while the window runs its events; the body, or
// "(no answer)".
QString ask(int port, const std::string& target) {
    std::string body = "(no answer)";
    // Set as the thread's last step, after body is written. The main thread reads body only after
    // join(), so the two never touch it at once.
    std::atomic<bool> done{false};
    std::thread t([&] {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(20);
        if (auto r = c.Get(target.c_str()))
            body = r->body;
        done = true;
    });
    const QDeadlineTimer deadline(60000);
    // qWait() runs the window's events, which the reply depends on. Going straight to join() would
    // block this thread and leave the client waiting until its 20-second read time-out.
    while (!done && !deadline.hasExpired())
        QTest::qWait(5);
    t.join();
    return QString::fromLatin1(body.c_str());
}

// Gives nullptr when no action has exactly this text; the callers use the result unchecked, so a
// renamed menu item has to be renamed here too.
QAction* remote_control_item(QWidget* w) {
    for (QAction* a : w->findChildren<QAction*>())
        if (a->text() == "Remote Control")
            return a;
    return nullptr;
}

} // namespace

// The remote control in the running window: the server made at start-up, the worked
// example over real HTTP with the send engine on a fake port, and the Remote dialog.
class TestMainWindowRemote : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    MemoryMessageBox box_;
    // Not owned: the device belongs to the window, so the pointer is good only while that window
    // lives, and each make() points it at the new one.
    FakeSerialDevice* port_ = nullptr;

    QString data() const { return dir_->path() + "/"; }
    // extra goes in ahead of [MILL1] and so adds keys to the [Varnel] section. It must end in CR
    // LF, or the section heading would run on from its last line.
    void write_ini(int http_port, const QByteArray& extra = {}) {
        write_file(data() + "DNC.ini",
                   "[Varnel]\r\nUseInternetServer=1\r\nIPAddress=127.0.0.1\r\nIPPort=" +
                       QByteArray::number(http_port) + "\r\n" + extra +
                       "[MILL1]\r\nDefaultSaveDir=" + data().toUtf8() +
                       "IN\r\nDefaultExt=.NC\r\nWaitForSignal=1\r\n");
    }
    std::unique_ptr<TPunch_d> make(const QStringList& args = {}) {
        auto device = std::make_unique<FakeSerialDevice>();
        // Taken before the move below, after which device is empty.
        port_ = device.get();
        auto w =
            std::make_unique<TPunch_d>(data(), parse_command_line(args), &box_, std::move(device));
        w->ask_yes_no = [](const QString&, const QString&) { return true; };
        w->ask_save_path = [](const QString&, const QString&, const QString&) { return QString(); };
        w->finish_start();
        return w;
    }

    // The journal's rows once everything written so far is in the file.
    QList<JournalRow> journal_rows() {
        if (!JournalWriter::shared(data())->wait_idle(20000))
            return {};
        JournalDatabase journal(data() + "journal.sqlite");
        return journal.open() ? journal.transfers({}) : QList<JournalRow>{};
    }

private Q_SLOTS:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir(data()).mkpath("IN");
        box_.shown.clear();
    }

    void worked_example_over_http() {
        const int port = free_port();
        write_ini(port);
        write_file(data() + "IN/PART1.NC", "%\r\nO1\r\nG01X1.\r\nM30\r\n%\r\n");
        auto w = make();
        QVERIFY(box_.shown.empty());
        QVERIFY(w->windowTitle().startsWith(QString(" Varnel:%1[").arg(port)));
        QVERIFY(remote_control_item(w.get())->isChecked());

        QVERIFY(ask(port, "/").contains("Status: List Loaded "));
        QCOMPARE(ask(port, "/?pagetype=web&command=Send&machine=MILL1&filename=PART1"),
                 "Code=0;Mode:0<br>Status:Waiting For Remote Start<br>File:PART1.NC</td>");
        QVERIFY(w->editor()->text().contains("G01X1."));

        port_->inject("\x11"); // the machine's XON
        QTRY_COMPARE_WITH_TIMEOUT(w->status_text(), QString("Finished Sending"), 20000);
        QVERIFY(port_->written().contains("G01X1."));
        QCOMPARE(ask(port, "/?pagetype=web&command=NOTIFY&machine=MILL1"),
                 "Code=4;Mode:0<br>Status:Finished Sending<br>File:PART1.NC</td>");
        // The journal names the remote page and the client as who started the send.
        const QList<JournalRow> rows = journal_rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].initiator, QString("remote page 127.0.0.1"));
        QCOMPARE(rows[0].path, data() + "IN/PART1.NC");
        QCOMPARE(rows[0].outcome, QString("Finished"));

        QDir(data()).mkpath("JOBS");
        QVERIFY(ask(port, "/?pagetype=web&command=folder:JOBS&machine=MILL1")
                    .contains("Status: Folders Loaded "));
        QCOMPARE(w->shown_folder(), data() + "JOBS/");
        QVERIFY(ask(port, "/?pagetype=web&command=Jump").contains("Status: Bad Command "));
    }

    // The dashboard's API sees the window's own station and follows its status line.
    void the_api_sees_the_window_station() {
        const int port = free_port();
        write_ini(port);
        write_file(data() + "IN/PART1.NC", "%\r\nO1\r\nG01X1.\r\nM30\r\n%\r\n");
        auto w = make({"<MILL1>"});
        QString body;
        QTRY_VERIFY_WITH_TIMEOUT(
            (body = ask(port, "/api/v1/stations/MILL1")).contains("\"window\":true"), 10000);
        w->note("Checking the tool");
        QTRY_VERIFY_WITH_TIMEOUT(
            ask(port, "/api/v1/stations/MILL1").contains("\"state\":\"Checking the tool\""), 10000);
        // No accounts: the API reads and refuses writes.
        QVERIFY(ask(port, "/api/v1/session").contains("\"accounts\":false"));
    }

    // A remote SEND that arrives while a long renumber runs waits for it: the editor then
    // holds exactly the renumbered program, and the SEND loads its file afterwards.
    void remote_send_waits_for_a_renumber() {
        const int port = free_port();
        write_ini(port, "LastMachine=MILL1\r\n");
        write_file(data() + "IN/PART1.NC", "%\r\nO1\r\nG01X1.\r\nM30\r\n%\r\n");
        auto w = make();
        QString program;
        QString renumbered;
        for (int i = 0; i < 200000; ++i) {
            program += QStringLiteral("G01X%1\n").arg(i);
            // The ini sets no start, increment or spaces, so the expected text uses 5 and 5 with
            // the words left unspaced: i = 0 gives N5G01X0 and i = 199999 gives
            // N1000000G01X199999.
            renumbered += QStringLiteral("N%1G01X%2\n").arg(5 + 5 * qint64(i)).arg(i);
        }
        w->editor()->set_text(program);
        QAction* renumber = nullptr;
        for (QAction* a : w->findChildren<QAction*>())
            if (a->text() == "Renumber")
                renumber = a;
        QVERIFY(renumber);

        // The request is on its way before the renumber starts; the main thread takes no
        // event until the renumber looks at the keyboard.
        std::string body;
        std::thread client([&] {
            httplib::Client c("127.0.0.1", port);
            // Longer than the 20 seconds in ask(), since this reply has to wait for the whole
            // renumber.
            c.set_read_timeout(60);
            if (auto r = c.Get("/?pagetype=web&command=Send&machine=MILL1&filename=PART1"))
                body = r->body;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        renumber->trigger();
        // Compared before any more events run. Had the SEND been let in during the renumber, the
        // text of PART1.NC would be here instead.
        QCOMPARE(w->editor()->text(), renumbered);
        w->editor()->set_modified(false); // the held SEND then loads without a question

        // The generated lines hold G01X1 without a decimal point, so "G01X1." can only come from
        // PART1.NC.
        QTRY_VERIFY_WITH_TIMEOUT(w->editor()->text().contains("G01X1."), 20000);
        QVERIFY(!w->editor()->text().contains("N5G01X0"));
        const QDeadlineTimer deadline(30000);
        while (body.empty() && !deadline.hasExpired())
            QTest::qWait(10);
        // By now the loop above has run events for up to 30 seconds so that the reply could go
        // out. The thread must be joined before its std::thread object is destroyed, or the
        // program is terminated.
        client.join();
        QVERIFY2(QString::fromStdString(body).contains("File:PART1.NC"), body.c_str());
    }

    // A page that polls (NOTIFY, STATUS) while a SEND waits for its start does not call the
    // SEND off: both reach the window before it starts the send, and the send still starts,
    // named as the SEND's client's.
    void polling_does_not_call_off_a_command_that_waits() {
        const int port = free_port();
        write_ini(port, "LastMachine=MILL1\r\n");
        write_file(data() + "IN/PART1.NC", "%\r\nO1\r\nG01X1.\r\nM30\r\n%\r\n");
        auto w = make();
        // The clients' answers need the window's events: whatever happens below, they are
        // served until every client is done, and only then joined.
        std::atomic<int> done{0};
        std::vector<std::thread> clients;
        const auto finish_clients = qScopeGuard([&] {
            const QDeadlineTimer deadline(60000);
            while (done.load() < int(clients.size()) && !deadline.hasExpired())
                QTest::qWait(10);
            for (std::thread& t : clients)
                t.join();
        });
        std::string sent;
        clients.emplace_back([&] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(60);
            if (auto r = c.Get("/?pagetype=web&command=Send&machine=MILL1&filename=PART1"))
                sent = r->body;
            ++done;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (const char* command : {"NOTIFY", "STATUS", "LOG"})
            clients.emplace_back([port, command, &done] {
                httplib::Client c("127.0.0.1", port);
                c.set_read_timeout(60);
                c.Get(std::string("/?pagetype=web&command=") + command + "&machine=MILL1");
                ++done;
            });
        // The main thread takes no event meanwhile: every request waits for it, in order.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        QTRY_COMPARE_WITH_TIMEOUT(w->status_text(), QString("Waiting For Remote Start"), 20000);
        QVERIFY(w->editor()->text().contains("G01X1."));
        QTRY_VERIFY_WITH_TIMEOUT(done.load() == int(clients.size()), 30000);
        QVERIFY2(QString::fromStdString(sent).contains("Status:Waiting For Remote Start"),
                 sent.c_str());
    }

    // The window's drives view: the page lists the mount points the list shows, never the
    // process's working folder.
    void drives_view_lists_mount_points() {
        const int port = free_port();
        write_ini(port);
        QTemporaryDir elsewhere;
        QDir(elsewhere.path()).mkpath("CWDFOLDER");
        write_file(elsewhere.path() + "/CWDFILE.NC", "x");
        const QString was = QDir::currentPath();
        // Moves the process into a folder with two known names, so a page built from the working
        // folder by mistake would show them.
        QDir::setCurrent(elsewhere.path());
        auto w = make();
        w->file_list()->show_drives();
        const QStringList mounts = w->file_list()->shown_names();
        const QString page = ask(port, "/?pagetype=web&command=STATUS&machine=MILL1");
        // Put back before the first check: a failing QVERIFY returns at once, and the later tests
        // would then run in a folder that has been deleted.
        QDir::setCurrent(was);
        QVERIFY(!page.contains("CWDFOLDER"));
        QVERIFY(!page.contains("CWDFILE"));
        QVERIFY(page.contains("<p>Path:</p>"));
        // The names are escaped as on the page, where a mount point with "&" in it appears with
        // "&amp;".
        for (const QString& m : mounts)
            QVERIFY2(page.contains("value=\"folder:" + m.toHtmlEscaped() + "\"><br>\r"),
                     qPrintable(m));
    }

    // A question under the remote control goes to the status line and nothing waits for a
    // person: a remote Receive while received text is in the editor keeps the text.
    void remote_receive_over_unsaved_text_asks_nobody() {
        const int port = free_port();
        write_ini(port);
        auto w = make();
        int asked = 0;
        w->ask_yes_no = [&asked](const QString&, const QString&) {
            ++asked;
            return true;
        };
        const QString receiving =
            ask(port, "/?pagetype=web&command=Receive&machine=MILL1&filename=NEW1");
        QVERIFY2(receiving.contains("Status:"), qPrintable(receiving));
        port_->inject("%\r\nO1\r\nG01X1.\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(w->editor()->text().contains("G01X1."), 20000);
        const QString held = w->editor()->text();

        const QString again =
            ask(port, "/?pagetype=web&command=Receive&machine=MILL1&filename=NEW2");
        QCOMPARE(asked, 0);
        QVERIFY2(again.contains("Status:Save Text: Text Not Saved. Do You Want to Save it?<br>"),
                 qPrintable(again));
        QCOMPARE(w->editor()->text(), held);
        QVERIFY(box_.shown.empty());

        // The refused start names nobody: the operator's next Receive is the operator's.
        w->editor()->set_modified(false);
        w->ReceiveButtonClick();
        w->stop_button();
        const QList<JournalRow> rows = journal_rows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].initiator, QString("remote page 127.0.0.1"));
        QCOMPARE(rows[0].outcome, QString("Cancelled")); // by the second request's Clear
        QCOMPARE(rows[1].initiator, QString("operator"));
        QCOMPARE(rows[1].outcome, QString("Cancelled"));
    }

    void port_in_use_at_start_unticks_and_saves() {
        QTcpServer holder;
        // holder goes on listening until the test ends, so the window cannot get the port at any
        // point.
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        write_ini(holder.serverPort());
        auto w = make();
        QCOMPARE(box_.shown.size(), size_t(1));
        QVERIFY2(box_.shown[0].title.contains("the port is in use"),
                 qPrintable(box_.shown[0].title));
        QVERIFY(!w->remote().use_internet_server);
        QVERIFY(!remote_control_item(w.get())->isChecked());
        QVERIFY(!w->windowTitle().contains(':'));
        const IniFile ini = IniFile::load(data() + "DNC.ini");
        QCOMPARE(ini.value("Varnel", "UseInternetServer"), "0");
        // Only the switch is saved as off; the port number stays in the ini for the next time it
        // is turned on.
        QCOMPARE(ini.value("Varnel", "IPPort"), QString::number(holder.serverPort()));
    }

    void command_line_port_wins_at_start() {
        const int port = free_port();
        write_ini(1); // the settings' port would need rights
        // With the port on the command line the window starts without a message, so the ini's port
        // 1 was not what it tried to open.
        auto w = make({QString("/P%1").arg(port)});
        QVERIFY(box_.shown.empty());
        QCOMPARE(w->remote_link().server().port(), port);
        QVERIFY(w->windowTitle().startsWith(QString(" Varnel:%1[").arg(port)));
    }

    void remote_dialog_ok_rebuilds_the_server() {
        write_file(data() + "DNC.ini", "[Varnel]\r\n[MILL1]\r\nAutoServe=1\r\n");
        auto w = make();
        QVERIFY(!w->remote_link().server().listening());
        QVERIFY(w->state().auto_serve);
        const int port = free_port();
        // Has to be set up before trigger(), which does not return until the modal dialog is
        // closed; the handler does the closing with BitBtn1.
        answer_next_modal([port](QWidget* modal) {
            auto* form = qobject_cast<TRemoteForm*>(modal);
            QVERIFY(form);
            // Must be in place before the box is ticked, because the click is what fills the
            // address list. The fixed list makes the result the same on any computer.
            form->adapters = [] {
                return QList<AdapterInfo>{{"00:11:22:33:44:55", {"192.168.7.7"}}};
            };
            QVERIFY(!form->PortCombo->isEnabled());
            QCOMPARE(form->IPAddressCombo->count(), 0);
            form->UseInternetServer->click();
            QVERIFY(form->PortCombo->isEnabled());
            QCOMPARE(form->IPAddressCombo->itemText(0), "192.168.7.7");
            // The listed adapter is invented, so the address is typed over with the loopback one,
            // where ask() connects.
            form->IPAddressCombo->setEditText("127.0.0.1");
            form->PortCombo->setEditText(QString::number(port));
            form->BitBtn1->click();
        });
        remote_control_item(w.get())->trigger();
        QVERIFY(w->remote_link().server().listening());
        QCOMPARE(w->remote_link().server().port(), port);
        QVERIFY(remote_control_item(w.get())->isChecked());
        QVERIFY(w->windowTitle().startsWith(QString(" Varnel:%1[").arg(port)));
        // Turning the remote control on has switched auto-serve off, both in the running state and
        // in the profile, although the ini started with AutoServe=1.
        QVERIFY(!w->state().auto_serve);
        QVERIFY(!w->profiles().profile().AutoServe);
        const IniFile ini = IniFile::load(data() + "DNC.ini");
        QCOMPARE(ini.value("Varnel", "UseInternetServer"), "1");
        QCOMPARE(ini.value("Varnel", "IPPort"), QString::number(port));
        QCOMPARE(ini.value("Varnel", "IPAddress"), "127.0.0.1");
        QVERIFY(ask(port, "/?command=NOTIFY").startsWith("Code=0;Mode:0<br>"));

        // Unticked and OK: the server goes, the caption loses the port; Cancel changes
        // nothing.
        answer_next_modal([](QWidget* modal) {
            auto* form = qobject_cast<TRemoteForm*>(modal);
            form->UseInternetServer->click();
            form->BitBtn1->click();
        });
        remote_control_item(w.get())->trigger();
        QVERIFY(!w->remote_link().server().listening());
        QVERIFY(!remote_control_item(w.get())->isChecked());
        QVERIFY(!w->windowTitle().contains(':'));
        answer_next_modal([](QWidget* modal) {
            auto* form = qobject_cast<TRemoteForm*>(modal);
            // The box was left unticked by the round before, so this click ticks it. BitBtn2 then
            // has to throw the tick away, and the ini still reads 0.
            form->UseInternetServer->click();
            form->BitBtn2->click();
        });
        remote_control_item(w.get())->trigger();
        QVERIFY(!w->remote().use_internet_server);
        QVERIFY(!remote_control_item(w.get())->isChecked());
        QCOMPARE(IniFile::load(data() + "DNC.ini").value("Varnel", "UseInternetServer"), "0");
    }
};

QTEST_MAIN(TestMainWindowRemote)
#include "test_main_window_remote.moc"
