#include "app/ui/main_window.h"
#include "app/ui/transfer_progress.h"

#include "app/startup.h"
#include "app/ui/about_box.h"
#include "app/ui/example_machines.h"
#include "app/ui/help_window.h"
#include "app/ui/main_window_remote.h"
#include "app/ui/main_window_scripting.h"
#include "app/ui/title_room.h"
#include "app/ui/widget_message_box.h"
#include "automation/automation_server.h"
#include "automation/corvid_link.h"
#include "browser/ui/directories_window.h"
#include "core/help.h"
#include "core/ini_file.h"
#include "editing/address_highlight.h"
#include "editing/ui/address_formatter.h"
#include "editing/ui/nc_editor.h"
#include "editing/ui/print_columns.h"
#include "i18n/text_table.h"
#include "journal/journal_writer.h"
#include "serial/comm_port.h"
#include "settings/profile_store.h"
#include "settings/ui/machines_window.h"
#include "settings/ui/settings_dialog.h"
#include "station/station.h"
#include "station/station_set.h"
#include "transfer/auto_serve.h"
#include "transfer/binary_transfer.h"
#include "transfer/receive_engine.h"
#include "transfer/send_engine.h"
#include "transfer/transfer_context.h"
#include "transfer/transfer_events.h"
#include "transfer/ui/binary_receive_form.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>

TPunch_d::TPunch_d(const QString& data_folder, const CommandLine& command_line, MessageBoxView* box,
                   std::unique_ptr<SerialDevice> device, QWidget* parent)
    : QMainWindow(parent), data_folder_(data_folder), command_line_(command_line),
      own_box_(box ? nullptr : std::make_unique<WidgetMessageBox>(this)),
      messenger_(remote_, *this, box ? *box : *own_box_),
      station_(std::make_unique<Station>(
          StationSeams{data_folder_, remote_, *this, messenger_, *this, *this}, std::move(device))),
      state_(station_->state()), profiles_(&station_->profiles()), comm_(&station_->comm()) {
    comm_->hooks.clear_cancel = [this] { ClearButtonClick(); };
    ask_yes_no = [this](const QString& caption, const QString& text) {
        const auto answer = QMessageBox::question(
            this, caption, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
            QMessageBox::Yes);
        return answer == QMessageBox::Yes  ? int(kAnswerYes)
               : answer == QMessageBox::No ? int(kAnswerNo)
                                           : int(kAnswerCancel);
    };
    ask_save_path = [this](const QString& folder, const QString& name, const QString& filter) {
        QFileDialog dlg(this, QString(), folder, filter);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
        dlg.selectFile(name);
        const QString ext =
            filter.section(QLatin1String("(*."), 1, 1).section(QLatin1Char(')'), 0, 0);
        if (!ext.isEmpty() && !ext.contains(QLatin1Char('*')))
            dlg.setDefaultSuffix(ext);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()
                   ? dlg.selectedFiles().first()
                   : QString();
    };
    build_controls();
    build_menus();
    attach_engines();
    attach_editing();
    attach_automation();
    attach_scripting();
    FormCreate();
    create_setup_windows();
}

TPunch_d::~TPunch_d() {
    // No request may reach the window while it goes.
    remote_link_.reset();
    stop_automation();
    stop_served_machines();
    // Child windows that hold references to the engines go before the engines do, and the
    // scripts' input filter before the station's script engine.
    delete binary_form_;
    delete scripting_;
    scripting_ = nullptr;
    delete help_window_;
    qApp->removeEventFilter(this);
}

// The transfer engines work on the window through the context; each engine's menu
// entries and buttons are connected here.
// ---- creation ----------------------------------------------------------------------

void TPunch_d::FormCreate() {
    state_ = MainState{};
    state_.sending = false;

    read_ini_at_start();
    load_utilities();

    state_.leader_char = 0;
    if (command_line_.minimized)
        setWindowState(Qt::WindowMinimized);
    QApplication::setApplicationDisplayName(state_.current_machine + QStringLiteral(" DNC"));
    if (command_line_.load_from_editor)
        corvid_->LoadFromCorvid1Click();
    // A command-line file that is not there is said on the status line once the port has
    // shown its state, not in a box in front of a start that nobody may be watching.
    if (!command_line_.file.isEmpty() && QFileInfo(command_line_.file).isFile())
        load_into_editor(command_line_.file);
    else if (!command_line_.file.isEmpty())
        missing_command_line_file_ = true;
    create_remote_server();
    led(true);
    update_caption();
}

void TPunch_d::finish_start() {
    // What creating the configuration used to do: the first profile, the port, and from
    // now on a machine change is acted upon.
    profiles_->read_setting_values(MachineDropdown->currentText());
    settings_->after_first_load();
    if (!comm_->device().is_open())
        comm_->comm_open();
    state_.settings_ready = true;
    // The file list opens on the machine's read folder when it has one.
    const QString dir = profiles_->profile().DefaultDir;
    if (!dir.isEmpty() && QFileInfo(dir).isDir()) {
        show_folder(dir);
    }
    if (missing_command_line_file_)
        note(T("T_CANT_FIND") + QLatin1Char(' ') + T("T_FILENAME"));
    refresh_machine_controls();
    make_room_for_titles({print_columns_, binary_form_, directories_, directories_->NewDirectory,
                          settings_, machines_});
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TPunch_d::read_ini_at_start() {
    const QString ini_path = data_folder_ + QStringLiteral("DNC.ini");
    if (!QFileInfo::exists(ini_path)) {
        // The path goes into the title: while the remote control is on, only the title is
        // shown (on the status line).
        show_message(T("T_CANT_FIND_INI_FILE") + QLatin1Char(' ') + ini_path, QString(), MT_INFO);
        return;
    }
    QString error;
    const IniFile ini = IniFile::load(ini_path, &error);
    profiles_->read_global_settings();
    events_->set_journal(JournalWriter::shared(data_folder_, profiles_->globals().JournalDatabase,
                                               profiles_->globals().JournalDays));
    TextTable::instance().load_language(profiles_->globals().LanguageFile, data_folder_);
    set_main_form_language();

    const QStringList machines = machine_names(ini);
    MachineDropdown->blockSignals(true);
    MachineDropdown->clear();
    MachineDropdown->addItems(machines);
    MachineDropdown->setMaxVisibleItems(machine_dropdown_rows(int(machines.size())));
    const QString cli_file = command_line_.file;
    const StartMachine start = choose_start_machine(
        machines, ini.value(QStringLiteral("Varnel"), QStringLiteral("LastMachine")),
        // A folder of the machine's name (one folder per machine is common) is no file.
        command_line_.machine, cli_file, !cli_file.isEmpty() && QFileInfo(cli_file).isFile());
    MachineDropdown->setCurrentIndex(start.index);
    MachineDropdown->blockSignals(false);
    state_.current_machine = MachineDropdown->currentText();
    command_line_.file = start.file_to_load;

    const GlobalSettings& g = profiles_->globals();
    Memo1->setReadOnly(g.EditorReadOnly);
    apply_window_color(g.WindowColor);
    remote_.use_internet_server = g.UseInternetServer;
    remote_.ip_port = g.IPPort;
    remote_.ip_address = g.IPAddress;
}

// ---- status line and lamp ----------------------------------------------------------

void TPunch_d::note(const QString& text) {
    StatusLabel->setText(text);
    StatusLabel->repaint();
    if (status_to_automation)
        status_to_automation(text);
    if (status_echo)
        status_echo(text);
    if (status_shown)
        status_shown();
}

QString TPunch_d::status_text() const {
    return StatusLabel->text();
}

void TPunch_d::note_color(StatusColor color) {
    QPalette p = StatusLabel->palette();
    p.setColor(QPalette::WindowText, color == StatusColor::Blue ? Qt::blue : Qt::red);
    StatusLabel->setPalette(p);
}

void TPunch_d::led(bool on) {
    lamp_on_ = on;
    XONLED->setStyleSheet(on ? QStringLiteral("background:#00c000; border-radius:8px;")
                             : QStringLiteral("background:#d00000; border-radius:8px;"));
    XONLED->setToolTip(on ? QStringLiteral("Clear to send") : QStringLiteral("Held"));
}

void TPunch_d::set_settings_line(const QString& text) {
    Label1->setText(text);
}

// ---- control states ----------------------------------------------------------------

void TPunch_d::enable_buttons() {
    state_.send_pending = false;
    state_.editor_feed = false;
    SendButton->setEnabled(true);
    ReceiveButton->setEnabled(true);
    SaveButton->setEnabled(true);
    ClearButton->setEnabled(true);
    PrintWindowButton->setEnabled(true);
    // The highlight followed the send; at rest it shows only with "Select Start".
    Memo1->set_show_active_line(SelectStart1->isChecked());
    Memo1->set_active_line(1);
    Memo1->viewport()->update();
    if (ClearButton->property("cancel").toBool())
        set_clear_button(1);
    note_color(state_.auto_serve ? StatusColor::Blue : StatusColor::Red);
    check_use_subs();
    show_script_pictures();
    refresh_machine_controls();
}

void TPunch_d::refresh_machine_controls() {
    if (MachineDropdown->count() > 0)
        return;
    SendButton->setEnabled(false);
    ReceiveButton->setEnabled(false);
}

void TPunch_d::offer_first_machines() {
    if (QFileInfo::exists(profiles_->ini_path()))
        return;
    const int answer = ask_yes_no(QStringLiteral("No Machines Yet"),
                                  QStringLiteral("There is no DNC.ini in %1.\n"
                                                 "Yes: start with the example machines.\n"
                                                 "No: add a first machine in the Machines window.")
                                      .arg(QDir::toNativeSeparators(data_folder_)));
    if (answer == kAnswerNo) {
        Machines1Click();
        return;
    }
    if (answer != kAnswerYes)
        return;
    QString error;
    if (!install_example_machines(data_folder_, &error)) {
        show_message(QStringLiteral("Example machines not set up"), error, MT_INFO);
        return;
    }
    profiles_->read_global_settings();
    state_.current_machine = profiles_->globals().LastMachine;
    set_machine_dropdown();
    if (directories_)
        directories_->LoadDirectories();
}

void TPunch_d::show_script_pictures() {
    const MachineProfile& p = profiles_->profile();
    const auto show = [this](QPushButton* button, bool scripted, QStyle::StandardPixmap arrow,
                             const QString& tip) {
        button->setProperty("script", scripted);
        button->setIcon(
            style()->standardIcon(scripted ? QStyle::SP_FileDialogContentsView : arrow));
        button->setToolTip(scripted ? tip : QString());
    };
    show(SendButton, !p.OutputFilter.isEmpty() || !p.SendEvent.isEmpty(), QStyle::SP_ArrowUp,
         QStringLiteral("A script runs on what is sent"));
    show(ReceiveButton, !p.InputFilter.isEmpty() || !p.ReceiveEvent.isEmpty(), QStyle::SP_ArrowDown,
         QStringLiteral("A script runs on what is received"));
}

void TPunch_d::disable_buttons() {
    SendButton->setEnabled(false);
    ReceiveButton->setEnabled(false);
    SaveButton->setEnabled(false);
    PrintWindowButton->setEnabled(false);
    note_color(state_.auto_serve ? StatusColor::Blue : StatusColor::Red);
}

void TPunch_d::set_clear_button(int button_type) {
    const bool cancel = button_type != 1;
    ClearButton->setProperty("cancel", cancel);
    ClearButton->setText(cancel ? T("T_CANCEL") : T("T_CLEAR"));
    ClearButton->setIcon(
        style()->standardIcon(cancel ? QStyle::SP_BrowserStop : QStyle::SP_DialogResetButton));
    ClearButton->repaint();
}

void TPunch_d::check_use_subs() {
    SubProgramLabel->setText(profiles_->profile().UseSubprograms ? T("T_SUBPROGRAMS_ON")
                                                                 : QString());
}

void TPunch_d::set_machine_dropdown() {
    const bool was_empty = MachineDropdown->count() == 0;
    const IniFile ini = IniFile::load(data_folder_ + QStringLiteral("DNC.ini"));
    const QStringList machines = machine_names(ini);
    MachineDropdown->blockSignals(true);
    MachineDropdown->clear();
    MachineDropdown->addItems(machines);
    MachineDropdown->setMaxVisibleItems(machine_dropdown_rows(int(machines.size())));
    MachineDropdown->setCurrentIndex(machines.indexOf(state_.current_machine));
    // The first machines of an empty selector (the first one added, or the examples): one
    // of them becomes the machine, and Send and Receive come back.
    const bool first_machines = was_empty && !machines.isEmpty();
    if (first_machines && MachineDropdown->currentIndex() < 0)
        MachineDropdown->setCurrentIndex(0);
    MachineDropdown->blockSignals(false);
    if (first_machines) {
        MachineDropdownChange();
        if (!state_.sending && !state_.auto_serve) {
            SendButton->setEnabled(true);
            ReceiveButton->setEnabled(true);
        }
    }
    refresh_machine_controls();
}

// ---- stop and clear ----------------------------------------------------------------

void TPunch_d::stop_button() {
    station_->stop();
}

void TPunch_d::clear_button() {
    state_.sending = false;
    // A short program goes to the clipboard first, so that a Clear by mistake can be undone
    // by pasting it back; a long one would cost too much memory there.
    if (Memo1->line_count() < 2000)
        QApplication::clipboard()->setText(Memo1->text());
    Memo1->clear();
    Memo1->set_modified(false);
    state_.current_file.clear();
    FilenameDisplayBox->clear();
}

void TPunch_d::ClearButtonClick() {
    // Under Auto Serve the station resets the server and the editor keeps its text.
    if (station_->cancel())
        return;
    const bool cancel = ClearButton->property("cancel").toBool();
    stop_button();
    if (!cancel)
        clear_button();
    station_->ready_port();
}

// ---- closing -----------------------------------------------------------------------

void TPunch_d::closeEvent(QCloseEvent* event) {
    if (check_if_file_saved() == 2) {
        event->ignore();
        return;
    }
    note(T("T_CLOSING") + QLatin1Char(' ') + T("T_VARNEL"));
    state_.stop_request = true;
    state_.sending = false;
    receive_->set_closing(true);
    comm_->device().purge_read_write();
    QString error;
    if (QFileInfo::exists(profiles_->ini_path()) &&
        !profiles_->write_last_machine(state_.current_machine, &error))
        show_message(QStringLiteral("Varnel"), error, MT_ALWAYS);
    stop_remote_server();
    // The background stations close too; the port of the window's machine stays closed.
    stop_served_machines();
    if (help_window_)
        help_window_->close();
    event->accept();
}

// ---- keyboard, resizing ------------------------------------------------------------

bool TPunch_d::escape_pressed() {
    const bool pressed = escape_pressed_;
    escape_pressed_ = false;
    if (pressed)
        state_.stop_request = true;
    return pressed;
}

bool TPunch_d::select_start() const {
    return SelectStart1->isChecked();
}

bool TPunch_d::eventFilter(QObject* watched, QEvent* event) {
    if (renumbering_ && held_during_renumber(event)) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            escape_pressed_ = true;
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this) {
            auto* k = static_cast<QKeyEvent*>(event);
            // During a transfer, Escape stops it; the key goes no further.
            if (k->key() == Qt::Key_Escape &&
                (state_.sending || send_->watching_escape() || binary_->binary_transfer())) {
                escape_pressed_ = true;
                return true;
            }
            const QString t = k->text();
            if (t.size() == 1 && t[0] >= QLatin1Char('a') && t[0] <= QLatin1Char('z') &&
                !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
                // NC programs are typed in capitals: hand on the same key, upper-cased.
                QKeyEvent upper(QEvent::KeyPress, k->key(), k->modifiers() | Qt::ShiftModifier,
                                t.toUpper(), k->isAutoRepeat(), ushort(k->count()));
                QCoreApplication::sendEvent(watched, &upper);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TPunch_d::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    const QList<int> sizes = Splitter1->sizes();
    if (sizes.size() != 2)
        return;
    int left = sizes[0];
    const int width = Splitter1->width();
    if (width - 30 < left)
        left = width - 30;
    left = std::max(left, 30);
    if (width - left < 295)
        left = 357;
    if (left != sizes[0])
        Splitter1->setSizes({left, std::max(0, width - left)});
}

// ---- machine change ----------------------------------------------------------------

void TPunch_d::MachineDropdownChange() {
    if (MachineDropdown->count() == 0 || !state_.settings_ready)
        return;
    const QString previous = state_.current_machine;
    const QString next = MachineDropdown->currentText();
    // A machine served in the background: its station lets go of the port first, never in
    // the middle of a transfer. Until then the window stays on its machine and says so.
    const QString was_waiting = std::exchange(waiting_for_port_, QString());
    if (served_ && !was_waiting.isEmpty() && was_waiting != next)
        served_->release(was_waiting); // not wanted any more: it serves on
    if (served_ && next != previous && !served_->claim(next)) {
        waiting_for_port_ = next; // its station answers with port_handed_over or port_busy
        return;
    }
    if (state_.sending)
        ClearButtonClick();
    state_.current_machine = next;
    if (!state_.current_machine.isEmpty()) {
        profiles_->read_setting_values(state_.current_machine);
        update_caption();
        Memo1->setFocus();
        QApplication::setApplicationDisplayName(state_.current_machine + QStringLiteral(" DNC"));
        comm_->comm_open();
        comm_->comm_ready();
        // The read folder: through its shortcut when it has one, else shown as it is.
        const QString dir = profiles_->profile().DefaultDir;
        if (!Check_Shortcut(dir) && !dir.isEmpty() && QFileInfo(dir).isDir())
            show_folder(dir);
    }
    update_caption();
    // The port of the machine left behind is closed: its own station serves it again.
    if (served_ && previous != next)
        served_->release(previous);
}

void TPunch_d::MachineDropdownActivated() {
    // The change has run already when the pick moved the selection.
    if (!std::exchange(machine_change_ran_, false))
        MachineDropdownChange();
}

// ---- Settings and Help menus -------------------------------------------------------

void TPunch_d::SelectStart1Click() {
    // The menu item toggles itself; write the new tick for the machine shown, if any.
    const bool on = SelectStart1->isChecked();
    profiles_->profile().SelectStart = on;
    profiles_->write_select_start(MachineDropdown->currentText(), on);
    Memo1->set_show_active_line(on);
    Memo1->setFocus();
}

void TPunch_d::set_select_start(bool on) {
    SelectStart1->setChecked(on);
    Memo1->set_show_active_line(on);
}

void TPunch_d::About1Click() {
    if (!about_box_)
        about_box_ = new TAboutBox(this);
    about_box_->setWindowTitle(T("T_ABOUT"));
    about_box_->exec();
}

void TPunch_d::Index1Click() {
    open_help(default_help_file(data_folder_), 0, messenger_, help_window());
}

HelpWindow& TPunch_d::help_window() {
    if (!help_window_)
        help_window_ = new HelpWindow(nullptr);
    // Asked from a modal dialog (the configuration), the help must take input beside it: a
    // window that belongs to the modal dialog is not blocked by it. Asked from the main
    // window, it stands on its own again.
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* owner = modal && modal != help_window_ ? modal : nullptr;
    if (help_window_->parentWidget() != owner) {
        const bool shown = help_window_->isVisible();
        help_window_->setParent(owner, Qt::Window);
        if (shown)
            help_window_->show();
    }
    return *help_window_;
}

bool TPunch_d::ReceiveButtonEnabled() const {
    return ReceiveButton->isEnabled();
}
