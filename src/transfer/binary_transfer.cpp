#include "transfer/binary_transfer.h"

#include "core/main_state.h"
#include "core/messenger.h"
#include "core/views.h"
#include "i18n/text_table.h"
#include "serial/comm_port.h"
#include "serial/serial_device.h"
#include "settings/machine_profile.h"
#include "transfer/transfer_context.h"
#include "transfer/transfer_events.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace {

// The send's own pace, whatever the baud rate: a machine that takes a file byte for byte
// has no flow control in the data to hold the sender back.
constexpr std::int64_t send_pause_ns = 2'000'000;
// How often a receive with no data arriving looks at Esc and the stop request. Data, the
// silence timer and Close wake it at once.
constexpr std::int64_t receive_look_ns = 20'000'000;
// Progress is shown after more than this many bytes since the last report.
constexpr qint64 progress_step = 500;

} // namespace

BinaryTransfer::BinaryTransfer(TransferContext& ctx, TransferEvents& events, QObject* parent)
    : QObject(parent), ctx_(ctx), events_(events), end_of_binary_timer_(new QTimer(this)) {
    end_of_binary_timer_->setSingleShot(true);
    // A coarse timer may fire 5 % early; the silence must last the full time.
    end_of_binary_timer_->setTimerType(Qt::PreciseTimer);
    end_of_binary_timer_->setInterval(2000);
    connect(end_of_binary_timer_, &QTimer::timeout, this, &BinaryTransfer::EndOfBinaryTimerTimer);

    SerialDevice& device = ctx_.comm.device();
    auto wake = [this] {
        if (receiving_)
            wait_.wake_all();
    };
    connect(&device, &SerialDevice::characters_received, this, wake);
    connect(&device, &SerialDevice::device_lost, this, wake);
}

BinaryTransfer::~BinaryTransfer() = default;

QString BinaryTransfer::open_filter() {
    // Binary files often have no extension, so the pattern is "*", not "*.*".
    const QString all = QStringLiteral("All Files (*)");
    return all + QStringLiteral(";;") + all;
}

QString BinaryTransfer::device_name() const {
    const QString path = ctx_.comm.device().device_path();
    return path.isEmpty() ? ctx_.comm.port_name(QStringLiteral("COM")) : path;
}

QString BinaryTransfer::chars_text(const QString& prefix) const {
    return prefix + QLatin1Char(' ') + QString::number(byte_count_) + QLatin1Char(' ') +
           T("T_CHARS");
}

bool BinaryTransfer::stop_or_escape() {
    if (ctx_.state.stop_request)
        return true;
    if (escape_check && escape_check()) {
        ctx_.state.stop_request = true;
        return true;
    }
    return false;
}

// Opens the port with the machine's profile (handshake, line actions, error report), then
// switches it to 8N1 without software flow control. Line parameters take effect at an
// open, so the device is opened once more with them and the handshake applied again.
bool BinaryTransfer::port_setup(const QString& status_text) {
    CommPort& comm = ctx_.comm;
    SerialDevice& device = comm.device();
    comm.comm_open();
    if (!device.is_open())
        return false; // the opening has reported why
    device.set_parity(Parity::None);
    device.set_data_bits(8);
    device.set_stop_bits(1);
    if (!device.open()) {
        comm.comm_ready();
        ctx_.status.set_settings_line(T("T_NOT_CONNECTED"));
        return false;
    }
    comm.comm_settings_when_open();
    // The data may hold any byte, 0x11 and 0x13 too: a driver acting on XON/XOFF would
    // swallow them and stall. Hardware flow control stays as the handshake set it.
    device.set_xon_xoff_out(false);
    device.set_xon_xoff_in(false);
    // A line under handshake control refuses these; the driver then keeps driving it.
    device.set_dtr_on();
    device.set_rts_on();
    comm.display_comm_settings_line();
    ctx_.status.note(status_text);
    return true;
}

void BinaryTransfer::SendBinary1Click() {
    if (binary_transfer_)
        return;
    ctx_.state.stop_request = false;
    const QString path = ask_open_path ? ask_open_path(ctx_.data_folder, open_filter()) : QString();
    if (path.isEmpty())
        return;
    send_binary(path);
}

void BinaryTransfer::send_binary(const QString& path) {
    // The menu stays usable during a send; a second send would interleave its bytes.
    if (binary_transfer_)
        return;
    if (!QFileInfo::exists(path)) {
        ctx_.messenger.show_message(QStringLiteral("File Not Found"), path, MT_INFO);
        return;
    }
    byte_count_ = 0;
    last_shown_ = 0;
    if (show_file_name)
        show_file_name(path);
    ctx_.state.direct_file = true;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ctx_.status.note(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") +
                         file.errorString());
        ctx_.state.direct_file = false;
        return;
    }
    binary_transfer_ = true;
    events_.binary_began(TransferKind::Send, QFileInfo(path).absoluteFilePath());

    enum class End { Done, Stopped, ReadFailed, WriteFailed, NoPort } end = End::NoPort;
    if (port_setup(QStringLiteral("Sending Binary File"))) {
        SerialDevice& device = ctx_.comm.device();
        EventWait pause;
        // A byte the port's driver holds (its XON/XOFF, a low CTS) waits for the machine
        // as long as it holds, and Stop or Escape ends that wait.
        const WriteControl control{[this] { return stop_or_escape(); }, false};
        for (;;) {
            char byte = 0;
            if (!file.getChar(&byte)) {
                end = file.error() == QFileDevice::NoError ? End::Done : End::ReadFailed;
                break;
            }
            if (stop_or_escape()) {
                end = End::Stopped;
                break;
            }
            // A closed port takes nothing without failing; that is a failure here too,
            // or the file would be reported sent.
            if (device.write(QByteArray(1, byte), control) != 1) {
                end = ctx_.state.stop_request && device.is_open() ? End::Stopped : End::WriteFailed;
                break;
            }
            events_.binary_crossed(QByteArrayView(&byte, 1));
            pause.wait(send_pause_ns);
            ++byte_count_;
            if (byte_count_ > last_shown_ + progress_step) {
                last_shown_ = byte_count_;
                ctx_.status.note(chars_text(T("T_SENT")));
            }
        }
    }

    QString error;
    switch (end) {
    case End::Done:
        ctx_.status.note(chars_text(T("T_FINISHED_SENDING")));
        break;
    case End::Stopped:
        ctx_.status.note(T("T_SEND_CANCELLED"));
        break;
    case End::ReadFailed:
        error = QStringLiteral("Error reading ") + path + QStringLiteral(": ") + file.errorString();
        ctx_.status.note(error);
        break;
    case End::WriteFailed:
        error = T("T_ERROR_WRITING_TO") + QStringLiteral(": ") + device_name();
        ctx_.status.note(error);
        break;
    case End::NoPort:
        // The opening has told the operator why; the row says it too.
        error = T("T_CANNOT_INITIALIZE_SERIAL_PORT") + QStringLiteral(": ") +
                ctx_.comm.port_name(QStringLiteral("Comm "));
        break;
    }
    events_.binary_ended(end == End::Done      ? TransferOutcome::Finished
                         : end == End::Stopped ? TransferOutcome::Cancelled
                                               : TransferOutcome::Failed,
                         error);
    file.close();
    ctx_.state.direct_file = false;
    binary_transfer_ = false;
}

void BinaryTransfer::start_silence_timer() {
    // An interval of 0 means no limit; a zero-length timer would end the receive at once.
    if (end_of_binary_timer_->interval() > 0)
        end_of_binary_timer_->start();
}

void BinaryTransfer::StartBinaryRecieveButtonClick(const QString& path) {
    if (binary_transfer_)
        return;
    MainState& state = ctx_.state;
    state.stop_request = false;
    binary_end_ = false;
    close_after_binary_ = false;
    if (path.trimmed().isEmpty()) {
        ctx_.messenger.show_message(QStringLiteral("Need Filename to save to"), QString(), MT_INFO);
        return;
    }
    byte_count_ = 0;
    last_shown_ = 0;
    if (show_file_name)
        show_file_name(path);

    auto fail_to_start = [&](const QString& text) {
        binary_transfer_ = false;
        state.direct_file = false;
        events_.binary_ended(TransferOutcome::Failed, text);
        if (view_)
            view_->set_receive_status(text);
    };

    binary_transfer_ = true;
    events_.binary_began(TransferKind::Receive, QFileInfo(path).absoluteFilePath());
    // The port comes before the file: an existing file is emptied only once the data
    // has somewhere to come from.
    if (!port_setup(QStringLiteral("Receiving Binary File"))) {
        fail_to_start(T("T_CANNOT_INITIALIZE_SERIAL_PORT") + QStringLiteral(": ") +
                      ctx_.comm.port_name(QStringLiteral("Comm ")));
        return;
    }
    QFile file(path);
    // Unbuffered: every round's bytes reach the file at once, so a write error is seen
    // when it happens and an interrupted receive leaves on disk what came.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const QString text =
            QStringLiteral("Cannot create ") + path + QStringLiteral(": ") + file.errorString();
        ctx_.status.note(text);
        fail_to_start(text);
        return;
    }

    if (view_)
        view_->set_start_enabled(false);
    end_of_binary_timer_->stop();
    end_of_binary_timer_->setInterval(std::max(0, ctx_.profile.AutoReceiveSeconds) * 1000);
    if (view_)
        view_->set_receive_status(T("T_START_RECEIVING"));

    receiving_ = true;
    SerialDevice& device = ctx_.comm.device();
    const bool seconds_after = ctx_.profile.AutoReceiveTimer;
    QString error;
    bool stopped = false;
    for (;;) {
        if (stop_or_escape()) {
            stopped = true;
            break;
        }
        if (!device.is_open()) {
            error = T("T_NOT_CONNECTED") + QStringLiteral(": ") + device_name();
            break;
        }
        const QByteArray bytes = device.read_all();
        if (!bytes.isEmpty()) {
            events_.binary_crossed(bytes);
            if (seconds_after)
                end_of_binary_timer_->stop();
            if (file.write(bytes) != bytes.size()) {
                error = T("T_ERROR_WRITING_TO") + QStringLiteral(": ") + path +
                        QStringLiteral(" (") + file.errorString() + QLatin1Char(')');
                break;
            }
            byte_count_ += bytes.size();
            if (seconds_after)
                start_silence_timer();
        }
        if (byte_count_ > last_shown_ + progress_step) {
            last_shown_ = byte_count_;
            if (view_)
                view_->set_receive_status(chars_text(T("T_RECEIVED")));
        }
        if (binary_end_)
            break;
        wait_.wait(receive_look_ns);
    }
    receiving_ = false;
    end_of_binary_timer_->stop();
    if (!error.isEmpty()) {
        state.stop_request = true;
        binary_end_ = true;
    }
    file.close();
    finish_receive(error, stopped);
}

void BinaryTransfer::finish_receive(const QString& error, bool stopped) {
    binary_transfer_ = false;
    // Silence and Close are a binary receive's ordinary ends; Esc and Stop cancel it.
    events_.binary_ended(!error.isEmpty() ? TransferOutcome::Failed
                         : stopped        ? TransferOutcome::Cancelled
                                          : TransferOutcome::Finished,
                         error);
    if (!error.isEmpty()) {
        // What came is kept on disk, but the receive is not reported finished.
        ctx_.status.note(error + QStringLiteral(" - ") + chars_text(T("T_RECEIVED")));
        if (view_)
            view_->set_receive_status(error);
    } else {
        if (!stopped)
            ctx_.status.note(chars_text(T("T_FINISHED_RECEIVING")));
        if (view_)
            view_->set_receive_status(T("T_FINISHED_RECEIVING"));
    }
    if (close_after_binary_ && view_)
        view_->close_dialog();
    ctx_.state.direct_file = false;
}

void BinaryTransfer::ReceiveBinaryCloseButtonMouseUp() {
    if (receiving_) {
        binary_end_ = true;
        close_after_binary_ = true;
        wait_.wake_all();
        return;
    }
    if (view_)
        view_->set_receive_status(QStringLiteral("---"));
    binary_end_ = true;
    if (view_)
        view_->close_dialog();
}

void BinaryTransfer::stop_receive() {
    if (!receiving_)
        return;
    ctx_.state.stop_request = true;
    wait_.wake_all();
}

void BinaryTransfer::EndOfBinaryTimerTimer() {
    end_of_binary_timer_->stop();
    binary_end_ = true;
    close_after_binary_ = true;
    wait_.wake_all();
}
