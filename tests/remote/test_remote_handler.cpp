/*
 * Checks what the request handler answers to form queries and what it does to the program
 * meanwhile. ask() decodes a query, runs the handler on a second thread while this one serves its
 * events, and returns the reply once that thread has ended. Tests then compare the reply with the
 * host's members, so a refusal shows both in its text and in counters that stayed at zero. Host
 * and handler live through one test, so later requests there start from what earlier ones left
 * behind.
 */
#include "memory_remote_host.h"
#include "remote_call.h"

#include "i18n/text_table.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// WriteOnly truncates, so an existing file is replaced. The folder must exist already, which is
// why init() makes IN before it writes PART1.NC there.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The cast gives QCOMPARE an int on both sides.
int count(const QString& text, const QString& what) {
    return int(text.count(what));
}

} // namespace

// The request handler over a memory window and a real folder: machine MILL1 selected,
// save folder IN/, default extension .NC, the file list showing the folder itself.
class TestRemoteHandler : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    // Declared before handler_, which is built on it: members are destroyed in reverse order, so
    // the handler goes first.
    std::unique_ptr<MemoryRemoteHost> host_;
    std::unique_ptr<RemoteHandler> handler_;

    // Ends with a slash, as the host's current folder does, so the two can be compared and names
    // appended directly.
    QString root() const { return dir_->path() + "/"; }
    RemoteReply ask(const QByteArray& query) { return call_handler(*handler_, form(query)); }

private Q_SLOTS:
    void initTestCase() { TextTable::instance().set_default_texts(); }

    // QtTest runs this before every test function and again for each data row, so files written
    // for one row are gone for the next.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir(root()).mkpath("IN");
        QDir(root()).mkpath("JOBS");
        // PART1.NC lies in the save folder, where bare names are looked up, and A.NC in the listed
        // folder. So A.NC shows up among the page's options, while PART1 can be sent without being
        // listed.
        write(root() + "IN/PART1.NC", "%\nO1\nM30\n%\n");
        write(root() + "A.NC", "x");
        host_ = std::make_unique<MemoryRemoteHost>(root());
        host_->profile_.DefaultSaveDir = root() + "IN/";
        host_->profile_.DefaultExt = ".NC";
        host_->machine_list = {"LATHE", "MILL1"};
        host_->selected = 1;
        host_->current = "MILL1";
        handler_ = std::make_unique<RemoteHandler>(*host_);
    }

    void worked_example() {
        // With no fields at all the reply is the page with machines and files, but its Folders
        // part stays empty.
        RemoteReply r = ask("");
        QVERIFY(r.has_body);
        QVERIFY(r.body.contains("Status: List Loaded "));
        QVERIFY(r.body.contains("<option selected>MILL1;.NC</option>"));
        QVERIFY(r.body.contains("<option>A.NC;</option>"));
        QVERIFY(r.body.contains("<p>Path:</p>\r\n<p>Folders:</p>\r\n")); // no folder list

        // PART1 has no extension and no folder, so both come from the profile: PART1 becomes
        // PART1.NC and then IN/PART1.NC, which is loaded and also set as the target.
        r = ask("pagetype=web&command=Send&machine=MILL1&filename=PART1");
        QCOMPARE(r.body, "Code=0;Mode:0<br>Status:Waiting For Remote Start<br>File:PART1.NC</td>");
        QCOMPARE(host_->sends, 1);
        QCOMPARE(host_->loaded, root() + "IN/PART1.NC");
        QCOMPARE(host_->target, root() + "IN/PART1.NC");
        QCOMPARE(host_->machine_changes, 0); // MILL1 was already selected

        // With this status text the next NOTIFY reports code 4, where the reply to the send had 0.
        // The file name still comes from the box that load_file() filled.
        host_->status = "Finished Sending";
        r = ask("pagetype=web&command=NOTIFY&machine=MILL1");
        QCOMPARE(r.body, "Code=4;Mode:0<br>Status:Finished Sending<br>File:PART1.NC</td>");

        r = ask("pagetype=web&command=folder:JOBS&machine=MILL1");
        QCOMPARE(host_->current_folder(), root() + "JOBS/");
        QVERIFY(r.body.contains("Status: Folders Loaded "));
        QVERIFY(r.body.contains("Path:" + root() + "JOBS/</p>"));

        // The request before moved the list into JOBS, so it is put back: DOWNLEVEL starts from
        // the folder shown. The phone page names the folder in downfolder, the web page inside the
        // command itself.
        host_->show_folder(root());
        r = ask("pagetype=phone&command=DOWNLEVEL&downfolder=JOBS&machine=MILL1");
        QCOMPARE(host_->current_folder(), root() + "JOBS/");
        QVERIFY(r.body.contains("Status: Folders Loaded "));

        r = ask("pagetype=web&command=Jump");
        QVERIFY(r.body.contains("Status: Bad Command "));
        QCOMPARE(count(r.body, "<option"), 2); // only the template's placeholders
        QCOMPARE(handler_->action_code(), 0);
    }

    // The commands are in form encoding: "+" is a blank and "%3A" a colon. Letter case does not
    // matter ("folders" gives 9), but blanks do: "+Status" arrives as " Status" and counts as
    // unknown, code 0.
    void codes_of_commands_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<int>("code");
        QTest::newRow("status") << QByteArray("Status") << 5;
        QTest::newRow("change machine") << QByteArray("Change+Machine") << 8;
        QTest::newRow("refresh folders") << QByteArray("Refresh+Folders") << 9;
        QTest::newRow("folders") << QByteArray("folders") << 9;
        QTest::newRow("up one level") << QByteArray("Up+One+Level") << 10;
        QTest::newRow("viewfile") << QByteArray("viewfile") << 12;
        QTest::newRow("log") << QByteArray("Log") << 1;
        QTest::newRow("folder: button") << QByteArray("folder%3AJOBS") << 11;
        QTest::newRow("unknown") << QByteArray("Jump") << 0;
        QTest::newRow("blank around") << QByteArray("+Status") << 0;
    }
    void codes_of_commands() {
        QFETCH(QByteArray, command);
        QFETCH(int, code);
        ask("pagetype=web&machine=MILL1&command=" + command);
        QCOMPARE(handler_->command_code(), code);
        // None of these is an action for the polling timer.
        QCOMPARE(handler_->action_code(), 0);
    }

    void machine_field_rules() {
        // Every request with fields names the current machine, an empty one included.
        ask("pagetype=web&command=Status");
        // The query has no machine field, and the MILL1 that init() set is replaced by an empty
        // name.
        QCOMPARE(host_->current, QString());
        ask("pagetype=web&command=MACHINE&machine=LATHE");
        // MACHINE does more than name the current machine: it moves the selector, which init()
        // left on MILL1.
        QCOMPARE(host_->machine_selector_text(), "LATHE");
    }

    // The page's options read "NAME;DETAILS" and a browser posts the whole option text:
    // from the web page the name is the part before the first ";". Other clients post bare
    // names, taken as they come.
    void option_texts_from_the_page_data() {
        // Decoded, the first row posts "MILL1;.NC" and "PART1.NC;(12) 12/5/15;3:07PM", of which
        // MILL1 and PART1.NC are used. The phone row keeps "PART1.NC;" whole, which names no file
        // on disk, so nothing is sent.
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<int>("sends");
        QTest::newRow("web: selected machine and file with details")
            << QByteArray("pagetype=web&command=Send&machine=MILL1%3B.NC"
                          "&filename=PART1.NC%3B%2812%29+12%2F5%2F15%3B3%3A07PM")
            << "MILL1" << 1;
        QTest::newRow("web: file without details")
            << QByteArray("pagetype=web&command=Send&machine=MILL1&filename=PART1.NC%3B") << "MILL1"
            << 1;
        QTest::newRow("web: bare names")
            << QByteArray("pagetype=web&command=Send&machine=MILL1&filename=PART1") << "MILL1" << 1;
        QTest::newRow("phone: taken as it comes")
            << QByteArray("pagetype=phone&command=Send&machine=MILL1%3B.NC&filename=PART1.NC%3B")
            << "MILL1;.NC" << 0;
    }

    void option_texts_from_the_page() {
        QFETCH(QByteArray, query);
        QFETCH(QString, machine);
        QFETCH(int, sends);
        const RemoteReply r = ask(query);
        QCOMPARE(host_->current, machine);
        QCOMPARE(host_->sends, sends);
        // The phone's semicolon stays in the path that the reply reports, which shows that the
        // name was not cut.
        if (sends == 1)
            QCOMPARE(r.body,
                     "Code=0;Mode:0<br>Status:Waiting For Remote Start<br>File:PART1.NC</td>");
        else
            QVERIFY2(r.body.contains("File not found:" + root() + "IN/PART1.NC;<br>"),
                     qPrintable(r.body));
    }

    void change_machine_from_the_page() {
        // The text has to be cut at the ";" before it reaches select_machine(): "LATHE;.NC" is not
        // in the machine list, so passing it whole would leave the selector empty.
        const RemoteReply r = ask("pagetype=web&command=Change+Machine&machine=LATHE%3B.NC");
        QCOMPARE(host_->machine_selector_text(), "LATHE");
        QCOMPARE(host_->machine_changes, 1);
        QVERIFY(r.body.contains("<option selected>LATHE;"));
    }

    void file_options_and_details() {
        // The page lists files among the first 100 entries only; folders count.
        for (int i = 0; i < 120; ++i)
            write(root() + QString("F%1.NC").arg(i, 3, 10, QChar('0')), "x");
        // The file named in the box is marked as selected. Its tag then reads differently from the
        // others, so the count below adds up both forms.
        host_->file_box = "F000.NC";
        RemoteReply r = ask("pagetype=web&command=Status&machine=MILL1");
        // Entries: IN, JOBS, A.NC, F000 ... : 98 files make the first hundred.
        QCOMPARE(count(r.body, "<option>F") + count(r.body, "<option selected>F"), 97);
        QVERIFY(r.body.contains("<option selected>F000.NC;</option>"));
        QVERIFY(r.body.contains("<option>F096.NC;</option>"));
        // IN, JOBS and A.NC take three of the hundred places, and 100 - 3 = 97 leaves room for
        // F000 to F096. F097 is the first name past the limit.
        QVERIFY(!r.body.contains("F097.NC"));
        // Folders are all listed, as buttons for the web page.
        QVERIFY(r.body.contains(
            "<input type=\"submit\" name=\"command\" value=\"folder:JOBS\"><br>\r"));

        // A fixed time makes the details predictable. A.NC holds one byte, so 15:07 on 5 December
        // 2015 must read "(1) 12/5/15;3:07PM": the size in brackets, then month, day and short
        // year, then a twelve-hour clock.
        const QDateTime t(QDate(2015, 12, 5), QTime(15, 7));
        QFile f(root() + "A.NC");
        // Qt sets a file time only on an open file. ReadWrite, unlike WriteOnly, does not
        // truncate, so the file keeps the one byte that the "(1)" below stands for.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(t, QFileDevice::FileModificationTime));
        f.close();
        r = ask("pagetype=phone&command=FOLDERS&machine=MILL1&fd=1");
        QVERIFY(r.body.contains("<option>A.NC;(1) 12/5/15;3:07PM</option>"));
        QVERIFY(r.body.contains("Folders:</p>IN<br>\rJOBS<br>\r"));
        QVERIFY(handler_->details());
        // Details do not carry over: without the fd field the options are back to the bare name.
        r = ask("pagetype=phone&command=FOLDERS&machine=MILL1");
        QVERIFY(r.body.contains("<option>A.NC;</option>"));
    }

    // A mask without a star gets one at its end, so "B" becomes "B*" and finds names that begin
    // with B.
    void search_lasts_one_reply_data() {
        QTest::addColumn<QByteArray>("mask");
        QTest::addColumn<QString>("shown");
        QTest::newRow("with star") << QByteArray("*.NC") << "Search: *.NC";
        QTest::newRow("star appended") << QByteArray("B") << "Search: B*";
    }
    void search_lasts_one_reply() {
        QFETCH(QByteArray, mask);
        QFETCH(QString, shown);
        // Beside A.NC this gives two files, of which each mask matches exactly one. The two checks
        // on the listing are therefore opposites in both rows.
        write(root() + "B.TXT", "x");
        RemoteReply r = ask("pagetype=web&command=SEARCH&machine=MILL1&mask=" + mask);
        QVERIFY(r.body.contains("Status: " + shown + " "));
        QCOMPARE(r.body.contains("A.NC;"), mask == "*.NC");
        QCOMPARE(r.body.contains("B.TXT;"), mask == "B");
        // The filter is already empty again when the reply arrives, so the plain FOLDERS request
        // that follows lists both files.
        QCOMPARE(host_->filter, QString());
        r = ask("pagetype=web&command=FOLDERS&machine=MILL1");
        QVERIFY(r.body.contains("A.NC;") && r.body.contains("B.TXT;"));
    }

    void folder_commands() {
        // "folder:" works only for the web page; other clients see the folder again.
        RemoteReply r = ask("pagetype=phone&command=folder:JOBS&machine=MILL1");
        QCOMPARE(host_->current_folder(), root());
        QVERIFY(r.body.contains("Folders Loaded"));
        // A folder that does not exist: no body.
        r = ask("pagetype=web&command=folder:NOPE&machine=MILL1");
        QVERIFY(!r.has_body);
        ask("pagetype=web&command=folder:JOBS&machine=MILL1");
        r = ask("pagetype=web&command=Up+One+Level&machine=MILL1");
        QCOMPARE(host_->current_folder(), root());
        QVERIFY(r.body.contains("Folders Loaded"));
        // Not above the folders the program works in.
        r = ask("pagetype=web&command=UPLEVEL&machine=MILL1");
        // root() is the host's single program folder. The host's up_one_level() would go on to the
        // parent, so the folder stays only because the handler refuses first.
        QCOMPARE(host_->current_folder(), root());
        QVERIFY(r.body.contains("Not above the program folders"));
    }

    // Decoded, "%2F" is a slash and "%5C" a backslash. The rows cover steps to a parent, absolute
    // paths, a leading "~", a leading dot and an empty or absent name, spread over viewing,
    // sending, receiving and changing folder.
    void hostile_names_data() {
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("view parent")
            << QByteArray("command=VIEWFILE&filename=..%2F..%2Fetc%2Fpasswd");
        QTest::newRow("view absolute") << QByteArray("command=VIEWFILE&filename=%2Fetc%2Fpasswd");
        QTest::newRow("view backslash") << QByteArray("command=VIEWFILE&filename=..%5CA.NC");
        QTest::newRow("view home") << QByteArray("command=VIEWFILE&filename=~root");
        QTest::newRow("send parent") << QByteArray("command=SEND&filename=..%2FA.NC");
        QTest::newRow("send dotdot") << QByteArray("command=SEND&filename=..");
        QTest::newRow("receive absolute") << QByteArray("command=RECEIVE&filename=%2Ftmp%2Fx");
        QTest::newRow("folder parent") << QByteArray("command=folder:..");
        QTest::newRow("folder absolute") << QByteArray("command=folder:%2Fetc");
        QTest::newRow("phone folder")
            << QByteArray("pagetype=phone&command=DOWNLEVEL&downfolder=..%2F..");
        // Hidden names: the window's list does not show them, so neither does the page.
        QTest::newRow("folder hidden") << QByteArray("command=folder:.keys");
        QTest::newRow("phone folder hidden")
            << QByteArray("pagetype=phone&command=DOWNLEVEL&downfolder=.keys");
        QTest::newRow("view hidden") << QByteArray("command=VIEWFILE&filename=.keys");
        QTest::newRow("view hidden file") << QByteArray("command=VIEWFILE&filename=.secret.NC");
        QTest::newRow("send hidden") << QByteArray("command=SEND&filename=.secret.NC");
        QTest::newRow("receive hidden") << QByteArray("command=RECEIVE&filename=.profile");
        QTest::newRow("send empty") << QByteArray("command=SEND&filename=");
        QTest::newRow("receive empty") << QByteArray("command=RECEIVE");
        QTest::newRow("view empty") << QByteArray("command=VIEWFILE&filename=");
    }
    void hostile_names() {
        QFETCH(QByteArray, query);
        // The .keys folder and the .secret.NC files really exist, so their refusal cannot be put
        // down to a missing file. .secret.NC lies both in the listed folder and in IN, where bare
        // names are looked up. The content is a marker that must not turn up in a reply.
        QDir(root()).mkpath(".keys");
        write(root() + ".keys/id.NC", "k3y-data");
        write(root() + ".secret.NC", "k3y-data");
        write(root() + "IN/.secret.NC", "k3y-data");
        // Rows that bring their own page type keep it. The others go out as the web page, because
        // "folder:" is a command for that page only.
        const QByteArray q = query.startsWith("pagetype") ? query : "pagetype=web&" + query;
        const RemoteReply r = ask(q + "&machine=MILL1");
        QVERIFY(r.has_body);
        QVERIFY2(r.body.startsWith("Name refused: ") || r.body.startsWith("Folder refused: "),
                 qPrintable(r.body));
        // The refusal repeats the name from the request, so it goes out as plain text, which a
        // browser does not read as markup.
        QVERIFY(r.plain_text);
        QVERIFY(!r.body.contains("k3y-data"));
        QCOMPARE(host_->current_folder(), root());
        QCOMPARE(host_->target, QString());
        QCOMPARE(host_->sends + host_->receives, 0);
        QTest::qWait(30); // a started polling timer would have run by now
        QCOMPARE(host_->sends + host_->receives, 0);
    }

    // Hidden files and folders are left out of the page as the window's list leaves them out.
    void hidden_entries_not_listed() {
        QDir(root()).mkpath(".keys");
        write(root() + ".secret.NC", "x");
        const RemoteReply r = ask("pagetype=web&command=FOLDERS&machine=MILL1");
        QVERIFY(!r.body.contains(".keys"));
        QVERIFY(!r.body.contains(".secret"));
        // JOBS must still be there, otherwise a page without any entries would pass the two checks
        // above.
        QVERIFY(r.body.contains("folder:JOBS"));
    }

    // The window's drives view: no folder, its mount points are the entries. The page lists
    // them and opens one by its caption when it lies among the program folders.
    void drives_view() {
        host_->drives = true;
        // The captions are whole paths here, so a button's value carries the whole path after
        // "folder:".
        host_->mount_points = {{"/", true, 0, {}, "/"},
                               {root() + "JOBS", true, 0, {}, root() + "JOBS"}};
        RemoteReply r = ask("pagetype=web&command=FOLDERS&machine=MILL1");
        QVERIFY(r.body.contains("<p>Path:</p>"));
        QVERIFY(r.body.contains("value=\"folder:/\"><br>\r"));
        QVERIFY(r.body.contains("value=\"folder:" + root() + "JOBS\"><br>\r"));
        // entries() now returns the mount points alone, so neither the file nor the subfolder of
        // the real folder may show.
        QVERIFY(!r.body.contains("A.NC"));
        QVERIFY(!r.body.contains("folder:IN\""));

        // Up One Level: nothing is above the drives view.
        r = ask("pagetype=web&command=Up+One+Level&machine=MILL1");
        QVERIFY(host_->drives);
        QVERIFY(r.body.contains("Status: Folders Loaded "));
        // Without a save folder a bare name has no folder to be put in.
        host_->profile_.DefaultSaveDir.clear();
        r = ask("pagetype=web&command=VIEWFILE&machine=MILL1&filename=A.NC");
        // The drives view gives no current folder either, so once the save folder is cleared
        // nothing is left to put before A.NC.
        QCOMPARE(r.body, "Name refused: A.NC");
        host_->profile_.DefaultSaveDir = root() + "IN/";
        // The root is outside the program folders: refused, nothing changes.
        r = ask("pagetype=web&command=folder:%2F&machine=MILL1");
        // "%2F" decodes to "/", which is one of the listed entries. Being listed is not enough:
        // the path must also lie within program_folders().
        QCOMPARE(r.body, "Folder refused: /");
        QVERIFY(host_->drives);
        // A mount point among the program folders opens by its caption.
        r = ask("pagetype=web&command=folder:" + QUrl::toPercentEncoding(root() + "JOBS") +
                "&machine=MILL1");
        QVERIFY2(r.body.contains("Status: Folders Loaded "), qPrintable(r.body));
        QVERIFY(!host_->drives);
        QCOMPARE(host_->current_folder(), root() + "JOBS/");
        // A phone client names it in downfolder.
        host_->drives = true;
        r = ask("pagetype=phone&command=DOWNLEVEL&machine=MILL1&downfolder=" +
                QUrl::toPercentEncoding(root() + "JOBS"));
        QCOMPARE(host_->current_folder(), root() + "JOBS/");
    }

    // The limit is inclusive, and the two rows sit on either side of it.
    void view_file_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("cut");
        QTest::newRow("50000 bytes shown whole") << 50000 << false;
        QTest::newRow("50001 bytes cut") << 50001 << true;
    }
    void view_file() {
        QFETCH(int, size);
        QFETCH(bool, cut);
        QByteArray bytes(size, 'X');
        for (int i = 99; i < size; i += 100)
            bytes[i] = '\n';
        write(root() + "IN/BIG.NC", bytes);
        const RemoteReply r = ask("pagetype=web&command=VIEWFILE&machine=MILL1&filename=BIG");
        const QString path = root() + "IN/BIG.NC";
        QVERIFY(r.body.startsWith(path + "\r\n"));
        // The limit counts bytes of the file, not characters of the reply: 50000 bytes hold 500
        // line feeds, so with CR LF the text grows to 50500 characters and is still not cut.
        QCOMPARE(r.body.endsWith("\r\nFile over 50000 Chars"), cut);
        if (!cut) // lines ended by CR LF
            QCOMPARE(r.body.mid(path.size() + 2, 101), QString(99, 'X') + "\r\n");
    }

    void view_missing_and_log() {
        RemoteReply r = ask("pagetype=web&command=VIEWFILE&machine=MILL1&filename=NONE");
        QCOMPARE(r.body, "File not found");
        r = ask("pagetype=web&command=LOG&machine=MILL1");
        QVERIFY(r.plain_text);
        QCOMPARE(r.body, "%\r\n(SAVED FILES LOG)\r\n");
    }

    void send_refusals() {
        RemoteReply r = ask("pagetype=web&command=Send&machine=MILL1&filename=GONE");
        // The File part is empty because it shows the file name box, which only load_file() would
        // have filled, and a missing file is not loaded.
        QCOMPARE(r.body,
                 "Code=0;Mode:0<br>Status:File not found:" + root() + "IN/GONE.NC<br>File:</td>");
        // A start could still come from the polling timer after the reply, so the count is read
        // once the timer has had time to run.
        QTest::qWait(30);
        QCOMPARE(host_->sends, 0);

        host_->sending_now = true;
        host_->file_box = "PART1.NC";
        // PART1.NC exists and could be sent, so sending_now alone is the reason for the refusal.
        // This reply has no Code part, unlike the one for a missing file.
        for (const QByteArray c : {"Send", "Receive"}) {
            r = ask("pagetype=web&machine=MILL1&filename=PART1&command=" + c);
            QCOMPARE(r.body, "Status: Sending in progress<br>File:PART1.NC</td>");
        }
        QTest::qWait(30);
        QCOMPARE(host_->sends + host_->receives, 0);
    }

    void receive_and_reset_with_machine_switch() {
        // A receive needs no existing file: NEW1 becomes IN/NEW1.NC as the target. LATHE differs
        // from the selected MILL1, so the selector moves as well.
        RemoteReply r = ask("pagetype=web&command=Receive&machine=LATHE&filename=NEW1");
        QCOMPARE(host_->target, root() + "IN/NEW1.NC");
        QCOMPARE(host_->receives, 1);
        QCOMPARE(host_->machine_selector_text(), "LATHE");
        QCOMPARE(host_->clear_cancels, 2); // the receive's, and the machine switch's
        QCOMPARE(r.body, "Code=0;Mode:0<br>Status:Receiving<br>File:NEW1.NC</td>");

        host_->status = "Reset done";
        r = ask("pagetype=web&command=Reset&machine=LATHE&filename=A.NC");
        QVERIFY(host_->editor_cleared);
        // The reset empties the file name box, yet the page still marks A.NC, because that name
        // came with the request.
        QCOMPARE(host_->file_box, QString());
        QVERIFY(r.body.contains("<option selected>A.NC;</option>"));
        QVERIFY(r.body.contains("Status: Reset done "));
        // Back at 0, so no action is left for the polling timer.
        QCOMPARE(handler_->action_code(), 0);
    }

    void closed_handler_touches_nothing() {
        handler_->close();
        const RemoteReply r = ask("pagetype=web&command=Change+Machine&machine=LATHE");
        QVERIFY(!r.has_body);
        QCOMPARE(host_->machine_changes, 0);
        // Even the machine field, which other requests with fields apply, must not reach the host
        // once the handler is closed.
        QCOMPARE(host_->current, "MILL1");
    }
};

// Runs without a GUI but with the core application whose events call_handler() relies on. The moc
// file is included after the class because Q_OBJECT stands in a .cpp file.
QTEST_GUILESS_MAIN(TestRemoteHandler)
#include "test_remote_handler.moc"
