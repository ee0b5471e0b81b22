#pragma once

#include "automation/corvid_client.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

struct TransferContext;
class TransferEvents;
class SendEngine;

// The File menu's "Corvid" commands: the program goes to and comes from the external NC
// editor, and "DNC From Corvid" sends the editor's program to the machine line by line,
// the editor expanding it and Varnel doing the serial side (flow control, line
// preparation, the output script, the after-string).
//
// The feed runs on the user-interface thread and lets the window's events run after every
// line, so the machine's XOFF, CTS and the operator's Stop act during it. With "Wait for
// Signal" the feed starts on the machine's XON or CTS, through the port's
// start_editor_feed hook, which this object fills.
class CorvidLink : public QObject {
    Q_OBJECT
public:
    CorvidLink(TransferContext& ctx, TransferEvents& events, SendEngine& send,
               const QDBusConnection& bus, QObject* parent = nullptr);
    ~CorvidLink() override;

    void LoadFromCorvid1Click();
    void SendToCorvid1Click();
    void DNCFromCorvid1Click();

    // The feed itself: line after line until the editor has none left or a stop.
    void run_feed();
    bool feeding() const { return feeding_; }

    // Shows the name of the current file in the file-name box.
    std::function<void(const QString& name)> show_file_name;
    // How long one call may wait for the editor.
    int timeout_ms = 10000;

private:
    // Finds the editor and says what is wrong when it is not there. Load and Send show
    // both messages when the editor is not installed, the feed only the first.
    bool link(CorvidClient& editor, bool both_messages);
    void report(const QString& error);
    void arm_flow_control();

    TransferContext& ctx_;
    TransferEvents& events_;
    SendEngine& send_;
    QDBusConnection bus_;
    std::unique_ptr<CorvidClient> feed_; // the editor of the running or waiting feed
    bool feeding_ = false;
};
