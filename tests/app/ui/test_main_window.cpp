#include "app/ui/help_window.h"
#include "app/ui/main_window.h"
#include "app/ui/program_theme.h"
#include "app/ui/title_room.h"
#include "browser/ui/directories_window.h"
#include "browser/ui/file_list.h"
#include "core/memory_views.h"
#include "editing/ui/nc_editor.h"
#include "editing/ui/print_columns.h"
#include "modal_answer.h"
#include "serial/comm_port.h"
#include "serial/fake_serial_device.h"
#include "settings/ini_file.h"
#include "settings/profile_store.h"
#include "settings/ui/machines_window.h"
#include "settings/ui/settings_dialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

namespace {

// Returns the path so that a call can name and create a file in one expression; an empty string
// means the file could not be opened. An existing file is replaced, and the bytes go out
// unchanged, so \r\n in a literal stays \r\n on disk. Missing folders are not made.
QString write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes);
    return path;
}

// A file that is missing or unreadable gives an empty array, the same as an empty file, so a
// caller has to check for content it expects.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes sections M1 to Mn in that order. For n = 2 and last = "M2" the result is [Varnel] with
// LastMachine=M2, then [M1] and [M2], each with PunchType=1. Without last, the LastMachine key is
// still written, with an empty value.
QByteArray ini_with_machines(int n, const QByteArray& last = {}) {
    QByteArray ini = "[Varnel]\r\nLastMachine=" + last + "\r\n";
    for (int i = 1; i <= n; ++i)
        ini += "[M" + QByteArray::number(i) + "]\r\nPunchType=1\r\n";
    return ini;
}

} // namespace

// One object serves the whole run, so whatever a test leaves in the members would reach the next
// one; init renews both before each test and each data row.
class TestMainWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    // The windows hold a pointer to this box. It must outlive them, which holds because the tests
    // keep their windows in local variables.
    MemoryMessageBox box_;

    // Ends in a slash, so tests append a file name directly.
    QString data() const { return dir_->path() + "/"; }
    // Gives a started window that cannot stop the run with a dialog of its own: questions are
    // answered with true, and the save dialog returns an empty path, as if cancelled. The hooks
    // are set before finish_start so that they already cover the start. A test that needs another
    // answer replaces the hook afterwards.
    std::unique_ptr<TPunch_d> make(const QStringList& args = {}) {
        CommandLine cl = parse_command_line(args);
        // The window takes ownership of the fake device. Tests that want it back reach it through
        // w->comm().device().
        auto w =
            std::make_unique<TPunch_d>(data(), cl, &box_, std::make_unique<FakeSerialDevice>());
        w->ask_yes_no = [](const QString&, const QString&) { return true; };
        w->ask_save_path = [](const QString&, const QString&, const QString&) { return QString(); };
        w->finish_start();
        return w;
    }

private Q_SLOTS:
    // QtTest calls this before each test function and again before each data row. Assigning a new
    // QTemporaryDir deletes the previous folder with its files, so no DNC.ini carries over.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        box_.shown.clear();
    }

    void start_without_ini() {
        auto w = make();
        // A missing DNC.ini is reported once, with its full path in the title, and the window
        // still comes up with an empty machine list. Tests that start this way and count messages
        // later clear box_ first.
        QCOMPARE(box_.shown.size(), size_t(1));
        QCOMPARE(box_.shown[0].title, "Can't Find INI file " + data() + "DNC.ini");
        QCOMPARE(w->machine_dropdown()->count(), 0);
    }

    // The first machine of a fresh data folder is added from the Machines window: the file
    // is made, and the machine becomes the window's.
    void first_machine_added_in_a_fresh_folder() {
        auto w = make();
        TMachines* m = w->machines_window();
        m->show();
        m->TntEdit1->setText("MILL1");
        m->AddButton->click();
        // The whole key list is compared, so the new section holds DefaultDir and no other key.
        QCOMPARE(IniFile::load(data() + "DNC.ini").keys("MILL1"), QStringList{"DefaultDir"});
        QCOMPARE(w->machine_dropdown()->count(), 1);
        QCOMPARE(w->state().current_machine, QString("MILL1"));
        QVERIFY(w->ReceiveButtonEnabled());
    }

    // A first start without DNC.ini: Send and Receive wait for a machine, a Save of the
    // configuration makes no [Default], and the offer sets up the example machines.
    void first_start_offers_the_example_machines() {
        auto w = make();
        QVERIFY(!w->ReceiveButtonEnabled());
        // Drops the report of the missing DNC.ini from the start, so the one message counted below
        // comes from the click on TeButton1.
        box_.shown.clear();
        w->settings_dialog()->show();
        w->settings_dialog()->TeButton1->click();
        QCOMPARE(box_.shown.size(), size_t(1));
        QVERIFY(!QFileInfo::exists(data() + "DNC.ini"));
        w->settings_dialog()->hide();

        QString asked;
        // Replaces the answer set in make to record the caption too; an empty asked then proves
        // that no question came up.
        w->ask_yes_no = [&](const QString& caption, const QString&) {
            asked = caption;
            return int(TPunch_d::kAnswerYes);
        };
        // The start in make does not add the example machines even though its questions are
        // answered with true, so the offer is called here directly.
        w->offer_first_machines();
        QCOMPARE(asked, QString("No Machines Yet"));
        QVERIFY(w->machine_dropdown()->count() >= 2);
        QCOMPARE(w->state().current_machine, QString("MILL1"));
        QCOMPARE(w->profiles().profile().DefaultDir, data() + "programs/");
        QVERIFY(QFileInfo::exists(data() + "programs/O1000.nc"));
        QVERIFY(QFileInfo(data() + "received").isDir());
        QVERIFY(w->ReceiveButtonEnabled());
        // Offered again, nothing changes: the file is there.
        asked.clear();
        w->offer_first_machines();
        QVERIFY(asked.isEmpty());
    }

    // The expected rows are one more than the machines, 5 giving 6, up to a limit of 20, which 25
    // machines reach. An empty LastMachine selects the first machine, but a name with no section,
    // M9, selects none: the window does not quietly fall back to M1.
    void selector_rows_and_last_machine_data() {
        QTest::addColumn<int>("machines");
        QTest::addColumn<QByteArray>("last");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("selected");
        QTest::newRow("25 machines") << 25 << QByteArray() << 20 << "M1";
        QTest::newRow("5 machines") << 5 << QByteArray() << 6 << "M1";
        QTest::newRow("last machine") << 5 << QByteArray("M3") << 6 << "M3";
        QTest::newRow("deleted last machine") << 5 << QByteArray("M9") << 6 << "";
    }
    void selector_rows_and_last_machine() {
        QFETCH(int, machines);
        QFETCH(QByteArray, last);
        QFETCH(int, rows);
        QFETCH(QString, selected);
        write_file(data() + "DNC.ini", ini_with_machines(machines, last));
        auto w = make();
        // Holds for the deleted last machine too: the unknown name leaves the selection empty
        // without a message.
        QVERIFY(box_.shown.empty());
        QCOMPARE(w->machine_dropdown()->count(), machines);
        QCOMPARE(w->machine_dropdown()->maxVisibleItems(), rows);
        QCOMPARE(w->machine_dropdown()->currentText(), selected);
        QCOMPARE(w->state().current_machine, selected);
    }

    void garbage_ini_loads_what_it_can() {
        // Bad values must cost no more than themselves: "fast" and 99 give way to 4800 baud and 7
        // data bits, as checked below, and the sections around the broken lines still load.
        QByteArray ini("garbage line\r\n[MILL]\r\nCommBaudRate=fast\r\nCommDataBits=99\r\n"
                       "no equals sign\r\n[mill]\r\nCommPort=7\r\n");
        // The length is passed because the literal starts with a zero byte, at which the plain
        // constructor would stop. The five bytes are \0, \x01, \xff, \r and \n.
        ini += QByteArray("\0\x01\xff\r\n", 5);
        // A number of 1048576 digits fits no integer type; the machine must still load and be
        // selectable.
        ini += "[LATHE]\r\nPunchWait=" + QByteArray(1024 * 1024, '9') + "\r\nCommPort=-5\r\n";
        write_file(data() + "DNC.ini", ini);
        auto w = make();
        QCOMPARE(w->machine_dropdown()->count(), 2); // [mill] is the same section as [MILL]
        QCOMPARE(w->state().current_machine, QString("MILL"));
        QCOMPARE(w->profiles().profile().CommBaudRate, 4800);
        QCOMPARE(w->profiles().profile().CommDataBits, 7);
        w->machine_dropdown()->setCurrentIndex(1);
        QCOMPARE(w->state().current_machine, QString("LATHE"));
        // True just for values from 0 to 255. A stored -5 would fail, since -5 & 0xFF is 251.
        QCOMPARE(w->profiles().profile().CommPort & 0xFF, w->profiles().profile().CommPort);
    }

    void shortcuts_follow_the_folder_shown() {
        QVERIFY(QDir().mkpath(data() + "progs"));
        QVERIFY(QDir().mkpath(data() + "recv"));
        // One shortcut of each kind: an absolute folder, a name relative to the data folder, and a
        // folder that does not exist. With the blank row at the top the selector has four entries.
        write_file(data() + "DNC.ini", "[Dirs]\r\nDir1=Programs," + data().toUtf8() +
                                           "progs/\r\nDir2=Received,recv\r\n"
                                           "Dir3=Gone,/no/such/folder/\r\n[M1]\r\n");
        auto w = make();
        QComboBox* sc = w->shortcut_dropdown();
        QCOMPARE(sc->count(), 4);
        QCOMPARE(sc->itemText(0), QString());
        QCOMPARE(sc->itemText(1), QString("PROGRAMS"));
        sc->setCurrentIndex(2);
        // Both sides go through cleanPath so that a trailing slash makes no difference.
        QCOMPARE(QDir::cleanPath(w->shown_folder()), QDir::cleanPath(data() + "recv"));
        QVERIFY(w->windowTitle().contains("recv"));
        w->show_folder(data() + "progs/");
        QCOMPARE(sc->currentIndex(), 1); // the selector names the folder shown
        // The data folder belongs to no shortcut, so the selector has to go back to its blank row
        // rather than keep the last name.
        w->show_folder(data());
        QCOMPARE(sc->currentIndex(), 0);
        sc->setCurrentIndex(3); // a shortcut whose folder is gone: said, folder unchanged
        QCOMPARE(QDir::cleanPath(w->shown_folder()), QDir::cleanPath(data()));
        QVERIFY(w->status_text().contains("/no/such/folder/"));
    }

    void command_line_picks_machine_or_file() {
        write_file(data() + "DNC.ini", ini_with_machines(3, "M1"));
        const QString prog = write_file(data() + "p.nc", "%\nO1\nM30\n%\n");
        // The argument wins over LastMachine=M1 in the file.
        auto w = make({"M2"});
        QCOMPARE(w->state().current_machine, QString("M2"));
        // A machine in angle brackets and a program can be given together. The program's text has
        // four line ends and counts as four lines, so the last newline adds no empty fifth one.
        auto w2 = make({"<M3>", prog});
        QCOMPARE(w2->state().current_machine, QString("M3"));
        QCOMPARE(w2->editor()->line_count(), 4);
        QCOMPARE(w2->state().current_file, prog);
    }

    // "varnel M2" run where a folder M2 stands selects the machine; a file that is not there
    // is said on the status line, with no box.
    void command_line_name_of_a_folder_or_a_missing_file() {
        write_file(data() + "DNC.ini", ini_with_machines(3, "M1"));
        const QString cwd = QDir::currentPath();
        // The bare name M2 is looked up from the current directory, so the clash with a machine
        // name arises only when the process stands in the data folder. The directory belongs to
        // the whole process and is put back after the second window is made.
        QVERIFY(QDir::setCurrent(data()));
        QVERIFY(QDir().mkdir("M2"));
        box_.shown.clear();
        auto w = make({"M2"});
        QCOMPARE(w->state().current_machine, QString("M2"));
        QVERIFY(w->state().current_file.isEmpty());
        auto w2 = make({"gone.nc"});
        QDir::setCurrent(cwd);
        // An argument that is neither a machine nor a file leaves the choice to LastMachine.
        QCOMPARE(w2->state().current_machine, QString("M1"));
        QCOMPARE(w2->status_text(), QString("Can't find Filename"));
        QVERIFY(box_.shown.empty());
    }

    void last_machine_written_on_close() {
        write_file(data() + "DNC.ini", "; keep me\r\n" + ini_with_machines(3, "M1"));
        auto w = make();
        w->machine_dropdown()->setCurrentIndex(2);
        QVERIFY(w->close());
        // The same bytes are checked twice: raw, to see that the leading comment survived the
        // rewrite, and parsed, to see that M1 became M3.
        const QByteArray ini = read_file(data() + "DNC.ini");
        QVERIFY(ini.startsWith("; keep me\r\n"));
        QCOMPARE(IniFile::from_bytes(ini).value("Varnel", "LastMachine"), QString("M3"));
    }

    void machine_change_loads_profile_and_reopens_port() {
        write_file(data() + "DNC.ini", "[Varnel]\r\nLastMachine=MILL\r\n"
                                       "[MILL]\r\nCommPort=3\r\nCommBaudRate=9600\r\n"
                                       "PunchType=3\r\nUseSubPrograms=1\r\n"
                                       "[LATHE]\r\nCommPort=2\r\nCommBaudRate=19200\r\n"
                                       "CommDataBits=8\r\nCommParity=N\r\nCommStopBits=1\r\n");
        auto w = make();
        // The cast is valid because make put a FakeSerialDevice into the window. The reference
        // lives as long as w.
        auto& port = static_cast<FakeSerialDevice&>(w->comm().device());
        // Device names count from zero and ports from one, so CommPort=3 is ttyS2 and CommPort=2
        // is ttyS1.
        QCOMPARE(port.device_path(), QString("/dev/ttyS2"));
        QCOMPARE(port.baud_rate(), 9600);
        QCOMPARE(w->status_text(), QString("COM3 Ready"));
        // Taken after the start, so the check below is about the machine change alone: it must
        // open the port exactly once more.
        const int opens = port.open_count;

        w->machine_dropdown()->setCurrentIndex(1);
        QCOMPARE(w->state().current_machine, QString("LATHE"));
        QCOMPARE(w->profiles().profile().CommBaudRate, 19200);
        QCOMPARE(port.device_path(), QString("/dev/ttyS1"));
        QCOMPARE(port.baud_rate(), 19200);
        QCOMPARE(port.open_count, opens + 1);
        QCOMPARE(w->status_text(), QString("COM2 Ready"));
        QCOMPARE(QApplication::applicationDisplayName(), QString("LATHE DNC"));
    }

    void port_that_cannot_open_is_reported_after_start() {
        write_file(data() + "DNC.ini", ini_with_machines(2));
        auto w = make();
        auto& port = static_cast<FakeSerialDevice&>(w->comm().device());
        // Set after make, so the start opens the port normally and the failure falls on the
        // reopening that the machine change causes. Neither machine names a port, and both use
        // Comm 1.
        port.set_open_error(2 /* ENOENT */);
        box_.shown.clear();
        w->machine_dropdown()->setCurrentIndex(1);
        QCOMPARE(box_.shown.size(), size_t(1));
        QCOMPARE(box_.shown[0].title, QString("Cannot Initialize Serial Port: Comm 1"));
        QVERIFY(box_.shown[0].body.startsWith("Error 2: "));
        QCOMPARE(w->status_text(), QString("Cannot Initialize Serial Port: Comm 1"));
        QVERIFY(!w->lamp_on());
        // Opened again (the adapter is back), the lamp follows.
        port.set_open_error(0);
        w->machine_dropdown()->setCurrentIndex(0);
        QCOMPARE(w->status_text(), QString("COM1 Ready"));
        QVERIFY(w->lamp_on());
    }

    // The two rows sit on either side of the limit: 1999 lines are still copied, 2000 are not. The
    // editor is emptied in both cases.
    void clear_puts_short_programs_on_the_clipboard_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("onClipboard");
        QTest::newRow("1999 lines") << 1999 << true;
        QTest::newRow("2000 lines") << 2000 << false;
    }
    void clear_puts_short_programs_on_the_clipboard() {
        QFETCH(int, lines);
        QFETCH(bool, onClipboard);
        auto w = make();
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text << QString("N%1 G01 X%1.").arg(i);
        w->editor()->set_text(text.join('\n'));
        // A marker: if the text is still "before" after the clear, the program was not copied.
        QApplication::clipboard()->setText("before");
        w->ClearButtonClick();
        QCOMPARE(w->editor()->line_count(), 0);
        QCOMPARE(QApplication::clipboard()->text() != "before", onClipboard);
        QVERIFY(w->state().current_file.isEmpty());
    }

    void typing_gives_capitals() {
        auto w = make();
        w->show();
        w->editor()->setFocus();
        QTest::keyClicks(w->editor()->viewport(), "g01x1.");
        // Lines are numbered from 1, so this is the first line.
        QCOMPARE(w->editor()->line(1), QString("G01X1."));
    }

    void escape_during_a_transfer_is_the_stop_key() {
        auto w = make();
        w->show();
        w->editor()->setFocus();
        QTest::keyClick(w->editor()->viewport(), Qt::Key_Escape);
        QVERIFY(!w->escape_pressed()); // idle: Escape is an ordinary key
        // Setting the flag is enough to make the window treat Escape as the stop key; no transfer
        // runs here.
        w->state().sending = true;
        QTest::keyClick(w->editor()->viewport(), Qt::Key_Escape);
        QVERIFY(w->escape_pressed());
        QVERIFY(w->state().stop_request);
        // Reading the key press also clears it, so one press is seen by one caller. The
        // stop_request flag is separate and was still set after the first read.
        QVERIFY(!w->escape_pressed()); // consumed
    }

    void close_with_unsaved_text_and_cancelled_save_stays_open() {
        auto w = make();
        w->show();
        w->editor()->set_text("G01");
        // Marked after set_text, so the mark stands whatever loading the text does to it.
        w->editor()->set_modified(true);
        QVERIFY(!w->close()); // Yes, then the save dialog was cancelled
        QVERIFY(w->isVisible());
    }

    // Escape on "Save Text" is Cancel: whatever asked (closing, a receive, a drop) stops,
    // and the unsaved program stays in the editor.
    void escape_on_save_text_keeps_the_program_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("close") << "close";
        QTest::newRow("receive") << "receive";
        QTest::newRow("drop") << "drop";
    }
    void escape_on_save_text_keeps_the_program() {
        QFETCH(QString, action);
        write_file(data() + "DNC.ini", "[Varnel]\r\n[M1]\r\nPunchType=1\r\n");
        write_file(data() + "other.nc", "G02\r\n");
        // The window's own question box, not a test's answer.
        auto w = std::make_unique<TPunch_d>(data(), parse_command_line({}), &box_,
                                            std::make_unique<FakeSerialDevice>());
        w->ask_save_path = [](const QString&, const QString&, const QString&) { return QString(); };
        w->finish_start();
        w->show();
        w->editor()->set_text("G01 X1.");
        w->editor()->set_modified(true);
        QString caption;
        // Has to be arranged before the action, because the question blocks inside the call until
        // it is closed. If no question came, caption would stay empty and the comparison below
        // would fail.
        answer_next_modal([&](QWidget* modal) {
            caption = modal->windowTitle();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        if (action == "close")
            QVERIFY(!w->close());
        else if (action == "receive")
            w->ReceiveButtonClick();
        else
            w->Memo1FileDropped(data() + "other.nc");
        QCOMPARE(caption, QString("Save Text"));
        QVERIFY(w->isVisible());
        QCOMPARE(w->editor()->text(), QString("G01 X1."));
        QVERIFY(w->editor()->modified());
        QVERIFY(!w->status_text().contains("Waiting For Data")); // no receive started
    }

    // Without a mouse: the menus open with Alt and a letter, the common commands have their
    // keys (F1 is help), and Tab (Ctrl+Tab out of the editor) reaches every button.
    void keyboard_reaches_the_commands() {
        write_file(data() + "DNC.ini", ini_with_machines(1, "M1"));
        auto w = make();
        QStringList titles;
        for (QAction* a : w->menuBar()->actions())
            titles << a->text();
        QCOMPARE(titles, (QStringList{"&File", "&Edit", "&Settings", "&Help"}));
        // Holds just the actions that have a shortcut; a text that is not in it yields an empty
        // key sequence, which fails the comparison.
        QMap<QString, QKeySequence> keys;
        for (QAction* a : w->findChildren<QAction*>())
            if (!a->shortcut().isEmpty())
                keys[a->text()] = a->shortcut();
        QCOMPARE(keys.value("Load"), QKeySequence(QKeySequence::Open));
        QCOMPARE(keys.value("Index"), QKeySequence(QKeySequence::HelpContents));
        QCOMPARE(keys.value("Find"), QKeySequence(QKeySequence::Find));

        w->show();
        // Qt reports a focus widget only for the active window, so without this step the walk
        // below would find null.
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->editor()->setFocus();
        QTest::keyClick(w->editor(), Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY(QApplication::focusWidget() != w->editor());
        QVERIFY(w->editor()->text().isEmpty()); // no tab typed
        QSet<QString> reached;
        // Eighty steps bound the walk, so a button that Tab never reaches ends in a failed count
        // instead of an endless loop. The set counts a caption once, even if the focus passes it
        // again.
        for (int i = 0; i < 80 && reached.size() < 3; ++i) {
            QWidget* f = QApplication::focusWidget();
            QVERIFY(f);
            if (auto* b = qobject_cast<QPushButton*>(f))
                if (b->text() == "Receive" || b->text() == "Save" || b->text() == "Send")
                    reached << b->text();
            // The walk may come round to the editor, where a plain Tab would not move on, so Ctrl
            // is added there.
            QTest::keyClick(f, Qt::Key_Tab,
                            f == w->editor() ? Qt::ControlModifier : Qt::NoModifier);
        }
        QCOMPARE(reached.size(), 3);
    }

    // Idle, Send and Receive show whether a script works on their side.
    void send_and_receive_show_active_scripts_data() {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<bool>("send");
        QTest::addColumn<bool>("receive");
        QTest::newRow("none") << QByteArray() << false << false;
        QTest::newRow("output") << QByteArray("OutputFilter=out.pcu\r\n") << true << false;
        QTest::newRow("send event") << QByteArray("SendEvent=s.pcu\r\n") << true << false;
        QTest::newRow("input") << QByteArray("InputFilter=in.pcu\r\n") << false << true;
        QTest::newRow("receive event") << QByteArray("ReceiveEvent=r.pcu\r\n") << false << true;
    }
    void send_and_receive_show_active_scripts() {
        QFETCH(QByteArray, keys);
        QFETCH(bool, send);
        QFETCH(bool, receive);
        write_file(data() + "DNC.ini", "[Varnel]\r\n[M1]\r\nPunchType=1\r\n" + keys);
        auto w = make();
        QPushButton* send_button = nullptr;
        QPushButton* receive_button = nullptr;
        for (QPushButton* b : w->findChildren<QPushButton*>()) {
            if (b->text() == "Send")
                send_button = b;
            if (b->text() == "Receive")
                receive_button = b;
        }
        // The buttons are found by caption, so this stops the test before a null pointer is used
        // if one was renamed.
        QVERIFY(send_button && receive_button);
        // A property that was never set reads as false, so the rows that expect true are the ones
        // that prove the marking.
        QCOMPARE(send_button->property("script").toBool(), send);
        QCOMPARE(receive_button->property("script").toBool(), receive);
        QVERIFY(!send_button->icon().isNull());
    }

    // The dark look and the system's window colour reach the file list and the
    // configuration pages, which otherwise keep their light colours.
    void looks_reach_the_file_list_and_the_pages_data() {
        QTest::addColumn<QByteArray>("global");
        QTest::addColumn<QByteArray>("machine");
        QTest::addColumn<int>("look");
        QTest::newRow("default") << QByteArray() << QByteArray()
                                 << int(FileListView::Look::Default);
        QTest::newRow("carbon") << QByteArray() << QByteArray("Theme=1\r\n")
                                << int(FileListView::Look::Palette);
        // Both settings are on in this row, and WindowColor is expected to win over the machine's
        // Theme.
        QTest::newRow("window color")
            << QByteArray("WindowColor=1\r\n") << QByteArray("Theme=1\r\n")
            << int(FileListView::Look::SystemWindow);
    }
    void looks_reach_the_file_list_and_the_pages() {
        QFETCH(QByteArray, global);
        QFETCH(QByteArray, machine);
        QFETCH(int, look);
        write_file(data() + "DNC.ini",
                   "[Varnel]\r\n" + global + "[M1]\r\nPunchType=1\r\n" + machine);
        auto w = make();
        QCOMPARE(int(w->file_list()->look()), look);
        const QColor base = w->file_list()->palette().color(QPalette::Base);
        const QColor page =
            w->settings_dialog()->Notebook1->widget(0)->palette().color(QPalette::Window);
        if (look == int(FileListView::Look::Default)) {
            QCOMPARE(base, QColor(233, 255, 242));
            QCOMPARE(page, QColor(255, 251, 240));
        } else if (look == int(FileListView::Look::Palette)) {
            // Compared with the application's palette rather than fixed colours, so the list must
            // follow the theme and not just be dark.
            QCOMPARE(base, QApplication::palette().color(QPalette::Base));
            QVERIFY(page != QColor(255, 251, 240));
            QVERIFY(base.lightness() < 100); // dark
        } else {
            QCOMPARE(base, QApplication::palette().color(QPalette::Window));
        }
        // The theme belongs to the application and outlasts the window, so the window is destroyed
        // first and the default look is then restored.
        w.reset();
        apply_program_theme(false); // the next test starts from the default look
    }

    // Small windows are wide enough for their whole title.
    void small_windows_show_their_whole_title() {
        auto w = make();
        for (QWidget* d : std::initializer_list<QWidget*>{
                 w->print_columns(), w->directories_window(), w->directories_window()->NewDirectory,
                 w->machines_window()})
            QVERIFY2(d->width() >= width_for_title(*d) || d->minimumWidth() >= width_for_title(*d),
                     qPrintable(d->windowTitle()));
        QDialog tiny;
        tiny.setWindowTitle("DNC Remote");
        // Far too narrow for the title, and fixed, so the helper must also widen a window whose
        // size is locked.
        tiny.setFixedSize(60, 40);
        make_room_for_titles({&tiny});
        QVERIFY(tiny.width() >= QFontMetrics(tiny.font()).horizontalAdvance("DNC Remote"));
    }

    // Help asked from the configuration dialog opens at the scripts topic and takes input
    // beside the modal dialog.
    void help_from_the_configuration_is_usable_beside_it() {
        write_file(data() + "DNC.ini", ini_with_machines(1, "M1"));
        auto w = make();
        bool usable = false;
        QString source;
        // Runs while ConfigurationMenuClick is blocked in the modal dialog, which is why the
        // results go out through usable and source. Closing the dialog at the end lets that call
        // return.
        answer_next_modal([&](QWidget* modal) {
            w->settings_dialog()->TeSpeedButton5->click();
            HelpWindow& help = w->help_window();
            source = help.Browser->source().toString();
            // A window that belongs to the modal dialog is not blocked by it.
            usable = help.isVisible() && help.parentWidget() == modal;
            modal->close();
        });
        w->ConfigurationMenuClick();
        QVERIFY(usable);
        QCOMPARE(source, QString("qrc:/help/scripting.html"));
        // From the main window the help stands on its own again.
        w->Index1Click();
        QCOMPARE(w->help_window().parentWidget(), nullptr);
        w->help_window().close();
    }

    void failed_loads_keep_the_editor_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("folder") << "folder";
        QTest::newRow("binary") << "binary";
        QTest::newRow("missing") << "missing";
    }
    void failed_loads_keep_the_editor() {
        QFETCH(QString, what);
        auto w = make();
        box_.shown.clear();
        w->editor()->set_text("KEEP");
        // The binary row uses the running test program itself, a file that is sure to exist and is
        // not text.
        const QString path = what == "folder"   ? dir_->path()
                             : what == "binary" ? QCoreApplication::applicationFilePath()
                                                : data() + "none.nc";
        QVERIFY(!w->load_into_editor(path));
        QCOMPARE(w->editor()->text(), QString("KEEP"));
        QCOMPARE(box_.shown.size(), size_t(1));
    }

    void failed_save_keeps_text_and_mark() {
        auto w = make();
        box_.shown.clear();
        w->editor()->set_text("G01 X1.");
        w->editor()->set_modified(true);
        // The folder is missing and is not created by the save. The text must stay marked as
        // modified, or closing the window could drop it without a question.
        QVERIFY(!w->save_file(data() + "missing/folder/p.nc"));
        QCOMPARE(w->editor()->text(), QString("G01 X1."));
        QVERIFY(w->editor()->modified());
        QCOMPARE(box_.shown.size(), size_t(1));
        // The same text then saves into a folder that exists, and success is what clears the mark.
        QVERIFY(w->save_file(data() + "p.nc"));
        QVERIFY(!w->editor()->modified());
        QCOMPARE(w->status_text(), QString("File Saved"));
    }

    void select_start_without_machine_writes_nothing() {
        auto w = make(); // no DNC.ini
        QVERIFY(!w->editor()->show_active_line());
        const auto actions = w->findChildren<QAction*>();
        QAction* select_start = nullptr;
        for (QAction* a : actions)
            if (a->text() == "Select Start")
                select_start = a;
        QVERIFY(select_start);
        // The action changes the view at once, but with no machine to store the setting under it
        // must not create a DNC.ini.
        select_start->trigger();
        QVERIFY(w->editor()->show_active_line());
        QVERIFY(!QFile::exists(data() + "DNC.ini"));
    }

    void remote_control_diverts_messages_to_the_status_line() {
        auto w = make();
        box_.shown.clear();
        w->remote().use_internet_server = true;
        // With use_internet_server on, the message passed with 4 opens no box: its title goes to
        // the status line and the call returns 0 at once. The one passed with 5 still reaches the
        // box and returns 1.
        QCOMPARE(w->show_message("Title", "Body", 4), 0);
        QVERIFY(box_.shown.empty());
        QCOMPARE(w->status_text(), QString("Title"));
        QCOMPARE(w->show_message("Always", "Body", 5), 1);
        QCOMPARE(box_.shown.size(), size_t(1));
    }
};

// Makes the QApplication that widgets need, then runs the slots. The .moc include after it
// supplies the meta-object code, needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
