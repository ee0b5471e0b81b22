/*
 * Drives the settings dialog through its controls, inside a complete main window on a temporary
 * data folder, with a fake serial device and a message box kept in memory. Unlike a fixture that
 * is ready at once, each test calls start() itself, so that it can first choose the content of
 * DNC.ini or add language files. The tests then edit fields, save or cancel, and compare the three
 * places a setting lives: the control, the profile in force and the file. Much of it pins down
 * which edits take effect at once, which only on saving, and which values a save must leave alone.
 */
#include "app/ui/main_window.h"
#include "core/memory_views.h"
#include "i18n/text_table.h"
#include "serial/comm_port.h"
#include "serial/fake_serial_device.h"
#include "settings/ini_file.h"
#include "settings/profile_store.h"
#include "settings/ui/settings_dialog.h"
#include "transfer/auto_serve.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file is truncated first, and closed when f goes out of scope, so the bytes are there for the
// next reader. A failed open returns from this helper only, and the calling test runs on.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Several values are chosen because no control can show them: in [LATHE] the PunchType 7 and the
// baud rate 1234, in [MILL1] the numeric BackColor1. Both machines have EndSecondPercent on, so
// that the first load can be told from a later one.
const QByteArray kShop = "[Varnel]\r\nLastMachine=MILL1\r\n"
                         "[MILL1]\r\nCommBaudRate=9600\r\nCommDataBits=8\r\nCommParity=N\r\n"
                         "EndChar20=1\r\nEndSecondPercent=1\r\nStartCommentChar=(\r\n"
                         "Color1=clRed\r\nBackColor1=$00C0C0C0\r\n"
                         "[LATHE]\r\nEndChar20=1\r\nEndSecondPercent=1\r\nPunchType=7\r\n"
                         "CommBaudRate=1234\r\n";

} // namespace

class TestSettingsDialog : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    // Declared before w_, which holds a pointer to it, and so destroyed after it.
    MemoryMessageBox box_;
    std::unique_ptr<TPunch_d> w_;
    // Borrowed from w_ and set by start(); it is null until a test has called that.
    TSettingsDialog* d_ = nullptr;
    // Watches the device that w_ owns, to count how often the port is opened.
    FakeSerialDevice* port_ = nullptr;

    QString data() const { return dir_->path() + "/"; }
    QString ini() const { return data() + "DNC.ini"; }
    // The file has to be written before the window is built, as the window reads its machines and
    // the current profile from it while starting.
    void start(const QByteArray& shop = kShop) {
        write_file(ini(), shop);
        auto device = std::make_unique<FakeSerialDevice>();
        // Taken before the move, since device is null afterwards. The pointer is good for as long
        // as w_ lives.
        port_ = device.get();
        w_ = std::make_unique<TPunch_d>(data(), CommandLine{}, &box_, std::move(device));
        w_->finish_start();
        d_ = w_->settings_dialog();
        d_->show();
    }

private Q_SLOTS:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        box_.shown.clear();
        // The text table is one object for the whole process and outlives the window, so a
        // language loaded by one test would otherwise show up in the next.
        TextTable::instance().set_default_texts();
    }
    void cleanup() {
        d_ = nullptr;
        w_.reset();
        TextTable::instance().set_default_texts();
    }

    // Without the sounds page the tree has nine entries and each still opens its own page.
    void tree_entries_keep_their_page_numbers_data() {
        QTest::addColumn<bool>("sounds");
        QTest::addColumn<QList<int>>("pages");
        // Page 7 is the sounds page. Without it the eighth entry, index 7, has to open page 8, so
        // an entry's index cannot serve as its page number.
        QTest::newRow("no sounds page") << false << QList<int>{0, 1, 2, 3, 4, 5, 6, 8, 9};
        QTest::newRow("sounds page") << true << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    }
    void tree_entries_keep_their_page_numbers() {
        QFETCH(bool, sounds);
        QFETCH(QList<int>, pages);
        // The sections of kShop follow, so the file has two [Varnel] headers, and ShowSoundsPage
        // is read from the first.
        start("[Varnel]\r\nShowSoundsPage=" + QByteArray(sounds ? "1" : "0") + "\r\n" + kShop);
        QCOMPARE(d_->tree_pages(), pages);
        // Page 8 is at entry 7 without the sounds page and at entry 8 with it; the caption must
        // move along.
        QCOMPARE(d_->teTreeView1->topLevelItem(pages.indexOf(8))->text(0), QString("Colors"));
        for (int entry = 0; entry < pages.size(); ++entry) {
            d_->select_tree_entry(entry);
            QCOMPARE(d_->current_page(), pages[entry]);
        }
    }

    void first_load_fills_the_fields_and_unticks_second_percent() {
        start();
        QCOMPARE(d_->Label1->text(), QString("MILL1"));
        QCOMPARE(d_->BaudrateComboBox->currentText(), QString("9600"));
        QVERIFY(d_->RadioButton16->isChecked()); // 8 data bits
        QVERIFY(d_->RadioButton22->isChecked()); // no parity
        QVERIFY(d_->Char20->isChecked());
        // The file has EndSecondPercent=1 for MILL1, yet after the first load both the box and the
        // profile have it off, while EndChar20 beside it stays on.
        QVERIFY(!d_->SecondPercent->isChecked()); // unticked at creation
        QVERIFY(!w_->profiles().profile().EndSecondPercent);
        // A later load shows both ticks as stored, and values no button stands for show none.
        w_->machine_dropdown()->setCurrentText("LATHE");
        QVERIFY(d_->Char20->isChecked());
        QVERIFY(d_->SecondPercent->isChecked());
        // The three format buttons have no place for PunchType 7, so none may be ticked, not even
        // one left over from MILL1.
        for (QRadioButton* b : {d_->RadioButton6, d_->RadioButton7, d_->RadioButton8})
            QVERIFY(!b->isChecked());
        // 1234 is not in the list; -1 keeps the box from showing a rate that is not in force.
        QCOMPARE(d_->BaudrateComboBox->currentIndex(), -1);
    }

    void save_writes_the_fields_and_reopens_the_port() {
        start();
        // Starting has already opened the port, so only the increase after this point counts.
        const int opens = port_->open_count;
        d_->BaudrateComboBox->setCurrentText("19200");
        // The field accepts a product: 2*5 is stored as 10, and the box shows 10 after the save.
        d_->PunchWait->setText("2*5");
        d_->CommDeviceCombo->setCurrentText("/dev/serial/by-id/usb-FTDI-if00-port0");
        // Typed without its dot, which the save adds: "nc" becomes ".nc".
        d_->DefaultExtension->setText("nc");
        d_->RadioButton6->setChecked(true); // ISO
        d_->TeButton1->click();
        QVERIFY(!d_->isVisible());
        const IniFile file = IniFile::load(ini());
        QCOMPARE(file.value("MILL1", "CommBaudRate"), QString("19200"));
        QCOMPARE(file.value("MILL1", "PunchWait"), QString("10"));
        QCOMPARE(file.value("MILL1", "PunchType"), QString("3"));
        QCOMPARE(file.value("MILL1", "DefaultExt"), QString(".nc"));
        QCOMPARE(file.value("MILL1", "CommDevice"),
                 QString("/dev/serial/by-id/usb-FTDI-if00-port0"));
        // kShop has no LanguageFile key; the save writes the language in use to [Varnel] along
        // with the machine's own section.
        QCOMPARE(file.value("Varnel", "LanguageFile"), QString("Default - English"));
        QCOMPARE(d_->PunchWait->text(), QString("10")); // the field shows the saved value
        QCOMPARE(w_->profiles().profile().CommBaudRate, 19200);
        // The new rate reaches the line only through a reopened port, so a save has to open it
        // again.
        QVERIFY(port_->open_count > opens);
    }

    // No format button and no baud rate selected: saving keeps what is in force.
    void save_keeps_values_no_control_shows() {
        start();
        w_->machine_dropdown()->setCurrentText("LATHE");
        d_->TeButton1->click();
        const IniFile file = IniFile::load(ini());
        QCOMPARE(file.value("LATHE", "PunchType"), QString("7"));
        QCOMPARE(file.value("LATHE", "CommBaudRate"), QString("1234"));
    }

    void save_during_a_send_is_refused() {
        start();
        d_->StartCommentChar->setText("[");
        // The flag alone stands for a running send, and is cleared right after the click so that
        // the window is not taken down in that state.
        w_->state().sending = true;
        d_->TeButton1->click();
        w_->state().sending = false;
        QCOMPARE(box_.shown.size(), size_t(1));
        QCOMPARE(box_.shown[0].title, QString("Cannot Save When Sending in Progress"));
        // This refusal closes the dialog, unlike one caused by a faulty field, which keeps it open
        // for correction.
        QVERIFY(!d_->isVisible());
        QCOMPARE(read_file(ini()), kShop);
    }

    // Auto Serve switched off since the profile was read (as Load does): the dialog shows it
    // off, and a save without touching the box keeps it off and leaves its key in the file.
    void save_keeps_auto_serve_as_it_runs() {
        QByteArray shop = kShop;
        // The key is added right under the header, so the program starts with Auto Serve on, and
        // the file and the running state can then differ.
        shop.replace("[MILL1]\r\n", "[MILL1]\r\nAutoServe=1\r\n");
        start(shop);
        QVERIFY(w_->state().auto_serve);
        d_->hide();
        w_->auto_serve().set_auto_serve(false);
        // Showing the dialog again refreshes the box from the running state; the profile's stored
        // value would still tick it.
        d_->show();
        QVERIFY(!d_->AutoServe1->isChecked());
        d_->TeButton1->click();
        QVERIFY(!w_->state().auto_serve);
        // The key still says 1, because the operator did not touch the box: switching off at run
        // time is not a change of configuration.
        QCOMPARE(IniFile::load(ini()).value("MILL1", "AutoServe"), QString("1"));
        QVERIFY(w_->status_text() != "Waiting for Server Command");
        // Ticked by the operator, it comes on.
        d_->show();
        d_->AutoServe1->setChecked(true);
        d_->TeButton1->click();
        QVERIFY(w_->state().auto_serve);
    }

    // The folder labels show the paths exactly as they are, to be read and copied.
    void folder_labels_show_the_paths_as_they_are() {
        start();
        QCOMPARE(d_->Label4->text(), "User Data Folder: " + QDir::toNativeSeparators(data()));
        // A blank after a separator would end up in a path copied from the label.
        QVERIFY(!d_->Label4->text().contains("/ "));
        QVERIFY(d_->Label14->text().endsWith(QCoreApplication::applicationDirPath() + "/"));
    }

    // In English the dialog shows its own captions, spelled right; a language file's texts
    // reach every caption it translates.
    void captions_follow_the_language() {
        // Copied before start(), so that the language box can offer the file when the dialog is
        // filled.
        QVERIFY(
            QFile::copy(VARNEL_SOURCE_DIR "/resources/demo/Deutsch.lang", data() + "Deutsch.lang"));
        start();
        QCOMPARE(d_->StripCharactersGroupbox->title(), QString("Strip Characters - Send/Receive"));
        QCOMPARE(d_->FileExtensionGroupBox->title(), QString("Default File Extension"));
        d_->LanguageComboBox->setCurrentText("Deutsch.lang");
        // The choice takes effect with the save, and the open window's captions are replaced
        // without a restart.
        d_->TeButton1->click();
        QCOMPARE(d_->BaudRateGroupBox->title(), QString("Baudrate"));
        QCOMPARE(d_->StripCharactersGroupbox->title(),
                 QString("Zeichen entfernen - Senden/Empfangen"));
        QCOMPARE(d_->FileExtensionGroupBox->title(), QString("Standard-Dateiendung"));
        QCOMPARE(d_->AutoServe1->text(), QString("Auto Serve DNC verwenden"));
    }

    // A refused save puts nothing new in force: the baud rate stays, the port is not
    // reopened, the file is unchanged, and the dialog stays open on the field at fault.
    void refused_save_changes_nothing_live() {
        start();
        d_->BaudrateComboBox->setCurrentText("115200");
        // The code "<13" lacks its closing bracket, so the field cannot be decoded.
        d_->AfterString->setText("%<13");
        const int opens = int(port_->actions.count("open"));
        d_->TeButton1->click();
        QVERIFY(d_->isVisible());
        QCOMPARE(box_.shown.size(), size_t(1));
        QCOMPARE(box_.shown[0].title, QString("Settings not saved"));
        // All fields are checked before any coded value is put in force; otherwise the good baud
        // rate would already be live when the bad field stops the save.
        QCOMPARE(w_->profiles().profile().CommBaudRate, 9600);
        QCOMPARE(int(port_->actions.count("open")), opens);
        QCOMPARE(read_file(ini()), kShop);
        QCOMPARE(d_->focusWidget(), static_cast<QWidget*>(d_->AfterString));
        // Focus on a hidden page would not help the operator, so the page with the field must be
        // the one in front.
        QVERIFY(d_->Notebook1->currentWidget()->isAncestorOf(d_->AfterString));

        // Mended, the same save goes through.
        d_->AfterString->setText("%");
        d_->TeButton1->click();
        QVERIFY(!d_->isVisible());
        QCOMPARE(w_->profiles().profile().CommBaudRate, 115200);
        QCOMPARE(IniFile::load(ini()).value("MILL1", "CommBaudRate"), QString("115200"));
    }

    // Cancel undoes nothing: a text field is in force at once, a coded value only once saved.
    void cancel_keeps_edits_live_but_unsaved() {
        start();
        d_->StartCommentChar->setText("[");
        d_->GetFileEdit->setText("(GET*");
        d_->BaudrateComboBox->setCurrentText("115200");
        // Closes by Cancel: the two text edits above are already in the profile, the baud rate is
        // not, and nothing is written.
        d_->TeButton5->click();
        QVERIFY(!d_->isVisible());
        const MachineProfile& live = w_->profiles().profile();
        QCOMPARE(live.StartCommentChar, QString("["));
        QCOMPARE(live.GetCommand, QString("(GET*"));
        QCOMPARE(live.CommBaudRate, 9600);
        QCOMPARE(read_file(ini()), kShop);
        // Shown again, the dialog still holds the edits.
        d_->show();
        QCOMPARE(d_->StartCommentChar->text(), QString("["));
        // A change of machine replaces them with the new profile.
        w_->machine_dropdown()->setCurrentText("LATHE");
        // The edited "[" belonged to MILL1. [LATHE] has no StartCommentChar of its own, so the
        // default "(" shows that the edit was not carried over.
        QCOMPARE(w_->profiles().profile().StartCommentChar, QString("("));
    }

    void colour_boxes_offer_eight_colours_and_keep_others() {
        start();
        QCOMPARE(d_->Color[0]->count(), 8);
        QCOMPARE(d_->Color[0]->itemData(0).toString(), QString("clBlack"));
        QCOMPARE(d_->Color[0]->currentData().toString(), QString("clRed"));
        QCOMPARE(d_->BackColor[0]->currentIndex(), -1); // a numeric colour: none of the eight
        // The arrays count from 0 and the keys from 1, so Color[1] is saved as Color2.
        d_->Color[1]->setCurrentIndex(d_->Color[1]->findData("clAqua"));
        d_->TeButton1->click();
        const IniFile file = IniFile::load(ini());
        // Nothing is selected in this box, so the save must keep the stored colour and not write
        // an empty one.
        QCOMPARE(file.value("MILL1", "BackColor1"), QString("$00C0C0C0"));
        QCOMPARE(file.value("MILL1", "Color2"), QString("clAqua"));
    }

    void browse_buttons_data() {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("offers");
        QTest::newRow("input script") << 1 << "Filter Files (*.pcu)";
        QTest::newRow("receive script") << 4 << "Filter Files (*.pcu)";
        QTest::newRow("finished sending sound") << 5 << "Wave sound files (*.wav)";
        QTest::newRow("start receiving sound") << 10 << "Wave sound files (*.wav)";
    }
    void browse_buttons() {
        QFETCH(int, tag);
        QFETCH(QString, offers);
        start();
        QString folder, filter, answer;
        // Takes the place of the file dialog. It captures by reference, so one hook serves both
        // clicks: answer is empty at first, which means cancelled, and holds a path the second
        // time.
        d_->hooks.ask_open_file = [&](const QString& f, const QString& flt, const QString&) {
            folder = f;
            filter = flt;
            return answer;
        };
        // Indexed by the number in the button's name, so browse_5 belongs to SoundFinishedSending.
        // Numbers 0 and 7 have no field here, and no test row uses them.
        QLineEdit* const targets[] = {nullptr,
                                      d_->InputScriptEdit,
                                      d_->OutputScriptEdit,
                                      d_->SendScriptEdit,
                                      d_->ReceiveScriptEdit,
                                      d_->SoundFinishedSending,
                                      d_->SoundStartSending,
                                      nullptr,
                                      d_->SoundFinishedRecieving,
                                      d_->SoundWaitForRemote,
                                      d_->SoundStartReceiving};
        QLineEdit* target = targets[tag];
        auto* browse = d_->findChild<QToolButton*>(QString("browse_%1").arg(tag));
        QVERIFY(browse);
        target->setText("old");
        browse->click(); // cancelled: the box keeps its text
        QCOMPARE(target->text(), QString("old"));
        // The dialog starts in the data folder, whatever text the box holds.
        QCOMPARE(folder, data());
        QVERIFY(filter.startsWith(offers));
        QVERIFY(filter.endsWith("(*)")); // all files, also those without a dot
        answer = data() + "chosen";
        browse->click();
        QCOMPARE(target->text(), data() + "chosen");
    }

    void folder_browse_normalises_the_choice() {
        start();
        // Answers without a trailing separator, as folder dialogs commonly do; the field must add
        // it.
        d_->hooks.ask_folder = [this](const QString&) { return data() + "programs"; };
        d_->ReadDirectoryButton->click();
        QCOMPARE(d_->DefaultReadDirectory->text(), data() + "programs/");
        // In force as soon as it is chosen, with no save in between, like the other text fields.
        QCOMPARE(w_->profiles().profile().DefaultDir, data() + "programs/");
    }

    void port_hints_come_from_the_descriptions() {
        start();
        d_->hooks.port_list = [] {
            return std::vector<ComPort>{{"/dev/serial/by-id/usb-FTDI_A1-if00-port0", "FT232R"},
                                        {"/dev/ttyS0", "16550A"},
                                        {"/dev/ttyS1", ""}};
        };
        // Called by hand once the hook is set, so the boxes list these three devices and not those
        // of the computer running the test.
        d_->fill_port_list();
        QCOMPARE(d_->CommDeviceCombo->count(), 4); // "" (use the number) and three devices
        QCOMPARE(d_->CommDeviceCombo->itemData(1, Qt::ToolTipRole).toString(), QString("FT232R"));
        // A device without a description gets no tooltip at all, not an empty one.
        QVERIFY(d_->CommDeviceCombo->itemData(3, Qt::ToolTipRole).isNull());
        // Only the ttyS devices have a number, which is one more than their own: ttyS0 is port 1
        // and ttyS1 port 2. The by-id device can only be chosen by its path.
        QCOMPARE(d_->ComPortComboBox->count(), 2);
        QCOMPARE(d_->ComPortComboBox->itemText(0), QString("1"));
        QVERIFY(d_->ComPortComboBox->itemData(0, Qt::ToolTipRole).toString().contains("16550A"));
        QVERIFY(d_->ComPortComboBox->itemData(1, Qt::ToolTipRole).isNull());
        QCOMPARE(d_->ComPortComboBox->currentText(), QString("1")); // the profile's port kept
    }

    void language_choice_retranslates_the_windows() {
        // Written in reverse order, so that the sorted list expected below cannot come from the
        // order of creation.
        write_file(data() + "Zulu.lang", "[Language]\r\nT_CANCEL=Khansela\r\nT_SIZE=Usayizi\r\n");
        write_file(data() + "Alpha.lang", "[Language]\r\n");
        start();
        QStringList offered;
        for (int i = 0; i < d_->LanguageComboBox->count(); ++i)
            offered << d_->LanguageComboBox->itemText(i);
        // The built-in English stays first, ahead of the sorted files; index 0 is used below to
        // return to it.
        QCOMPARE(offered, (QStringList{"Default - English", "Alpha.lang", "Zulu.lang"}));
        d_->LanguageComboBox->setCurrentText("Zulu.lang");
        d_->TeButton1->click();
        QCOMPARE(d_->TeButton5->text(), QString("Khansela"));
        QCOMPARE(IniFile::load(ini()).value("Varnel", "LanguageFile"), QString("Zulu.lang"));
        d_->LanguageComboBox->setCurrentIndex(0);
        d_->TeButton1->click();
        // The built-in text has to come back, not merely stay at the last translation loaded.
        QCOMPARE(d_->TeButton5->text(), QString("Cancel"));
    }

    void carbon_darkens_the_whole_program() {
        start();
        d_->ThemeBlack->setChecked(true);
        d_->TeButton1->click();
        // Lightness runs from 0 to 255. The bounds ask for a dark window with light text, not for
        // exact colours, and read the application's palette because the theme covers more than
        // this dialog.
        QVERIFY(qApp->palette().color(QPalette::Window).lightness() < 80);
        QVERIFY(qApp->palette().color(QPalette::WindowText).lightness() > 200);
        // The palette belongs to the application and not to the window, so cleanup() would not
        // undo it; going back also proves the change is reversible.
        d_->ThemeDefault->setChecked(true);
        d_->TeButton1->click();
        QVERIFY(qApp->palette().color(QPalette::Window).lightness() > 150);
    }
};

QTEST_MAIN(TestSettingsDialog)
#include "test_settings_dialog.moc"
