#include "app/ui/main_window.h"
#include "app/ui/transfer_progress.h"

#include "app/ui/program_theme.h"
#include "editing/ui/nc_editor.h"
#include "editing/ui/print_columns.h"
#include "i18n/text_table.h"
#include "serial/comm_port.h"
#include "settings/profile_store.h"
#include "settings/ui/settings_dialog.h"
#include "station/station.h"
#include "transfer/auto_serve.h"
#include "transfer/binary_transfer.h"
#include "transfer/receive_engine.h"
#include "transfer/send_engine.h"
#include "transfer/transfer_context.h"
#include "transfer/transfer_events.h"
#include "transfer/ui/binary_receive_form.h"

#include "browser/ui/file_list.h"
#include "journal/journal_writer.h"
#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

// The transfer engines: created with the window, driven by its buttons and menus.

void TPunch_d::attach_engines() {
    // The station makes the engines over this window's editor and wires them to each
    // other; the window sets only what it shows and asks.
    station_->attach_text(*Memo1);
    ctx_ = &station_->context();
    events_ = &station_->events();
    send_ = &station_->send_engine();
    receive_ = &station_->receive_engine();
    serve_ = &station_->auto_serve();
    binary_ = &station_->binary_transfer();
    events_->set_journal(JournalWriter::shared(data_folder_));
    // A received program that the operator saves is kept as a revision; text loaded or
    // typed in its place is not.
    connect(Memo1, &NcEditor::replaced, this, [this] { events_->editor_replaced(); });

    if (!ask_open_path)
        ask_open_path = [this](const QString& folder, const QString& filter) {
            return QFileDialog::getOpenFileName(this, QString(), folder, filter);
        };
    send_->escape_pressed = [this] { return escape_pressed(); };
    send_->forget_escape = [this] { escape_pressed_ = false; };
    send_->show_direct_file = [this](const QString& path) {
        FilenameDisplayBox->setText(QFileInfo(path).fileName());
    };
    receive_->hooks.show_file_name = [this](const QString& name) {
        FilenameDisplayBox->setText(name);
    };
    receive_->hooks.offer_save = [this] { return check_if_file_saved() != 2; };
    progress_ = std::make_unique<TransferProgress>(*TransferBar, [this](bool sending) {
        TransferProgress::Sample s;
        if (sending) {
            s.moving = state_.sending;
            s.done = state_.current_line - 1;
            s.total = state_.direct_file || state_.editor_feed ? 0 : Memo1->line_count();
        } else {
            // From the first line until the receive ends (the controls come back) or
            // Auto Serve waits for the next request.
            const ReceiveState& rs = receive_->state();
            s.moving = !state_.sending && !rs.awaiting_first_line && !SendButton->isEnabled();
            s.done = rs.received_lines - 1;
        }
        return s;
    });
    events_->started = [this](bool sending) { progress_->started(sending); };
    // An answer is a send like the operator's: the active line shows, the editor has focus.
    // (The station's own answer sends without a view.)
    serve_->send_start = [this] { SendButtonClick(); };
    connect(SendButton, &QPushButton::clicked, this, &TPunch_d::SendButtonClick);
    connect(ReceiveButton, &QPushButton::clicked, this, &TPunch_d::ReceiveButtonClick);
    connect(Send1, &QAction::triggered, this, &TPunch_d::Send1Click);
    connect(Receive1, &QAction::triggered, this, &TPunch_d::Receive1Click);
    for (QWidget* b : {static_cast<QWidget*>(SendButton), static_cast<QWidget*>(ReceiveButton)})
        b->setEnabled(true);
    Send1->setEnabled(true);
    Receive1->setEnabled(true);

    binary_->ask_open_path = [this](const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(this, QString(), folder, filter);
    };
    binary_->escape_check = [this] { return escape_pressed(); };
    binary_->show_file_name = [this](const QString& p) { FilenameDisplayBox->setText(p); };
    binary_form_ = new TBinaryReceiveForm(*binary_, this);
    binary_form_->ask_save_path = [this](const QString& current) {
        return ask_save_path(profiles_->profile().DefaultSaveDir, current,
                             QStringLiteral("All Files (*)"));
    };
    connect(SendBinary1, &QAction::triggered, this, [this] { binary_->SendBinary1Click(); });
    connect(ReceiveBinary1, &QAction::triggered, this, [this] { binary_form_->run_modal(); });
    SendBinary1->setEnabled(true);
    ReceiveBinary1->setEnabled(true);
}

// ---- what a profile load changes here ---------------------------------------------

void TPunch_d::show_profile(const MachineProfile& profile) {
    // The configuration dialog shows the profile's fields; the print dialog preselects the
    // machine's column count.
    if (settings_)
        settings_->show_profile(profile);
    if (print_columns_)
        print_columns_->set_columns(profile.PrintColumns);
    // Shown at once only when idle: during a transfer the buttons keep their state.
    if (SendButton->isEnabled())
        show_script_pictures();
}

void TPunch_d::apply_editor_font(int size, bool bold) {
    Memo1->set_editor_font(size == 12 ? 12 : 9, bold);
}

void TPunch_d::apply_file_list_font(int size, bool bold) {
    QFont f = FileList->font();
    f.setPointSize(size == 12 ? 12 : 9);
    f.setBold(bold);
    FileList->setFont(f);
}

void TPunch_d::apply_theme(bool carbon) {
    apply_program_theme(carbon);
    carbon_ = carbon;
    apply_list_and_page_colors();
    if (window_color_)
        return;
    if (carbon)
        Memo1->set_editor_colors(Qt::black, Qt::white);
    else
        Memo1->set_editor_colors(QColor(233, 255, 242), Qt::black);
}

void TPunch_d::apply_window_color(bool system_color) {
    window_color_ = system_color;
    apply_list_and_page_colors();
    if (system_color)
        Memo1->set_editor_colors(palette().color(QPalette::Base), palette().color(QPalette::Text));
}

void TPunch_d::apply_list_and_page_colors() {
    // The system's window colour wins, as for the editor; the dark look reaches the file
    // list and the configuration pages too instead of leaving them light.
    FileList->set_look(window_color_ ? FileListView::Look::SystemWindow
                       : carbon_     ? FileListView::Look::Palette
                                     : FileListView::Look::Default);
    if (settings_)
        settings_->apply_window_color(window_color_, carbon_);
}

void TPunch_d::set_file_filter(const QString& filter) {
    FilterEdit->setText(filter);
    FilterEditChange();
}

void TPunch_d::reload_language(const QString& language) {
    TextTable::instance().load_language(language, data_folder_);
    set_main_form_language();
    retranslate_setup_windows();
}

void TPunch_d::start_auto_serve_receive() {
    station_->wait_for_command();
}

// ---- transfers -----------------------------------------------------------------------

void TPunch_d::SendButtonClick() {
    Memo1->set_show_active_line(true);
    Memo1->setFocus();
    station_->send();
}

void TPunch_d::ReceiveButtonClick() {
    station_->receive();
}

void TPunch_d::Send1Click() {
    const QString path = ask_open_path
                             ? ask_open_path(profiles_->profile().DefaultDir, QString(load_filter))
                             : QString();
    if (path.isEmpty())
        return;
    if (!auto_serve_allows_load())
        return;
    station_->send_file(path);
}

void TPunch_d::Receive1Click() {
    if (state_.direct_file) {
        receive_->close_direct_file();
        state_.direct_file = false;
    }
    if (!auto_serve_allows_load())
        return;
    const QString path = ask_save_path(profiles_->profile().DefaultSaveDir, QString(),
                                       QStringLiteral("All Files (*)"));
    if (!path.isEmpty())
        station_->receive_file(path);
}
