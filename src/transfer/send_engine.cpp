#include "transfer/send_engine.h"

#include "core/main_state.h"
#include "core/messenger.h"
#include "core/views.h"
#include "core/window_controls.h"
#include "editing/program_text.h"
#include "i18n/text_table.h"
#include "serial/comm_port.h"
#include "settings/control_string.h"
#include "settings/machine_profile.h"
#include "transfer/leader.h"
#include "transfer/program_flow.h"
#include "transfer/transfer_context.h"
#include "transfer/transfer_events.h"

#include <algorithm>

namespace {

constexpr char DC4 = 0x14;
// A direct-file send has no line count of its own; the file's end ends it.
constexpr int direct_line_count = 2'000'000;
// Progress of a direct-file send: a text every so many characters. By line a tick costs
// more than a byte, so the text comes less often.
constexpr int progress_step_by_char = 500;
constexpr int progress_step_by_line = 2000;
// Under Auto Serve the end of a program is left alone for a moment before DC4 and the
// after-string, so the control has taken the last line before the end codes arrive.
constexpr int auto_serve_end_pause_ms = 100;
// Global9 holding this number makes a by-character send start at the caret.
constexpr int start_at_caret = 999;

// Editor text to the single-byte line the port carries, into a reused buffer.
void to_latin1(QStringView text, QByteArray& out) {
    out.resize(text.size());
    char* d = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        d[i] = u > 0xFF ? '?' : char(u);
    }
}

// A flag that is set while a by-line tick runs, so that a tick started from the event
// loop meanwhile (an XON restarting the timer) does nothing.
struct TickGuard {
    explicit TickGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~TickGuard() { flag_ = false; }
    bool& flag_;
};

// Sets a value for one scope and puts the old one back: the number of the send that is
// writing, while a send started from the event loop inside another one runs.
struct ValueScope {
    ValueScope(unsigned& value, unsigned now) : value_(value), old_(value) { value_ = now; }
    ~ValueScope() { value_ = old_; }
    unsigned& value_;
    unsigned old_;
};

// Counts a wait that Escape may end, for the window's key filter.
struct WatchScope {
    explicit WatchScope(int& count) : count_(count) { ++count_; }
    ~WatchScope() { --count_; }
    int& count_;
};

} // namespace

SendEngine::SendEngine(TransferContext& ctx, TransferEvents& events, QObject* parent)
    : QObject(parent), ctx_(ctx), events_(events), writer_(ctx, events, wait_),
      flow_(ctx.state, ctx.profile, ctx.status) {
    writer_.escape_check = [this] { return escape_check(); };
    writer_.abandoned = [this] { return abandoned(); };

    // The send-loop timer fires as soon as the event loop has run, not after a fixed
    // millisecond: a pause between lines would leave the wire idle at high rates (at
    // 115200 baud 1 ms is eleven characters).
    loop_timer_.setSingleShot(true);
    loop_timer_.setInterval(0);
    connect(&loop_timer_, &QTimer::timeout, this, &SendEngine::LoopTimerTimer);

    flow_.set_loop_timer = [this](bool on) { set_loop_timer(on); };
    flow_.start_waiting_send = [this] {
        // Mode 2 leaves the driver's XON/XOFF off while the send waits, so that the
        // machine's starting XON reaches the program; from now on the driver obeys it.
        if (ctx_.profile.CommHandshake == 2) {
            SerialDevice& device = ctx_.comm.device();
            device.set_xon_xoff_out(true);
            device.set_xon_xoff_in(true);
        }
        start_from_event();
    };
    flow_.start_editor_feed = [this] {
        if (ctx_.comm.hooks.start_editor_feed)
            ctx_.comm.hooks.start_editor_feed();
    };
    flow_.changed = [this] { wait_.wake(); };

    CommHooks& hooks = ctx_.comm.hooks;
    hooks.start_pending_send = [this] { start_pending_send(); };
    hooks.start_send = [this] { start_from_event(); };
    hooks.set_loop_timer = [this](bool on) { set_loop_timer(on); };
    events_.stop_loop_timer = [this] { loop_timer_.stop(); };

    // Whatever the port reports may end a hold: look again at once.
    SerialDevice& device = ctx_.comm.device();
    connect(&device, &SerialDevice::characters_received, this, [this] { wait_.wake(); });
    connect(&device, &SerialDevice::cts_changed, this, [this] { wait_.wake(); });
    connect(&device, &SerialDevice::device_lost, this, [this] {
        wait_.wake();
        // A by-line send held by the machine's XOFF waits for a tick that nothing would
        // start again: the next one finds the port gone and ends the send.
        if (!loop_timer_.isActive())
            set_loop_timer(true);
    });
}

SendEngine::~SendEngine() {
    CommHooks& hooks = ctx_.comm.hooks;
    hooks.start_pending_send = nullptr;
    hooks.start_send = nullptr;
    hooks.set_loop_timer = nullptr;
    events_.stop_loop_timer = nullptr;
}

// ---- entry points ---------------------------------------------------------------------

void SendEngine::SendButtonClick() {
    MainState& s = ctx_.state;
    const MachineProfile& p = ctx_.profile;
    // A send still running (or queued) from before is over: this one takes the port.
    abandon_running_send();
    events_.transfer_ended(TransferKind::Send, TransferOutcome::Abandoned);
    events_.transfer_began(TransferKind::Send);
    ++send_clicks_;
    if (reset_receive_side)
        reset_receive_side();
    s.first_line = true;
    s.last_line = false;
    s.stop_request = false;
    s.editor_feed = false;

    ctx_.controls.disable_buttons();
    s.send_pending = true;
    ctx_.controls.set_clear_button(2);
    s.wait_for_signal = false;

    // Counted before the send script runs: a script that calls Punch has started the send
    // itself, and the machine's next XON must not start it a second time.
    const unsigned starts_before = starts_;
    if (run_send_hooks) {
        run_send_hooks();
        // A send script that failed, was halted or asked to stop ends the send before
        // anything goes out, unless it started the send itself (Punch).
        if (s.stop_request && starts_ == starts_before) {
            s.send_pending = false;
            events_.finished_sending();
            close_direct_file();
            return;
        }
    }
    if (p.port_reopen) {
        // The opening starts the send, or leaves it waiting for the machine.
        ctx_.comm.comm_open();
        // The waiting state only while the send is still waiting: a send that the
        // opening already ran (RTS/CTS with CTS present) or that was cancelled meanwhile
        // must not be armed again for the next XON.
        if (p.WaitForSignal && starts_ == starts_before && !s.stop_request &&
            ctx_.comm.device().is_open())
            events_.waiting_for_remote_start();
    } else if (!ctx_.comm.device().is_open()) {
        ctx_.comm.comm_open();
    }

    // The port was open already and not re-opened: start here.
    if (s.send_pending) {
        if (p.WaitForSignal) {
            events_.waiting_for_remote_start();
        } else {
            s.clear_to_send = true;
            start();
        }
    }
}

void SendEngine::send_text(const QString& path) {
    close_direct_file();
    if (!direct_.open(path)) {
        ctx_.messenger.show_message(QStringLiteral("Cannot open ") + path, direct_.error_text(),
                                    MT_INFO);
        return;
    }
    ctx_.text.clear();
    if (show_direct_file)
        show_direct_file(path);
    ctx_.state.direct_file = true;
    events_.next_send_path = path;
    if (!ctx_.profile.WaitForSignal)
        events_.start_sending();
    SendButtonClick();
}

void SendEngine::close_direct_file() {
    direct_.close();
    ctx_.state.direct_file = false;
}

void SendEngine::abandon_running_send() {
    ++epoch_;
    loop_timer_.stop();
    // Lines a send by character left with the pacer go no further: the receive start
    // that abandons it writes next, and the port's own write would wait for them first.
    writer_.drop_shared_ahead();
    wait_.wake();
}

void SendEngine::script_punch() {
    // From a utility script this starts a send; from a Send script it is that send's own.
    if (!events_.transfer_open(TransferKind::Send))
        events_.next_initiator = QStringLiteral("script");
    events_.transfer_began(TransferKind::Send);
    MainState& s = ctx_.state;
    s.stop_request = false;
    s.wait_for_signal = false;
    s.send_pending = false;
    s.clear_to_send = true;
    punch();
}

void SendEngine::end_abandoned(unsigned clicks) {
    // A newer Send took the port over: its texts are the ones that count now, and this
    // send's end must not show over them (the newer Send has told this one's end).
    if (clicks != send_clicks_)
        return;
    events_.transfer_ended(TransferKind::Send, TransferOutcome::Abandoned);
    ctx_.status.note(T("T_SEND_CANCELLED"));
    // The receive start that abandoned the send has shown the server's waiting state;
    // it is what the server does now.
    if (ctx_.state.auto_serve)
        ctx_.status.note(T("T_WAITING_FOR_SERVER_COMMAND"));
}

bool SendEngine::escape_check() {
    if (escape_pressed && escape_pressed()) {
        ctx_.state.stop_request = true;
        return true;
    }
    return false;
}

void SendEngine::set_loop_timer(bool on) {
    if (!on) {
        loop_timer_.stop();
        return;
    }
    // A tick in progress switches the timer on itself once its line is out. The external
    // editor's feed sends its own lines: an XON during it must not start the editor's.
    if (in_tick_ || !ctx_.state.sending || ctx_.state.editor_feed || ctx_.profile.SendByLine != 1 ||
        line_epoch_ != epoch_)
        return;
    loop_timer_.start();
}

// ---- starting -------------------------------------------------------------------------

void SendEngine::start() {
    ++starts_;
    if (ctx_.state.editor_feed)
        return;
    if (ctx_.profile.SendByLine == 1)
        start_punch();
    else
        punch();
}

void SendEngine::start_from_event() {
    ++starts_;
    if (ctx_.state.editor_feed)
        return;
    if (ctx_.profile.SendByLine == 1) {
        start_punch();
        return;
    }
    // Run after the port's handler has returned: the port delivers one event at a time,
    // and a send running inside a handler would not hear the machine's XOFF until it ended.
    // A stop or a reset before it runs calls it off.
    const unsigned epoch = epoch_;
    QMetaObject::invokeMethod(
        this,
        [this, epoch] {
            if (epoch == epoch_)
                punch();
        },
        Qt::QueuedConnection);
}

void SendEngine::start_pending_send() {
    MainState& s = ctx_.state;
    const MachineProfile& p = ctx_.profile;
    SerialDevice& device = ctx_.comm.device();
    StatusView& status = ctx_.status;
    s.send_pending = false;
    s.wait_for_cts = false;
    if (!device.is_open()) {
        // The port did not open (the device is gone, busy or refused) and the opening has
        // said why. Waiting on a closed port for the machine's start would wait for ever
        // behind a status that reads as if all were well: the send ends here.
        s.wait_for_signal = false;
        s.sending = false;
        ctx_.controls.enable_buttons();
        ctx_.controls.set_clear_button(1);
        return;
    }
    if (!ctx_.controls.select_start())
        ctx_.text.set_active_line(1);
    s.lines_sent = 0;
    // The machine is taken as ready: the send begins here and now.
    const auto start_now = [&] {
        s.clear_to_send = true;
        s.sending = true;
        status.led(true);
        start();
    };

    switch (p.CommHandshake) {
    case 0:
    case 6:
        s.clear_to_send = false;
        status.led(false);
        s.sending = false;
        device.set_rts_on();
        device.set_dtr_on();
        device.set_xon_xoff_out(false);
        device.set_xon_xoff_in(false);
        if (p.WaitForSignal) {
            s.wait_for_signal = true;
        } else {
            start_now();
        }
        break;
    case 1:
        if (p.WaitForSignal) {
            s.wait_for_signal = true;
            s.clear_to_send = false;
            status.led(false);
            s.sending = false;
        } else {
            start_now();
        }
        break;
    case 2:
        s.clear_to_send = false;
        s.sending = false;
        s.wait_for_signal = p.WaitForSignal;
        device.set_rts_on();
        device.set_dtr_on();
        device.act_as_if_xon_received();
        // A driver that obeys XON/XOFF takes the machine's XON for itself, and the send
        // waiting for it would never hear it: the driver's flow control comes on when the
        // send starts (on that XON, or here at once).
        device.set_xon_xoff_out(!p.WaitForSignal);
        device.set_xon_xoff_in(!p.WaitForSignal);
        // Without Wait for Signal nothing else would ever start it: the driver holds the
        // output on the machine's XOFF, so the send can begin at once.
        if (!p.WaitForSignal) {
            start_now();
        }
        break;
    case 4:
        s.clear_to_send = true;
        s.wait_for_signal = false;
        s.sending = false;
        s.wait_for_cts = p.WaitForSignal;
        status.led(s.sending);
        if (!s.editor_feed && !s.wait_for_cts) {
            s.sending = true;
            start();
        }
        break;
    case 5: {
        s.clear_to_send = true;
        s.sending = false;
        device.write(QByteArray(1, '\0'));
        s.wait_for_cts = p.WaitForSignal;
        status.led(false);
        // Without Wait for Signal the send begins at once (nothing else would start it);
        // with it, the send waits here for the CTS line.
        if (!s.wait_for_cts) {
            if (!s.editor_feed) {
                s.sending = true;
                start();
            }
            break;
        }
        if (forget_escape)
            forget_escape();
        const WatchScope watch(escape_watch_);
        const unsigned epoch = epoch_;
        while (s.wait_for_cts && !s.stop_request && epoch == epoch_) {
            if (ctx_.comm.new_check_CTS()) {
                s.wait_for_cts = false;
                if (!s.editor_feed) {
                    s.sending = true;
                    start();
                }
                break;
            }
            if (escape_check()) {
                // Nothing else would end this wait: say so and give the controls back.
                s.wait_for_cts = false;
                ctx_.status.note(T("T_SEND_CANCELLED"));
                ctx_.controls.enable_buttons();
                break;
            }
            if (device.was_lost()) {
                // A closed port never raises CTS; the loss has told its reason already.
                s.wait_for_cts = false;
                ctx_.controls.enable_buttons();
                break;
            }
            wait_.hold();
        }
        break;
    }
    case 3:
        device.set_dtr_on();
        break;
    default:
        break;
    }
}

// ---- by character ---------------------------------------------------------------------

int SendEngine::first_line(bool honour_global9) const {
    if (ctx_.state.direct_file)
        return 1;
    if (ctx_.controls.select_start() || (honour_global9 && Global9 == start_at_caret))
        return std::max(1, ctx_.text.caret_line());
    return 1;
}

void SendEngine::punch() {
    MainState& s = ctx_.state;
    const MachineProfile& p = ctx_.profile;
    ++starts_;
    const unsigned epoch = epoch_;
    const unsigned clicks = send_clicks_;
    const ValueScope writing(send_epoch_, epoch);
    if (forget_escape)
        forget_escape();
    s.sending = true;
    writer_.begin_send();
    // This send writes its whole program here: lines may wait with the pacer while the
    // next ones are prepared, and every way out below drains or drops them.
    writer_.queue_ahead();
    const unsigned shared_send = writer_.shared_send();
    const bool direct = s.direct_file;
    const int count = direct ? direct_line_count : ctx_.text.line_count();

    if (count > 0) {
        write_before_string(epoch);
        ProgramFlow program(ctx_.text, p.UseSubprograms, /*by_character=*/true);
        program.between_lines = [this] { wait_.keep_alive(); };
        s.current_line = first_line(true);
        bool end_steps = true;
        for (;;) {
            if (epoch != epoch_) {
                end_steps = false;
                break;
            }
            // A direct file ends at its end, however many lines it has.
            if (!direct && s.current_line > count)
                break;
            if (!direct && s.current_line >= count)
                s.last_line = true;
            int taken = s.current_line;
            int next = taken + 1;
            if (direct) {
                if (direct_.at_end())
                    break;
                if (s.stop_request) {
                    end_steps = false;
                    break;
                }
                if (!direct_.read_line(line_)) {
                    // What was read before goes out first, as it did line by line.
                    if (writer_.finish_shared() == LINE_WRITE_FAILED) {
                        write_failed();
                        return;
                    }
                    ctx_.messenger.show_message(QStringLiteral("Error reading ") + direct_.path(),
                                                direct_.error_text(), MT_INFO);
                    s.stop_request = true;
                    end_steps = false;
                    break;
                }
                if (direct_.at_end())
                    s.last_line = true;
                if (direct_.progress_due(progress_step_by_char))
                    ctx_.status.note(T("T_SENT") + QLatin1Char(' ') +
                                     QString::number(direct_.characters()) + QLatin1Char(' ') +
                                     T("T_CHARS"));
            } else {
                if (s.stop_request) {
                    end_steps = false;
                    break;
                }
                ctx_.text.set_active_line(taken);
                const QString text = ctx_.text.line(taken);
                if (p.StripBlankLines && text.isEmpty()) {
                    s.current_line = taken + 1;
                    continue;
                }
                const FlowStep step = program.handle(text, taken);
                if (step.kind == FlowStep::Jump) {
                    s.current_line = step.next_line;
                    continue;
                }
                if (step.kind == FlowStep::EndSend) {
                    // The lines before the end go out before its message.
                    const int drained = writer_.finish_shared();
                    if (drained == LINE_WRITE_FAILED) {
                        write_failed();
                        return;
                    }
                    if (drained != LINE_DONE || s.stop_request || epoch != epoch_) {
                        end_steps = false;
                        break;
                    }
                    show_flow_message(step.title, step.body);
                    if (step.cancelled)
                        s.stop_request = true;
                    break;
                }
                next = step.next_line;
                to_latin1(text, line_);
            }

            wait_.keep_alive();
            const int result = punch_line_main(line_);
            if (result == LINE_CANCELLED || epoch != epoch_) {
                end_steps = false;
                break;
            }
            if (result == LINE_WRITE_FAILED) {
                writer_.drop_shared_of(shared_send);
                write_failed();
                return;
            }
            // The operator may have clicked another line meanwhile: the send goes on
            // after the line clicked. A jump (M30) goes where the program flow says.
            s.current_line = next == taken + 1 ? s.current_line + 1 : next;
        }
        // The lines still with the pacer go out (obeying the machine's XOFF) before the
        // end codes; a send that stopped or was abandoned writes nothing more.
        if (end_steps && epoch == epoch_ && !s.stop_request) {
            const int result = writer_.finish_shared();
            if (result == LINE_WRITE_FAILED) {
                write_failed();
                return;
            }
            // Stopped meanwhile: as a stop during the program's last line, no end codes.
            if (result != LINE_DONE || s.stop_request || epoch != epoch_)
                end_steps = false;
        }
        if (!end_steps || epoch != epoch_ || s.stop_request)
            writer_.drop_shared_of(shared_send);

        // A program that ended itself (a subprogram error) still gets its end codes; a
        // stop during the pause before them leaves them out.
        const bool stopped_before = s.stop_request;
        if (end_steps && s.auto_serve)
            wait_.pause_ms(auto_serve_end_pause_ms);
        if (end_steps && epoch == epoch_ && (stopped_before || !s.stop_request)) {
            const WriteControl control = string_control(epoch, /*end_codes=*/true);
            if (p.SendChar20)
                write_end_code(control);
            // Under RTS/CTS the machine has what it needs once the program is through.
            if (p.CommHandshake != 4 && p.CommHandshake != 5 && epoch == epoch_)
                write_after_string(control);
        }
    }

    if (epoch != epoch_) {
        end_abandoned(clicks);
        return;
    }
    direct_.close();
    events_.finished_sending();
    s.direct_file = false;
}

// ---- by line --------------------------------------------------------------------------

void SendEngine::start_punch() {
    MainState& s = ctx_.state;
    ++starts_;
    const unsigned epoch = epoch_;
    line_epoch_ = epoch;
    line_clicks_ = send_clicks_;
    if (forget_escape)
        forget_escape();
    s.sending = true;
    writer_.begin_send();
    s.current_line = first_line(false);
    line_count_ = s.direct_file ? direct_line_count : ctx_.text.line_count();
    if (line_count_ == 0) {
        events_.finished_sending();
        return;
    }
    write_before_string(epoch);
    if (epoch != epoch_) {
        // A newer send took over while the before-string waited for the line.
        end_abandoned(line_clicks_);
        return;
    }
    line_flow_ = std::make_unique<ProgramFlow>(ctx_.text, ctx_.profile.UseSubprograms,
                                               /*by_character=*/false);
    loop_timer_.start();
}

// Takes the line of this tick into line_ and the line to go on with into `next`. False
// when the tick is over without a line (a blank line skipped, the send ended).
bool SendEngine::next_line_by_line(QByteArray& line, int& next) {
    MainState& s = ctx_.state;
    const MachineProfile& p = ctx_.profile;
    if (s.direct_file) {
        if (direct_.at_end()) {
            end_punch();
            return false;
        }
        if (!direct_.read_line(line)) {
            ctx_.messenger.show_message(QStringLiteral("Error reading ") + direct_.path(),
                                        direct_.error_text(), MT_INFO);
            s.stop_request = true;
            direct_.close();
            events_.finished_sending();
            s.direct_file = false;
            return false;
        }
        if (direct_.at_end())
            s.last_line = true;
        if (direct_.progress_due(progress_step_by_line))
            ctx_.status.note(T("T_SENT") + QLatin1Char(' ') +
                             QString::number(direct_.characters()) + QLatin1Char(' ') +
                             T("T_CHARS"));
        next = s.current_line + 1;
        return true;
    }

    for (;;) {
        const int taken = s.current_line;
        if (taken > line_count_) {
            // A loop finished on the program's last line: nothing is left to send.
            end_punch();
            return false;
        }
        ctx_.text.set_active_line(taken);
        const QString text = ctx_.text.line(taken);
        if (p.StripBlankLines && text.isEmpty()) {
            s.current_line = taken + 1;
            if (s.current_line > line_count_)
                end_punch();
            else if (s.sending && s.clear_to_send)
                loop_timer_.start();
            return false;
        }
        const FlowStep step = line_flow_ ? line_flow_->handle(text, taken)
                                         : FlowStep{FlowStep::SendLine, taken + 1, {}, {}, false};
        if (step.kind == FlowStep::Jump) {
            s.current_line = step.next_line;
            continue;
        }
        if (step.kind == FlowStep::EndSend) {
            show_flow_message(step.title, step.body);
            if (step.cancelled)
                s.stop_request = true;
            end_punch();
            return false;
        }
        next = step.next_line;
        to_latin1(text, line);
        if (taken == line_count_)
            s.last_line = true;
        return true;
    }
}

void SendEngine::LoopTimerTimer() {
    if (in_tick_) {
        // The tick of a newer send, come while an abandoned send's tick still waits
        // inside its line: it runs once that one is over.
        tick_missed_ = true;
        return;
    }
    tick_missed_ = false;
    const unsigned epoch = line_epoch_;
    {
        const TickGuard guard(in_tick_);
        run_tick(epoch);
    }
    if (tick_missed_ && epoch != epoch_ && line_epoch_ == epoch_ && ctx_.state.sending &&
        !loop_timer_.isActive())
        loop_timer_.start();
    tick_missed_ = false;
}

// One line of the by-line send numbered `epoch`. Everything of the send that the tick
// reads after its line has gone out is the send's own only while that send is the current
// one: a newer send may have started meanwhile, from the event loop inside the write.
void SendEngine::run_tick(unsigned epoch) {
    MainState& s = ctx_.state;
    const unsigned clicks = line_clicks_;
    loop_timer_.stop();
    if (s.stop_request) {
        halt_by_line();
        return;
    }
    if (epoch != epoch_) {
        end_abandoned(clicks);
        return;
    }
    const ValueScope writing(send_epoch_, epoch);

    int next = 0;
    if (!next_line_by_line(line_, next))
        return;
    const int taken = s.current_line;

    const int result = punch_line_main(line_);
    if (epoch != epoch_) {
        end_abandoned(clicks);
        return;
    }
    if (result == LINE_CANCELLED || s.stop_request) {
        halt_by_line();
        return;
    }
    if (result == LINE_WRITE_FAILED) {
        write_failed();
        return;
    }
    s.current_line = next == taken + 1 ? s.current_line + 1 : next;
    if (!s.direct_file && s.current_line > line_count_) {
        end_punch();
        return;
    }
    // Held by XOFF or CTS: the machine's XON or CTS switches the timer on again.
    if (s.sending && s.clear_to_send)
        loop_timer_.start();
}

void SendEngine::halt_by_line() {
    MainState& s = ctx_.state;
    loop_timer_.stop();
    // Stop and Cancel have ended the send already (its flag is off). A stop that only
    // asked (Escape, a script) ends it here, without DC4 and after-string, so that the
    // controls come back and Auto Serve waits for the next request.
    if (!s.sending)
        return;
    direct_.close();
    events_.finished_sending();
    s.direct_file = false;
}

void SendEngine::end_punch() {
    MainState& s = ctx_.state;
    const unsigned epoch = line_epoch_;
    const unsigned clicks = line_clicks_;
    const WriteControl control = string_control(epoch, /*end_codes=*/true);
    if (ctx_.profile.SendChar20)
        write_end_code(control);
    if (s.sending && epoch == epoch_)
        write_after_string(control);
    if (epoch != epoch_) {
        end_abandoned(clicks);
        return;
    }
    direct_.close();
    events_.finished_sending();
    // The direct file is through: the next Send is one of the editor again.
    s.direct_file = false;
}

// ---- lines ----------------------------------------------------------------------------

int SendEngine::punch_line_main(const QByteArray& line, bool from_send_file) {
    MainState& s = ctx_.state;
    std::optional<QByteArray> hooked;
    const QByteArray* out = &line;
    if (!from_send_file) {
        if (output_line_hook) {
            const bool stopped_before = s.stop_request;
            hooked = output_line_hook(line);
            // The output script ended the send (an error, a halt): the lines before this
            // one still go out whole, as the machine would have had them line by line.
            if (!hooked && s.stop_request && !stopped_before &&
                writer_.finish_shared(/*despite_stop=*/true) == LINE_WRITE_FAILED)
                return LINE_WRITE_FAILED;
            if (!hooked) {
                s.first_line = false;
                return LINE_DONE;
            }
            out = &*hooked;
        }
        if (ctx_.profile.StripBlankLines && out->isEmpty()) {
            s.first_line = false;
            return LINE_DONE;
        }
    }
    const int result = ctx_.profile.SendByLine == 1 ? writer_.punch_line_line(*out)
                                                    : writer_.punch_line_chars(*out);
    s.first_line = false;
    return result;
}

// The send's own strings (before-string, DC4, after-string) wait for the line like its
// lines do; what ends such a wait is the send abandoned, or a stop that came meanwhile
// (a send that ended itself with a stop still gets its end codes). The end codes follow
// the last line: like it, they go to the port's queue when it holds output for CTS.
WriteControl SendEngine::string_control(unsigned epoch, bool end_codes) {
    const bool stopped_before = ctx_.state.stop_request;
    return WriteControl{[this, epoch, stopped_before] {
                            const bool escape = escape_check();
                            return epoch != epoch_ ||
                                   (!stopped_before && (escape || ctx_.state.stop_request));
                        },
                        end_codes};
}

void SendEngine::write_before_string(unsigned epoch) {
    const MachineProfile& p = ctx_.profile;
    if (p.BeforeString.isEmpty())
        return;
    const QByteArray bytes =
        translate_control_string(p.BeforeString.toLatin1(), /*skip_format=*/false, p.PunchType);
    const qint64 n = ctx_.comm.device().write(bytes, string_control(epoch, /*end_codes=*/false));
    if (n > 0)
        events_.crossed(TransferKind::Send, QByteArrayView(bytes).first(n));
    writer_.written_elsewhere(int(n));
}

void SendEngine::write_after_string(const WriteControl& control) {
    const MachineProfile& p = ctx_.profile;
    if (p.AfterString.isEmpty())
        return;
    const QByteArray bytes =
        translate_control_string(p.AfterString.toLatin1(), /*skip_format=*/false, p.PunchType);
    const qint64 n = ctx_.comm.device().write(bytes, control);
    if (n > 0)
        events_.crossed(TransferKind::Send, QByteArrayView(bytes).first(n));
}

void SendEngine::write_end_code(const WriteControl& control) {
    const QByteArray dc4(1, DC4);
    if (ctx_.comm.device().write(dc4, control) > 0)
        events_.crossed(TransferKind::Send, dc4);
}

void SendEngine::write_failed() {
    MainState& s = ctx_.state;
    ctx_.status.note(T("T_ERROR_WRITING_TO") + QStringLiteral(": ") +
                     ctx_.comm.device().device_path());
    // No DC4, no after-string, no end notice: the line is gone. The send is over,
    // though: nothing (an XON, a CTS change) may take it up again. The Cancel button
    // returns the controls to idle.
    s.sending = false;
    loop_timer_.stop();
}

void SendEngine::show_flow_message(const QString& title, const QString& body) {
    if (!title.isEmpty())
        ctx_.messenger.show_message(title, body, MT_INFO);
}

// ---- tape leaders ---------------------------------------------------------------------

void SendEngine::punch_leader_proc(int inches) {
    const QByteArray rows =
        ::punch_leader_proc(inches, ctx_.profile.PunchType, ctx_.state.leader_char);
    SerialDevice& device = ctx_.comm.device();
    for (const char row : rows)
        device.write(QByteArray::fromRawData(&row, 1));
}

void SendEngine::punch_man_readable(const QByteArray& instring) {
    MainState& s = ctx_.state;
    s.stop_request = false;
    // Only a key pressed while the letters go out stops them.
    if (forget_escape)
        forget_escape();
    const WatchScope watch(escape_watch_);
    SerialDevice& device = ctx_.comm.device();
    const QList<QByteArray> letters = readable_leader_letters(instring, s.leader_char);
    for (const QByteArray& letter : letters) {
        if (escape_check()) {
            s.stop_request = false;
            events_.finished_sending();
            return;
        }
        for (const char row : letter)
            device.write(QByteArray::fromRawData(&row, 1));
        wait_.pause_ms(ctx_.profile.PunchWait);
    }
}
