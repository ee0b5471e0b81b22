#pragma once

#include "remote/form_fields.h"
#include "remote/remote_host.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class StationBoard;

// What the server sends back: a body (or none, leaving the server's empty default) and
// whether it is the page (HTML) or plain text.
struct RemoteReply {
    bool has_body = false;
    QString body;
    bool plain_text = false;
};

// The remote control's request handler and its polling timer. The handler may be called
// on any thread: every step that reads or changes the program runs on the main thread
// (the thread this object lives on) through a blocking queued call, and the transfer
// commands are carried out there by the polling timer, 10 ms after the request that set
// them. A request that starts one waits a second before it answers, so the reply shows
// the state after the start.
class RemoteHandler : public QObject {
    Q_OBJECT
public:
    // The remote action codes, one per command.
    enum Code {
        CmdBad = 0,
        CmdLog = 1,
        CmdReset = 2,
        CmdReceive = 3,
        CmdSend = 4,
        CmdStatus = 5,
        CmdNotify = 7,
        CmdMachine = 8,
        CmdFolders = 9,
        CmdUpLevel = 10,
        CmdDownLevel = 11,
        CmdViewFile = 12,
        CmdSearch = 13,
    };

    explicit RemoteHandler(RemoteHost& host, QObject* parent = nullptr);

    // Answers one request. Safe to call from any thread. `client`: the address of the
    // client that asked, named as who started a transfer the request starts.
    RemoteReply IdHTTPServer1CommandGet(const FormFields& fields, const QString& client = {});
    // The same answer without holding the caller: each step runs on this object's thread
    // as a queued call, the wait before a transfer command's reply is a timer there, and
    // `done` gets the reply (on this object's thread; at once, on the caller's, when the
    // handler is closed). A held handler keeps the steps until it is released.
    using ReplyDone = std::function<void(const RemoteReply&)>;
    void serve(const FormFields& fields, const QString& client, ReplyDone done);
    // Runs `step` on this object's thread as the requests' steps run (queued, after any
    // hold); `closed` instead once the handler is closed. From any thread.
    void run_step(std::function<void()> step, std::function<void()> closed);

    // From now on requests touch nothing and get no body: the program is closing or the
    // server is being replaced.
    void close() {
        {
            std::lock_guard lock(hold_mutex_);
            closed_ = true;
        }
        hold_released_.notify_all();
    }
    void reopen() { closed_ = false; }
    bool is_closed() const { return closed_; }
    RemoteHost& host() { return host_; }

    // While held (main thread: an edit of the whole program is running), requests wait
    // before they touch anything, and one already queued waits again: no request reads a
    // half-changed program or changes it underneath.
    void hold(bool held);

    // The wait before the reply of a transfer command (a second).
    void set_reply_delay(std::chrono::milliseconds delay) { reply_delay_ = delay; }

    // The remote polling timer's event: carries out the remote action code.
    void InternetTimerTimer();

    // The action the polling timer carries out next (0: none).
    int action_code() const { return action_code_; }
    // The command code of the last request, whatever it asked for.
    int command_code() const { return command_code_; }
    const QString& page_type() const { return page_type_; }
    bool details() const { return details_; }

    // ---- the dashboard and the API ------------------------------------------------------
    // From now on the station's state goes to `board` each time it changes (null: no more).
    // From any thread; the first snapshot follows at once.
    void attach_board(std::shared_ptr<StationBoard> board);
    // The station's state may have changed (its status text, a transfer's start or end): a
    // new snapshot goes to the board. On this object's thread.
    void state_changed();
    // A send (true) or a receive opened or ended.
    void transfer_began(bool sending);
    void transfer_ended(bool sending);
    // The open transfer moved bytes or was held (Station::transfer_moved): its progress
    // goes to the board.
    void transfer_moved();

    // What an action of the API answers: an HTTP status and a JSON body.
    struct ApiResult {
        int status = 200;
        QJsonObject body;
    };
    using ApiDone = std::function<void(const ApiResult&)>;
    // The API's actions, each as the page's own command does it (the polling timer starts
    // the transfer); `path` has been resolved inside the program folders, `who` names the
    // client for the journal. Call on this object's thread; `done` is called there.
    void api_send(const QString& path, const QString& who, const ApiDone& done);
    void api_receive(const QString& path, const QString& who, const ApiDone& done);
    void api_abort(const ApiDone& done);

    // True when a name from a request names a file or folder in the folder it is put in:
    // not empty, no folder separator, no "..", no leading "~" and no leading "." (hidden
    // names: the window's list does not show them, so neither does the page).
    static bool is_bare_name(const QString& name);
    static int code_for(const QString& upper_command);

private:
    QString name_field(const FormFields& fields, const QString& key) const;
    struct Step {
        RemoteReply reply;
        bool wait = false;
    };

    template <typename F> auto on_main(F f) -> decltype(f());
    void attempt_step(std::function<void()> step, std::function<void()> closed);
    Step begin(const FormFields& fields, const QString& client);
    RemoteReply after_wait(const FormFields& fields);
    void wait_before_reply();

    PageData page_data(bool with_options, const QString& selected, const QString& status) const;
    RemoteReply page(const QString& selected, const QString& status) const;
    RemoteReply folders(const QString& status) const;
    RemoteReply open_folder(const QString& name);
    RemoteReply search(QString mask);
    RemoteReply refused(const QString& name) const;
    QString full_path(const QString& name) const;
    bool inside_program_folders(const QString& path) const;
    void machine_switch();

    RemoteHost& host_;
    QTimer InternetTimer;
    std::atomic<bool> closed_{false};
    std::mutex hold_mutex_;
    std::condition_variable hold_released_;
    bool held_ = false; // under hold_mutex_
    // Steps of served requests that came while held: they run once released (this
    // object's thread only).
    std::vector<std::function<void()>> held_steps_;
    std::chrono::milliseconds reply_delay_{1000};

    // The dashboard's board: set from any thread, read on this one.
    void publish();
    mutable std::mutex board_mutex_;
    std::shared_ptr<StationBoard> board_;

    // Remote state, main thread only.
    QString page_type_;
    bool details_ = false;
    int action_code_ = 0;
    int command_code_ = 0;
    QString action_client_;    // the client whose request set the action code
    QString action_initiator_; // who the journal names instead (an API client), if set
};

// A reply with a body.
RemoteReply html_reply(const QString& body);
RemoteReply text_reply(const QString& body);
