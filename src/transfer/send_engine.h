#pragma once

#include "transfer/direct_file_reader.h"
#include "transfer/line_writer.h"
#include "transfer/machine_flow.h"
#include "transfer/send_wait.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

struct TransferContext;
class TransferEvents;
class ProgramFlow;

// The send engine ("punch"): moves the program in the editor, or a text file streamed
// from disk, to the machine. It writes the before-string, then line after line (loops and
// subprograms expanded, the output script applied, each line prepared for the machine's
// code and written as the profile says: by character or by line), then DC4 and the
// after-string, and reports start and end through TransferEvents.
//
// By character (SendByLine 0) the whole send is one call of punch(); by line (1) the
// send-loop timer sends one line per tick. Either way every wait (the machine's XOFF or
// CTS, the character delay) runs the event loop, so the window, the port's events and
// the operator's Cancel or Escape act in the middle of a send.
//
// Wiring for the window: construct it from the TransferContext and TransferEvents; the
// Send button calls SendButtonClick(), "Send Text" calls send_text(path), the receive
// engine hands the machine's XON/XOFF to flow(), the Escape check is `escape_pressed`.
// The engine fills the port's hooks (start_pending_send, start_send, set_loop_timer) and
// TransferEvents::stop_loop_timer itself. It must outlive any send it runs: destroy it
// only after the send has ended.
class SendEngine : public QObject {
    Q_OBJECT
public:
    SendEngine(TransferContext& ctx, TransferEvents& events, QObject* parent = nullptr);
    ~SendEngine() override;

    // ---- entry points -----------------------------------------------------------------

    // The Send button: resets the transfer flags, runs the start-of-send hooks, re-opens
    // the port (which starts the send, or leaves it waiting for the machine).
    void SendButtonClick();
    // "Send Text": streams the text file at `path` instead of the editor. A file that
    // cannot be opened is reported and nothing starts.
    void send_text(const QString& path);
    // Closes the file of a direct-file send (the window's Stop and close do this).
    void close_direct_file();
    // The machine's XON and XOFF, from the receive handler.
    MachineFlow& flow() { return flow_; }
    // A flag that a waiting send watches (stop request, clear-to-send) was changed from
    // outside: the wait looks again at once rather than at its next check.
    void wake() { wait_.wake(); }
    // Whatever send is running or queued to start is over, and writes nothing more: the
    // receive start (which clears the stop request that may have led to it) and a new
    // Send call this. The abandoned send ends without DC4, after-string or end notice
    // and shows "Send Cancelled" (nothing once a newer Send has started: its texts are
    // the ones that count): whoever abandoned it has taken the port over.
    void abandon_running_send();
    // The script function Punch: clears the stop request, the wait for the machine and
    // the pending start (so that the Send button does not start the send again), and
    // runs the by-character send at once.
    void script_punch();
    // True while a wait that only Escape can end runs outside a send (a readable leader,
    // the wait for CTS before a mode-5 send): the window then hands Escape to the check.
    bool watching_escape() const { return escape_watch_ > 0; }

    // ---- the send ---------------------------------------------------------------------

    // Starts a pending send as the handshake mode says; the port opening calls it.
    void start_pending_send();
    // By character: the whole send, from the first line to the end notification.
    void punch();
    // By line: start, one tick of the send-loop timer, end.
    void start_punch();
    void LoopTimerTimer();
    void end_punch();
    // One line by the profile's output method; LineResult. Lines from the script function
    // that sends a file bypass the output script.
    int punch_line_main(const QByteArray& line, bool from_send_file = false);
    int punch_line_chars(const QByteArray& line) { return writer_.punch_line_chars(line); }
    int punch_line_line(const QByteArray& line) { return writer_.punch_line_line(line); }
    // True when the operator pressed Escape; the stop request is then set.
    bool escape_check();
    // The send-loop timer of a by-line send (XON/XOFF and CTS switch it).
    void set_loop_timer(bool on);
    bool loop_timer_active() const { return loop_timer_.isActive(); }
    // Lines that come from elsewhere (the external editor's feed) are about to go out
    // through punch_line_main: the writer starts from the port's present state.
    void begin_external_send() { writer_.begin_send(); }

    // ---- tape leaders (script functions PunchLeader and PunchManRead) -----------------

    // Blank tape: ten rows of the leader character per inch, a byte per write, straight
    // to the port; nothing in ASCII.
    void punch_leader_proc(int inches);
    // The text in dot letters, a letter at a time with the character delay after each;
    // Escape ends it (reported as a finished send).
    void punch_man_readable(const QByteArray& instring);

    // ---- hooks for the parts that plug in ---------------------------------------------

    // Takes the next key press waiting for the main window out of its queue; true when it
    // was Escape. Asked before every byte, so it must be cheap. Unset: Escape is never
    // seen (Cancel still works).
    std::function<bool()> escape_pressed;
    // The Send button's first step on the receive side: stop the silence timer, clear the
    // binary-transfer flag, mark the send as started, reset the received-line counter.
    std::function<void()> reset_receive_side;
    // Start-of-send hooks (scripting): run the send script, load the output script. Run
    // by the Send button before the port is re-opened. A stop request it leaves (a script
    // that failed or asked to stop) ends the send before it starts.
    std::function<void()> run_send_hooks;
    // Output script hook (scripting): the line to send in place of `line`, or no value to
    // skip it. Unset: every line goes out as it is.
    std::function<std::optional<QByteArray>(const QByteArray& line)> output_line_hook;
    // Shows the name of the file a direct-file send streams (window).
    std::function<void(const QString& path)> show_direct_file;
    // Drops an Escape that was pressed before the send began (window): only a key pressed
    // during a send cancels it, never the next one.
    std::function<void()> forget_escape;

    // Script global 9: the number 999 makes a by-character send start at the caret line.
    // Plain for now; the scripting engine will own the globals.
    int Global9 = 0;

private:
    // Starts the send as the output method says: by line start_punch, by character punch.
    void start();
    // The same from inside a port event (XON, CTS): a by-character send is queued to run
    // after the event handler has returned, so that the port's further events (the
    // machine's XOFF) are delivered during the send.
    void start_from_event();
    void write_before_string(unsigned epoch);
    void write_after_string(const WriteControl& control);
    // DC4, the end code, told to the journal as part of the send.
    void write_end_code(const WriteControl& control);
    WriteControl string_control(unsigned epoch, bool end_codes);
    void run_tick(unsigned epoch);
    // Reports the failed write and leaves the send dead (nothing resumes it).
    void write_failed();
    // Shows the message of a loop or subprogram error.
    void show_flow_message(const QString& title, const QString& body);
    // The next line of the program (editor or direct file) for a by-line tick: false
    // when the send ended or the tick is over.
    bool next_line_by_line(QByteArray& line, int& next);
    void leave_direct_file();
    int first_line(bool honour_global9) const;

    TransferContext& ctx_;
    TransferEvents& events_;
    SendWait wait_;
    LineWriter writer_;
    MachineFlow flow_;
    DirectFileReader direct_;
    QTimer loop_timer_;
    std::unique_ptr<ProgramFlow> line_flow_; // loops of a by-line send
    int line_count_ = 0;                     // of a by-line send
    bool in_tick_ = false;
    bool tick_missed_ = false;
    unsigned starts_ = 0; // sends started or queued to start, for the Send button's wait
    // Sends are numbered by the abandonments before them: a send whose number is behind
    // epoch_ was abandoned. send_epoch_ is the number of the send now writing a line.
    unsigned epoch_ = 0;
    unsigned send_epoch_ = 0;
    unsigned line_epoch_ = 0; // of the by-line send
    // Send button presses: a send abandoned for a newer Send leaves the status to it.
    unsigned send_clicks_ = 0;
    unsigned line_clicks_ = 0; // at the start of the by-line send
    int escape_watch_ = 0;
    bool abandoned() const { return send_epoch_ != epoch_; }
    void end_abandoned(unsigned clicks);
    // A by-line send halts on a stop request.
    void halt_by_line();
    QByteArray line_; // reused for every line taken from the editor
};
