#pragma once

#include "scripting/basic/engine.h"
#include "scripting/script_file.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

struct TransferContext;
class EditorSelection;
class FolderListView;

// The four hook slots of a machine profile.
enum class HookSlot { Input = 0, Output = 1, Send = 2, Receive = 3 };

// What the host library reaches beyond the transfer context: the parts of the window and
// of the transfer engines that a script may drive. The window fills them; an unset one
// makes its script function do nothing.
struct ScriptServices {
    EditorSelection* selection = nullptr;
    FolderListView* folder_list = nullptr;
    // Punch: the by-character send of the editor's program, run at once.
    std::function<void()> punch;
    // SendFile's line sender: one line by character, the output script bypassed; the
    // writer's result (0 done, else cancelled or failed).
    std::function<int(const QByteArray& line)> send_line_by_char;
    std::function<void(int inches)> punch_leader;
    std::function<void(const QByteArray& text)> punch_readable;
    // The operator's Stop.
    std::function<void()> cancel;
    // A reception's save name: the full path, shown in the file-name box.
    std::function<void(const QString& path)> set_target_file;
    // LoadFile: loads into the editor; false (with the reason) when the file cannot be read.
    std::function<bool(const QString& path, QString* error)> load_file;
    // InputBox.
    std::function<QString(const QString& prompt, const QString& title, const QString& initial)>
        ask_input;
    // ExecuteFile: starts a program without a shell, or opens a document; false when
    // nothing could start.
    std::function<bool(const QString& program, const QString& parameters, const QString& folder)>
        start_program;
    // Told after every script run: Global9 steers where a send starts.
    std::function<void()> globals_changed;
};

// The one scripting engine of the program and what the scripts share: the resident
// script and the slot it was loaded for, the IO line, Global1..Global9, the print buffer
// and the script file. It runs the hook scripts at the points of a transfer and the
// utility scripts of the menu.
//
// Scripts run on the user-interface thread. A long run lets the event loop work now and
// then (and a Wait waits in it) so that Escape and Stop can halt it; during those passes
// timer events and socket notifiers are held back (they come again afterwards), so no
// transfer step, receive timer or machine byte re-enters a hook while a script runs.
// The window holds back the operator's input other than Escape and Stop meanwhile.
class ScriptHost : public QObject {
    Q_OBJECT
public:
    ScriptHost(TransferContext& ctx, ScriptServices services, QObject* parent = nullptr);
    ~ScriptHost() override;

    basic::Engine& engine() { return engine_; }
    TransferContext& context() { return ctx_; }
    ScriptServices& services() { return services_; }

    // ---- hooks -----------------------------------------------------------------------
    // Loads a slot's script (marks cleared, print buffer cleared, globals 0; the Input
    // script runs once). "Cannot load " on failure. Returns the slot's mark.
    bool load_hook(HookSlot slot);
    bool loaded(HookSlot slot) const { return marks_[int(slot)]; }
    // A new file was chosen for the slot: its script is no longer the one loaded.
    void clear_mark(HookSlot slot) { marks_[int(slot)] = false; }
    // Start of a send: the Send script (loaded and run), the Output script (loaded).
    // False when the Send script failed or was halted: the send does not start.
    bool start_of_send();
    // Start of a receive: the Receive script (loaded and run), the Input script (loaded,
    // which runs it).
    void start_of_receive();
    // The line to send, or no value to skip it.
    std::optional<QByteArray> output_line(const QByteArray& line, bool from_send_file);
    // The line to store in place of the received one.
    QString input_line(const QString& line);
    void end_of_receive();
    // A utility script: loaded into the engine and run; then the hook script that was
    // resident is loaded back, so its mark stays.
    bool run_utility_script(const QString& path);

    // ---- state the host functions share -----------------------------------------------
    QString io_line;
    QStringList print_buffer;
    ScriptFile script_file;
    bool running() const { return depth_ > 0; }
    // Escape or Stop: halts the running script (also in a Wait).
    void request_stop();
    bool halt_requested() const { return halt_; }
    // Blocks for `ms`, only Escape and Stop end it sooner.
    void wait_ms(int ms);
    // The operator chose Abort in a script's Stop box: the run ends where it is.
    void abort_run();
    // ScriptReset: the run ends where it is, as if it had reached its end (the hook goes
    // on with the IO line as the script left it).
    void end_run();
    void reset_globals();
    // Where the file names of scripts without a folder go.
    QString data_folder() const;
    // Shows a message box of the program (Messenger); its result.
    int show_box(const QString& title, const QString& body, int type);

    // Told when a run ended by an error or a halt: the text shown (tests read it).
    QString last_error() const { return last_error_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString slot_path(HookSlot slot) const;
    // Runs the resident script once. False on an error or a halt, which is reported
    // unless `report` is false. A run the script ended itself (ScriptReset) succeeds.
    bool run_resident(bool report = true);
    bool load_file(const QString& path);
    void report_load_failure(const QString& path);
    void report_run_failure();
    // One pass of the event loop while a script runs (timers and sockets held back).
    void guarded_events(bool wait);

    TransferContext& ctx_;
    ScriptServices services_;
    basic::Engine engine_;
    bool marks_[4] = {false, false, false, false};
    int depth_ = 0;
    int guarded_ = 0;
    bool halt_ = false;
    bool ended_ = false;
    QTimer wait_timer_;
    QString last_error_;
};

// The parts of the host library, one file each.
void install_io_line_functions(ScriptHost& host);
void install_editor_functions(ScriptHost& host);
void install_file_functions(ScriptHost& host);
void install_port_functions(ScriptHost& host);
void install_file_list_functions(ScriptHost& host);
void install_spreadsheet_functions(ScriptHost& host);
void install_nc_word_functions(ScriptHost& host);
