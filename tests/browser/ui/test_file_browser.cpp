/*
 * Runs the main window on a temporary data folder and checks browsing, filtering, shortcuts, the
 * directories window and the History menu. For each test init() builds a small file tree, writes
 * DNC.ini, opens the window and waits until the list shows mill/. The tests then act through
 * widgets or by calling the window's handlers directly, and read the outcome from the list, the
 * selector, the status text or the ini file on disk. The list reads folders in the background, so
 * a test that depends on newly read rows has to wait for them first.
 */
#include "app/ui/main_window.h"
#include "browser/ui/directories_window.h"
#include "browser/ui/file_list.h"
#include "core/memory_views.h"
#include "editing/ui/nc_editor.h"
#include "journal/journal_writer.h"
#include "journal/ui/journal_windows.h"
#include "serial/fake_serial_device.h"
#include "settings/ini_file.h"
#include "settings/profile_store.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "../../app/ui/modal_answer.h"

namespace {

// Replaces the whole content of an existing file. A failing QVERIFY leaves only this helper: the
// test is marked as failed, but the caller runs on.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, so a comparison with the expected bytes fails
// there.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestFileBrowser : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    // Declared before w_, which is given its address. Members are destroyed in reverse order, so
    // the box outlives the window that points to it.
    MemoryMessageBox box_;
    std::unique_ptr<TPunch_d> w_;
    QByteArray shop_;

    // Ends in a slash, as do mill() and lathe(). Paths are built by plain appending, and the list
    // reports its folder in the same form, so a missing slash would break the comparisons.
    QString data() const { return dir_->path() + "/"; }
    QString ini() const { return data() + "DNC.ini"; }
    QString mill() const { return data() + "mill/"; }
    QString lathe() const { return data() + "lathe/"; }
    FileListView* list() const { return w_->file_list(); }
    QComboBox* selector() const { return w_->shortcut_dropdown(); }
    TDirectories* dirs() const { return w_->directories_window(); }

    // Waits until the list shows `folder` with its entries read.
    bool wait_for(const QString& folder) {
        // The event loop runs between the checks, which lets the background reading deliver. An
        // empty folder never meets the second condition: the wait then returns false after ten
        // seconds.
        return QTest::qWaitFor(
            [&] { return list()->folder() == folder && list()->shown_count() > 0; }, 10000);
    }
    // Leaves out the one subfolder and sorts by character code, capitals before small letters:
    // "P12345.NC" comes before "part.tap". Expected lists have to be written in that order.
    QStringList files_shown() const {
        QStringList names = list()->shown_names();
        names.removeAll("sub");
        names.sort();
        return names;
    }
    // Looks only at rows the list already has, so the folder must have been read. The selection
    // made here replaces the previous one.
    void select_entry(const QString& name) {
        for (int r = 0; r < list()->shown_count(); ++r) {
            const QModelIndex i = list()->model()->index(r, 0, list()->rootIndex());
            if (i.data().toString() == name) {
                list()->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
                return;
            }
        }
        QFAIL(qPrintable("no entry " + name));
    }

private Q_SLOTS:
    // Qt Test calls this before each test and again before each data row, so no row sees files or
    // settings left by another.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        // The box is a member of the test object and lives through all tests; without the
        // clearing, counts of shown messages would include earlier ones.
        box_.shown.clear();
        QDir(data()).mkpath("mill/sub");
        QDir(data()).mkpath("lathe");
        // Seven files, a number other tests count on. The names cover no extension, both letter
        // cases, a leading dash, a blank and letters outside ASCII.
        for (const char* name : {"O1234", "O1234.TAP", "part.tap", "P12345.NC", "-dash.nc",
                                 "with blank.nc", "Grüße.nc"})
            write_file(mill() + QString::fromUtf8(name), "%\nO1234\nM30\n%\n");
        // Four Dir lines give three shortcuts: Dir4 has no comma and is passed over. Dir3 names a
        // folder that is never created. LastMachine and its DefaultDir make the window open on
        // mill/.
        shop_ = "[Varnel]\r\nLastMachine=MILL1\r\n"
                "[Dirs]\r\nDir1=Mill programs," +
                mill().toUtf8() + "\r\nDir2=Lathe," + lathe().toUtf8() + "\r\nDir3=Gone," +
                data().toUtf8() + "gone/\r\nDir4=No comma\r\n" +
                "[MILL1]\r\nDefaultDir=" + mill().toUtf8() +
                "\r\n[LATHE]\r\nDefaultDir=" + lathe().toUtf8() + "\r\n";
        write_file(ini(), shop_);
        w_ = std::make_unique<TPunch_d>(data(), CommandLine{}, &box_,
                                        std::make_unique<FakeSerialDevice>());
        // Stand in for the dialogs, which would otherwise wait for an operator. Questions are
        // answered with yes, and the empty path means that the save dialog was cancelled.
        w_->ask_yes_no = [](const QString&, const QString&) { return true; };
        w_->ask_save_path = [](const QString&, const QString&, const QString&) {
            return QString();
        };
        w_->finish_start();
        // If this fails, Qt Test skips the test function, so no test starts on a list without
        // rows.
        QVERIFY(wait_for(mill()));
    }
    // The window goes while its folder still exists. Otherwise the next init() would replace dir_,
    // and so delete the folder, under a living window.
    void cleanup() { w_.reset(); }

    void columns_and_start_folder() {
        QCOMPARE(list()->model()->columnCount(), 4);
        const QStringList headings{"Name", "Size", "Type", "Modified"};
        // The last width comes from the list itself, as it depends on font and locale. The checks
        // after the loop bound it from below instead.
        const int widths[] = {150, 70, 4, list()->modified_column_width()};
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(list()->model()->headerData(c, Qt::Horizontal).toString(), headings[c]);
            QCOMPARE(list()->columnWidth(c), widths[c]);
        }
        // The Modified column holds its dates whole.
        QVERIFY(widths[3] >= 150);
        const QString date =
            list()->locale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
        QVERIFY(widths[3] > list()->fontMetrics().horizontalAdvance(date));
        QCOMPARE(list()->selectionBehavior(), QAbstractItemView::SelectRows);
        // The read folder is a shortcut: the selector names it.
        QCOMPARE(selector()->currentText(), QString("MILL PROGRAMS"));
        QCOMPARE(selector()->count(), 4); // empty entry + three shortcuts with a comma
        QVERIFY(w_->windowTitle().endsWith("[" + mill() + "]"));
    }

    // "1234" also finds P12345.NC, since plain text matches anywhere in the name. With a leading
    // star the name has to end in the rest, so "*.TAP" leaves out P12345.NC and O1234.
    void filter_forms_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("contains 1234") << "1234" << QStringList{"O1234", "O1234.TAP", "P12345.NC"};
        QTest::newRow("ends in .TAP, any case") << "*.TAP" << QStringList{"O1234.TAP", "part.tap"};
        QTest::newRow("typed in capitals")
            << "NC" << QStringList{"-dash.nc", "Grüße.nc", "P12345.NC", "with blank.nc"};
        QTest::newRow("empty shows all")
            << "" << QStringList{"-dash.nc",  "Grüße.nc", "O1234",        "O1234.TAP",
                                 "P12345.NC", "part.tap", "with blank.nc"};
    }
    void filter_forms() {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        // A line edit signals only a real change of its text. Without this first value the row
        // with the empty filter would set what is already there and test nothing.
        w_->filter_edit()->setText("zzz");
        w_->filter_edit()->setText(typed);
        QCOMPARE(files_shown(), shown);
        QVERIFY(list()->shown_names().contains("sub")); // folders are never filtered out
    }

    void clear_button_removes_the_filter() {
        w_->filter_edit()->setText("TAP");
        w_->ClearFilterButtonClick();
        QCOMPARE(w_->filter_edit()->text(), QString());
        QCOMPARE(files_shown().size(), 7);
    }

    // Follows both directions: a folder change moves the selector, and a pick in the selector
    // moves the list. Index 0, the empty entry, stands for a folder that is no shortcut.
    void selector_follows_the_folder() {
        list()->set_folder(mill() + "sub");
        QCOMPARE(selector()->currentIndex(), 0); // not a shortcut
        list()->set_folder(lathe());
        QCOMPARE(selector()->currentText(), QString("LATHE"));
        w_->LevelUpButtonClick();
        QCOMPARE(list()->folder(), data());
        QCOMPARE(selector()->currentIndex(), 0);
        // Takes effect because the index was 0 just before; setting the index a combo box already
        // has sends no change signal.
        selector()->setCurrentIndex(1); // the operator picks Mill programs
        QCOMPARE(list()->folder(), mill());
        QCOMPARE(selector()->currentText(), QString("MILL PROGRAMS"));
        QVERIFY(w_->windowTitle().endsWith("[" + mill() + "]"));
    }

    // A folder made after the list opened (by another program, or by a save) is shown with
    // its own files, not with the top of the file system.
    void folder_made_later_shows_its_files_data() {
        // The folder does not exist when the window opens. In the second row its parent is new as
        // well, and in the third the parent "sub" was there from the start.
        QTest::addColumn<QString>("folder");
        QTest::newRow("new child of the shown folder") << "later";
        QTest::newRow("new folder two levels down") << "later/deeper";
        QTest::newRow("new folder in a known subfolder") << "sub/later";
        QTest::newRow("from the drives view") << "drives";
    }
    void folder_made_later_shows_its_files() {
        QFETCH(QString, folder);
        const QString path = mill() + folder + "/";
        // The last row leaves mill/ for the drives view first, and then makes an ordinary folder
        // that is also called "drives" in mill/.
        if (folder == "drives")
            list()->show_drives();
        QVERIFY(QDir(mill()).mkpath(folder));
        write_file(path + "O5.nc", "%\nM30\n%\n");
        QVERIFY(list()->set_folder(path));
        QVERIFY(wait_for(path));
        QCOMPARE(list()->shown_names(), QStringList{"O5.nc"});
        // An invalid root index would mean the top of the model, which is the top of the file
        // system and not the new folder.
        QVERIFY(list()->rootIndex().isValid());
    }

    void empty_entry_shows_the_drives() {
        selector()->setCurrentIndex(0);
        QVERIFY(list()->drives_view());
        QCOMPARE(list()->model()->headerData(0, Qt::Horizontal).toString(), QString("Name"));
        // Size, Type and Modified have no heading here, though the model keeps its four columns.
        for (int c = 1; c < 4; ++c)
            QCOMPARE(list()->model()->headerData(c, Qt::Horizontal).toString(), QString());
        QVERIFY(list()->shown_names().contains("/"));
        // Up from the root of the file system also ends in the drives view.
        list()->set_folder("/");
        w_->LevelUpButtonClick();
        QVERIFY(list()->drives_view());
    }

    // Picking a folder that does not exist leaves the list where it was, sets the selector back to
    // the folder shown and names the missing path in the status text.
    void shortcut_to_a_vanished_folder() {
        selector()->setCurrentIndex(3); // Gone
        QCOMPARE(list()->folder(), mill());
        QCOMPARE(selector()->currentText(), QString("MILL PROGRAMS"));
        QVERIFY(w_->status_text().contains(data() + "gone/"));
    }

    void save_writes_exactly_the_rows() {
        dirs()->show();
        QCOMPARE(dirs()->ListView1->rowCount(), 3);
        QCOMPARE(dirs()->ListView1->horizontalHeaderItem(0)->text(), QString("Description"));
        dirs()->select_row(2);
        dirs()->tntBitBtn3Click(); // Remove Gone
        // Prepared before the click on Add: the dialog is filled in and confirmed before click()
        // returns, and the lines after it already rely on the new row.
        answer_next_modal([this](QWidget*) {
            dirs()->NewDirectory->tntEdit1->setText("Router");
            dirs()->NewDirectory->tntEdit2->setText(data() + "lathe");
            dirs()->NewDirectory->tethemeButton1->click();
        });
        dirs()->tntBitBtn1->click(); // Add
        QVERIFY(dirs()->changed());
        dirs()->tntBitBtn5->click(); // Save
        QVERIFY(!dirs()->isVisible());
        const IniFile file = IniFile::load(ini());
        // The rows are numbered afresh from 1. With Gone removed and Router added the keys are
        // Dir1 to Dir3, and the old Dir4 line without a comma is no longer in the section.
        QCOMPARE(file.keys("Dirs"), (QStringList{"Dir1", "Dir2", "Dir3"}));
        // The folder was typed without a trailing slash and is stored with one.
        QCOMPARE(file.value("Dirs", "Dir3"), "Router," + lathe());
        QCOMPARE(selector()->itemText(3), QString("ROUTER"));
        QCOMPARE(file.value("MILL1", "DefaultDir"), mill()); // the rest stays
    }

    // After a Save the list stays on the folder it shows, and the selector names it, though
    // the shortcut that stood at the selector's old place is now another one.
    void save_keeps_the_folder_shown() {
        selector()->setCurrentIndex(2); // Lathe
        QCOMPARE(list()->folder(), lathe());
        dirs()->show();
        dirs()->select_row(0);
        // The selector held Mill programs, Lathe, Gone at 1, 2, 3 and now holds Lathe, Gone at 1,
        // 2. Keeping index 2 would open Gone, so the folder shown has to decide and Lathe moves to
        // index 1.
        dirs()->tntBitBtn3Click(); // Remove Mill programs: Gone is now the second
        dirs()->tntBitBtn5->click();
        QCOMPARE(list()->folder(), lathe());
        QCOMPARE(selector()->currentText(), QString("LATHE"));
        QVERIFY(!w_->status_text().contains("gone"));
    }

    // A shortcut written with a doubled or trailing separator names its folder all the same.
    void shortcut_with_doubled_separators_names_its_folder() {
        // data() already ends in a slash, so the entry has a doubled separator before "lathe" and
        // another after it. LoadDirectories then reads the changed file into the running window.
        shop_.replace("Dir2=Lathe," + lathe().toUtf8(),
                      "Dir2=Lathe," + data().toUtf8() + "/lathe//");
        write_file(ini(), shop_);
        dirs()->LoadDirectories();
        selector()->setCurrentIndex(2);
        // Both sides are cleaned, so the test accepts either spelling of the folder and insists
        // only on the place.
        QCOMPARE(QDir::cleanPath(list()->folder()), QDir::cleanPath(lathe()));
        QCOMPARE(selector()->currentText(), QString("LATHE"));
        QVERIFY(!w_->status_text().contains("Can't find"));
        list()->set_folder(mill());
        list()->set_folder(lathe()); // browsing into it selects it
        QCOMPARE(selector()->currentText(), QString("LATHE"));
    }

    void cancel_discards_an_added_row() {
        dirs()->show();
        answer_next_modal([this](QWidget*) {
            dirs()->NewDirectory->tntEdit1->setText("Temp");
            dirs()->NewDirectory->tntEdit2->setText("/tmp");
            dirs()->NewDirectory->tethemeButton1->click();
        });
        dirs()->tntBitBtn1->click();
        QCOMPARE(dirs()->ListView1->rowCount(), 4);
        dirs()->tntBitBtn4->click(); // Cancel
        // Compares the whole file byte for byte: the added row was held in the grid only, and
        // Cancel also takes it out of there.
        QCOMPARE(read_file(ini()), shop_);
        QCOMPARE(selector()->count(), 4);
        QCOMPARE(dirs()->ListView1->rowCount(), 3);
    }

    // A shortcut is stored as description, comma, folder. A comma inside the description would
    // make it unclear where the folder begins, so the dialog shows one message and adds no row.
    void description_with_a_comma_is_refused() {
        dirs()->show();
        answer_next_modal([this](QWidget* modal) {
            dirs()->NewDirectory->tntEdit1->setText("Lathe, main");
            dirs()->NewDirectory->tntEdit2->setText("/tmp");
            dirs()->NewDirectory->tethemeButton1->click();
            QVERIFY(modal->isVisible()); // stays open to be corrected
        });
        dirs()->tntBitBtn1->click();
        QCOMPARE(box_.shown.size(), size_t(1));
        QVERIFY(box_.shown[0].title.contains("comma"));
        QCOMPARE(dirs()->ListView1->rowCount(), 3);
    }

    void rows_move_within_the_grid() {
        dirs()->show();
        dirs()->select_row(0);
        dirs()->SpinButton1UpClick(); // the first cannot go up
        QCOMPARE(dirs()->rows()[0].description, QString("Mill programs"));
        // The selection travels with the row, so repeated clicks move the same one: Mill programs
        // goes from row 0 to 1 to 2, and the third click changes nothing.
        dirs()->SpinButton1DownClick();
        dirs()->SpinButton1DownClick();
        dirs()->SpinButton1DownClick(); // the last cannot go down
        QStringList order;
        for (const DirectoryShortcut& s : dirs()->rows())
            order << s.description;
        QCOMPARE(order, (QStringList{"Lathe", "Gone", "Mill programs"}));
        QCOMPARE(dirs()->selected_row(), 2);
    }

    void bad_file_on_save_keeps_the_grid() {
        dirs()->show();
        dirs()->select_row(0);
        dirs()->tntBitBtn3Click();
        // The file has to go first, because a folder cannot be made under a name already in use.
        QFile::remove(ini());
        QVERIFY(QDir().mkdir(ini())); // DNC.ini is now a folder: it cannot be written
        dirs()->tntBitBtn5->click();
        QCOMPARE(box_.shown.size(), size_t(1));
        // After the failed save the window stays open with the two remaining rows, so the
        // operator's changes are not lost.
        QVERIFY(dirs()->isVisible());
        QCOMPARE(dirs()->ListView1->rowCount(), 2);
    }

    // A drop replaces the editor's text only after the operator was asked about unsaved text.
    void drop_asks_before_replacing_unsaved_text() {
        w_->editor()->set_text("G01 X1\n");
        w_->editor()->set_modified(true);
        int asked = 0;
        w_->ask_yes_no = [&](const QString&, const QString&) {
            ++asked;
            return true; // yes, save: then the save dialog is cancelled
        };
        // The answer is yes, but ask_save_path from init() returns no path. The cancelled save
        // also cancels the drop, and the old text stays.
        w_->Memo1FileDropped(mill() + "O1234");
        QCOMPARE(asked, 1);
        QCOMPARE(w_->editor()->text(), QString("G01 X1\n"));
        w_->ask_yes_no = [&](const QString&, const QString&) { return false; }; // no: drop it
        w_->Memo1FileDropped(mill() + "O1234");
        QCOMPARE(w_->state().current_file, mill() + "O1234");
    }

    // Loading has to work with the exact file name: a leading dash must not act as an option, a
    // blank must not split the name, and accented letters must survive.
    void names_with_blanks_dashes_and_accents_load() {
        for (const QString& name : QStringList{"-dash.nc", "with blank.nc", "Grüße.nc"}) {
            select_entry(name);
            w_->GetButtonClick();
            QCOMPARE(w_->state().current_file, mill() + name);
        }
    }

    void all_files_filters_list_names_without_a_dot() {
        QString filter;
        // Keeps the filter text that the save dialog would get and then cancels. The pattern "*.*"
        // can hide program names without a dot, such as O1234, while "*" matches them too.
        w_->ask_save_path = [&](const QString&, const QString&, const QString& f) {
            filter = f;
            return QString();
        };
        w_->SaveButtonClick();
        QVERIFY(filter.contains("(*)"));
        QVERIFY(!filter.contains("*.*"));
    }

    void picking_the_shown_machine_reloads_its_profile() {
        QCOMPARE(w_->machine_dropdown()->currentText(), QString("MILL1"));
        IniFile file = IniFile::load(ini());
        file.set_value("MILL1", "CommBaudRate", "19200"); // edited outside the program
        QVERIFY(file.save(ini()));
        // The running window still has the speed it started with; the edit on disk counts only
        // once the profile is read again.
        QCOMPARE(w_->profiles().profile().CommBaudRate, 4800);
        // Picking the entry that is already current changes no index, so a combo box sends only
        // activated. The signal is sent by hand to act as that pick.
        Q_EMIT w_->machine_dropdown()->activated(w_->machine_dropdown()->currentIndex());
        QCOMPARE(w_->profiles().profile().CommBaudRate, 19200);
        // A pick of another machine changes once, not twice.
        list()->set_folder(data());
        // A real pick of another entry sends the index change and then activated, so the test
        // produces both. LATHE's DefaultDir takes the list to lathe/.
        w_->machine_dropdown()->setCurrentIndex(1);
        Q_EMIT w_->machine_dropdown()->activated(1);
        QCOMPARE(list()->folder(), lathe());
        QCOMPARE(selector()->currentText(), QString("LATHE"));
    }

    // The right mouse button on a file offers "History": picked, it opens the History
    // window at that program with its revisions. A folder offers no menu.
    void history_from_the_file_list() {
        {
            const std::shared_ptr<JournalWriter> journal = JournalWriter::shared(data());
            // The History window has a row to show only if a revision was kept, so the test
            // records one and waits until the writer is idle before it opens the menu.
            journal->keep_revision("MILL1", mill() + "O1234.TAP");
            QVERIFY(journal->wait_idle(20000));
        }
        // Looks the row up anew on each call, since row numbers may change while the folder is
        // being read. A name not in the list gives an invalid index.
        const auto entry = [this](const QString& name) {
            for (int r = 0; r < list()->shown_count(); ++r) {
                const QModelIndex i = list()->model()->index(r, 0, list()->rootIndex());
                if (i.data().toString() == name)
                    return i;
            }
            return QModelIndex();
        };
        QTRY_VERIFY_WITH_TIMEOUT(entry("O1234.TAP").isValid(), 10000); // read in the background
        // A menu that is returned belongs to the caller, hence the unique_ptr. For a folder the
        // result is null.
        QVERIFY(!std::unique_ptr<QMenu>(list()->entry_menu(entry("sub"))));

        // The menu comes up; the operator picks "History" with the keyboard. A menu that
        // is still up after ten seconds is closed, so the test cannot hang.
        QStringList offered;
        auto* watch = new QTimer(this);
        const QDeadlineTimer deadline(10000);
        // Runs every 5 ms. No menu and time left: look again at the next tick. No menu and time
        // up: stop the timer and give up. A menu: note its entries and answer it.
        connect(watch, &QTimer::timeout, this, [&, watch, deadline] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu && !deadline.hasExpired())
                return;
            // Deleted later and not at once, because the timer is the sender of the signal being
            // handled.
            watch->deleteLater();
            if (!menu)
                return;
            for (QAction* a : menu->actions())
                offered << a->text();
            // Return triggers the active entry, and a menu that has just come up may have none, so
            // the first is made active.
            if (!menu->actions().isEmpty())
                menu->setActiveAction(menu->actions().first());
            QTest::keyClick(menu, Qt::Key_Return);
            if (menu->isVisible())
                menu->close();
        });
        watch->start(5);
        // The event needs the point twice, in viewport and in screen coordinates. It goes to the
        // viewport, where an item view receives its mouse positions.
        const QRect r = list()->visualRect(entry("O1234.TAP"));
        QContextMenuEvent click(QContextMenuEvent::Mouse, r.center(),
                                list()->viewport()->mapToGlobal(r.center()));
        QApplication::sendEvent(list()->viewport(), &click);
        // Checked directly after sendEvent, so the timer must have answered the menu before that
        // call returned.
        QCOMPARE(offered, QStringList{"History"});
        auto* history = w_->findChild<THistoryWindow*>();
        QVERIFY(history);
        QVERIFY(history->isVisible());
        QCOMPARE(history->program_box()->text(), QString("O1234.TAP"));
        QCOMPARE(history->table()->rowCount(), 1);
        QCOMPARE(history->table()->item(0, 1)->text(), QString("revision"));
    }

    // The selection stays on its entry while the filter changes and while the folder is
    // read again after a change; an entry the filter hides is no longer selected.
    void selection_follows_its_entry() {
        select_entry("part.tap");
        w_->filter_edit()->setText("TAP");
        QCOMPARE(list()->selected_path(), mill() + "part.tap");
        // Nothing tells the list about this file; it has to notice the change itself. The name
        // passes the filter "TAP" and so must appear.
        write_file(mill() + "new.tap", "%\nM30\n%\n");
        QTRY_VERIFY_WITH_TIMEOUT(list()->shown_names().contains("new.tap"), 10000);
        QCOMPARE(list()->selected_path(), mill() + "part.tap");
        // Removing another entry can shift the row numbers, so a selection tied to a number could
        // end on the wrong file.
        QFile::remove(mill() + "O1234.TAP");
        QTRY_VERIFY_WITH_TIMEOUT(!list()->shown_names().contains("O1234.TAP"), 10000);
        QCOMPARE(list()->selected_path(), mill() + "part.tap");
        w_->filter_edit()->setText("1234");
        QCOMPARE(list()->selected_count(), 0);
    }

    // Sizes and times follow the names; the columns read as before.
    void columns_show_size_type_and_time() {
        // Sizes and times arrive after the names, so waiting for rows alone could compare cells
        // that are still blank.
        QTRY_VERIFY_WITH_TIMEOUT(!list()->loading(), 10000);
        QAbstractItemModel* m = list()->model();
        const QLocale system = QLocale::system();
        bool seen_file = false;
        bool seen_folder = false;
        for (int r = 0; r < list()->shown_count(); ++r) {
            const auto cell = [&](int c) { return m->index(r, c, list()->rootIndex()).data(); };
            const QFileInfo info(mill() + cell(0).toString());
            QCOMPARE(cell(3).toString(),
                     system.toString(info.lastModified(), QLocale::ShortFormat));
            if (info.isDir()) {
                seen_folder = true;
                QCOMPARE(cell(1).toString(), QString());
                QCOMPARE(cell(2).toString(), QString("Folder"));
            } else if (info.fileName() == "part.tap") {
                seen_file = true;
                QCOMPARE(cell(1).toString(), system.formattedDataSize(info.size()));
                QCOMPARE(cell(2).toString(), QString("TAP File"));
            }
        }
        // The checks above sit in branches. Without the two flags the test would pass even if
        // neither a folder nor part.tap had come up.
        QVERIFY(seen_file && seen_folder);
        QCOMPARE(list()->shown_names().first(), QString("sub")); // folders first

        // Dragged entries are their files.
        select_entry("part.tap");
        // One index per selected row, not one per cell, so a single file gives a single address in
        // the dragged data.
        const QModelIndexList rows = list()->selectionModel()->selectedRows();
        std::unique_ptr<QMimeData> dragged(m->mimeData(rows));
        QCOMPARE(dragged->urls(), QList<QUrl>{QUrl::fromLocalFile(mill() + "part.tap")});
    }

    // A script may pick an entry of a folder the list is still reading: it is selected once
    // the list has it.
    void an_entry_picked_while_reading_is_selected_once_read() {
        // The number of files keeps the list busy, and select_path follows set_folder without a
        // wait. The pick must be remembered until that name has been read.
        for (int i = 0; i < 3000; ++i)
            write_file(lathe() + QStringLiteral("L%1.NC").arg(i), "x");
        QVERIFY(list()->set_folder(lathe()));
        list()->select_path(lathe() + "L2999.NC");
        QTRY_COMPARE_WITH_TIMEOUT(list()->selected_path(), lathe() + "L2999.NC", 10000);
    }
};

// Creates a QApplication, which the widgets need. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFileBrowser)
#include "test_file_browser.moc"
