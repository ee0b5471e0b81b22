/*
 * Lets the remote control work the main window through the same widgets, state and button handlers
 * that the operator uses. Requests pass from the server to the handler and on to MainWindowRemote,
 * which reads or changes the window; status and transfer news travel the other way, from the
 * window and its station to the handler. The TPunch_d methods at the end create this link, restart
 * its server when the settings change and stop it. The link holds a plain reference to the window,
 * so the window must outlive it.
 */
#include "app/ui/main_window_remote.h"
#include "app/ui/title_room.h"
#include "core/main_state.h"

#include "app/ui/main_window.h"
#include "browser/ui/directories_window.h"
#include "browser/ui/file_list.h"
#include "editing/ui/nc_editor.h"
#include "remote/folder_entries.h"
#include "remote/remote_start.h"
#include "remote/ui/remote_form.h"
#include "serial/comm_port.h"
#include "settings/profile_store.h"
#include "settings/shortcuts.h"
#include "station/station.h"
#include "transfer/auto_serve.h"
#include "transfer/receive_engine.h"
#include "transfer/transfer_events.h"

#include <algorithm>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>

// ---- the window as the remote control sees it --------------------------------------

MainWindowRemote::MainWindowRemote(TPunch_d& window)
    : w_(window), handler_(*this), server_(handler_) {
    // The dashboard follows the window's station: its status line and its transfers.
    w_.status_shown = [this] { handler_.state_changed(); };
    // With handler_ as the context object, Qt drops these station connections when the handler is
    // destroyed, so the destructor need not undo them.
    QObject::connect(&w_.station(), &Station::transfer_began, &handler_,
                     [this](bool sending) { handler_.transfer_began(sending); });
    QObject::connect(&w_.station(), &Station::transfer_ended, &handler_,
                     [this](bool sending) { handler_.transfer_ended(sending); });
    QObject::connect(&w_.station(), &Station::transfer_moved, &handler_,
                     [this] { handler_.transfer_moved(); });
}

MainWindowRemote::~MainWindowRemote() {
    // status_shown is a plain callback that Qt does not disconnect; left set, the next status text
    // would call into a destroyed handler.
    w_.status_shown = nullptr;
    server_.stop();
}

void MainWindowRemote::describe(StationSnapshot& snap) const {
    // The base class fills the snapshot first, so the window's own values below have the last
    // word.
    RemoteHost::describe(snap);
    Station& st = w_.station();
    snap.window = true;
    snap.port = st.comm().port_name(QStringLiteral("COM"));
    snap.port_lost = !st.comm().device().is_open();
    const bool send = st.events().transfer_open(TransferKind::Send);
    // A receive that waits for the machine (Auto Serve waiting for a request) moves nothing.
    snap.transfer = send ? QStringLiteral("send")
                    : st.events().bytes_crossed(TransferKind::Receive) > 0
                        ? QStringLiteral("receive")
                        : QString();
    // Only a send has a figure; a receive, whose length is not known beforehand, and an idle
    // station both report -1.
    snap.progress = send ? send_progress(w_.state_, w_.Memo1->line_count()) : -1;
}

QString MainWindowRemote::status_text() const {
    return w_.status_text();
}

void MainWindowRemote::note(const QString& text) {
    w_.note(text);
}

bool MainWindowRemote::auto_serve() const {
    return w_.state_.auto_serve;
}

bool MainWindowRemote::sending() const {
    return w_.state_.sending;
}

QString MainWindowRemote::file_name_box() const {
    return w_.FilenameDisplayBox->text();
}

const MachineProfile& MainWindowRemote::profile() const {
    return w_.profiles_->profile();
}

QStringList MainWindowRemote::machines() const {
    QStringList out;
    for (int i = 0; i < w_.MachineDropdown->count(); ++i)
        out += w_.MachineDropdown->itemText(i);
    return out;
}

QString MainWindowRemote::machine_selector_text() const {
    return w_.MachineDropdown->currentText();
}

QString MainWindowRemote::current_machine() const {
    return w_.state_.current_machine;
}

// Changes only the recorded name. The drop-down and the loaded profile are the business of
// select_machine, so current_machine and machine_selector_text can differ in between.
void MainWindowRemote::set_current_machine(const QString& name) {
    w_.state_.current_machine = name;
}

void MainWindowRemote::select_machine(const QString& name) {
    // With signals on, a new index would run the change through the window's own connection and
    // again through the call below, while an unchanged index would emit nothing. Blocking them and
    // calling directly gives one run in both cases. A name that is not in the list yields index
    // -1, which clears the selection.
    w_.MachineDropdown->blockSignals(true);
    w_.MachineDropdown->setCurrentIndex(
        w_.MachineDropdown->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
    w_.MachineDropdown->blockSignals(false);
    w_.MachineDropdownChange();
}

QString MainWindowRemote::current_folder() const {
    return w_.shown_folder();
}

QList<PageEntry> MainWindowRemote::entries() const {
    if (w_.FileList->drives_view()) {
        // The drives view lists mount points; an empty folder would read the process's
        // working folder instead.
        QList<PageEntry> out;
        // Names and paths pair up by position, and the loop stops at the shorter list: three names
        // with two paths give two entries.
        const QStringList names = w_.FileList->shown_names();
        const QStringList paths = w_.FileList->shown_paths();
        for (qsizetype i = 0; i < names.size() && i < paths.size(); ++i)
            out.append({names[i], true, 0, {}, paths[i]});
        return out;
    }
    return folder_entries(w_.shown_folder(), file_filter_pattern(w_.FilterEdit->text()));
}

// The window's textChanged connection applies the new filter, as if it had been typed.
void MainWindowRemote::set_filter(const QString& mask) {
    w_.FilterEdit->setText(mask);
}

void MainWindowRemote::show_folder(const QString& folder) {
    w_.show_folder(QDir(folder).absolutePath());
}

void MainWindowRemote::up_one_level() {
    QDir d(w_.shown_folder());
    // At a root cdUp fails and the view stays where it is.
    if (d.cdUp())
        w_.show_folder(d.absolutePath());
}

QStringList MainWindowRemote::program_folders() const {
    const MachineProfile& p = w_.profiles_->profile();
    // Empty or repeated folders are not removed here. The shortcuts are added only once the
    // directories window exists.
    QStringList out{w_.data_folder_, p.DefaultDir, p.DefaultSaveDir};
    if (w_.directories_)
        for (const DirectoryShortcut& s : w_.directories_->rows())
            out += s.path;
    return out;
}

QString MainWindowRemote::target_file() const {
    return w_.receive_->state().target_file_name;
}

void MainWindowRemote::set_target_file(const QString& path) {
    // Writes straight into the receive engine's state, which target_file reads back.
    w_.receive_->state().target_file_name = path;
}

QString MainWindowRemote::saved_files_log() const {
    // Each line ends in CR LF, the last one included: "a" and "b" give "a\r\nb\r\n", and an empty
    // log gives a single line break.
    return w_.serve_->log().lines().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

void MainWindowRemote::clear_cancel() {
    w_.ClearButtonClick();
}

void MainWindowRemote::clear_editor() {
    w_.Memo1->clear();
}

void MainWindowRemote::clear_file_name_box() {
    w_.FilenameDisplayBox->clear();
}

void MainWindowRemote::show_file_name(const QString& name) {
    w_.FilenameDisplayBox->setText(name);
}

void MainWindowRemote::set_initiator(const QString& who) {
    // Set this before the start it belongs to: receive_start and send_start both clear the name
    // once the button handler returns.
    w_.events_->next_initiator = who;
}

void MainWindowRemote::receive_start() {
    w_.ReceiveButtonClick();
    // A start that did not happen (unsaved text in the way) leaves no name for the next.
    w_.events_->next_initiator.clear();
}

bool MainWindowRemote::load_file(const QString& path) {
    // Enters below the questions that the Load button and a file drop ask first. False means the
    // file could not be read and the editor kept its text.
    return w_.load_into_editor(path);
}

void MainWindowRemote::send_start() {
    w_.SendButtonClick();
    w_.events_->next_initiator.clear();
}

// ---- the server, the Remote dialog and the menu item -------------------------------

void TPunch_d::create_remote_server() {
    remote_link_ = std::make_unique<MainWindowRemote>(*this);
    // The link must exist first, as it owns the server started here. The returned port is kept for
    // the window caption.
    http_port_ = start_remote_server(remote_link_->server(), remote_, profiles_->globals(),
                                     profiles_->ini_path(), command_line_.http_port, messenger_);
    RemoteControl1->setEnabled(true);
    RemoteControl1->setChecked(remote_.use_internet_server);
    connect(RemoteControl1, &QAction::triggered, this, &TPunch_d::Remote1Click);
}

void TPunch_d::Remote1Click() {
    // The form is built on first use, then kept and reused; the window is its parent and frees it.
    if (!remote_form_) {
        remote_form_ = new TRemoteForm(this);
        remote_form_->FormCreate(remote_);
        remote_form_->on_ok = [this](const RemoteSettings& s) { apply_remote_settings(s); };
        make_room_for_titles({remote_form_});
    }
    remote_form_->exec();
    // Clicking a checkable item flips its tick, so it is set again from the settings in force,
    // which covers a cancelled dialog too.
    RemoteControl1->setChecked(remote_.use_internet_server);
}

void TPunch_d::apply_remote_settings(const RemoteSettings& settings) {
    remote_ = settings;
    GlobalSettings& g = profiles_->globals();
    g.UseInternetServer = settings.use_internet_server;
    g.IPPort = settings.ip_port;
    g.IPAddress = settings.ip_address;
    QString error;
    // A failed save is reported but does not stop the change: the new settings still apply to this
    // session.
    if (!save_remote_settings(profiles_->ini_path(), remote_, &error))
        show_message(error, QString(), MT_ALWAYS);

    // A new server on the chosen binding; a "/P" port counts only at start-up.
    RemoteServer& server = remote_link_->server();
    // The old server lets go of its port first, since the new binding may use the same one.
    server.stop();
    http_port_ = 0;
    if (remote_.use_internet_server &&
        !server.start(remote_.ip_address, remote_port_number(remote_.ip_port), &error))
        show_message(error, QString(), MT_ALWAYS);
    // Taken from the server itself, so a failed start leaves 0 and the caption shows no port that
    // nobody answers.
    http_port_ = server.listening() ? server.port() : 0;
    update_caption();

    if (remote_.use_internet_server) {
        if (state_.auto_serve) {
            // The flag is cleared before the button handler runs, so the handler already finds
            // Auto Serve off.
            state_.auto_serve = false;
            ClearButtonClick();
        }
        // Runs even if Auto Serve was idle, so the stored setting agrees with the remote control
        // being on.
        profiles_->set_auto_serve(false);
    }
}

void TPunch_d::stop_remote_server() {
    // The link is null until create_remote_server has run, and then there is nothing to stop.
    if (remote_link_)
        remote_link_->server().stop();
}
