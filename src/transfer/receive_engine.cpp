#include "transfer/receive_engine.h"

#include "core/main_state.h"
#include "core/messenger.h"
#include "core/remote_settings.h"
#include "core/views.h"
#include "core/window_controls.h"
#include "editing/program_file.h"
#include "editing/program_text.h"
#include "i18n/text_table.h"
#include "serial/comm_port.h"
#include "serial/handshake.h"
#include "settings/machine_profile.h"
#include "transfer/auto_serve_names.h"
#include "transfer/auto_serve_requests.h"
#include "transfer/receive_decoder.h"
#include "transfer/transfer_context.h"
#include "transfer/transfer_events.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

constexpr int kFinishMs = 1000;
constexpr int kSilenceMs = 2000;
// More than this in one read is a flood: the machine is asked to pause while it is handled.
constexpr qsizetype kFloodSize = 4096;
// Ordinary characters beyond this are dropped from a line ("%" is always kept).
constexpr qsizetype kMaxLine = 250;
// Auto Save commands count only in the first lines of a receive.
constexpr int kAutoSaveLines = 10;
constexpr qsizetype kProgressStep = 500;

constexpr char XON = 0x11;

bool occurs(const QString& line, const QString& command) {
    return !command.isEmpty() && line.contains(command);
}

// Nothing would be lost by emptying an editor without text.
bool holds_unsaved_text(const ProgramText& text) {
    if (!text.modified())
        return false;
    return text.line_count() > 1 || (text.line_count() == 1 && !text.line(1).isEmpty());
}

} // namespace

ReceiveEngine::ReceiveEngine(TransferContext& ctx, TransferEvents& events,
                             const RemoteSettings& remote, QObject* parent)
    : QObject(parent), ctx_(ctx), events_(events), remote_(remote) {
    finish_timer_.setSingleShot(true);
    finish_timer_.setInterval(kFinishMs);
    silence_timer_.setSingleShot(true);
    silence_timer_.setInterval(kSilenceMs);
    connect(&finish_timer_, &QTimer::timeout, this, &ReceiveEngine::FinishedReceivingTimerTimer);
    connect(&silence_timer_, &QTimer::timeout, this, &ReceiveEngine::EndOfFileTimerTimer);

    SerialDevice& device = ctx_.comm.device();
    connect(&device, &SerialDevice::characters_received, this, &ReceiveEngine::Comm1RxChar);
    connect(&device, &SerialDevice::event_character_received, this, &ReceiveEngine::Comm1RxFlag);

    // A port opening performs the waiting state of a pending receive start itself.
    ctx_.comm.hooks.take_receive_start = [this] {
        if (!rs_.receive_start_pending)
            return false;
        rs_.receive_start_pending = false;
        rs_.closing = false;
        return true;
    };
    ctx_.comm.hooks.autosave_target = [this] {
        return rs_.autosave_pending ? rs_.target_file_name : QString();
    };
    ctx_.comm.hooks.read_input = [this] { Comm1RxChar(); };
}

ReceiveEngine::~ReceiveEngine() {
    ctx_.comm.hooks.take_receive_start = nullptr;
    ctx_.comm.hooks.autosave_target = nullptr;
    ctx_.comm.hooks.read_input = nullptr;
}

// ---- entry points ------------------------------------------------------------------

void ReceiveEngine::ReceiveButtonClick() {
    MainState& st = ctx_.state;
    const MachineProfile& p = ctx_.profile;

    // Unsaved text is offered for saving before anything changes, so that a cancelled
    // question (or one nobody can answer) leaves everything as it was.
    if (holds_unsaved_text(ctx_.text) && hooks.offer_save && !hooks.offer_save())
        return;
    // A receive still open is replaced by this one; a send is over (abandoned below).
    events_.transfer_ended(TransferKind::Receive, TransferOutcome::Abandoned);
    events_.transfer_began(TransferKind::Receive);

    // The stop request that led here is cleared below: a send still running must hear
    // now that it is over.
    if (hooks.abandon_send)
        hooks.abandon_send();

    rs_.binary_transfer = false;
    rs_.send_started = false;
    st.first_line = true;
    st.last_line = false;
    rs_.overflow_xoff = false;
    st.editor_feed = false;
    rs_.received_lines = 1;
    rs_.first_percent = false;
    rs_.line_stored_at_end = false;
    rs_.closing = false;
    rs_.awaiting_first_line = true;
    rs_.line.clear();
    show_file_name(QString());

    ctx_.text.clear();
    ctx_.text.set_modified(false);
    rs_.held_for_operator.clear();

    st.sending = false;
    st.stop_mark = false;
    rs_.receive_start_pending = true;
    ctx_.controls.disable_buttons();
    ctx_.controls.set_clear_button(2);
    ctx_.status.note_color(st.auto_serve ? StatusColor::Blue : StatusColor::Red);

    // Under Auto Serve the port stays open between requests, so that nothing the machine
    // sends right after an answer is lost to a reopening.
    const bool open = ctx_.comm.device().is_open();
    if (p.port_reopen ? (!st.auto_serve || !open) : !open)
        ctx_.comm.comm_open();

    if (hooks.start_of_receive_scripts)
        hooks.start_of_receive_scripts();

    st.stop_request = false;
    ctx_.status.led(true);

    // A port that did not open (the device is gone, busy or refused) waits for nothing:
    // the opening's reason stays on the status line instead of "Waiting For Data". The
    // receive stays armed for Cancel, and the next Receive opens the port again.
    if (!ctx_.comm.device().is_open())
        rs_.receive_start_pending = false;
    if (rs_.receive_start_pending)
        prepare_waiting_port();

    if (p.AutoReceiveTimer)
        silence_timer_.setInterval(p.AutoReceiveSeconds * 1000);
}

void ReceiveEngine::prepare_waiting_port() {
    MainState& st = ctx_.state;
    SerialDevice& device = ctx_.comm.device();
    rs_.receive_start_pending = false;
    rs_.closing = false;
    st.sending = false;
    ctx_.status.note(T("T_WAITING_FOR_DATA"));
    if (st.auto_serve) {
        if (rs_.autosave_pending)
            ctx_.status.note(T("T_WAITING_TO_RECEIVE_FILE") + QLatin1Char(' ') +
                             QFileInfo(rs_.target_file_name).fileName());
        else
            ctx_.status.note(T("T_WAITING_FOR_SERVER_COMMAND"));
    }
    device.purge_for_new_input();
    device.set_dtr_on();
    const int handshake = ctx_.profile.CommHandshake;
    if (handshake == 2) {
        device.set_rts_on();
        device.set_dtr_on();
    } else if (handshake == HS_XONXOFF) {
        ctx_.comm.comm_settings_when_open();
        device.set_rts_on();
        device.set_dtr_on();
    }
}

bool ReceiveEngine::receive_text(const QString& path) {
    close_direct_file();
    // The editor is emptied for the receive: unsaved text is offered for saving first, and
    // a cancelled question keeps it and starts nothing.
    if (holds_unsaved_text(ctx_.text) && hooks.offer_save && !hooks.offer_save())
        return false;

    rs_.direct_count = 0;
    rs_.last_shown_count = 0;
    direct_in_editor_ = false;
    QString error;
    if (!direct_file_.open(path, &error)) {
        const QString title = QStringLiteral("Cannot create ") + path;
        ctx_.messenger.show_message(title, error, MT_INFO);
        ctx_.status.note(title + QStringLiteral(": ") + error);
        return false;
    }
    ctx_.text.clear();
    ctx_.text.set_modified(false);
    ctx_.state.direct_file = true;
    // The journal's row names the file.
    events_.next_receive_path = QFileInfo(path).absoluteFilePath();
    ReceiveButtonClick();
    // After the receive start, which clears the box.
    show_file_name(QFileInfo(path).fileName());
    return true;
}

bool ReceiveEngine::close_direct_file(QString* why) {
    if (!direct_file_.is_open())
        return true;
    const QString path = direct_file_.path();
    QString error;
    if (direct_file_.close(&error))
        return true;
    // The file could not take the place of the old one (the folder is gone, say): what
    // was written to it comes to the editor.
    if (!direct_in_editor_) {
        int count = 0;
        const QString written = direct_file_.take_written_lines(&count);
        if (count > 0) {
            direct_in_editor_ = true;
            ctx_.text.set_text(written);
            ctx_.text.set_modified(true);
            ctx_.text.set_active_line(ctx_.text.line_count());
        }
    }
    const QString title = QStringLiteral("Received text not saved: ") + path;
    QString body = error;
    if (direct_in_editor_)
        body +=
            QStringLiteral("\nThe received text is in the editor: save it where there is room.");
    ctx_.messenger.show_message(title, body, MT_INFO);
    ctx_.status.note(title + QStringLiteral(": ") + error);
    if (direct_in_editor_)
        rs_.held_for_operator = title + QStringLiteral(": ") + error;
    if (why)
        *why = title + QStringLiteral(": ") + error;
    return false;
}

void ReceiveEngine::stop_timers(bool silence_only) {
    silence_timer_.stop();
    if (!silence_only)
        finish_timer_.stop();
}

void ReceiveEngine::note_send_start() {
    silence_timer_.stop();
    rs_.binary_transfer = false;
    rs_.send_started = true;
    rs_.received_lines = 1;
}

// ---- the port's events -------------------------------------------------------------

void ReceiveEngine::Comm1RxChar() {
    MainState& st = ctx_.state;
    SerialDevice& device = ctx_.comm.device();
    if (st.stop_request) {
        // From the end of a receive until the next start, input is thrown away.
        device.purge_read();
        return;
    }
    if (rs_.binary_transfer || rs_.closing ||
        (hooks.binary_transfer_running && hooks.binary_transfer_running()))
        return;
    const QByteArray bytes = device.read_all();
    if (bytes.isEmpty())
        return;

    // Remembered here rather than read back from the flag: a reset within the read starts
    // a new receive, which clears the flag, and the machine must not be left paused.
    const bool paused = bytes.size() > kFloodSize && !st.sending;
    if (paused) {
        ctx_.comm.send_xoff();
        rs_.overflow_xoff = true;
    }
    handle_bytes(bytes);
    if (paused && !st.sending) {
        device.write_char(XON);
        rs_.overflow_xoff = false;
    }
}

void ReceiveEngine::Comm1RxFlag() {
    const int handshake = ctx_.profile.CommHandshake;
    if (handshake == 4 || handshake == 5)
        return;
    ctx_.state.clear_to_send = !ctx_.comm.device().output_held_for_xoff();
    ctx_.status.led(ctx_.state.clear_to_send);
}

void ReceiveEngine::handle_bytes(const QByteArray& bytes) {
    events_.crossed(TransferKind::Receive, bytes);
    const MachineProfile& p = ctx_.profile;
    const ReceiveDecoder decoder(p.PunchType, p.strip_set);
    for (const char raw : bytes) {
        if (ctx_.state.stop_request)
            return;
        // While a send runs or waits for its start, XON and XOFF are the machine's flow
        // control in every code, plain or in the code's own form: in EIA the plain 0x13
        // would otherwise read as "3".
        if (send_listens()) {
            if (const char word = flow_word(static_cast<unsigned char>(raw), p.PunchType)) {
                if (word == 0x11)
                    flow_xon();
                else
                    flow_xoff();
                continue;
            }
        }
        const int c = decoder.decode(static_cast<unsigned char>(raw));
        switch (c) {
        case ReceiveDecoder::Dropped:
        case 0x00:
        case 0x1B:
            break;
        case 0x03:
            if (p.EndChar3)
                end_receive();
            break;
        case 0x04:
            if (p.EndChar4)
                end_receive();
            break;
        case 0x14:
            if (p.EndChar20)
                end_receive();
            break;
        case 0x0A:
        case 0x0D:
            if (rs_.line_stored_at_end && rs_.line.isEmpty()) {
                rs_.line_stored_at_end = false;
                break;
            }
            if (end_of_line() == LineEnd::DropRead)
                return;
            break;
        case 0x11:
            flow_xon();
            break;
        case 0x12:
            ctx_.status.note(T("T_RECEIVING_DATA"));
            break;
        case 0x13:
            flow_xoff();
            break;
        case '%':
            rs_.line_stored_at_end = false;
            rs_.line.append('%');
            if (p.EndSecondPercent && rs_.first_percent)
                end_receive();
            else
                rs_.first_percent = true;
            break;
        default:
            rs_.line_stored_at_end = false;
            if (rs_.line.size() < kMaxLine)
                rs_.line.append(static_cast<char>(c));
            break;
        }
    }
}

bool ReceiveEngine::send_listens() const {
    const MainState& st = ctx_.state;
    return st.sending || st.wait_for_signal;
}

void ReceiveEngine::flow_xon() {
    // Under RTS/CTS the CTS line is the flow control; a DC1 in the data means nothing.
    if (ctx_.profile.CommHandshake == HS_RTSCTS)
        return;
    if (hooks.on_xon) {
        hooks.on_xon();
        return;
    }
    ctx_.state.clear_to_send = true;
    ctx_.status.led(true);
}

void ReceiveEngine::flow_xoff() {
    const int handshake = ctx_.profile.CommHandshake;
    if (handshake == HS_NONE || handshake == HS_RTSCTS)
        return;
    if (hooks.on_xoff) {
        hooks.on_xoff();
        return;
    }
    ctx_.state.clear_to_send = false;
    ctx_.status.led(false);
}

// ---- lines -------------------------------------------------------------------------

void ReceiveEngine::end_receive() {
    silence_timer_.stop();
    if (!rs_.line.isEmpty()) {
        line_store(QString::fromLatin1(rs_.line));
        rs_.line.clear();
        // Its line end is yet to come ("%" CR LF); it must not add an empty line.
        rs_.line_stored_at_end = true;
    }
    ctx_.state.last_line = true;
    do_finished_receiving();
}

ReceiveEngine::LineEnd ReceiveEngine::end_of_line() {
    MainState& st = ctx_.state;
    const MachineProfile& p = ctx_.profile;
    const QString line = QString::fromLatin1(rs_.line);

    if (rs_.awaiting_first_line) {
        rs_.awaiting_first_line = false;
        events_.start_receiving(rs_.autosave_pending
                                    ? T("T_RECEIVING_FILE") + QLatin1Char(' ') +
                                          QFileInfo(rs_.target_file_name).fileName()
                                    : T("T_RECEIVING_DATA"));
    }

    if (p.EndOnString && occurs(line, p.EndofReceiveString)) {
        // The line with the end string is the last line of the receive.
        end_receive();
        if (!st.sending)
            ++rs_.received_lines;
        return LineEnd::Continue;
    }

    if (st.auto_serve && occurs(line, p.ResetCommand)) {
        rs_.line.clear();
        if (hooks.live_reset)
            hooks.live_reset();
        ctx_.status.note(T("T_RESET"));
        do_finished_receiving();
        return LineEnd::DropRead;
    }

    if (st.sending && occurs(line, p.ResetCommand)) {
        // The machine calls off the send it is getting (under Auto Serve the reset above
        // has done so already).
        rs_.line.clear();
        ctx_.comm.stop_send_on_reset();
        return LineEnd::DropRead;
    }

    if (!st.sending) {
        line_store(line);
        ++rs_.received_lines;
    }

    if (rs_.received_lines <= kAutoSaveLines && occurs(line, p.AutoSaveCommand)) {
        QString refused;
        if (const auto name = auto_save_name(line, p, &refused)) {
            rs_.target_file_name = *name;
            show_file_name(QFileInfo(*name).fileName());
            if (st.auto_serve)
                rs_.autosave_pending = true;
        } else if (!refused.isEmpty()) {
            ctx_.status.note(refused_name_text(refused));
        }
    }
    rs_.line.clear();
    return LineEnd::Continue;
}

void ReceiveEngine::line_store(const QString& line) {
    MainState& st = ctx_.state;
    const MachineProfile& p = ctx_.profile;
    if (p.AutoReceiveTimer)
        silence_timer_.stop();
    const QString text = hooks.input_line ? hooks.input_line(line) : line;
    st.first_line = false;

    if (st.direct_file && direct_in_editor_) {
        // The file failed: the rest comes to the editor as the file would have had it.
        ctx_.text.append_line(text);
        ctx_.text.set_active_line(ctx_.text.line_count());
        rs_.direct_count += text.size();
    } else if (st.direct_file) {
        if (direct_file_.is_open() && !direct_file_.write_line(text))
            keep_direct_text_in_editor(text);
        rs_.direct_count += text.size();
        if (!direct_in_editor_ && rs_.direct_count > rs_.last_shown_count + kProgressStep) {
            rs_.last_shown_count = rs_.direct_count;
            ctx_.status.note(T("T_RECEIVED") + QLatin1Char(' ') +
                             QString::number(rs_.direct_count) + QLatin1Char(' ') + T("T_CHARS"));
        }
    } else if (!(p.StripBlankLines && text.isEmpty()) && !text.startsWith(QLatin1String("///"))) {
        ctx_.text.append_line(text);
        ctx_.text.set_active_line(ctx_.text.line_count());
    }

    // An interval of 0 ("Seconds After" 0) means the silence never ends a receive.
    if (p.AutoReceiveTimer && silence_timer_.interval() > 0)
        silence_timer_.start();
}

// The file of "Receive Text" cannot take the line (the disk is full): nothing received
// may be lost. The lines written so far and this one go to the editor, and so does the
// rest of the transmission; the operator learns at once on the status line, and with a box
// when the file is closed. The older file of that name stays as it was.
void ReceiveEngine::keep_direct_text_in_editor(const QString& line) {
    direct_in_editor_ = true;
    int count = 0;
    const QString written = direct_file_.take_written_lines(&count);
    if (count == 0)
        ctx_.text.append_line(line);
    else
        ctx_.text.set_text(written + QLatin1Char('\n') + line);
    ctx_.text.set_modified(true);
    ctx_.text.set_active_line(ctx_.text.line_count());
    ctx_.status.note(QStringLiteral("Cannot write ") + direct_file_.path() + QStringLiteral(": ") +
                     direct_file_.error() +
                     QStringLiteral(". The received text goes to the editor"));
}

// ---- the end of a receive ----------------------------------------------------------

void ReceiveEngine::do_finished_receiving() {
    if (!finish_timer_.isActive())
        finish_timer_.start();
}

void ReceiveEngine::FinishedReceivingTimerTimer() {
    finish_timer_.stop();
    ctx_.state.stop_request = true;
    finished_receiving_action();
}

void ReceiveEngine::EndOfFileTimerTimer() {
    silence_timer_.stop();
    finished_receiving_action();
}

void ReceiveEngine::finished_receiving_action() {
    MainState& st = ctx_.state;
    const MachineProfile& p = ctx_.profile;

    if (st.direct_file) {
        if (!rs_.line.isEmpty()) {
            line_store(QString::fromLatin1(rs_.line));
            rs_.line.clear();
        }
        events_.show_finished_receiving();
        QString why;
        const bool saved = close_direct_file(&why);
        // The row says whether the file took the text; the kind is read while the receive
        // is still a direct-file one.
        events_.transfer_ended(TransferKind::Receive,
                               saved ? TransferOutcome::Finished : TransferOutcome::Failed, why);
        st.direct_file = false;
        // Text kept in the editor because the file failed waits for the operator.
        if (st.auto_serve && saved) {
            st.auto_serve_action = SERVE_RESET;
            ctx_.text.clear();
            dispatch();
        }
        ctx_.controls.enable_buttons();
        return;
    }

    if (st.auto_serve) {
        // The reception of a request (or of a program to save) is over; what it asks for
        // comes next. Auto Serve ends it (a program's reception once its save is done or
        // has failed, so that the journal's row says which).
        // The line still being assembled is neither stored nor examined.
        if (hooks.auto_serve_finish)
            hooks.auto_serve_finish();
        else
            events_.transfer_ended(TransferKind::Receive, TransferOutcome::Finished);
        return;
    }

    if (p.SendByLine == 1 && events_.stop_loop_timer)
        events_.stop_loop_timer();
    st.last_line = true;
    if (!rs_.line.isEmpty()) {
        line_store(QString::fromLatin1(rs_.line));
        rs_.line.clear();
    } else if (hooks.end_of_receive_script) {
        hooks.end_of_receive_script();
    }

    if (remote_.use_internet_server && !rs_.send_started && !rs_.target_file_name.isEmpty()) {
        const QString path = complete_file_name(rs_.target_file_name, p);
        // A failed save keeps the controls busy and the text in the editor until the
        // operator has dealt with it.
        events_.saving_received(path);
        if (!save_received(path)) {
            events_.transfer_ended(TransferKind::Receive, TransferOutcome::Failed,
                                   rs_.held_for_operator);
            return;
        }
        events_.program_saved(path);
        if (hooks.log_saved_file)
            hooks.log_saved_file(path);
    }

    if (!st.sending) {
        if (rs_.send_started)
            rs_.send_started = false;
        else
            events_.finished_receiving();
        ctx_.controls.enable_buttons();
    } else {
        events_.finished_sending();
    }
    st.sending = false;
}

QString ReceiveEngine::keep_partial_program() {
    const ProgramText& text = ctx_.text;
    const bool has_lines =
        text.line_count() > 1 || (text.line_count() == 1 && !text.line(1).isEmpty());
    if (rs_.send_started || rs_.received_lines <= 1 || !has_lines)
        return {};
    QString base;
    if (rs_.autosave_pending && !rs_.target_file_name.isEmpty()) {
        base = complete_file_name(rs_.target_file_name, ctx_.profile);
    } else {
        QString folder = ctx_.profile.DefaultSaveDir;
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = ctx_.data_folder;
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        base = folder + QStringLiteral("received-") +
               QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    }
    QString path = base + QStringLiteral(".partial");
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = base + QStringLiteral(".partial") + QString::number(n);
    ProgramFileFormat format;
    format.latin1 = true; // one byte a character, as the machine sent it
    QString error;
    if (!save_program_file(path, text.text(), format, &error))
        return {};
    return path;
}

bool ReceiveEngine::save_received(const QString& path) {
    ProgramFileFormat format;
    format.latin1 = true; // one byte a character, as the machine sent it
    QString error;
    if (!save_program_file(path, ctx_.text.text(), format, &error)) {
        const QString title = QStringLiteral("Received program not saved: ") + path;
        ctx_.messenger.show_message(title, error, MT_INFO);
        ctx_.status.note(title + QStringLiteral(": ") + error);
        rs_.held_for_operator = title + QStringLiteral(": ") + error;
        return false;
    }
    ctx_.text.set_modified(false);
    ctx_.state.current_file = QFileInfo(path).absoluteFilePath();
    show_file_name(QFileInfo(path).fileName());
    ctx_.status.note(T("T_FILE_SAVED"));
    return true;
}

void ReceiveEngine::show_file_name(const QString& name) {
    if (hooks.show_file_name)
        hooks.show_file_name(name);
}

void ReceiveEngine::dispatch() {
    if (hooks.dispatch)
        hooks.dispatch();
}
