#include "automation/corvid_link.h"

#include "core/main_state.h"
#include "core/messenger.h"
#include "core/views.h"
#include "core/window_controls.h"
#include "editing/program_text.h"
#include "i18n/text_table.h"
#include "serial/comm_port.h"
#include "settings/control_string.h"
#include "settings/machine_profile.h"
#include "transfer/line_writer.h"
#include "transfer/send_engine.h"
#include "transfer/transfer_context.h"
#include "transfer/transfer_events.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace {

constexpr char XON = 0x11;
// The editor's dialect whose subprograms are "CALL" and "RTS"; any other uses M98/M99.
constexpr int dialect_call_rts = 2;

// Subprogram calls and returns are the editor's business: it expands them itself.
bool is_subprogram_line(const QByteArray& line, int dialect) {
    if (dialect == dialect_call_rts)
        return line.contains("CALL") || line.contains("RTS");
    return line.contains("M98") || line.contains("M99");
}

} // namespace

CorvidLink::CorvidLink(TransferContext& ctx, TransferEvents& events, SendEngine& send,
                       const QDBusConnection& bus, QObject* parent)
    : QObject(parent), ctx_(ctx), events_(events), send_(send), bus_(bus) {
    // The machine's XON or CTS arrives inside a port event: the feed runs after that
    // event's handler has returned, so that the port's further events reach it.
    ctx_.comm.hooks.start_editor_feed = [this] {
        QMetaObject::invokeMethod(this, &CorvidLink::run_feed, Qt::QueuedConnection);
    };
}

CorvidLink::~CorvidLink() {
    ctx_.comm.hooks.start_editor_feed = nullptr;
}

void CorvidLink::report(const QString& error) {
    ctx_.messenger.show_message(error, QString(), MT_INFO);
}

bool CorvidLink::link(CorvidClient& editor, bool both_messages) {
    switch (editor.link()) {
    case CorvidClient::Link::Linked:
        return true;
    case CorvidClient::Link::NotInstalled:
        ctx_.messenger.show_message(T("T_THIS_FEATURE_REQUIRES_CORVID_EDITOR_TO_BE_INSTALLED"),
                                    QString(), MT_INFO);
        if (both_messages)
            ctx_.messenger.show_message(T("T_UNABLE_TO_LINK_TO_CORVID"), QString(), MT_INFO);
        return false;
    case CorvidClient::Link::NoObject:
        ctx_.messenger.show_message(T("T_UNABLE_TO_LINK_TO_CORVID"), editor.error(), MT_INFO);
        return false;
    }
    return false;
}

void CorvidLink::LoadFromCorvid1Click() {
    CorvidClient editor(bus_, timeout_ms);
    if (!link(editor, true))
        return;
    QString text;
    QString name;
    if (!editor.program_text(text) || !editor.file_name(name)) {
        report(editor.error());
        return;
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ctx_.text.set_text(text);
    ctx_.state.current_file = name;
    if (show_file_name)
        show_file_name(QFileInfo(name).fileName());
}

void CorvidLink::SendToCorvid1Click() {
    CorvidClient editor(bus_, timeout_ms);
    if (!link(editor, true))
        return;
    if (!editor.set_program_text(ctx_.text.text()) ||
        !editor.set_file_name(ctx_.state.current_file))
        report(editor.error());
}

// ---- DNC from the external editor ---------------------------------------------------

void CorvidLink::DNCFromCorvid1Click() {
    if (feeding_)
        return;
    // The editor is found first, so that a missing one leaves the window as it was.
    auto editor = std::make_unique<CorvidClient>(bus_, timeout_ms);
    if (!link(*editor, false))
        return;

    MainState& s = ctx_.state;
    s.editor_feed = true;
    s.stop_request = false;
    s.lines_sent = 0;
    // Waits left over from an earlier transfer must not hold this one.
    s.wait_for_signal = false;
    s.wait_for_cts = false;
    ctx_.controls.disable_buttons();
    ctx_.comm.device().purge_read_write();
    arm_flow_control();
    if (ctx_.profile.WaitForSignal)
        ctx_.status.note(T("T_CORVID_DNC_WAITING_FOR_START"));
    ctx_.controls.set_clear_button(0);

    feed_ = std::move(editor);
    // Ended by the feed's end, or by the operator's Stop.
    events_.next_initiator = QStringLiteral("external editor");
    events_.transfer_began(TransferKind::Send);
    if (!feed_->prepare_feed(QString())) {
        report(feed_->error());
        return;
    }
    if (!s.wait_for_signal && !s.wait_for_cts)
        run_feed();
}

void CorvidLink::arm_flow_control() {
    MainState& s = ctx_.state;
    const MachineProfile& p = ctx_.profile;
    SerialDevice& device = ctx_.comm.device();
    const bool wait = p.WaitForSignal;
    switch (p.CommHandshake) {
    case 0:
        s.clear_to_send = true;
        s.sending = true;
        if (wait) {
            s.wait_for_signal = true;
            s.clear_to_send = false;
            s.sending = false;
        }
        ctx_.status.led(s.clear_to_send);
        device.set_rts_on();
        device.set_dtr_on();
        break;
    case 1:
        s.wait_for_signal = false;
        s.wait_for_cts = false;
        s.clear_to_send = true;
        s.sending = true;
        break;
    case 2:
        s.sending = false;
        s.wait_for_signal = wait;
        // Without Wait for Signal nothing would ever clear the way: the driver holds the
        // output on the machine's XOFF, so the feed may begin.
        s.clear_to_send = !wait;
        device.set_rts_on();
        device.set_dtr_on();
        device.act_as_if_xon_received();
        break;
    case 3:
        device.set_dtr_on();
        break;
    case 4:
    case 5:
        s.clear_to_send = true;
        s.wait_for_signal = false;
        s.sending = false;
        device.write(QByteArray(1, XON));
        ctx_.status.note(T("T_CORVID_DNC_WAITING_FOR_START"));
        s.wait_for_cts = wait;
        ctx_.status.led(s.sending);
        if (p.CommHandshake == 5) {
            // Waits in the event loop for the CTS line (or a stop), looking again at every
            // change of the line and at least every 50 ms.
            while (s.wait_for_cts && !s.stop_request) {
                if (ctx_.comm.new_check_CTS()) {
                    s.wait_for_cts = false;
                    break;
                }
                QEventLoop loop;
                QTimer::singleShot(50, &loop, &QEventLoop::quit);
                QObject::connect(&device, &SerialDevice::cts_changed, &loop, &QEventLoop::quit);
                loop.exec();
            }
        }
        break;
    default:
        break;
    }
}

void CorvidLink::run_feed() {
    MainState& s = ctx_.state;
    if (feeding_ || !feed_ || !s.editor_feed)
        return;
    feeding_ = true;
    CorvidClient& editor = *feed_;
    s.stop_request = false;
    s.sending = true;
    send_.begin_external_send();

    const auto fail = [&] {
        // The feed ends here; the controls stay busy until the operator's Stop or Clear.
        feeding_ = false;
        s.sending = false;
        report(editor.error());
    };
    int dialect = 0;
    if (!editor.dialect(dialect) || !editor.start_feed(0))
        return fail();

    while (!s.stop_request) {
        bool end = false;
        if (!editor.end_reached(end))
            return fail();
        if (end) {
            // Announced before the stop request takes the end's value, so that it reads
            // as a finished send rather than a cancelled one.
            events_.finished_sending();
            s.stop_request = true;
            break;
        }
        QString text;
        if (!editor.next_line(text))
            return fail();
        const QByteArray line = text.toLatin1();
        if (!line.isEmpty() && !is_subprogram_line(line, dialect)) {
            const int result = send_.punch_line_main(line);
            if (result == LINE_WRITE_FAILED) {
                ctx_.status.note(T("T_ERROR_WRITING_TO") + QStringLiteral(": ") +
                                 ctx_.comm.device().device_path());
                s.stop_request = true;
                break;
            }
            if (result == LINE_DONE && !s.stop_request)
                ctx_.status.note(text);
        }
        // The machine's XOFF, CTS and the operator's Stop are handled here.
        QCoreApplication::processEvents();
        if (!editor.advance())
            return fail();
    }

    s.editor_feed = false;
    s.sending = false;
    const MachineProfile& p = ctx_.profile;
    if (!p.AfterString.isEmpty())
        ctx_.comm.device().write(translate_control_string(p.AfterString.toLatin1(),
                                                          /*skip_format=*/false, p.PunchType));
    ctx_.controls.enable_buttons();
    feeding_ = false;
}
