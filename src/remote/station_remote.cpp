/*
 * Lets remote requests work on a station that has no window: the server passes a request to the
 * handler, and the handler's steps call the methods here, which read or change the ServedStation.
 * In the other direction the station's signals tell the handler of status changes and transfers.
 * Most methods only forward; the folder moves, the transfer starts and describe() add rules of
 * their own.
 */
#include "remote/station_remote.h"

#include "core/main_state.h"
#include "core/messenger.h"
#include "editing/line_program_text.h"
#include "remote/folder_entries.h"
#include "serial/comm_port.h"
#include "settings/machine_profile.h"
#include "station/served_station.h"
#include "station/signal_status_view.h"
#include "station/station.h"
#include "transfer/auto_serve.h"
#include "transfer/receive_engine.h"
#include "transfer/receive_state.h"
#include "transfer/saved_files_log.h"
#include "transfer/transfer_events.h"

#include <QDir>

#include <algorithm>

// The members are built in the order of their declaration, which matters: the handler needs this
// host, and the server needs the handler. Using the handler as the context of the connections ends
// them when it is destroyed.
StationRemote::StationRemote(ServedStation& station)
    : s_(station), handler_(*this), server_(handler_) {
    // The dashboard hears the station's changes as they happen: its status, and each
    // transfer's start, progress and end.
    QObject::connect(&s_.status(), &SignalStatusView::status_text, &handler_,
                     [this] { handler_.state_changed(); });
    QObject::connect(&s_.station(), &Station::transfer_began, &handler_,
                     [this](bool sending) { handler_.transfer_began(sending); });
    QObject::connect(&s_.station(), &Station::transfer_ended, &handler_,
                     [this](bool sending) { handler_.transfer_ended(sending); });
    QObject::connect(&s_.station(), &Station::transfer_moved, &handler_,
                     [this] { handler_.transfer_moved(); });
}

StationRemote::~StationRemote() {
    // Stopped while the handler and this host are still whole, since a request step may call any
    // of the methods below.
    server_.stop();
}

QString StationRemote::status_text() const {
    return s_.status().text();
}

void StationRemote::note(const QString& text) {
    s_.status().note(text);
}

bool StationRemote::auto_serve() const {
    return s_.station().state().auto_serve;
}

bool StationRemote::sending() const {
    return s_.station().state().sending;
}

QString StationRemote::file_name_box() const {
    return s_.file_name();
}

const MachineProfile& StationRemote::profile() const {
    return s_.station().profile();
}

QStringList StationRemote::machines() const {
    return s_.machines();
}

QString StationRemote::machine_selector_text() const {
    return s_.machine_text();
}

QString StationRemote::current_machine() const {
    return s_.station().state().current_machine;
}

void StationRemote::set_current_machine(const QString& name) {
    // Changes only the name in the station's state; select_machine() goes through the served
    // station instead.
    s_.station().state().current_machine = name;
}

void StationRemote::select_machine(const QString& name) {
    s_.select_machine(name);
}

QString StationRemote::current_folder() const {
    return s_.shown_folder();
}

QList<PageEntry> StationRemote::entries() const {
    // Listed anew on each call, so a changed folder or filter shows at the next request.
    return folder_entries(s_.shown_folder(), file_filter_pattern(s_.filter()));
}

void StationRemote::set_filter(const QString& mask) {
    s_.set_filter(mask);
}

void StationRemote::show_folder(const QString& folder) {
    // A relative path is resolved against the process's working directory, not against the folder
    // shown now.
    s_.show_folder(QDir(folder).absolutePath());
}

void StationRemote::up_one_level() {
    QDir d(s_.shown_folder());
    // At the root there is no level above: cdUp() fails and the shown folder stays.
    if (d.cdUp())
        s_.show_folder(d.absolutePath());
}

QStringList StationRemote::program_folders() const {
    const MachineProfile& p = s_.station().profile();
    // Built from the current profile, so the list follows a change of machine. Empty and repeated
    // paths stay in; StationBoard::program_folders() drops both when it merges the stations'
    // lists.
    QStringList out{s_.data_folder(), p.DefaultDir, p.DefaultSaveDir};
    for (const DirectoryShortcut& shortcut : s_.shortcuts())
        out += shortcut.path;
    return out;
}

QString StationRemote::target_file() const {
    return s_.station().receive_engine().state().target_file_name;
}

void StationRemote::set_target_file(const QString& path) {
    s_.station().receive_engine().state().target_file_name = path;
}

QString StationRemote::saved_files_log() const {
    // Each line ends in CR LF, the last one too; an empty log therefore gives a single CR LF, not
    // empty text.
    return s_.station().auto_serve().log().lines().join(QStringLiteral("\r\n")) +
           QStringLiteral("\r\n");
}

void StationRemote::clear_cancel() {
    s_.clear_cancel_action();
}

void StationRemote::clear_editor() {
    s_.text().clear();
}

void StationRemote::clear_file_name_box() {
    s_.set_file_name({});
}

void StationRemote::show_file_name(const QString& name) {
    s_.set_file_name(name);
}

void StationRemote::set_initiator(const QString& who) {
    // Must be set before receive_start() or send_start(): each of them clears the name again once
    // its start has been tried.
    s_.station().events().next_initiator = who;
}

void StationRemote::receive_start() {
    s_.station().receive();
    // A start that did not happen (unsaved text in the way) leaves no name for the next.
    s_.station().events().next_initiator.clear();
}

bool StationRemote::load_file(const QString& path) {
    QString error;
    if (s_.load_file(path, &error))
        return true;
    // The program keeps what it had; whoever watches learns why.
    s_.messenger().show_message(error, QString(), MT_INFO);
    return false;
}

void StationRemote::send_start() {
    s_.station().send();
    // Cleared whether or not the send began, so that a later start cannot carry this name.
    s_.station().events().next_initiator.clear();
}

void StationRemote::describe(StationSnapshot& snap) const {
    // The base fills its part first, so the values set below win where both write a field.
    RemoteHost::describe(snap);
    Station& st = s_.station();
    // While the state names no machine, the selector's text stands in. The board finds stations
    // and their last transfers by this name.
    snap.name =
        st.state().current_machine.isEmpty() ? s_.machine_text() : st.state().current_machine;
    snap.port = st.comm().port_name(QStringLiteral("COM"));
    snap.port_lost = !st.comm().device().is_open();
    // An open send goes before a receive. With no send open, a receive with 0 bytes crossed leaves
    // the transfer empty, and from the first byte on it reads "receive".
    const bool send = st.events().transfer_open(TransferKind::Send);
    // A receive that waits for the machine (Auto Serve waiting for a request) moves nothing.
    snap.transfer = send ? QStringLiteral("send")
                    : st.events().bytes_crossed(TransferKind::Receive) > 0
                        ? QStringLiteral("receive")
                        : QString();
    // Only a send has a percentage, reckoned against the editor's line count; the -1 otherwise
    // becomes null in station_json().
    snap.progress = send ? send_progress(st.state(), s_.text().line_count()) : -1;
}

bool StationRemote::listed() const {
    // Asked afresh each time, so the answer follows the station as it is handed over and taken
    // back.
    return !s_.handed_over();
}
