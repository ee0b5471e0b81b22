#pragma once

#include "remote/accounts.h"
#include "remote/event_hub.h"
#include "remote/http_server.h"
#include "remote/station_board.h"

#include <QJsonObject>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <mutex>
#include <optional>

// The dashboard (/dashboard: HTML, CSS and JavaScript from the program's resources) and the
// JSON API under /api/v1/ (docs/api.md), beside the remote page on the same server.
//
// Threads: requests arrive on the HTTP server's thread. What only reads a station's state
// answers there from the stations' board; file and journal work goes to a small pool of its
// own; a station's action runs on the station's thread as a queued call. Meanwhile the
// connection is suspended and holds no thread.
//
// Access: with no account in users.ini everyone may read and nobody may write. With
// accounts, reading needs a viewer and writing an operator, signed in (a session cookie)
// or with the account's bearer token. Writes from a browser must come from the page's own
// origin, and one signed in by cookie must also carry the session's CSRF token (or a JSON
// body, which a form cannot send).
class WebApi {
public:
    static constexpr qsizetype kMaxUpload = 16 * 1024 * 1024;
    static constexpr qint64 kMaxDownload = 64 * 1024 * 1024;

    explicit WebApi(const QString& data_folder);
    ~WebApi();

    const std::shared_ptr<StationBoard>& board() const { return board_; }
    EventHub& events() { return *hub_; }
    Accounts& accounts() { return accounts_; }

    // The paths this serves: /dashboard and below, /api/ and below.
    static bool wants(const HttpRequest& request);
    void serve(const std::shared_ptr<HttpExchange>& exchange);
    // The body a request may carry (an upload's is larger), and what is refused before any
    // body is read (an upload by someone who may not write).
    qsizetype body_limit(const HttpRequest& request);
    std::optional<HttpResponse> precheck(const HttpRequest& request);
    // The event streams' keep-alive (from the server's housekeeping thread).
    void keep_alive() { hub_->keep_alive(); }

    // Starts listening to the journal and reads each station's last transfer; stop() ends
    // the event streams and waits for the pool's work.
    void start();
    void stop();

    // Who asks: from the bearer token or the session cookie.
    struct Caller {
        Role role = Role::None;
        QString user;
        bool by_cookie = false;
        QByteArray session;
        QByteArray csrf;
        bool bad_token = false; // a token was given and is not known
    };
    Caller caller(const HttpRequest& request);

private:
    void serve_api(const std::shared_ptr<HttpExchange>& exchange, const QByteArray& rest);
    void serve_dashboard(const std::shared_ptr<HttpExchange>& exchange);
    std::optional<HttpResponse> refuse_read(const HttpRequest& request, const Caller& caller);
    std::optional<HttpResponse> refuse_write(const HttpRequest& request, const Caller& caller);
    void station_action(const std::shared_ptr<HttpExchange>& exchange, const QString& name,
                        const QString& action, const Caller& caller);
    void login(const std::shared_ptr<HttpExchange>& exchange);
    void logout(const std::shared_ptr<HttpExchange>& exchange, const Caller& caller);
    void session(const std::shared_ptr<HttpExchange>& exchange, const Caller& caller);
    void stations(const std::shared_ptr<HttpExchange>& exchange, const QString& name);
    void journal(const std::shared_ptr<HttpExchange>& exchange);
    void list_programs(const std::shared_ptr<HttpExchange>& exchange);
    void get_program(const std::shared_ptr<HttpExchange>& exchange, const QByteArray& path);
    void put_program(const std::shared_ptr<HttpExchange>& exchange, const QByteArray& path);
    void history(const std::shared_ptr<HttpExchange>& exchange, const QByteArray& path);
    void diff(const std::shared_ptr<HttpExchange>& exchange);
    void events(const std::shared_ptr<HttpExchange>& exchange, const Caller& caller);
    // Whether the client that opened a stream as `caller` may still read.
    bool may_still_read(const Caller& caller, const QByteArray& token);
    // Runs `work` on the pool; the exchange waits suspended.
    void later(std::function<void()> work);

    QString data_folder_;
    QString journal_path_;
    std::shared_ptr<StationBoard> board_;
    std::shared_ptr<EventHub> hub_;
    Accounts accounts_;
    Sessions sessions_;
    LoginThrottle throttle_;
    QThreadPool pool_;
    std::mutex uploads_; // one upload at a time: its checks and its write together
    int row_listener_ = 0;
};

// A JSON reply with the API's headers; an error is {"error": text}.
HttpResponse json_response(int status, const QJsonObject& body);
HttpResponse json_error(int status, const QString& text);
