#pragma once

#include "serial/event_wait.h"

#include <QObject>
#include <QString>

#include <functional>

struct TransferContext;
class TransferEvents;
class QTimer;

// What a binary receive shows in its dialog. TBinaryReceiveForm implements it; tests use
// an in-memory one.
class BinaryReceiveView {
public:
    virtual ~BinaryReceiveView() = default;
    virtual void set_receive_status(const QString& text) = 0; // the large status label
    virtual void set_start_enabled(bool on) = 0;              // "Start Receiving"
    virtual void close_dialog() = 0;
};

// Moving a file byte for byte over the port, in either direction: no code conversion, no
// line handling, no scripts, no end-of-receive characters, no XON/XOFF read from the data.
// The port runs at 8 data bits, no parity, 1 stop bit for the transfer and keeps that
// until it is next opened.
//
// Every binary transfer that starts ends in TransferEvents (binary_began / binary_ended),
// which writes its journal row with the bytes that crossed the line.
//
// Both directions run on the user-interface thread and keep the program alive by waiting
// in the event loop: a send waits 2 ms after every byte, a receive sleeps until data, the
// silence timer, Close, or its next look at Esc and the stop request.
class BinaryTransfer : public QObject {
    Q_OBJECT
public:
    BinaryTransfer(TransferContext& ctx, TransferEvents& events, QObject* parent = nullptr);
    ~BinaryTransfer() override;

    // Menu "Send Binary": asks for a file (ask_open_path), then sends it.
    void SendBinary1Click();
    // Sends the file at `path`, one byte every 2 ms, until its end, the stop request, Esc
    // or a failure; returns when the send is over.
    void send_binary(const QString& path);

    // "Start Receiving": receives into `path` until silence, Close, Esc, the stop request
    // or a failure; returns when the receive is over.
    void StartBinaryRecieveButtonClick(const QString& path);
    // The receive dialog's Close button: ends a running receive and closes the dialog
    // when it is over; otherwise closes the dialog at once.
    void ReceiveBinaryCloseButtonMouseUp();
    // Esc in the receive dialog: ends a running receive, leaving the dialog open.
    void stop_receive();
    // The silence timer ran out: the receive ends and the dialog closes.
    void EndOfBinaryTimerTimer();

    void set_receive_view(BinaryReceiveView* view) { view_ = view; }

    // A binary send or receive runs. While it does, the text receive handler must leave
    // the port alone, and no second binary transfer starts.
    bool binary_transfer() const { return binary_transfer_; }
    bool receiving() const { return receiving_; }
    bool binary_end() const { return binary_end_; }
    bool close_after_binary() const { return close_after_binary_; }
    qint64 byte_count() const { return byte_count_; }
    QTimer* EndOfBinaryTimer() const { return end_of_binary_timer_; }

    // The filter of the file dialog for a send: every file.
    static QString open_filter();

    // Seams to the main window. Unset, a send has no file to send, Esc is not seen there
    // and the file-name box is not updated.
    // The open dialog: `folder` to start in, the filter; returns the chosen path or "".
    std::function<QString(const QString& folder, const QString& filter)> ask_open_path;
    // The send engine's Escape check: true when Esc was pressed in the main window.
    std::function<bool()> escape_check;
    // The main window's file-name box.
    std::function<void(const QString& path)> show_file_name;

private:
    bool port_setup(const QString& status_text);
    bool stop_or_escape();
    void start_silence_timer();
    void finish_receive(const QString& error, bool stopped);
    QString device_name() const;
    QString chars_text(const QString& prefix_key) const;

    TransferContext& ctx_;
    TransferEvents& events_;
    BinaryReceiveView* view_ = nullptr;
    QTimer* end_of_binary_timer_ = nullptr;
    EventWait wait_;

    bool binary_transfer_ = false;
    bool receiving_ = false;
    bool binary_end_ = false;
    bool close_after_binary_ = false;
    qint64 byte_count_ = 0;
    qint64 last_shown_ = 0;
};
