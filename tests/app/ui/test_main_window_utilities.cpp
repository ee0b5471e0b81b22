/*
 * Drives the main window's utility menu items and its Setup Sheet button against a throwaway
 * folder, checking which program gets started, with which arguments and in which working folder. A
 * test first writes shell scripts in place of the external programs, then builds a window on ini
 * files made for the case, triggers an action and waits for the script's record to appear.
 * Refusals are read from the recording message box or the status text instead. The folder and the
 * message box are shared through the fixture and renewed before a test runs.
 */
#include "app/ui/main_window.h"
#include "browser/ui/file_list.h"
#include "core/memory_views.h"
#include "serial/fake_serial_device.h"

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Creates missing parent folders first, so tests can name nested paths freely. Returns the path on
// success and an empty string if the file can't be opened.
QString write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes);
    return path;
}

// A stand-in program: writes its argument count, its arguments (one a line) and its
// working folder into "<itself>.args"; the file appears whole (written, then renamed).
QString write_recorder(const QString& path) {
    write_file(path, "#!/bin/sh\n"
                     "out=\"$0.args\"\n"
                     "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; pwd; }"
                     " > \"$out.part\"\n"
                     "mv \"$out.part\" \"$out\"\n");
    // The execute right is added here because write_file creates a plain file, which the system
    // would refuse to start.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

// What the recorder at `path` was started with: the arguments, then the working folder.
QStringList recorded(const QString& path) {
    QFile file(path + ".args");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One empty argument started in /x/bin is stored as "1", "", "/x/bin". The final newline adds
    // an empty last entry, which is dropped, then the count goes, leaving {"", "/x/bin"}. An empty
    // argument therefore still shows up as an entry.
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (!lines.isEmpty())
        lines.removeFirst(); // the count, checked by the lines that follow
    return lines;
}

// Resolves links, since the working folder the script prints may differ in spelling from a
// temporary path that runs through a link.
QString canonical(const QString& folder) {
    return QFileInfo(folder).canonicalFilePath();
}

} // namespace

class TestMainWindowUtilities : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    // The window gets a pointer to this box, so it has to outlive the windows, which are local to
    // the tests.
    MemoryMessageBox box_;

    QString data() const { return dir_->path() + "/"; }
    // Builds a started window on the test folder. A null `utilities` writes no DNCUtilities.ini,
    // while an empty but non-null one writes an empty file; an empty `ini` selects the default
    // setup with one machine, MILL 2.
    std::unique_ptr<TPunch_d> make(const QByteArray& utilities, const QByteArray& ini = {}) {
        write_file(data() + "DNC.ini",
                   ini.isEmpty() ? "[Varnel]\r\n[MILL 2]\r\nPunchType=1\r\n" : ini);
        if (!utilities.isNull())
            write_file(data() + "DNCUtilities.ini", utilities);
        auto w = std::make_unique<TPunch_d>(data(), parse_command_line({}), &box_,
                                            std::make_unique<FakeSerialDevice>());
        // Questions are answered yes at once, so no dialog can hold up a test.
        w->ask_yes_no = [](const QString&, const QString&) { return true; };
        w->finish_start();
        w->utility_folder = data() + "bin";
        // Drops whatever was shown during start, so tests can count messages from zero.
        box_.shown.clear();
        return w;
    }
    static void select_in_list(TPunch_d& w, const QString& path) {
        w.show_folder(QFileInfo(path).path());
        FileListView* list = w.file_list();
        const QString name = QFileInfo(path).fileName();
        // Retries while events are processed, so names that turn up after show_folder returns
        // still count; on failure it prints what the list did hold.
        QTRY_VERIFY2(list->shown_names().contains(name),
                     qPrintable(list->shown_names().join('|') + " in " + list->folder() + " / " +
                                w.status_text()));
        for (int r = 0; r < list->shown_count(); ++r) {
            const QModelIndex i = list->model()->index(r, 0, list->rootIndex());
            if (i.data().toString() == name)
                list->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect |
                                                      QItemSelectionModel::Rows);
        }
        // Confirms that the selection took effect, as the callers depend on the list reporting
        // this very file.
        QCOMPARE(list->selected_path(), QFileInfo(path).absoluteFilePath());
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and data row. Replacing the pointer deletes the
    // previous folder with its scripts and records.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        box_.shown.clear();
    }

    void items_follow_the_utilities_file_data() {
        QTest::addColumn<QByteArray>("utilities");
        QTest::addColumn<QStringList>("captions"); // visible items by tag, "-" for hidden
        const QStringList none(10, "-");
        QTest::newRow("missing file") << QByteArray() << none;
        QTest::newRow("empty file") << QByteArray("") << none;
        QStringList some = none;
        // Index is tag minus one: Utility1 fills entry 0 and Utility10 entry 9. Utility2 has a key
        // without a value and is expected to stay hidden like the absent ones.
        some[0] = "List";
        some[2] = "Backup";
        some[9] = ",";
        QTest::newRow("some keys") << QByteArray("[Utilities]\r\nUtility3=Backup,backup.exe\r\n"
                                                 "Utility1=List,/t/bexlin.exe,1\r\n"
                                                 "Utility2=\r\nUtility10=',x.exe\r\n")
                                   << some;
    }
    void items_follow_the_utilities_file() {
        QFETCH(QByteArray, utilities);
        QFETCH(QStringList, captions);
        auto w = make(utilities);
        QStringList shown;
        for (int tag = 1; tag <= 10; ++tag) {
            QAction* item = w->utility_item(tag);
            // Tag 1 gives "Utility11" and tag 10 gives "Utility101"; the lookup below also proves
            // that the item belongs to the window under that name.
            QCOMPARE(item->objectName(), QStringLiteral("Utility%1").arg(tag * 10 + 1));
            QVERIFY(w->findChild<QAction*>(item->objectName()) == item);
            shown << (item->isVisible() ? item->text() : "-");
        }
        QCOMPARE(shown, captions);
    }

    // A utility without a file option runs from the program's folder with the current file
    // in quotes, which without a loaded file is one empty argument.
    void runs_a_bare_command_with_the_current_file() {
        const QString stub = write_recorder(data() + "bin/backup.exe");
        auto w = make("[Utilities]\r\nUtility3=Backup,backup.exe\r\n");
        w->utility_item(3)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stub + ".args"), 30000);
        QCOMPARE(recorded(stub), (QStringList{"", canonical(data() + "bin")}));
        QVERIFY(box_.shown.empty());

        // The old record must go, or the wait below would succeed at once on the first run's
        // output.
        QFile::remove(stub + ".args");
        const QString part = write_file(data() + "progs/PART 1.NC", "%\nO1\n%\n");
        QVERIFY(w->load_into_editor(part));
        w->utility_item(3)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stub + ".args"), 30000);
        QCOMPARE(recorded(stub), (QStringList{part, canonical(data() + "bin")}));
    }

    // File names with quotes, blanks and shell characters reach the program as one
    // argument; nothing of them is run.
    void passes_the_file_as_one_argument_never_through_a_shell() {
        // The stub lies outside the utility folder and is configured by its full path; the
        // expected working folder is the stub's own, not the utility folder.
        const QString stub = write_recorder(data() + "tools/BEXLIN.EXE");
        auto w = make("[Utilities]\r\nUtility1=List," + stub.toUtf8() + ",1\r\n");
        // With option 1 and nothing loaded, a message is expected instead of a start.
        w->utility_item(1)->trigger();
        QCOMPARE(box_.shown.size(), size_t(1));
        QCOMPARE(box_.shown[0].title, QString("No File Selected"));

        const QString part = write_file(
            data() + "progs/a \"b\" ;touch pwned| $(touch pwned2) `id` &>x <y.nc", "%\nO1\n%\n");
        // An empty path would mean the file system refused the odd name, leaving nothing to test.
        QVERIFY(!part.isEmpty());
        QVERIFY(w->load_into_editor(part));
        w->utility_item(1)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stub + ".args"), 30000);
        QCOMPARE(recorded(stub), (QStringList{"/F" + part, canonical(data() + "tools")}));
        // The commands hidden in the name would create their files in the working folder, so it
        // must hold just the stub and its record. The two checks after this cover the part's
        // folder and the data folder.
        const QStringList left = QDir(data() + "tools").entryList(QDir::Files);
        QCOMPARE(left, (QStringList{"BEXLIN.EXE", "BEXLIN.EXE.args"}));
        QVERIFY(!QFile::exists(data() + "progs/pwned"));
        QVERIFY(!QFile::exists(data() + "pwned"));
    }

    void option_two_prefers_the_one_selected_file() {
        const QString stub = write_recorder(data() + "bin/pick");
        auto w = make("[Utilities]\r\nUtility4=Pick,pick,2\r\n");
        w->utility_item(4)->trigger();
        QCOMPARE(box_.shown.size(), size_t(1));
        QCOMPARE(box_.shown[0].title, QString("No File Selected"));

        const QString loaded = write_file(data() + "loaded.nc", "%\n");
        const QString selected = write_file(data() + "selected.nc", "%\n");
        QVERIFY(w->load_into_editor(loaded));
        // Now one file is loaded and a different one selected, so the recorded argument shows
        // which of them won.
        select_in_list(*w, selected);
        w->utility_item(4)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stub + ".args"), 30000);
        QCOMPARE(recorded(stub).value(0), QFileInfo(selected).absoluteFilePath());
    }

    // Only the exact lower-case extension runs as a script inside the program; any other
    // spelling is started as a program.
    void script_extension_decides_inside_or_outside() {
        write_file(data() + "bin/check.pcu", "' checks the program\n");
        // The two names differ only in case, so this test needs a file system that keeps them as
        // separate files.
        const QString upper = write_recorder(data() + "bin/CHECK.PCU");
        auto w = make("[Utilities]\r\nUtility2=Check,check.pcu,0\r\nUtility5=Big,CHECK.PCU\r\n");
        w->utility_item(2)->trigger();
        QVERIFY(!w->status_text().startsWith("Could not start"));
        w->utility_item(5)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(upper + ".args"), 30000);
        // The bare command passes one empty argument, and an empty string compares equal to a null
        // QString.
        QCOMPARE(recorded(upper).value(0), QString());
    }

    void reports_what_cannot_start() {
        // Covers two failures: a missing program brings up a box with its full path, while one
        // that exists but can't be executed is reported in the status text. The box count
        // therefore stays at 1 after the second trigger.
        write_file(data() + "bin/plain.exe", "not a program\n"); // no execute right
        auto w = make("[Utilities]\r\nUtility6=Gone,gone.exe\r\nUtility7=Plain,plain.exe\r\n");
        w->utility_item(6)->trigger();
        QCOMPARE(box_.shown.size(), size_t(1));
        QCOMPARE(box_.shown[0].title, QString("Can't find"));
        QCOMPARE(box_.shown[0].body, data() + "bin/gone.exe");
        w->utility_item(7)->trigger();
        QCOMPARE(box_.shown.size(), size_t(1));
        QCOMPARE(w->status_text(), "Could not start " + data() + "bin/plain.exe");
    }

    void setup_sheet_data() {
        QTest::addColumn<QByteArray>("print");
        QTest::addColumn<QStringList>("leading");
        QTest::newRow("print") << QByteArray("1") << QStringList{"/P"};
        QTest::newRow("preview") << QByteArray("0") << QStringList{};
    }
    // SetupPrint=1 expects "/P" ahead of the file, 0 expects nothing there. The full order is then
    // "/P", "/F" plus the selected path, "/N" plus the machine's section name, as in "/NMILL 2",
    // and last the working folder.
    void setup_sheet() {
        QFETCH(QByteArray, print);
        QFETCH(QStringList, leading);
        const QString stub = write_recorder(data() + "bex/bexlin.exe");
        auto w = make({}, "[Varnel]\r\nBexlinPath=" + data().toUtf8() +
                              "bex\r\n[MILL 2]\r\nPunchType=1\r\nSetupPrint=" + print + "\r\n");
        QPushButton* button = nullptr;
        // The button is found by its caption, so renaming it breaks this test. It must also be
        // enabled, because click() does nothing on a disabled button.
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == "Setup Sheet")
                button = b;
        QVERIFY(button && button->isEnabled());
        w->SetupSheetButtonClick();
        QCOMPARE(box_.shown.size(), size_t(1));
        QCOMPARE(box_.shown[0].title, QString("No File Selected"));

        const QString part = write_file(data() + "PART 1.NC", "%\n");
        select_in_list(*w, part);
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stub + ".args"), 30000);
        QCOMPARE(recorded(stub), (leading + QStringList{"/F" + QFileInfo(part).absoluteFilePath(),
                                                        "/NMILL 2", canonical(data() + "bex")}));
    }

    void setup_sheet_without_the_program() {
        // Here BexlinPath ends in a slash, unlike in setup_sheet; the path in the message must
        // still contain just one before bexlin.exe.
        auto w = make({}, "[Varnel]\r\nBexlinPath=" + data().toUtf8() + "nobex/\r\n[M]\r\n");
        // A file is selected first, so that the single message is about the program and not about
        // a missing selection.
        select_in_list(*w, write_file(data() + "a.nc", "%\n"));
        w->SetupSheetButtonClick();
        QCOMPARE(box_.shown.size(), size_t(1));
        QCOMPARE(box_.shown[0].title, QString("Bexlin not found"));
        QCOMPARE(box_.shown[0].body, data() + "nobex/bexlin.exe");
    }
};

// Supplies main() with an application object and runs the private slots. The moc file has to be
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindowUtilities)
#include "test_main_window_utilities.moc"
