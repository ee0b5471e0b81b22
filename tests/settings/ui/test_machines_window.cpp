/*
 * Drives the machines window through its own controls, inside a complete main window that runs on
 * a temporary DNC.ini, a message box kept in memory and a fake serial device. Before each test
 * init() writes the same shop file, builds and starts the main window and shows the machines
 * window; cleanup() takes it down again. The tests then select, type and click, and compare three
 * things that have to agree: the file on disk, the window's list and the main window's machine
 * selector. Refusals are counted through the messages collected in box_.
 */
#include "app/ui/main_window.h"
#include "core/memory_views.h"
#include "serial/fake_serial_device.h"
#include "settings/ini_file.h"
#include "settings/machine_list.h"
#include "settings/ui/machines_window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// A file that cannot be opened reads as empty, so a comparison with kShop fails if DNC.ini is
// gone.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// [Varnel] and [Dirs] are not machines. [Dirs] stands between two machines on purpose of the
// reorder tests, which expect it ahead of all machines afterwards, and the comment inside [MILL1]
// shows whether free text survives a rewrite.
const QByteArray kShop = "[Varnel]\r\nLastMachine=MILL1\r\n"
                         "[MILL1]\r\n; the old Fanuc\r\nCommBaudRate=9600\r\nDefaultDir=/tmp/\r\n"
                         "[Dirs]\r\nDir1=Tmp,/tmp\r\n"
                         "[LATHE]\r\nPunchType=3\r\n"
                         "[ROUTER]\r\nPunchType=1\r\n";

QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

class TestMachinesWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    MemoryMessageBox box_;
    // Holds a pointer to box_, which is declared earlier and so is destroyed later.
    std::unique_ptr<TPunch_d> w_;
    // Not owned: it comes from w_ and is of no use once w_ is reset.
    TMachines* m_ = nullptr;

    QString ini() const { return dir_->filePath("DNC.ini"); }
    // Needs exactly one row of that name. A failed check returns from this helper only: the test
    // is marked failed, but its remaining lines still run.
    void select(const QString& name) {
        const auto found = m_->TntListBox1->findItems(name, Qt::MatchExactly);
        QVERIFY(found.size() == 1);
        m_->TntListBox1->setCurrentItem(found.first());
    }

private Q_SLOTS:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QFile f(ini());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kShop);
        // Closing flushes the buffered bytes, so the main window built below finds the complete
        // file.
        f.close();
        box_.shown.clear();
        w_ = std::make_unique<TPunch_d>(dir_->path() + "/", CommandLine{}, &box_,
                                        std::make_unique<FakeSerialDevice>());
        w_->finish_start();
        m_ = w_->machines_window();
        m_->show();
    }
    // Runs after each test, also a failed one. The borrowed pointer is dropped before the window
    // it belongs to, and the window goes while its folder still exists, since dir_ is replaced
    // only by the next init().
    void cleanup() {
        m_ = nullptr;
        w_.reset();
    }

    // Every control gets at least the room it asks for: names can be typed and read.
    void controls_have_their_room() {
        for (QWidget* c :
             std::initializer_list<QWidget*>{m_->TntEdit1, m_->TeEdit1, m_->AddButton,
                                             m_->RenameButton, m_->DeleteButton, m_->CloseButton}) {
            QVERIFY2(c->width() >= c->sizeHint().width(), qPrintable(c->objectName()));
            QVERIFY(c->height() >= c->minimumSizeHint().height());
        }
        // Room for a name of twelve characters in the font actually used, which the size hint
        // alone does not promise.
        QVERIFY(m_->TntEdit1->width() >=
                m_->TntEdit1->fontMetrics().horizontalAdvance("MILL12345678"));
        QVERIFY(m_->width() >= 351 && m_->height() >= 262);
    }

    void shows_the_selector_with_nothing_selected() {
        // The list follows the order of the file and leaves out [Varnel] and [Dirs].
        QCOMPARE(m_->listed(), (QStringList{"MILL1", "LATHE", "ROUTER"}));
        QVERIFY(m_->TntListBox1->selectedItems().isEmpty());
        select("LATHE");
        // Selecting a row puts its name into the rename box, ready to be edited.
        QCOMPARE(m_->TeEdit1->text(), QString("LATHE"));
    }

    void add_copies_the_selected_machine_and_closes() {
        select("MILL1");
        QTest::keyClicks(m_->TntEdit1, "MILL2");
        QTest::keyClick(m_->TntEdit1, Qt::Key_Return); // Add is the default button
        QVERIFY(!m_->isVisible());
        // MILL2 can only have 9600 from MILL1, the selected machine, as nothing but a name was
        // typed.
        QCOMPARE(IniFile::load(ini()).value("MILL2", "CommBaudRate"), QString("9600"));
        QCOMPARE(items(w_->machine_dropdown()), (QStringList{"MILL1", "LATHE", "ROUTER", "MILL2"}));
        // The new machine goes to the end of the selector and does not become the current one.
        QCOMPARE(w_->machine_dropdown()->currentText(), QString("MILL1"));
    }

    void refused_names_keep_the_window_and_the_file_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("rename");
        // Names are compared without regard to case, so "lathe" collides with LATHE and "router"
        // below with ROUTER. "Varnel" and "Dirs" are sections with another use, and the bracket in
        // "A]B" would end the section header early.
        QTest::newRow("add duplicate") << "lathe" << false;
        QTest::newRow("add global") << "Varnel" << false;
        QTest::newRow("add bracket") << "A]B" << false;
        QTest::newRow("rename to another machine") << "router" << true;
        QTest::newRow("rename to Dirs") << "Dirs" << true;
    }
    void refused_names_keep_the_window_and_the_file() {
        QFETCH(QString, name);
        QFETCH(bool, rename);
        select("LATHE");
        if (rename) {
            m_->TeEdit1->setText(name);
            m_->RenameButton->click();
        } else {
            m_->TntEdit1->setText(name);
            m_->AddButton->click();
        }
        QCOMPARE(box_.shown.size(), size_t(1));
        QVERIFY(m_->isVisible());
        // Compared byte for byte: a refusal may not even rewrite the file with equivalent content.
        QCOMPARE(read_file(ini()), kShop);
        QCOMPARE(m_->listed(), (QStringList{"MILL1", "LATHE", "ROUTER"}));
    }

    void rename_of_the_current_machine_is_followed() {
        select("MILL1");
        m_->TeEdit1->setText("Mill One");
        QTest::keyClick(m_->TeEdit1, Qt::Key_Return); // renames; does not press Add
        QVERIFY(m_->isVisible());
        QByteArray expected = kShop;
        // Only the bracketed header changes. Every other byte is expected as before, including the
        // LastMachine line, which has no brackets around the name.
        expected.replace("[MILL1]", "[Mill One]");
        QCOMPARE(read_file(ini()), expected);
        QCOMPARE(m_->listed(), (QStringList{"Mill One", "LATHE", "ROUTER"}));
        QCOMPARE(w_->machine_dropdown()->currentText(), QString("Mill One"));
        QCOMPARE(w_->state().current_machine, QString("Mill One"));
    }

    // Up on the last machine, then Escape: the file is rebuilt in the list's order and the
    // selector follows, still showing the current machine.
    void reorder_is_written_when_the_window_closes_by_escape() {
        // ROUTER is at index 2, so the first click takes it to 1, the second to 0, and the third
        // has nowhere to go.
        select("ROUTER");
        m_->UpButton->click();
        m_->UpButton->click();
        m_->UpButton->click(); // already first: nothing more
        // Moves stay in the list while the window is open; the file is rewritten on closing.
        QCOMPARE(read_file(ini()), kShop);
        QTest::keyClick(m_, Qt::Key_Escape);
        QVERIFY(!m_->isVisible());
        // The sections that are not machines come first in their old order, then the machines in
        // the order of the list.
        QCOMPARE(IniFile::load(ini()).sections(),
                 (QStringList{"Varnel", "Dirs", "ROUTER", "MILL1", "LATHE"}));
        QCOMPARE(items(w_->machine_dropdown()), (QStringList{"ROUTER", "MILL1", "LATHE"}));
        QCOMPARE(w_->machine_dropdown()->currentText(), QString("MILL1"));
        QCOMPARE(IniFile::load(ini()).value("MILL1", "CommBaudRate"), QString("9600"));
    }

    // A header written with a blank ("[ LATHE]") is the machine the selector shows as LATHE:
    // the rename reaches it, and a reorder afterwards loses no section, key or comment.
    void rename_then_reorder_keeps_every_profile() {
        QByteArray shop = kShop;
        // The comment stands above the header, so by position it is the tail of [Dirs]. It must
        // nevertheless travel with the machine below it.
        shop.replace("[LATHE]", "; bar feeder\r\n[ LATHE]");
        QFile f(ini());
        // WriteOnly alone truncates, so this replaces the file that init() wrote.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(shop);
        f.close();
        // The file changed while the window was open, so the window is hidden and shown again
        // before it is used.
        m_->hide();
        m_->show();
        select("LATHE");
        m_->TeEdit1->setText("TURN");
        m_->RenameButton->click();
        // The test inside the message keeps shown[0] from being read when no message was shown,
        // which is the passing case.
        QVERIFY2(box_.shown.empty(),
                 qPrintable(box_.shown.empty() ? QString() : box_.shown[0].title));
        m_->UpButton->click();
        m_->CloseButton->click();
        const IniFile file = IniFile::load(ini());
        // TURN was second in the list and one click moved it ahead of MILL1. A reorder that did
        // not recognise the renamed section would drop it or leave it in the wrong place.
        QCOMPARE(file.sections(), (QStringList{"Varnel", "Dirs", "TURN", "MILL1", "ROUTER"}));
        QCOMPARE(file.value("TURN", "PunchType"), QString("3"));
        QCOMPARE(file.value("MILL1", "CommBaudRate"), QString("9600"));
        const QByteArray text = read_file(ini());
        QVERIFY(text.contains("; bar feeder\r\n[TURN]"));
        QVERIFY(text.contains("; the old Fanuc"));
    }

    // [Default] is in the file but not in the selector: renaming a machine to it is refused,
    // or a later Delete of that name would erase both.
    void rename_to_an_unlisted_section_is_refused() {
        QFile f(ini());
        QVERIFY(f.open(QIODevice::Append));
        f.write("[Default]\r\nCommPort=1\r\n");
        f.close();
        const QByteArray before = read_file(ini());
        select("LATHE");
        // Written in other case than the [Default] in the file, so the refusal must both look
        // beyond the listed machines and ignore case.
        m_->TeEdit1->setText("DEFAULT");
        m_->RenameButton->click();
        QCOMPARE(box_.shown.size(), size_t(1));
        QCOMPARE(read_file(ini()), before);
        QCOMPARE(m_->listed(), (QStringList{"MILL1", "LATHE", "ROUTER"}));
    }

    // The section vanished behind the window's back: the rename says so and the list keeps
    // the old name.
    void rename_that_finds_nothing_keeps_the_list() {
        // Selected first, because the list keeps its rows when the section is then deleted
        // directly in the file.
        select("LATHE");
        QString error;
        QVERIFY(delete_machine(ini(), "LATHE", &error));
        m_->TeEdit1->setText("TURN");
        m_->RenameButton->click();
        QCOMPARE(box_.shown.size(), size_t(1));
        QCOMPARE(m_->listed(), (QStringList{"MILL1", "LATHE", "ROUTER"}));
        // A rename that finds no section must not create an empty one under the new name.
        QVERIFY(!IniFile::load(ini()).has_section("TURN"));
    }

    void down_stops_at_the_last_and_escape_deletes_nothing() {
        select("LATHE");
        // LATHE goes from index 1 to 2, the last place, and the second click changes nothing.
        m_->DownButton->click();
        m_->DownButton->click();
        QCOMPARE(m_->listed(), (QStringList{"MILL1", "ROUTER", "LATHE"}));
        // Closes the way Escape does in a dialog, which still writes the new order.
        m_->reject();
        QCOMPARE(machine_sections_of_file(), (QStringList{"MILL1", "ROUTER", "LATHE"}));
    }

    void delete_of_the_current_machine_refills_the_selector() {
        select("MILL1");
        m_->DeleteButton->click();
        QVERIFY(!m_->isVisible());
        QVERIFY(!IniFile::load(ini()).has_section("MILL1"));
        QCOMPARE(items(w_->machine_dropdown()), (QStringList{"LATHE", "ROUTER"}));
        // With its machine gone the selector shows none, rather than moving on to a neighbour.
        QCOMPARE(w_->machine_dropdown()->currentIndex(), -1);
    }

    void delete_without_selection_keeps_everything() {
        m_->DeleteButton->click();
        QCOMPARE(read_file(ini()), kShop);
    }

    void vanished_file_gives_a_message_and_keeps_the_list() {
        // The rows are already in memory, so LATHE can still be selected without the file.
        QFile::remove(ini());
        select("LATHE");
        m_->TeEdit1->setText("LATHE2");
        m_->RenameButton->click();
        QCOMPARE(box_.shown.size(), size_t(1));
        QVERIFY(box_.shown[0].title.contains("DNC.ini"));
        QCOMPARE(m_->listed(), (QStringList{"MILL1", "LATHE", "ROUTER"}));
        // The failed rename must not leave a new, nearly empty DNC.ini in place of the lost one.
        QVERIFY(!QFileInfo::exists(ini()));
    }

private:
    // The machines in file order. Dropping the two other sections lets a test compare the order
    // without caring where those stand.
    QStringList machine_sections_of_file() const {
        QStringList s = IniFile::load(ini()).sections();
        s.removeAll("Varnel");
        s.removeAll("Dirs");
        return s;
    }
};

QTEST_MAIN(TestMachinesWindow)
#include "test_machines_window.moc"
