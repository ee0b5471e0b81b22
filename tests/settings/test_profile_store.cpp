/*
 * Exercises a ProfileStore against a real DNC.ini in a temporary folder, while its messages and
 * its calls to the host are captured in memory. A test usually loads a machine section, changes
 * the profile or globals in place, saves, and then compares the bytes on disk with the recorded
 * calls. The file, the profile, the shared state and what the host was shown must all agree
 * afterwards, so many tests check more than one of them. The recorded calls build up from the load
 * onwards, so tests look at the last entries or clear the list first.
 */
#include "core/main_state.h"
#include "core/memory_views.h"
#include "core/messenger.h"
#include "recording_profile_host.h"
#include "remote/remote_settings.h"
#include "settings/ini_file.h"
#include "settings/profile_field_texts.h"
#include "settings/profile_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Expected results are built from this text byte for byte, so its layout matters. [Lathe] must
// stay last with no blank line after it, because one test expects a new key at the very end of the
// file. The comment between the two [MILL1] keys shows whether a save keeps lines that are not
// settings.
const QByteArray kIni = "; Varnel settings\r\n"
                        "[Varnel]\r\n"
                        "LanguageFile=Default - English\r\n"
                        "LastMachine=MILL1\r\n"
                        "\r\n"
                        "[Dirs]\r\n"
                        "Dir1=Programs,/nc/\r\n"
                        "\r\n"
                        "[MILL1]\r\n"
                        "CommPort=3\r\n"
                        "; slow old control\r\n"
                        "CommBaudRate=2400\r\n"
                        "\r\n"
                        "[Lathe]\r\n"
                        "CommPort=4\r\n";

// One data folder with its DNC.ini and everything a ProfileStore talks to.
struct Fixture {
    // A null array means no DNC.ini is created and no globals are read. The test is isNull, not
    // isEmpty, so an empty but non-null array would still write an empty file.
    explicit Fixture(const QByteArray& ini = kIni, bool remote_on = false) {
        remote.use_internet_server = remote_on;
        if (!ini.isNull()) {
            write(ini);
            store.read_global_settings(); // as at start-up
        }
    }
    QString path() const { return dir.filePath("DNC.ini"); }
    // WriteOnly truncates, so the whole file is replaced. A failing QVERIFY returns from this
    // function only: the calling test is marked as failed but carries on.
    void write(const QByteArray& bytes) {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened reads as an empty array, so an empty result alone does not
    // prove that the file exists.
    QByteArray read() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    IniFile ini() const { return IniFile::from_bytes(read()); }

    // Declaration order matters: members are built from top to bottom, and messenger and store are
    // given the ones above them. Destruction runs in reverse, so the folder is removed after the
    // store is gone.
    QTemporaryDir dir;
    MainState state;
    RemoteSettings remote;
    MemoryStatusView status;
    MemoryMessageBox box;
    Messenger messenger{remote, status, box};
    RecordingProfileHost host;
    ProfileStore store{dir.path() + "/", state, messenger, remote, host};
};

// kIni already ends its last line, so the leading line break gives one blank line before [M]. The
// last entry in lines needs no line break of its own.
QByteArray with_machine(const QByteArray& lines) {
    return kIni + "\r\n[M]\r\n" + lines + "\r\n";
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Every test builds its own Fixture, so no file or state carries over
// between tests or rows.
class TestProfileStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void load_applies_the_profile() {
        Fixture fx(kIni + "\r\n[Varnel]\r\nWindowColor=0\r\n" // a duplicate: not searched
                   + "[M]\r\nFontSize=12\r\nEditorBold=1\r\nFileBold=1\r\nTheme=1\r\n"
                     "DefaultExt=nc\r\nFilterFiles=1\r\nSelectStart=1\r\nStripChars=%<13>\r\n");
        // The globals were already read by the Fixture. Changing the first [Varnel] section now
        // shows that loading a machine reads them again: both new values can only come from this
        // second read.
        fx.write(QByteArray(fx.read()).replace("LastMachine=MILL1",
                                               "WindowColor=1\r\nBexlinPath=bexlin.exe"));
        // The section is written [M], so the lower-case name also checks that the lookup ignores
        // case.
        fx.store.read_setting_values("m");
        const MachineProfile& p = fx.store.profile();
        // <13> stands for the character with code 13, so the text %<13> becomes two bytes, a
        // percent sign and a carriage return.
        QCOMPARE(p.strip_set, QByteArray("%\r"));
        QVERIFY(p.port_reopen);
        QCOMPARE(fx.store.globals().BexlinPath, fx.dir.path() + "/bexlin.exe");
        // FontSize=12 reaches the editor font only; the file font is set with 9, a size this file
        // does not contain. The filter is made from the extension, nc giving *.nc, while the
        // profile shown to the host has it as .nc.
        for (const char* call : {"select_start 1", "editor_font 12 1", "file_font 9 1", "highlight",
                                 "theme 1", "window_color 1", "filter *.nc"})
            QVERIFY2(fx.host.calls.contains(call), call);
        QCOMPARE(fx.host.shown.DefaultExt, QString(".nc"));
        QCOMPARE(fx.host.calls.mid(fx.host.calls.size() - 2),
                 (QStringList{"status red", "stop_button"}));
        QVERIFY(fx.box.shown.empty());
    }

    void filter_removed_when_off() {
        Fixture fx(with_machine("DefaultExt=nc\r\nFilterFiles=0"));
        fx.store.read_setting_values("M");
        // The trailing space belongs to the recorded text: the filter is set to an empty string
        // although DefaultExt still holds nc.
        QVERIFY(fx.host.calls.contains("filter "));
    }

    void auto_serve_on_load_data() {
        QTest::addColumn<bool>("autoServe");
        QTest::addColumn<bool>("waitInFile");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<bool>("autoServeAfter");
        QTest::addColumn<bool>("waitAfter");
        QTest::addColumn<QStringList>("lastCalls");
        const QStringList stopped{"status red", "stop_button"};
        QTest::newRow("off") << false << false << false << false << false << stopped;
        // Turning auto serve on forces the wait flag, so 0 in the file ends as true.
        QTest::newRow("on ticks wait for signal")
            << true << false << false << true << true
            << QStringList{"status blue", "auto_serve_receive"};
        // A refused switch-on clears the wait flag as well, although the file has it set. In the
        // next row auto serve was not asked for, so the same flag survives.
        QTest::newRow("on while remote is on") << true << true << true << false << false << stopped;
        QTest::newRow("off while remote is on")
            << false << true << true << false << true << stopped;
    }
    void auto_serve_on_load() {
        QFETCH(bool, autoServe);
        QFETCH(bool, waitInFile);
        QFETCH(bool, remote);
        QFETCH(bool, autoServeAfter);
        QFETCH(bool, waitAfter);
        QFETCH(QStringList, lastCalls);
        Fixture fx(with_machine(QByteArray("AutoServe=") + (autoServe ? "1" : "0") +
                                "\r\nWaitForSignal=" + (waitInFile ? "1" : "0")),
                   remote);
        fx.state.auto_serve = !autoServeAfter; // a previous machine's state must not stay
        fx.store.read_setting_values("M");
        QCOMPARE(fx.store.profile().AutoServe, autoServeAfter);
        QCOMPARE(fx.state.auto_serve, autoServeAfter);
        QCOMPARE(fx.store.profile().WaitForSignal, waitAfter);
        QCOMPARE(fx.host.shown.AutoServe, autoServeAfter);
        QCOMPARE(fx.host.calls.mid(fx.host.calls.size() - 2), lastCalls);
        // Only the row that asks for auto serve with the remote on expects the note; in the other
        // three it must be absent.
        const bool refused = autoServe && remote;
        // While the remote is on, the message reaches the status line, not a box.
        QCOMPARE(fx.status.notes.contains("Cannot use Autoserve when Remote is active"), refused);
        QVERIFY(fx.box.shown.empty());
    }

    // The same rules hold when the switch is used without loading a machine. The remote flag is
    // changed between calls on one store, so it has to be looked up at each call and not
    // remembered from construction.
    void auto_serve_switch_outside_a_load() {
        Fixture fx(kIni, true);
        fx.store.profile().WaitForSignal = true;
        fx.store.set_auto_serve(true);
        QVERIFY(!fx.store.profile().AutoServe && !fx.store.profile().WaitForSignal);
        QVERIFY(!fx.host.shown.WaitForSignal); // the ticks follow
        fx.remote.use_internet_server = false;
        fx.store.set_auto_serve(true);
        QVERIFY(fx.store.profile().AutoServe && fx.store.profile().WaitForSignal);
        QVERIFY(fx.state.auto_serve);
        fx.store.set_auto_serve(false);
        QVERIFY(!fx.state.auto_serve);
        // Switching off does not undo the tick that switching on made.
        QVERIFY(fx.store.profile().WaitForSignal);
    }

    void save_with_no_machine_writes_default() {
        Fixture fx;
        fx.store.read_setting_values("MILL1");
        // An empty machine name sends the profile to [Default]. The values are those loaded from
        // [MILL1], speed 2400 and port 3, and the new section goes after the existing text.
        QVERIFY(fx.store.set_settings(QString()));
        const QByteArray out = fx.read();
        QVERIFY2(out.startsWith(kIni + "\r\n[Default]\r\nCommBaudRate=2400\r\nCommPort=3\r\n"),
                 out.constData());
        QCOMPARE(fx.ini().value("Default", "UseSubPrograms"), QString("0"));
        // A full save leaves this key out; write_select_start is the call that puts it in the
        // file.
        QVERIFY(!fx.ini().has_key("Default", "SelectStart"));
        QVERIFY(fx.box.shown.empty());
    }

    void save_keeps_every_other_line() {
        Fixture fx;
        fx.store.read_setting_values("mill1");
        fx.store.profile().CommBaudRate = 9600;
        QVERIFY(fx.store.set_settings("MILL1"));
        const QByteArray out = fx.read();
        // Everything before the section and the section's own first lines stay as written;
        // new keys come after the last key line, before the blank line.
        QVERIFY(out.startsWith("; Varnel settings\r\n[Varnel]\r\nLanguageFile=Default - "
                               "English\r\nLastMachine=MILL1\r\n\r\n[Dirs]\r\nDir1=Programs,"
                               "/nc/\r\n\r\n[MILL1]\r\nCommPort=3\r\n; slow old control\r\n"
                               "CommBaudRate=9600\r\nPunchType=1\r\n"));
        QVERIFY(out.endsWith("AutoReceiveSeconds=2\r\n\r\n[Lathe]\r\nCommPort=4\r\n"));
    }

    // Corrections happen at two points. Handshake 5 becomes 4 and seconds 45 becomes 0 already at
    // load, whereas punch wait 250 and port 0 load unchanged and turn into 100 and 1 only when
    // saved.
    void save_corrections_reach_file_and_profile_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("loaded");
        QTest::addColumn<int>("saved");
        QTest::newRow("punch wait 250") << QByteArray("PunchWait=250") << "PunchWait" << 250 << 100;
        QTest::newRow("handshake 5") << QByteArray("CommHandshake=5") << "CommHandshake" << 4 << 4;
        QTest::newRow("port 0") << QByteArray("CommPort=0") << "CommPort" << 0 << 1;
        QTest::newRow("seconds 45")
            << QByteArray("AutoReceiveSeconds=45") << "AutoReceiveSeconds" << 0 << 0;
    }
    void save_corrections_reach_file_and_profile() {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        QFETCH(int, loaded);
        QFETCH(int, saved);
        Fixture fx(with_machine(line));
        fx.store.read_setting_values("M");
        // Any key not named here falls through to AutoReceiveSeconds, so a row for another key
        // needs its own branch.
        auto field = [&](const MachineProfile& p) {
            return key == "PunchWait"       ? p.PunchWait
                   : key == "CommHandshake" ? p.CommHandshake
                   : key == "CommPort"      ? p.CommPort
                                            : p.AutoReceiveSeconds;
        };
        QCOMPARE(field(fx.store.profile()), loaded);
        QVERIFY(fx.store.set_settings("M"));
        // The fallback of -1 is not an expected value in any row, so a key missing from the file
        // fails the comparison.
        QCOMPARE(fx.ini().int_value("M", key, -1), saved);
        QCOMPARE(field(fx.store.profile()), saved);
        QCOMPARE(field(fx.host.shown), saved);
    }

    void arithmetic_in_numeric_fields() {
        Fixture fx;
        fx.store.read_setting_values("MILL1");
        // The texts are worked out as sums before they reach the profile. The last gives 13.5 and
        // is saved as 13, so the fraction is dropped.
        apply_field_texts({"2+1", "2*5", "2*5", "4/2", "3*4.5"}, fx.store.profile());
        QVERIFY(fx.store.set_settings("MILL1"));
        const IniFile ini = fx.ini();
        QCOMPARE(ini.int_value("MILL1", "CommPort", -1), 3);
        QCOMPARE(ini.int_value("MILL1", "PunchWait", -1), 10);
        QCOMPARE(ini.int_value("MILL1", "RenumberStart", -1), 10);
        QCOMPARE(ini.int_value("MILL1", "RenumberIncrement", -1), 2);
        QCOMPARE(ini.int_value("MILL1", "AutoReceiveSeconds", -1), 13);
    }

    void malformed_control_string_is_refused_data() {
        // Each text does two jobs: its first word picks the profile field to spoil, and the whole
        // of it must open the error message.
        QTest::addColumn<QString>("field");
        QTest::newRow("strip") << "Strip Characters";
        QTest::newRow("before") << "Before String";
        QTest::newRow("after") << "After String";
    }
    void malformed_control_string_is_refused() {
        QFETCH(QString, field);
        Fixture fx;
        fx.store.read_setting_values("MILL1");
        // Drops the calls made by the load, so the final check sees only what the refused save
        // did.
        fx.host.calls.clear();
        MachineProfile& p = fx.store.profile();
        (field.startsWith("Strip")    ? p.StripChars
         : field.startsWith("Before") ? p.BeforeString
                                      : p.AfterString) = "%<13";
        // A valid change made alongside the bad string. The file must stay identical and the host
        // must get no call, so the strings have to be checked before anything is written or
        // applied.
        fx.store.globals().LanguageFile = "Deutsch.lang";
        QVERIFY(!fx.store.set_settings("MILL1"));
        QCOMPARE(fx.read(), kIni);
        QCOMPARE(fx.box.shown.size(), size_t(1));
        QVERIFY2(fx.box.shown[0].body.startsWith(field + ":"), qPrintable(fx.box.shown[0].body));
        QVERIFY(fx.host.calls.isEmpty());
    }

    void settings_file_problems_are_reported() {
        // The data folder is missing: nothing to read, and the save cannot go anywhere.
        Fixture gone;
        QVERIFY(gone.dir.remove());
        gone.store.read_setting_values("MILL1");
        QVERIFY(gone.box.shown.empty()); // a missing file just gives the defaults
        // The Fixture's file had port 3 for this machine, so 1 shows that the default was used.
        QCOMPARE(gone.store.profile().CommPort, 1);
        QVERIFY(!gone.store.set_settings("MILL1"));
        QCOMPARE(gone.box.shown.size(), size_t(1));
        QVERIFY(gone.box.shown[0].body.contains("DNC.ini"));

        // DNC.ini is a folder: reported on load, and a save must not replace it.
        Fixture folder(QByteArray{});
        // The subfolder keeps the DNC.ini folder from being empty and gives the later checks
        // something to find if a save tried to replace it.
        QVERIFY(QDir(folder.dir.path()).mkpath("DNC.ini/keep"));
        folder.store.read_setting_values("MILL1");
        QCOMPARE(folder.box.shown.size(), size_t(1));
        QVERIFY(!folder.store.set_settings("MILL1"));
        // The count is cumulative: one message from the load and one from the failed save.
        QCOMPARE(folder.box.shown.size(), size_t(2));
        QVERIFY(QFileInfo(folder.path() + "/keep").isDir());
        QVERIFY(!folder.store.write_select_start("MILL1", true));
        QVERIFY(QFileInfo(folder.path() + "/keep").isDir());
    }

    void malformed_strip_chars_in_the_file_are_reported_on_load() {
        Fixture fx(with_machine("StripChars=<x>"));
        fx.store.read_setting_values("M");
        // A load reports the bad text and carries on with nothing to strip, unlike a save, which
        // is refused.
        QVERIFY(fx.store.profile().strip_set.isEmpty());
        QCOMPARE(fx.box.shown.size(), size_t(1));
        QCOMPARE(fx.store.profile().StripChars, QString("<x>")); // kept for the operator to fix
    }

    void language_reloaded_only_when_changed() {
        Fixture fx;
        fx.store.read_global_settings();
        QCOMPARE(fx.store.language_in_use(), QString("Default - English"));
        fx.store.read_setting_values("MILL1");
        QVERIFY(fx.store.set_settings("MILL1"));
        QVERIFY(!fx.host.calls.join(',').contains("language"));
        fx.store.globals().LanguageFile = "Deutsch.lang";
        QVERIFY(fx.store.set_settings("MILL1"));
        // The second save finds the new language already in use, so the host must still have been
        // told only once.
        QVERIFY(fx.store.set_settings("MILL1"));
        QCOMPARE(fx.host.calls.filter("language").size(), 1);
        QVERIFY(fx.host.calls.contains("language Deutsch.lang"));
        QCOMPARE(fx.ini().value("Varnel", "LanguageFile"), QString("Deutsch.lang"));
        QCOMPARE(fx.store.language_in_use(), QString("Deutsch.lang"));
    }

    void auto_serve_saved_without_the_remote_guard() {
        Fixture fx(kIni, true);
        fx.store.read_setting_values("MILL1");
        // Setting the field directly bypasses set_auto_serve, which would refuse while the remote
        // is on. The save accepts it, and also turns the wait flag back on, in the file as 1.
        fx.store.profile().AutoServe = true;
        fx.store.profile().WaitForSignal = false;
        QVERIFY(fx.store.set_settings("MILL1"));
        QVERIFY(fx.ini().bool_value("MILL1", "AutoServe", false));
        QVERIFY(fx.ini().bool_value("MILL1", "WaitForSignal", false));
        QVERIFY(fx.state.auto_serve);
        // A load with auto serve on ends with auto_serve_receive; a save ends with clear_cancel
        // instead.
        QCOMPARE(fx.host.calls.mid(fx.host.calls.size() - 2),
                 (QStringList{"status blue", "clear_cancel"}));
    }

    void select_start_single_key() {
        Fixture fx;
        // With no machine name there is no section to write to. The call still succeeds and
        // changes the profile, but the file keeps its exact bytes.
        QVERIFY(fx.store.write_select_start(QString(), true));
        QCOMPARE(fx.read(), kIni);
        QVERIFY(fx.store.profile().SelectStart);
        QVERIFY(fx.store.write_select_start("Lathe", true));
        QCOMPARE(fx.read(), kIni + "SelectStart=1\r\n");
        // The second write must replace the value in place, whatever the case of the name; a
        // duplicate key would make the file longer than expected.
        QVERIFY(fx.store.write_select_start("lathe", false));
        QCOMPARE(fx.read(), kIni + "SelectStart=0\r\n");

        Fixture none(QByteArray{});
        // Without a machine name, a missing DNC.ini must not be created either.
        QVERIFY(none.store.write_select_start(QString(), true));
        QVERIFY(!QFile::exists(none.path()));
    }

    void last_machine_written_at_close() {
        Fixture fx;
        QString error;
        QVERIFY(fx.store.write_last_machine("Lathe", &error));
        // Comparing the whole file shows that only the value on this one line changed.
        QCOMPARE(fx.read(), QByteArray(kIni).replace("LastMachine=MILL1", "LastMachine=Lathe"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The include after it is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestProfileStore)
#include "test_profile_store.moc"
