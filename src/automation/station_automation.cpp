#include "automation/station_automation.h"

#include "editing/line_program_text.h"
#include "editing/program_file.h"
#include "editing/renumber.h"
#include "serial/comm_port.h"
#include "station/served_station.h"
#include "station/signal_status_view.h"
#include "station/station.h"
#include "transfer/send_engine.h"
#include "transfer/transfer_events.h"

#include <QFileInfo>
#include <QTimer>

MainState& StationAutomation::state() {
    return s_.station().state();
}

MachineProfile& StationAutomation::profile() {
    return s_.station().profile();
}

ProgramText& StationAutomation::text() {
    return s_.text();
}

QString StationAutomation::load_file(const QString& path) {
    // The text gets the file's; the current file stays as it was.
    QString error;
    auto loaded = load_program_file(path, &error);
    if (!loaded)
        return error;
    s_.text().load_program(std::move(*loaded));
    return {};
}

QString StationAutomation::save_file(const QString& path) {
    QString error;
    if (!s_.save_text(path, &error))
        return error;
    // A program received and saved is kept as a revision.
    s_.station().events().editor_saved(QFileInfo(path).absoluteFilePath());
    return {};
}

// The journal names D-Bus as who started it; a start that did not happen leaves no name
// for the next.
void StationAutomation::send() {
    s_.station().events().next_initiator = QStringLiteral("D-Bus");
    s_.station().send();
    s_.station().events().next_initiator.clear();
}

void StationAutomation::receive() {
    s_.station().events().next_initiator = QStringLiteral("D-Bus");
    s_.station().receive();
    s_.station().events().next_initiator.clear();
}

void StationAutomation::save() {
    // A save asks where: nobody is there to answer, so nothing is written.
    s_.station().state().sending = false;
}

void StationAutomation::abort() {
    Station& s = s_.station();
    s.events().transfer_ended(TransferKind::Send, TransferOutcome::Cancelled);
    s.events().transfer_ended(TransferKind::Receive, TransferOutcome::Cancelled);
    s.state().stop_request = true;
    if (clear_line_queue)
        clear_line_queue();
    s.send_engine().wake();
    s.comm().comm_close();
    s.comm().comm_open();
    s_.controls_idle();
}

bool StationAutomation::renumber() {
    ::renumber(s_.text(), s_.station().profile());
    return true;
}

void StationAutomation::clear() {
    s_.clear_program();
}

void StationAutomation::close() {
    if (close_program)
        QTimer::singleShot(0, [f = close_program] { f(); });
}

int StationAutomation::send_line(const QByteArray& line) {
    return s_.station().send_engine().punch_line_main(line);
}

QString StationAutomation::status_text() const {
    return s_.status().text();
}

void StationAutomation::note(const QString& text) {
    s_.status().note(text);
}

StationAutomation::~StationAutomation() {
    QObject::disconnect(status_watch_);
}

void StationAutomation::watch_status(std::function<void(const QString& text)> changed) {
    QObject::disconnect(status_watch_);
    status_watch_ = {};
    if (!changed)
        return;
    // The status view lives on the station's thread and is noted there: told at once.
    SignalStatusView& view = s_.status();
    status_watch_ = QObject::connect(&view, &SignalStatusView::status_text, &view,
                                     std::move(changed), Qt::DirectConnection);
}

QStringList StationAutomation::machine_entries() const {
    return s_.machines();
}

void StationAutomation::set_machine_entries(const QStringList& names) {
    s_.set_machine_entries(names);
}

QString StationAutomation::machine_text() const {
    return s_.machine_text();
}

bool StationAutomation::select_machine(const QString& name) {
    if (!s_.machines().contains(name))
        return false;
    return s_.select_machine(name);
}

void StationAutomation::set_current_file(const QString& path) {
    s_.station().state().current_file = path;
    s_.set_file_name(QFileInfo(path).fileName());
}

QString StationAutomation::clear_and_load(const QString& path) {
    // Read before the text is emptied, so that a file that cannot be loaded costs nothing.
    QString error;
    auto loaded = load_program_file(path, &error);
    if (!loaded)
        return error;
    s_.clear_program();
    s_.text().load_program(std::move(*loaded));
    s_.station().state().current_file = QFileInfo(path).absoluteFilePath();
    s_.set_file_name(QFileInfo(path).fileName());
    return {};
}

QString StationAutomation::data_folder() const {
    return s_.data_folder();
}
