/*
 * Checks the text side of the remote interface without a server: form bytes in, pages and short
 * replies out, and the choice of addresses. Most checks are table driven: a slot ending in _data
 * fills named columns, and Qt Test runs the slot of the same name once per row, where QFETCH reads
 * the columns back. The page checks fill a PageData by hand and search the resulting HTML for
 * exact fragments, so blanks and line ends count too.
 */
#include "remote/form_fields.h"
#include "remote/local_addresses.h"
#include "remote/remote_handler.h"
#include "remote/web_page.h"

#include "i18n/text_table.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Test columns travel through QVariant, so the element type of the QList<AdapterInfo> column must
// be known to Qt's meta-type system. The macro has to stand at global scope, ahead of the first
// use.
Q_DECLARE_METATYPE(AdapterInfo)

// The request fields as they arrive, the page and the short replies as they leave, and the
// address list of the Remote dialog.
class TestRemotePage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TextTable::instance().set_default_texts(); }

    void fields_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("plus is a blank") << QByteArray("command=Up+One+Level") << "command"
                                         << "Up One Level";
        QTest::newRow("percent") << QByteArray("command=folder%3AJOBS") << "command"
                                 << "folder:JOBS";
        // A plus sent as %2B has to survive. Changing plus to blank after percent decoding would
        // turn A%2BB into "A B".
        QTest::newRow("encoded plus") << QByteArray("mask=A%2BB") << "mask"
                                      << "A+B";
        // G is no hex digit and %4 ends one digit short. Both stay in the value as typed instead
        // of being dropped.
        QTest::newRow("bad percent kept") << QByteArray("mask=%G1%4") << "mask"
                                          << "%G1%4";
        QTest::newRow("first wins") << QByteArray("fd=1&fd=0") << "fd"
                                    << "1";
        // An absent field and a name without an equals sign, two rows down, both read as empty, so
        // value() alone can't tell them apart.
        QTest::newRow("missing is empty") << QByteArray("fd=1") << "mask"
                                          << "";
        QTest::newRow("no equals") << QByteArray("command") << "command"
                                   << "";
        // Single bytes above 0x7F are windows-1252: 0x80 is the euro sign and 0xE9 is e with an
        // acute accent. Neither would be valid as UTF-8 here.
        QTest::newRow("windows-1252")
            << QByteArray("machine=%80%E9") << "machine" << QString::fromUtf8("\u20AC\u00E9");
        QTest::newRow("empty pairs") << QByteArray("&&fd=1&") << "fd"
                                     << "1";
    }
    void fields() {
        QFETCH(QByteArray, text);
        QFETCH(QString, name);
        QFETCH(QString, value);
        FormFields f;
        f.add(text);
        QCOMPARE(f.value(name), value);
    }

    void oversized_field_is_cut() {
        FormFields f;
        // The limit counts the value without its name: 1048576 bytes are cut to exactly 65536, and
        // the shortened field is kept rather than refused.
        f.add("filename=" + QByteArray(1 << 20, 'A'), 64 * 1024);
        QCOMPARE(f.value("filename").size(), 64 * 1024);
    }

    void page_text_round_trip() {
        const QString text = QString::fromUtf8("\u20AC \u00E9 \u2122 A");
        QCOMPARE(decode_page_text(encode_page_text(text)), text);
        // A character outside windows-1252 becomes one question mark, so the round trip holds just
        // for text the set can express.
        QCOMPARE(encode_page_text(QString::fromUtf8("\u4E2D")), QByteArray("?"));
    }

    void bare_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("bare");
        QTest::newRow("plain") << "PART1.NC" << true;
        QTest::newRow("blank inside") << "MY PART" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("hidden") << ".keys" << false;
        QTest::newRow("dot inside") << "PART1.NC" << true;
        QTest::newRow("slash") << "IN/PART1" << false;
        QTest::newRow("backslash") << "IN\\PART1" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("parent") << ".." << false;
        // Two dots in a row are refused even inside a name, where they don't mean the parent
        // folder; a single inner dot passes.
        QTest::newRow("dots inside") << "A..B" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("home") << "~root" << false;
    }
    void bare_names() {
        QFETCH(QString, name);
        QFETCH(bool, bare);
        QCOMPARE(RemoteHandler::is_bare_name(name), bare);
    }

    void file_details_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("details");
        QTest::newRow("afternoon")
            << QDateTime(QDate(2015, 12, 5), QTime(15, 7)) << "(1234) 12/5/15;3:07PM";
        // Hour 0 must show as 12 with AM, and hour 12 in the next row as 12 with PM; a bare hour
        // modulo 12 would give 0 for both. Month and day carry no leading zero, while the
        // two-digit year does: 2009 gives 09.
        QTest::newRow("midnight") << QDateTime(QDate(2009, 1, 9), QTime(0, 0))
                                  << "(1234) 1/9/09;12:00AM";
        QTest::newRow("noon") << QDateTime(QDate(2021, 7, 14), QTime(12, 30))
                              << "(1234) 7/14/21;12:30PM";
        QTest::newRow("morning") << QDateTime(QDate(2000, 10, 31), QTime(11, 59))
                                 << "(1234) 10/31/00;11:59AM";
    }
    void file_details() {
        QFETCH(QDateTime, time);
        QFETCH(QString, details);
        // The leading colons are needed: inside the class, the slot of the same name hides the
        // free function.
        QCOMPARE(::file_details(1234, time), details);
    }

    void page_places_its_parts() {
        PageData d;
        d.machines = {"LATHE", "MILL1"};
        d.selected_machine = 1;
        d.default_ext = ".NC";
        d.entries = {
            {"JOBS", true, 0, {}, {}}, {"A.NC", false, 3, {}, {}}, {"B.NC", false, 4, {}, {}}};
        d.selected_file = "B.NC";
        d.auto_serve = true;
        d.status = "Ready";
        d.file_box = "A.NC";
        const QString page = full_page(d);
        QVERIFY(page.contains("<title>DNC Remote</title>"));
        QVERIFY(page.contains("charset=windows-1252"));
        // The selected index counts from zero and skips the None entry, so 1 means MILL1. The
        // default extension follows the semicolon of the selected machine alone.
        QVERIFY(page.contains("<option>None;</option><option>LATHE</option>"
                              "<option selected>MILL1;.NC</option></select>"));
        QVERIFY(page.contains("id=\"filename\"><option>None</option><option>A.NC;</option>"
                              "<option selected>B.NC;</option></select>"));
        QVERIFY(page.contains("<p>Mode: 1 <br>Status: Ready <br>File: A.NC </td>"));
        // The folder is in the entries, yet the full page leaves it out; folders_page below is
        // where it appears.
        QVERIFY(!page.contains("JOBS"));

        const QString web = folders_page(d, "/nc/", "web");
        QVERIFY(web.contains("<p>Path:/nc/</p>"));
        // For the web type a folder is a submit button whose value is itself a command, the same
        // folder:JOBS text the field decoding row expects. The phone type lists the bare name.
        QVERIFY(web.contains("<p>Folders:</p><input type=\"submit\" name=\"command\" "
                             "value=\"folder:JOBS\"><br>\r\r\n</td>"));
        const QString phone = folders_page(d, "/nc/", "phone");
        QVERIFY(phone.contains("<p>Folders:</p>JOBS<br>\r\r\n</td>"));

        d.with_options = false;
        const QString bare = full_page(d);
        // The search is for A.NC with its semicolon, the form used in the option list, because the
        // file box still prints A.NC without one.
        QVERIFY(!bare.contains("MILL1") && !bare.contains("A.NC;"));
        QVERIFY(bare.contains("Status: Ready "));
    }

    // Every insertion lands at the template's own place, whatever the texts inserted
    // before it hold.
    void labels_inside_inserted_text() {
        PageData d;
        d.entries = {{"JOBS", true, 0, {}, {}}, {"Path:A.NC", false, 3, {}, {}}};
        // These values repeat the page's own labels. A builder that looked for "Folders:" in the
        // partly filled page would stop inside the status text and put the folder buttons there.
        d.status = "Search: Folders:*";
        d.file_box = "File:Mode:Status:.NC";
        d.machines = {"Path:", "</option>"};
        d.selected_machine = 0;
        const QString page = folders_page(d, "/nc/", "web");
        QVERIFY2(page.contains("<p>Mode: 0 <br>Status: Search: Folders:* <br>"
                               "File: File:Mode:Status:.NC </td>"),
                 qPrintable(page));
        QVERIFY(page.contains("<p>Path:/nc/</p>\r\n<p>Folders:</p><input type=\"submit\" "
                              "name=\"command\" value=\"folder:JOBS\"><br>\r\r\n</td>"));
        QVERIFY(page.contains("id=\"filename\"><option>None</option><option>Path:A.NC;</option>"
                              "</select>"));
        QVERIFY(page.contains("<option>None;</option><option selected>Path:;</option>"
                              "<option>&lt;/option&gt;</option></select>"));
        // The contains checks would still pass if a part were inserted twice, so the folder and
        // the path are also counted.
        QCOMPARE(page.count("folder:JOBS"), 1);
        QCOMPARE(page.count("/nc/"), 1);
    }

    void names_are_html_text() {
        PageData d;
        d.entries = {{"<b>&.NC", false, 1, {}, {}}};
        // The ampersand has to be escaped before the angle brackets, or in the same pass;
        // otherwise the entities written for the brackets would be escaped again.
        QVERIFY(full_page(d).contains("<option>&lt;b&gt;&amp;.NC;</option>"));
    }

    void status_reply_codes_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reply");
        QTest::newRow("sent") << "Finished Sending"
                              << "Code=4;Mode:0<br>Status:Finished Sending<br>File:P.NC</td>";
        QTest::newRow("received") << "Finished Receiving"
                                  << "Code=3;Mode:0<br>Status:Finished Receiving<br>File:P.NC</td>";
        // The status must match as a whole: a finished text with anything after it falls back to
        // code 0.
        QTest::newRow("anything else") << "Finished Sending 2"
                                       << "Code=0;Mode:0<br>Status:Finished Sending 2<br>"
                                          "File:P.NC</td>";
    }
    void status_reply_codes() {
        QFETCH(QString, status);
        QFETCH(QString, reply);
        QCOMPARE(status_reply(status, false, "P.NC"), reply);
    }

    void file_view_line_ends() {
        QTemporaryDir dir;
        const QString path = dir.path() + "/P.NC";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The four lines end in LF, CRLF, CR and nothing. Each comes out with one CRLF, so the
        // pair counts as a single end and adds no blank line, and the last line gains an end.
        f.write("%\nG01\r\nM30\r%");
        // Closing flushes the buffered bytes, which file_view needs because it opens the file by
        // path.
        f.close();
        QCOMPARE(file_view(path), path + "\r\n%\r\nG01\r\nM30\r\n%\r\n");
        // A folder exists but is no file to show, so it gets the same answer as a missing one.
        QCOMPARE(file_view(dir.path()), "File not found");
    }

    void address_list_data() {
        QTest::addColumn<QList<AdapterInfo>>("adapters");
        QTest::addColumn<QStringList>("addresses");
        const AdapterInfo eth{"00:1A:2B:3C:4D:5E", {"192.168.1.5", "10.0.0.2"}};
        const AdapterInfo loop{"00:00:00:00:00:00", {"127.0.0.1"}};
        const AdapterInfo tunnel{"", {"10.8.0.1"}};
        const AdapterInfo unset{"00:1A:2B:3C:4D:60", {"0.0.0.0"}};
        const AdapterInfo wifi{"00:1A:2B:3C:4D:61", {"172.16.0.9"}};
        const AdapterInfo none{"00:1A:2B:3C:4D:62", {}};
        QTest::newRow("all kinds") << QList<AdapterInfo>{loop, eth, tunnel, unset, none, wifi}
                                   << QStringList{"192.168.1.5", "10.0.0.2", "172.16.0.9"};
        QTest::newRow("nothing") << QList<AdapterInfo>{loop} << QStringList{};
    }
    void address_list() {
        QFETCH(QList<AdapterInfo>, adapters);
        QFETCH(QStringList, addresses);
        QCOMPARE(local_address_list(adapters), addresses);
    }
};

// Runs under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestRemotePage)
#include "test_remote_page.moc"
