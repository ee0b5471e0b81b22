#include "station/served_station.h"

#include "core/ini_file.h"
#include "core/messenger.h"
#include "editing/line_program_text.h"
#include "editing/program_file.h"
#include "i18n/text_table.h"
#include "journal/journal_writer.h"
#include "scripting/script_host.h"
#include "serial/comm_port.h"
#include "serial/serial_device.h"
#include "settings/profile_store.h"
#include "settings/start_machine.h"
#include "station/signal_status_view.h"
#include "station/station.h"
#include "transfer/auto_serve_recovery.h"
#include "transfer/receive_engine.h"
#include "transfer/transfer_events.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

ServedStation::ServedStation(const QString& data_folder, const CommandLine& command_line,
                             MessageBoxView* box, std::unique_ptr<SerialDevice> device,
                             const QString& served_machine, bool main)
    : WindowlessStation(data_folder, RemoteSettings{}, std::move(device), nullptr, box),
      data_folder_(data_folder), command_line_(command_line), served_machine_(served_machine),
      main_(main), shown_folder_(data_folder) {
    if (!main_)
        command_line_.file.clear();
    station().events().set_journal(JournalWriter::shared(data_folder_));
    if (!served_machine_.isEmpty())
        station().profiles().set_auto_serve_beside_remote(true);
    // A receive would replace a changed program: nobody is there to save it, so it is let
    // go, except while the remote control is on, where the question goes to the status
    // line and the receive is called off, as on a window.
    station().receive_engine().hooks.offer_save = [this] {
        if (!text().modified())
            return true;
        if (!messenger().diverts(MT_QUESTION))
            return true;
        messenger().ask(QStringLiteral("Save Text"),
                        QStringLiteral("Text Not Saved. Do You Want to Save it?"), MT_QUESTION);
        return false;
    };
}

void ServedStation::start() {
    // A command-line file that is not there is said on the status line once the port has
    // shown its state.
    if (!command_line_.file.isEmpty() && QFileInfo(command_line_.file).isFile()) {
        QString error;
        if (!load_file(command_line_.file, &error))
            messenger().show_message(error, QString(), MT_INFO);
    } else if (!command_line_.file.isEmpty()) {
        missing_command_line_file_ = true;
    }
    status().led(true);

    Station& s = station();
    s.profiles().read_setting_values(machine_text());
    if (!s.comm().device().is_open())
        s.comm().comm_open();
    s.state().settings_ready = true;
    const QString dir = s.profile().DefaultDir;
    if (!dir.isEmpty() && QFileInfo(dir).isDir())
        show_folder(dir);
    serve_at_all_times();
    if (missing_command_line_file_)
        status().note(T("T_CANT_FIND") + QLatin1Char(' ') + T("T_FILENAME"));
}

void ServedStation::serve_at_all_times() {
    Station& s = station();
    if (!served_machine_.isEmpty() && !s.state().auto_serve) {
        // Served at all times: the machine may ask whenever its operator wants. A port that
        // is not there yet (an adapter not plugged in) is waited for, and served once it is.
        s.state().auto_serve = true;
        s.profile().AutoServe = true;
        s.profile().WaitForSignal = true;
        set_status_color(StatusColor::Blue);
        s.wait_for_command();
    }
}

bool ServedStation::in_transfer() const {
    const MainState& state = const_cast<ServedStation*>(this)->station().state();
    return const_cast<ServedStation*>(this)->station().events().under_way() || state.sending ||
           state.send_pending || state.wait_for_signal;
}

bool ServedStation::hand_over_port() {
    if (handed_over_)
        return true;
    if (in_transfer())
        return false;
    Station& s = station();
    // Nothing may open the port again behind the window's back: no Auto Serve, no tries of
    // a lost port, no receive waiting.
    s.state().auto_serve = false;
    s.recovery().stop();
    s.receive_engine().stop_timers(/*silence_only=*/false);
    // Requests of the remote page for this machine go to the window from now on.
    window_has_port_ = true;
    s.comm().comm_close();
    handed_over_ = true;
    status().note(QStringLiteral("The window uses this machine's port"));
    return true;
}

void ServedStation::start_handed_over() {
    // Its profile is read when it takes the port: reading it now could start Auto Serve,
    // which opens the port, and the window holds it.
    Station& s = station();
    s.state().settings_ready = true;
    window_has_port_ = true;
    handed_over_ = true;
    status().note(QStringLiteral("The window uses this machine's port"));
}

void ServedStation::take_port_back() {
    if (!handed_over_)
        return;
    handed_over_ = false;
    Station& s = station();
    s.profiles().read_setting_values(machine_text());
    if (!s.comm().device().is_open())
        s.comm().comm_open();
    serve_at_all_times();
    window_has_port_ = false;
}

void ServedStation::read_settings() {
    const QString ini_path = data_folder_ + QStringLiteral("DNC.ini");
    if (!QFileInfo::exists(ini_path)) {
        messenger().show_message(T("T_CANT_FIND_INI_FILE") + QLatin1Char(' ') + ini_path, QString(),
                                 MT_INFO);
        return;
    }
    const IniFile ini = IniFile::load(ini_path);
    ProfileStore& profiles = station().profiles();
    profiles.read_global_settings();
    const GlobalSettings& g = profiles.globals();
    station().events().set_journal(
        JournalWriter::shared(data_folder_, g.JournalDatabase, g.JournalDays));
    // The text table is the process's: the main station, made before any other, loads it
    // once, and from then on every station only reads it.
    if (main_)
        TextTable::instance().load_language(g.LanguageFile, data_folder_);

    machines_ = machine_names(ini);
    const QString cli_file = command_line_.file;
    const StartMachine start = choose_start_machine(
        machines_, ini.value(QStringLiteral("Varnel"), QStringLiteral("LastMachine")),
        // A folder of the machine's name (one folder per machine is common) is no file.
        command_line_.machine, cli_file, !cli_file.isEmpty() && QFileInfo(cli_file).isFile());
    machine_index_ =
        served_machine_.isEmpty() ? start.index : int(machines_.indexOf(served_machine_));
    station().state().current_machine = machine_text();
    command_line_.file = start.file_to_load;
    shortcuts_ = read_shortcuts(ini, data_folder_);

    RemoteSettings& remote = remote_settings();
    remote.use_internet_server = g.UseInternetServer;
    remote.ip_port = g.IPPort;
    remote.ip_address = g.IPAddress;
}

void ServedStation::close() {
    Station& s = station();
    status().note(T("T_CLOSING") + QLatin1Char(' ') + T("T_VARNEL"));
    // A script that runs (one that loops for ever, say) ends at its next statement: the
    // close may have come in while it let the events in.
    s.scripts().request_stop();
    s.state().stop_request = true;
    s.state().sending = false;
    s.receive_engine().set_closing(true);
    s.comm().device().purge_read_write();
    QString error;
    if (main_ && QFileInfo::exists(s.profiles().ini_path()) &&
        !s.profiles().write_last_machine(s.state().current_machine, &error))
        messenger().show_message(QStringLiteral("Varnel"), error, MT_ALWAYS);
}

QString ServedStation::machine_text() const {
    return machine_index_ >= 0 && machine_index_ < machines_.size() ? machines_[machine_index_]
                                                                    : QString();
}

void ServedStation::set_machine_entries(const QStringList& names) {
    // The stored machine list is not changed; the machine in use stays selected while it
    // is among the new entries.
    machines_ = names;
    machine_index_ = int(names.indexOf(station().state().current_machine));
}

bool ServedStation::select_machine(const QString& name) {
    if (!served_machine_.isEmpty() && name != served_machine_) {
        // Its port and its Auto Serve belong to its machine for as long as the program runs.
        status().note(served_machine_ + QStringLiteral(" is served here; ") + name +
                      QStringLiteral(" is not"));
        return false;
    }
    machine_index_ = int(machines_.indexOf(name));
    machine_change();
    return machine_index_ >= 0;
}

void ServedStation::machine_change() {
    Station& s = station();
    MainState& state = s.state();
    if (machines_.isEmpty() || !state.settings_ready)
        return;
    if (state.sending)
        clear_cancel_action();
    state.current_machine = machine_text();
    if (state.current_machine.isEmpty())
        return;
    s.profiles().read_setting_values(state.current_machine);
    s.comm().comm_open();
    s.comm().comm_ready();
    const QString dir = s.profile().DefaultDir;
    if (!dir.isEmpty() && QFileInfo(dir).isDir())
        show_folder(dir);
}

bool ServedStation::show_folder(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        status().note(T("T_CANT_FIND") + QLatin1Char(' ') + folder);
        return false;
    }
    shown_folder_ = QDir(folder).absolutePath();
    if (!shown_folder_.endsWith(QLatin1Char('/')))
        shown_folder_ += QLatin1Char('/');
    return true;
}

bool ServedStation::load_file(const QString& path, QString* error) {
    auto loaded = load_program_file(path, error);
    if (!loaded)
        return false;
    text().load_program(std::move(*loaded));
    station().state().current_file = QFileInfo(path).absoluteFilePath();
    set_file_name(QFileInfo(path).fileName());
    return true;
}

bool ServedStation::save_text(const QString& path, QString* error) {
    return text().save_program(path, error);
}
