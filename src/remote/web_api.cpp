/*
 * Answers the dashboard's page requests and the JSON API under /api/v1/, and feeds the live event
 * streams. serve() sends a request to the static files or to serve_api(), which works out the
 * caller, matches the route, checks method and permission and calls the handler. Handlers that
 * read the journal, list or transfer program files or check a password move that work to a small
 * thread pool through later(), holding the exchange by shared pointer until they reply. Listeners
 * on the station board and the journal writer push changes to the event hub. start() hooks up the
 * journal; stop() undoes that, closes the streams and waits for the pool.
 */
#include "remote/web_api.h"

#include "core/file_writing.h"
#include "journal/journal_database.h"
#include "journal/journal_query.h"
#include "journal/journal_writer.h"
#include "journal/line_diff.h"
#include "remote/form_fields.h"
#include "remote/program_paths.h"
#include "remote/remote_handler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <sys/stat.h>

#include <algorithm>

// The dashboard's files are compiled into the core (resources/dashboard.qrc).
static void init_dashboard_resources() {
    // The macro declares the resource's init function where it is used, so this has to stand
    // outside any namespace, or the linker would look for a namespaced symbol. The explicit call
    // also keeps the resource when the code is linked from a static library, where nothing else
    // refers to it.
    Q_INIT_RESOURCE(dashboard);
}

namespace {

// The final slash counts: serve() cuts exactly this many bytes to get the route, and a bare
// "/api/v1" does not match and gets the 404.
const QByteArray kApi = "/api/v1/";

// Replies depend on who asks and on the state of the moment, so no cache may keep them. "nosniff"
// holds a browser to the declared type, which matters for get_program(): a program's text must not
// be taken for HTML.
void api_headers(HttpResponse& r) {
    r.add_header("Cache-Control", "no-store");
    r.add_header("X-Content-Type-Options", "nosniff");
}

QByteArray to_json(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A query's value as UTF-8 text; the first of a name wins.
QString query_value(const QByteArray& query, const QByteArray& name, bool* present = nullptr) {
    if (present)
        *present = false;
    // The query is split before it is decoded, so an encoded "&" or "=" stays part of its value:
    // "a=x%26y" gives "x&y" for "a". A pair without "=" counts as present with an empty value,
    // which only `present` tells from a missing name.
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray key = url_decode(eq < 0 ? pair : pair.left(eq));
        if (key != name)
            continue;
        if (present)
            *present = true;
        return QString::fromUtf8(url_decode(eq < 0 ? QByteArray() : pair.mid(eq + 1)));
    }
    return {};
}

// The decoded names in order, repeats included. For "a=1&a=2" the list holds "a" twice, but
// query_value() answers "1" both times, so a repeat changes nothing for journal().
QStringList query_names(const QByteArray& query) {
    QStringList out;
    for (const QByteArray& pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        out.append(QString::fromUtf8(url_decode(eq < 0 ? pair : pair.left(eq))));
    }
    return out;
}

// A cookie of the request.
QByteArray cookie(const HttpRequest& r, const QByteArray& name) {
    for (const auto& [key, value] : r.headers) {
        // The comparison is exact, so header names have to be stored in lower case.
        if (key != "cookie")
            continue;
        for (QByteArray part : value.split(';')) {
            part = part.trimmed();
            // The "=" is part of the prefix, so a cookie whose name merely begins with `name` does
            // not match. Only the prefix is cut, and a value may hold "=" itself.
            if (part.startsWith(name + '='))
                return part.mid(name.size() + 1);
        }
    }
    return {};
}

// In a path "+" is a plain character, while form decoding makes it a space. Encoding it as %2B
// first carries it through url_decode(), so "A+B" stays "A+B".
QString decoded_segment(const QByteArray& raw) {
    return QString::fromUtf8(url_decode(QByteArray(raw).replace('+', "%2B")));
}

// A strong validator from what stat() tells: size, time of the last change to the
// nanosecond, and the file's inode (a rename over it makes a new one).
QByteArray etag_of(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // The quotes belong to the tag, so it compares whole with what a client sends back. A file of
    // 255 bytes, changed at second 1 exactly, with inode 16, gives "ff-3b9aca00-10" in quotes. The
    // seconds are widened to 64 bits before they are multiplied, as nanoseconds do not fit in 32.
    return '"' + QByteArray::number(qint64(st.st_size), 16) + '-' +
           QByteArray::number(qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, 16) +
           '-' + QByteArray::number(quint64(st.st_ino), 16) + '"';
}

// Programs do not declare their encoding. Latin-1 is the fallback because it has a character for
// every byte: the bytes 4E E9 20 are not valid UTF-8 and become "Né ". diff() calls this for each
// line, so one odd line does not change how the others are read.
QString text_of(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString s = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : s;
}

// Takes lower-case digits only; diff() lowers its input first, so a digest in capitals still
// passes there.
bool is_sha256(const QString& s) {
    if (s.size() != 64)
        return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

HttpResponse asset(const QString& resource, const QByteArray& type) {
    QFile f(resource);
    if (!f.open(QIODevice::ReadOnly))
        return json_error(404, QStringLiteral("No such file"));
    HttpResponse r{200, type, f.readAll(), {}};
    // "no-cache" lets the browser keep a copy but makes it ask again before each use, so an
    // updated program does not run with an old page.
    r.add_header("Cache-Control", "no-cache");
    r.add_header("X-Content-Type-Options", "nosniff");
    r.add_header("X-Frame-Options", "DENY");
    r.add_header("Referrer-Policy", "no-referrer");
    // Everything is forbidden but what is listed. Scripts and styles load only from this origin's
    // own files, so inline ones in index.html would not run; connect-src allows the page its API
    // calls and its event stream.
    r.add_header("Content-Security-Policy",
                 "default-src 'none'; script-src 'self'; style-src 'self'; "
                 "connect-src 'self'; img-src 'self' data:; form-action 'self'; "
                 "frame-ancestors 'none'; base-uri 'none'");
    return r;
}

} // namespace

HttpResponse json_response(int status, const QJsonObject& body) {
    HttpResponse r{status, "application/json", to_json(body), {}};
    api_headers(r);
    return r;
}

// Every error of the API has this one shape, {"error": text}, so a client can read the reason the
// same way for each status.
HttpResponse json_error(int status, const QString& text) {
    return json_response(status, QJsonObject{{QStringLiteral("error"), text}});
}

WebApi::WebApi(const QString& data_folder)
    : data_folder_(data_folder),
      journal_path_(QDir(data_folder).filePath(JournalDatabase::file_name())),
      board_(std::make_shared<StationBoard>()), hub_(std::make_shared<EventHub>()),
      accounts_(QDir(data_folder).filePath(QStringLiteral("users.ini"))) {
    init_dashboard_resources();
    // At most three jobs run at once and the rest queue, so slow work such as a password check can
    // hold up other jobs but not the thread that serves requests. Idle threads end after 30
    // seconds.
    pool_.setMaxThreadCount(3);
    pool_.setExpiryTimeout(30000);
    // Every change of a station goes to the event streams at once, from the thread that
    // made it.
    std::weak_ptr<EventHub> hub = hub_;
    // The listener holds the hub weakly: it neither keeps the hub alive nor touches it once it is
    // gone. Each event carries the whole station rather than the difference, so a client can
    // simply replace what it has.
    board_->set_listener([hub](const StationBoard::Entry& e) {
        if (auto h = hub.lock())
            h->broadcast("station", to_json(station_json(e)));
    });
}

WebApi::~WebApi() {
    // stop() comes first because the pool's jobs use this object's members. The listener is then
    // taken off the board, which is shared and may live on elsewhere.
    stop();
    board_->set_listener({});
}

void WebApi::start() {
    // Zero means not listening, so a second start() does not register twice and send every row
    // twice.
    if (row_listener_ == 0) {
        // The writer's thread may call the listener at any moment, so it captures weak pointers
        // and a copy of the path instead of `this`.
        std::weak_ptr<EventHub> hub = hub_;
        std::weak_ptr<StationBoard> board = board_;
        const QString mine = QFileInfo(journal_path_).absoluteFilePath();
        row_listener_ = JournalWriter::listen_rows([hub, board, mine](const QString& path,
                                                                      const JournalRow& row) {
            // The listener is told the path of the journal each row went to, and rows of another
            // journal are dropped. Both paths are made absolute first, so a relative and an
            // absolute spelling of the same file agree.
            if (QFileInfo(path).absoluteFilePath() != mine)
                return;
            if (auto b = board.lock())
                b->note_row(row);
            if (auto h = hub.lock())
                h->broadcast("journal", to_json(QJsonObject::fromVariantMap(journal_row_map(row))));
        });
    }
    // Each station's last transfer, once the stations have told their names.
    later([this] {
        // This reads the journal once for each station, hence the pool. A station with no transfer
        // on record is left as it is.
        for (const StationBoard::Entry& e : board_->entries())
            if (const std::optional<JournalRow> row = last_transfer(journal_path_, e.snapshot.name))
                board_->set_last(e.snapshot.name, LastTransfer{row->direction, row->program(),
                                                               row->outcome, row->ended});
    });
}

void WebApi::stop() {
    // The order matters: first no new rows come in, then the streams close, then the jobs already
    // started or queued run out while the members they use still exist. Calling it twice does no
    // harm, as the listener's number is set back to zero.
    if (row_listener_) {
        JournalWriter::unlisten_rows(row_listener_);
        row_listener_ = 0;
    }
    hub_->close_all();
    pool_.waitForDone();
}

// The work runs after the handler has returned, so it must own what it needs: the exchange by
// shared pointer, everything else by value. What it reaches through `this` is kept valid by
// stop(), which waits for it.
void WebApi::later(std::function<void()> work) {
    pool_.start(std::move(work));
}

bool WebApi::wants(const HttpRequest& r) {
    const QByteArray path = r.path();
    // The slash is tested apart from the bare name, so "/dashboards" is not claimed. All of
    // "/api/" is, whatever the version, so that serve() can answer a wrong one with a JSON error.
    return path == "/dashboard" || path.startsWith("/dashboard/") || path == "/api" ||
           path.startsWith("/api/");
}

// ---- who asks, and may they ----------------------------------------------------------

WebApi::Caller WebApi::caller(const HttpRequest& r) {
    Caller c;
    const QByteArray authorization = r.header("authorization");
    // A bearer token goes before the cookie, and a wrong one ends the matter: bad_token is set and
    // the cookie is not tried, so a client learns that its token is no good instead of passing as
    // somebody else. The 7 below is the length of "Bearer ".
    if (authorization.startsWith("Bearer ") || authorization.startsWith("bearer ")) {
        const std::optional<Account> a = accounts_.check_token(authorization.mid(7).trimmed());
        if (!a) {
            c.bad_token = true;
            return c;
        }
        c.role = a->role;
        c.user = a->name;
        return c;
    }
    const QByteArray id = cookie(r, "varnel_session");
    if (id.isEmpty())
        return c;
    const std::optional<Sessions::Session> s = sessions_.find(id);
    if (!s)
        return c;
    // The account as users.ini has it now: a removed user's session is over.
    const std::optional<Account> a = accounts_.find(s->user);
    if (!a) {
        sessions_.close(id);
        return c;
    }
    c.role = a->role;
    c.user = a->name;
    // Only this way in sets by_cookie, and refuse_write() then asks for proof that the page itself
    // sent the request. A browser adds cookies by itself, but not a bearer token, so token callers
    // need no such proof.
    c.by_cookie = true;
    c.session = id;
    c.csrf = s->csrf;
    return c;
}

std::optional<HttpResponse> WebApi::refuse_read(const HttpRequest&, const Caller& c) {
    // No value means the read may go on. A wrong token is refused even when there are no accounts
    // and everyone may look.
    if (c.bad_token)
        return json_error(401, QStringLiteral("Unknown token"));
    // Relies on the order of the roles, with None below Viewer and Viewer below Operator; a new
    // role has to be placed with that in mind.
    if (!accounts_.any() || c.role >= Role::Viewer)
        return std::nullopt;
    HttpResponse r = json_error(401, QStringLiteral("Sign in first"));
    r.add_header("WWW-Authenticate", "Bearer realm=\"Varnel\"");
    return r;
}

std::optional<HttpResponse> WebApi::refuse_write(const HttpRequest& r, const Caller& c) {
    // A browser names where a request comes from; only the page's own origin may write.
    const QByteArray site = r.header("sec-fetch-site").toLower();
    // Clients other than browsers do not send this header and pass on to the checks below. "none"
    // is a request the user started directly, and "same-site", a sibling host, is refused.
    if (!site.isEmpty() && site != "same-origin" && site != "none")
        return json_error(403, QStringLiteral("Cross-site request refused"));
    const QByteArray origin = r.header("origin");
    if (!origin.isEmpty()) {
        const QByteArray own = QByteArray(r.secure ? "https://" : "http://") + r.header("host");
        if (origin.compare(own, Qt::CaseInsensitive) != 0)
            return json_error(403, QStringLiteral("Cross-site request refused"));
    }
    if (c.bad_token)
        return json_error(401, QStringLiteral("Unknown token"));
    // Without accounts reading is open to everyone, but writing to no one, as there is no operator
    // to answer for it.
    if (!accounts_.any())
        return json_error(403, QStringLiteral("Read-only: there are no accounts (varnel "
                                              "--add-user NAME --role operator)"));
    if (c.role == Role::None) {
        HttpResponse res = json_error(401, QStringLiteral("Sign in first"));
        res.add_header("WWW-Authenticate", "Bearer realm=\"Varnel\"");
        return res;
    }
    // The answer is 403 here and 401 above because this caller is known: signing in again would
    // not help, only another role would.
    if (c.role < Role::Operator)
        return json_error(403, QStringLiteral("A viewer may not do this (%1)").arg(c.user));
    if (c.by_cookie) {
        // A form on another site can make the browser send the cookie, but neither a
        // header of its own nor a JSON body.
        const bool token = same_secret(r.header("x-csrf-token"), c.csrf);
        // Either proof is enough. Send and receive require a JSON body anyway and so pass by their
        // type, while an upload of program text or an abort without a body needs the X-CSRF-Token
        // header that login() and session() hand the value for.
        const bool json = mime_type_of(r.header("content-type")) == "application/json";
        if (!token && !json)
            return json_error(403, QStringLiteral("Missing CSRF token"));
    }
    return std::nullopt;
}

// ---- routing -------------------------------------------------------------------------

qsizetype WebApi::body_limit(const HttpRequest& r) {
    // Only an upload gets the large limit; logins and station actions are small JSON objects and
    // must fit in 64 KB.
    if (r.method == "PUT" && r.path().startsWith(kApi + "programs/"))
        return kMaxUpload;
    return 64 * 1024;
}

std::optional<HttpResponse> WebApi::precheck(const HttpRequest& r) {
    // An upload is refused before its body comes when its sender may not write.
    if (r.method == "PUT" && r.path().startsWith(kApi))
        return refuse_write(r, caller(r));
    return std::nullopt;
}

void WebApi::serve(const std::shared_ptr<HttpExchange>& ex) {
    const QByteArray path = ex->request().path();
    if (path == "/dashboard" || path.startsWith("/dashboard/"))
        return serve_dashboard(ex);
    if (!path.startsWith(kApi))
        return ex->reply(json_error(404, QStringLiteral("No such API (the API is /api/v1/)")));
    serve_api(ex, path.mid(kApi.size()));
}

void WebApi::serve_dashboard(const std::shared_ptr<HttpExchange>& ex) {
    const HttpRequest& r = ex->request();
    // No caller is checked for these files: the page has to load before anyone can sign in. HEAD
    // gets the same reply as GET, and the body is not removed here.
    if (r.method != "GET" && r.method != "HEAD")
        return ex->reply(json_error(405, QStringLiteral("Method not allowed")));
    const QByteArray path = r.path();
    // The request's path is only compared with fixed names and never made part of a resource name,
    // so a new dashboard file needs a line of its own here.
    if (path == "/dashboard" || path == "/dashboard/")
        return ex->reply(
            asset(QStringLiteral(":/dashboard/index.html"), "text/html; charset=utf-8"));
    if (path == "/dashboard/app.js")
        return ex->reply(
            asset(QStringLiteral(":/dashboard/app.js"), "text/javascript; charset=utf-8"));
    if (path == "/dashboard/app.css")
        return ex->reply(asset(QStringLiteral(":/dashboard/app.css"), "text/css; charset=utf-8"));
    if (path == "/dashboard/icon.svg")
        return ex->reply(asset(QStringLiteral(":/dashboard/icon.svg"), "image/svg+xml"));
    ex->reply(json_error(404, QStringLiteral("No such file")));
}

void WebApi::serve_api(const std::shared_ptr<HttpExchange>& ex, const QByteArray& rest) {
    const HttpRequest& r = ex->request();
    const QByteArray& method = r.method;
    const bool get = method == "GET" || method == "HEAD";
    // Split before decoding, so an encoded slash inside a station's name does not make a new
    // segment. "stations/M1/send" gives three parts, and each is decoded only when its handler is
    // called.
    const QList<QByteArray> parts = rest.split('/');
    const QByteArray first = parts.value(0);
    const auto not_allowed = [&](const QByteArray& allow) {
        HttpResponse res = json_error(405, QStringLiteral("Method not allowed"));
        // HTTP requires a 405 to say which methods the resource does take.
        res.add_header("Allow", allow);
        ex->reply(res);
    };
    const Caller c = caller(r);

    // These three routes are matched before any permission check because callers who are not
    // signed in need them. login() and logout() do their own cross-site test.
    if (rest == "session")
        return get ? session(ex, c) : not_allowed("GET");
    if (rest == "login")
        return method == "POST" ? login(ex) : not_allowed("POST");
    if (rest == "logout")
        return method == "POST" ? logout(ex, c) : not_allowed("POST");

    if (first == "stations" && parts.size() <= 2) {
        if (!get)
            return not_allowed("GET");
        if (auto refusal = refuse_read(r, c))
            return ex->reply(*refusal);
        return stations(ex, parts.size() == 2 ? decoded_segment(parts[1]) : QString());
    }
    if (first == "stations" && parts.size() == 3) {
        const QByteArray action = parts[2];
        // An unknown action is a 404 whoever asks; only then come the method and the permission.
        // Paths with more than three parts match nothing and reach the 404 at the end.
        if (action != "send" && action != "receive" && action != "abort")
            return ex->reply(json_error(404, QStringLiteral("No such action")));
        if (method != "POST")
            return not_allowed("POST");
        if (auto refusal = refuse_write(r, c))
            return ex->reply(*refusal);
        return station_action(ex, decoded_segment(parts[1]), QString::fromLatin1(action), c);
    }
    if (rest == "journal" || rest == "programs" || rest == "diff" || rest == "events") {
        if (!get)
            return not_allowed("GET");
        if (auto refusal = refuse_read(r, c))
            return ex->reply(*refusal);
        if (rest == "journal")
            return journal(ex);
        if (rest == "programs")
            return list_programs(ex);
        if (rest == "diff")
            return diff(ex);
        return events(ex, c);
    }
    if (first == "programs" && parts.size() >= 2) {
        // The rest of the path stays as it came, slashes and encoding included:
        // "programs/nc/part.nc" gives "nc/part.nc". The handlers put the leading slash back before
        // they resolve it.
        const QByteArray path = rest.mid(first.size() + 1);
        if (get) {
            if (auto refusal = refuse_read(r, c))
                return ex->reply(*refusal);
            return get_program(ex, path);
        }
        if (method == "PUT") {
            if (auto refusal = refuse_write(r, c))
                return ex->reply(*refusal);
            return put_program(ex, path);
        }
        return not_allowed("GET, PUT");
    }
    if (first == "history" && parts.size() >= 2) {
        if (!get)
            return not_allowed("GET");
        if (auto refusal = refuse_read(r, c))
            return ex->reply(*refusal);
        return history(ex, rest.mid(first.size() + 1));
    }
    ex->reply(json_error(
        404, QStringLiteral("No such route: /api/v1/%1").arg(QString::fromUtf8(url_decode(rest)))));
}

// ---- sessions ------------------------------------------------------------------------

void WebApi::session(const std::shared_ptr<HttpExchange>& ex, const Caller& c) {
    const bool any = accounts_.any();
    QJsonObject o{{"accounts", any},
                  {"user", c.user.isEmpty() ? QJsonValue() : QJsonValue(c.user)},
                  {"role", c.role == Role::None ? QJsonValue() : QJsonValue(role_name(c.role))},
                  {"can_write", any && c.role == Role::Operator},
                  {"secure", ex->request().secure}};
    // Lets a reloaded page get its CSRF value back. A token caller has none and needs none.
    if (c.by_cookie)
        o.insert("csrf", QString::fromLatin1(c.csrf));
    if (!any)
        o.insert("read_only",
                 QStringLiteral("No accounts are set up: everyone may look, nobody may change "
                                "anything (varnel --add-user NAME --role operator)."));
    else if (c.role == Role::None)
        o.insert("read_only", QStringLiteral("Sign in to see the machines."));
    else if (c.role == Role::Viewer)
        o.insert("read_only", QStringLiteral("A viewer looks; an operator also sends, receives "
                                             "and stops."));
    ex->reply(json_response(200, o));
}

void WebApi::login(const std::shared_ptr<HttpExchange>& ex) {
    const HttpRequest& r = ex->request();
    // A login from another site would sign the browser in to someone else's account.
    const QByteArray site = r.header("sec-fetch-site").toLower();
    const QByteArray origin = r.header("origin");
    const QByteArray own = QByteArray(r.secure ? "https://" : "http://") + r.header("host");
    // The same rule as in refuse_write(), which cannot be called here because it turns away anyone
    // who is not signed in yet.
    if ((!site.isEmpty() && site != "same-origin" && site != "none") ||
        (!origin.isEmpty() && origin.compare(own, Qt::CaseInsensitive) != 0))
        return ex->reply(json_error(403, QStringLiteral("Cross-site request refused")));
    if (mime_type_of(r.header("content-type")) != "application/json")
        return ex->reply(json_error(415, QStringLiteral("Send the login as JSON")));
    if (!accounts_.any())
        return ex->reply(json_error(403, QStringLiteral("There are no accounts (varnel "
                                                        "--add-user NAME --role operator)")));
    // Broken JSON, or JSON that is not an object, ends as an empty object, so the test for an
    // empty user or password below answers it with a 400.
    const QJsonObject body = QJsonDocument::fromJson(r.body).object();
    const QString user = body.value("user").toString();
    const QString password = body.value("password").toString();
    if (user.isEmpty() || password.isEmpty())
        return ex->reply(json_error(400, QStringLiteral("Give a user and a password")));
    // Asked before the key is derived, so a client that has to wait costs no pool thread. The
    // count goes by client, not by user name.
    if (const int wait = throttle_.wait_seconds(r.client); wait > 0) {
        HttpResponse res =
            json_error(429, QStringLiteral("Too many failed logins: try again in %1 s").arg(wait));
        res.add_header("Retry-After", QByteArray::number(wait));
        return ex->reply(res);
    }
    later([this, ex, user, password] {
        const HttpRequest& r = ex->request();
        const std::optional<Account> a = accounts_.check_password(user, password);
        if (!a) {
            throttle_.failed(r.client);
            // One message for a wrong name and a wrong password, so the answer does not tell which
            // names exist.
            return ex->reply(json_error(401, QStringLiteral("Wrong user name or password")));
        }
        throttle_.succeeded(r.client);
        QByteArray csrf;
        // The session is opened under the account's own name, not as it was typed, since names are
        // compared without case.
        const QByteArray id = sessions_.open(a->name, &csrf);
        HttpResponse res =
            json_response(200, QJsonObject{{"user", a->name},
                                           {"role", role_name(a->role)},
                                           {"csrf", QString::fromLatin1(csrf)},
                                           {"can_write", a->role == Role::Operator}});
        // HttpOnly hides the cookie from scripts, which is why the CSRF value travels in the body.
        // Secure is added only over TLS, as browsers would otherwise not keep the cookie. With no
        // Max-Age it lasts as long as the browser's session.
        res.add_header("Set-Cookie", "varnel_session=" + id +
                                         "; Path=/; HttpOnly; SameSite=Strict" +
                                         (r.secure ? "; Secure" : ""));
        ex->reply(res);
    });
}

void WebApi::logout(const std::shared_ptr<HttpExchange>& ex, const Caller& c) {
    const HttpRequest& r = ex->request();
    const QByteArray site = r.header("sec-fetch-site").toLower();
    if (!site.isEmpty() && site != "same-origin" && site != "none")
        return ex->reply(json_error(403, QStringLiteral("Cross-site request refused")));
    // The session must be closed before the recheck below, which calls may_still_read() for the
    // streams and has to find it gone. A caller without a session closes nothing, but still gets
    // the cookie cleared.
    if (!c.session.isEmpty())
        sessions_.close(c.session);
    // The session's event streams end with it.
    hub_->recheck();
    HttpResponse res = json_response(200, QJsonObject{{"user", QJsonValue()}});
    // A browser removes a cookie only when name and path match those it was set with, so this has
    // to stay in step with login().
    res.add_header("Set-Cookie", QByteArray("varnel_session=; Path=/; Max-Age=0; HttpOnly; "
                                            "SameSite=Strict") +
                                     (r.secure ? "; Secure" : ""));
    ex->reply(res);
}

// ---- stations ------------------------------------------------------------------------

void WebApi::stations(const std::shared_ptr<HttpExchange>& ex, const QString& name) {
    // A null name asks for the whole list. The test is isNull() and not isEmpty(), because an
    // empty name is not a request for the list.
    if (!name.isNull()) {
        const std::optional<StationBoard::Entry> e = board_->find(name);
        if (!e)
            return ex->reply(json_error(404, QStringLiteral("No station %1").arg(name)));
        return ex->reply(json_response(200, station_json(*e)));
    }
    QJsonArray all;
    for (const StationBoard::Entry& e : board_->entries())
        all.append(station_json(e));
    ex->reply(json_response(200, QJsonObject{{"stations", all}}));
}

void WebApi::station_action(const std::shared_ptr<HttpExchange>& ex, const QString& name,
                            const QString& action, const Caller& c) {
    const std::optional<StationBoard::Entry> e = board_->find(name);
    if (!e || !e->handler)
        return ex->reply(json_error(404, QStringLiteral("No station %1").arg(name)));
    const HttpRequest& r = ex->request();
    QString program;
    // An abort names no program, so its body is not looked at and `program` stays empty, which
    // also skips the path checks below.
    if (action != QLatin1String("abort")) {
        if (mime_type_of(r.header("content-type")) != "application/json")
            return ex->reply(json_error(415, QStringLiteral("Send {\"program\": ...} as JSON")));
        QJsonParseError parse{};
        const QJsonDocument doc = QJsonDocument::fromJson(r.body, &parse);
        if (parse.error != QJsonParseError::NoError || !doc.isObject())
            return ex->reply(json_error(400, QStringLiteral("Not a JSON object")));
        program = doc.object().value("program").toString();
        if (program.isEmpty())
            return ex->reply(json_error(400, QStringLiteral("No program named")));
    }
    const bool sending = action == QLatin1String("send");
    ProgramPath path;
    if (!program.isEmpty()) {
        // The path is resolved against this station's own folders, not those of all stations as in
        // get_program(). The base folder follows the direction: a send reads from read_folder, a
        // receive writes to save_folder.
        path = resolve_program_path(program.toUtf8(), e->snapshot.program_folders,
                                    sending ? e->snapshot.read_folder : e->snapshot.save_folder,
                                    sending, false);
        if (!path.ok())
            return ex->reply(json_error(path.status, path.error));
        // A send needs an existing file. A receive may create one, so only a folder in its place
        // is refused.
        if (sending && !QFileInfo(path.path).isFile())
            return ex->reply(json_error(404, QStringLiteral("Not a program: %1").arg(program)));
        if (!sending && QFileInfo(path.path).isDir())
            return ex->reply(json_error(409, QStringLiteral("A folder: %1").arg(program)));
        if (const QString why = protected_file_reason(path.path, data_folder_, !sending);
            !why.isEmpty())
            return ex->reply(json_error(403, why));
    }
    // Tells the station who asked and by which way: "dashboard", the user and the client for a
    // cookie, "API" in front for a token.
    const QString who = (c.by_cookie ? QStringLiteral("dashboard ") : QStringLiteral("API ")) +
                        c.user + QLatin1Char(' ') + r.client;
    RemoteHandler* handler = e->handler;
    const auto reply = [ex](const RemoteHandler::ApiResult& result) {
        ex->reply(json_response(result.status, result.body));
    };
    // The handler's api_ calls are made inside the step, not here, and the second function answers
    // when the step cannot run. Both hold the exchange, so it lives until one of them replies.
    handler->run_step(
        [handler, action, path = path.path, who, reply] {
            if (action == QLatin1String("send"))
                handler->api_send(path, who, reply);
            else if (action == QLatin1String("receive"))
                handler->api_receive(path, who, reply);
            else
                handler->api_abort(reply);
        },
        [ex] { ex->reply(json_error(503, QStringLiteral("The station is closing"))); });
}

// ---- the journal and the programs ----------------------------------------------------

void WebApi::journal(const std::shared_ptr<HttpExchange>& ex) {
    const QByteArray query = ex->request().query();
    QVariantMap filter;
    for (const QString& name : query_names(query)) {
        const QString value = query_value(query, name.toUtf8());
        // Names go into the filter as they are, and journal_rows() reports those it cannot use,
        // which becomes a 400. Blank values are dropped, so an empty form field does not filter,
        // and "limit=" gets the default of 200 like a missing limit.
        if (!value.isEmpty())
            filter.insert(name, value);
    }
    if (!filter.contains("order"))
        filter.insert("order", "newest");
    if (!filter.contains("limit"))
        filter.insert("limit", "200");
    later([this, ex, filter] {
        QString error;
        const QList<QVariantMap> rows = journal_rows(journal_path_, filter, &error);
        if (!error.isEmpty())
            return ex->reply(json_error(400, error));
        QJsonArray out;
        for (const QVariantMap& row : rows)
            out.append(QJsonObject::fromVariantMap(row));
        ex->reply(json_response(200, QJsonObject{{"rows", out}}));
    });
}

void WebApi::list_programs(const std::shared_ptr<HttpExchange>& ex) {
    bool present = false;
    const QString folder = query_value(ex->request().query(), "folder", &present);
    // Folders and stations are copied here, so the job works on one state of the board and needs
    // no `this`.
    const QStringList folders = board_->program_folders();
    const QList<StationBoard::Entry> entries = board_->entries();
    later([ex, folder, present, folders, entries] {
        if (!present || folder.isEmpty()) {
            // The program folders themselves, each with the stations that reach it.
            QJsonArray roots;
            for (const QString& f : resolved_folders(folders)) {
                QJsonArray stations;
                for (const StationBoard::Entry& e : entries)
                    if (resolved_folders(e.snapshot.program_folders).contains(f))
                        stations.append(e.snapshot.name);
                roots.append(QJsonObject{{"path", f},
                                         {"name", QFileInfo(f).fileName()},
                                         {"folder", true},
                                         {"stations", stations}});
            }
            return ex->reply(json_response(200, QJsonObject{{"folders", roots}}));
        }
        const ProgramPath p = resolve_program_path(folder.toUtf8(), folders, {}, true, false);
        if (!p.ok())
            return ex->reply(json_error(p.status, p.error));
        if (!QFileInfo(p.path).isDir())
            return ex->reply(json_error(409, QStringLiteral("Not a folder: %1").arg(folder)));
        QDir dir(p.path);
        const QFileInfoList list =
            dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Readable,
                              QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
        QJsonArray out;
        for (const QFileInfo& info : list) {
            // Refused names and protected files are left out of the list instead of failing the
            // whole request.
            if (!acceptable_part(info.fileName()) ||
                (info.isFile() &&
                 !protected_file_reason(info.absoluteFilePath(), {}, false).isEmpty()))
                continue;
            // The limit counts the entries kept, not those skipped. Folders sort first, so it is
            // the files at the end that fall away.
            if (out.size() >= 10000)
                break;
            // JSON numbers are doubles, which hold a size exactly up to 2^53 bytes. A folder's
            // size is null, not 0, so it does not look like an empty file.
            out.append(
                QJsonObject{{"name", info.fileName()},
                            {"path", info.absoluteFilePath()},
                            {"folder", info.isDir()},
                            {"size", info.isDir() ? QJsonValue() : QJsonValue(double(info.size()))},
                            {"modified", info.lastModified().toUTC().toString(Qt::ISODateWithMs)}});
        }
        ex->reply(json_response(200, QJsonObject{{"folder", p.path}, {"entries", out}}));
    });
}

void WebApi::get_program(const std::shared_ptr<HttpExchange>& ex, const QByteArray& raw) {
    const QStringList folders = board_->program_folders();
    later([this, ex, raw, folders] {
        const ProgramPath p = resolve_program_path('/' + raw, folders, {}, true);
        if (!p.ok())
            return ex->reply(json_error(p.status, p.error));
        if (const QString why = protected_file_reason(p.path, data_folder_, false); !why.isEmpty())
            return ex->reply(json_error(403, why));
        const QFileInfo info(p.path);
        if (!info.isFile())
            return ex->reply(json_error(409, QStringLiteral("Not a program: a folder")));
        // The file is read into memory in one piece, so its size is limited before it is opened.
        if (info.size() > kMaxDownload)
            return ex->reply(json_error(403, QStringLiteral("Over 64 MB: not sent here")));
        // The tag is taken before the bytes are read. If the file is replaced in between, the
        // client holds new bytes with an old tag, and a later upload with it gets a 412; the other
        // way round it could overwrite a version nobody saw.
        const QByteArray etag = etag_of(p.path);
        if (!etag.isEmpty() && ex->request().header("if-none-match") == etag) {
            HttpResponse res{304, {}, {}, {{"ETag", etag}}};
            return ex->reply(res);
        }
        QFile f(p.path);
        if (!f.open(QIODevice::ReadOnly))
            return ex->reply(json_error(403, f.errorString()));
        const QByteArray bytes = f.readAll();
        // Decoded only to choose the charset; the text is thrown away and the file's bytes go out
        // unchanged.
        QStringDecoder utf8(QStringDecoder::Utf8);
        (void)utf8(bytes);
        HttpResponse res{200,
                         utf8.hasError() ? "text/plain; charset=iso-8859-1"
                                         : "text/plain; charset=utf-8",
                         bytes,
                         {{"ETag", etag}}};
        api_headers(res);
        ex->reply(res);
    });
}

void WebApi::put_program(const std::shared_ptr<HttpExchange>& ex, const QByteArray& raw) {
    const QStringList folders = board_->program_folders();
    later([this, ex, raw, folders] {
        const HttpRequest& r = ex->request();
        const ProgramPath p = resolve_program_path('/' + raw, folders, {}, false);
        if (!p.ok())
            return ex->reply(json_error(p.status, p.error));
        if (const QString why = protected_file_reason(p.path, data_folder_, true); !why.isEmpty())
            return ex->reply(json_error(403, why));
        // Held from the look at the file until the new one is in place, so check and write are one
        // step among uploads. If two clients both send the tag they loaded, the first replaces the
        // file and the second finds another tag and gets a 412. One lock serves all programs.
        std::lock_guard lock(uploads_);
        const QFileInfo info(p.path);
        const bool exists = info.exists();
        if (exists && !info.isFile())
            return ex->reply(json_error(409, QStringLiteral("A folder is there")));
        const QByteArray if_match = r.header("if-match").trimmed();
        const QByteArray if_none = r.header("if-none-match").trimmed();
        const QByteArray etag = exists ? etag_of(p.path) : QByteArray();
        // "If-None-Match: *" means create only, and so fails on any existing file.
        if (if_none == "*" && exists)
            return ex->reply(json_error(412, QStringLiteral("The program exists")));
        if (!if_match.isEmpty()) {
            // "*" accepts whatever version is there, but something has to be there: If-Match for a
            // missing file is a 412. Otherwise one tag of the list must equal the current one.
            bool match = exists && if_match == "*";
            for (const QByteArray& tag : if_match.split(','))
                if (exists && tag.trimmed() == etag)
                    match = true;
            if (!match)
                return ex->reply(json_error(412, QStringLiteral("The program has changed since "
                                                                "that version (ETag %1)")
                                                     .arg(QString::fromLatin1(etag))));
        } else if (exists) {
            // An existing program is not replaced blindly: the client must name the version it
            // means. A new program needs no header.
            return ex->reply(json_error(428, QStringLiteral("The program exists: send If-Match "
                                                            "with its ETag to replace it")));
        }
        const QString why = save_file_atomically(p.path, r.body);
        if (!why.isEmpty())
            return ex->reply(json_error(507, QStringLiteral("Not written: %1").arg(why)));
        // Read while the lock is still held, so no other upload can slip in before it. The client
        // can send this tag as If-Match with its next save without fetching the program again.
        const QByteArray now = etag_of(p.path);
        HttpResponse res =
            json_response(exists ? 200 : 201, QJsonObject{{"path", p.path},
                                                          {"bytes", double(r.body.size())},
                                                          {"etag", QString::fromLatin1(now)}});
        res.add_header("ETag", now);
        ex->reply(res);
    });
}

void WebApi::history(const std::shared_ptr<HttpExchange>& ex, const QByteArray& raw) {
    // The history is the journal's, by the program's file name: a bare name, or a path
    // inside the program folders whose last part is the name.
    QString name;
    // An encoded slash counts as well, so "a%2Fb" is taken as a path and not as a bare name.
    if (!raw.contains('/') && !url_decode(QByteArray(raw).replace('+', "%2B")).contains('/')) {
        const std::optional<QString> bare = request_name(raw);
        if (!bare)
            return ex->reply(json_error(400, QStringLiteral("Name refused")));
        name = *bare;
    } else {
        const ProgramPath p = resolve_program_path('/' + raw, board_->program_folders(), {}, false);
        if (!p.ok())
            return ex->reply(json_error(p.status, p.error));
        // Only the last part is used, so programs of the same name in different folders share one
        // history.
        name = QFileInfo(p.path).fileName();
    }
    later([this, ex, name] {
        QString error;
        const QList<QVariantMap> entries = program_history(journal_path_, name, &error);
        if (!error.isEmpty())
            return ex->reply(json_error(500, error));
        QJsonArray out;
        for (const QVariantMap& e : entries)
            out.append(QJsonObject::fromVariantMap(e));
        ex->reply(json_response(200, QJsonObject{{"program", name}, {"entries", out}}));
    });
}

void WebApi::diff(const std::shared_ptr<HttpExchange>& ex) {
    const QByteArray query = ex->request().query();
    const QString old_hash = query_value(query, "old").toLower();
    const QString new_hash = query_value(query, "new").toLower();
    if (!is_sha256(old_hash) || !is_sha256(new_hash))
        return ex->reply(json_error(400, QStringLiteral("old and new: two revisions' SHA-256")));
    later([this, ex, old_hash, new_hash] {
        JournalDatabase db(journal_path_);
        // The file's existence is tested first, so a missing journal is answered without trying to
        // open it.
        if (!QFileInfo::exists(journal_path_) || !db.open())
            return ex->reply(json_error(404, QStringLiteral("No journal")));
        const QByteArray a = db.program_bytes(old_hash);
        const QByteArray b = db.program_bytes(new_hash);
        // Tested with isNull() because an empty program is a valid revision with zero bytes.
        if (a.isNull() || b.isNull())
            return ex->reply(json_error(404, QStringLiteral("No such revision")));
        // The lines are views into `a` and `b`, so both arrays must stay alive and unchanged while
        // the blocks are built.
        const QList<QByteArrayView> old_lines = split_lines(a);
        const QList<QByteArrayView> new_lines = split_lines(b);
        QJsonArray blocks;
        int shown = 0;
        bool cut = false;
        constexpr int kMaxLines = 20000;
        const auto lines = [&](const QList<QByteArrayView>& from, int start, int count) {
            QJsonArray out;
            for (int i = start; i < start + count && i < from.size(); ++i) {
                // The limit runs over all blocks together. With blocks of 15000 and 8000 lines the
                // second gets 5000 lines, but its count still says 8000, "truncated" is true and
                // later blocks are left out. Exactly 20000 lines are not a cut.
                if (++shown > kMaxLines) {
                    cut = true;
                    break;
                }
                out.append(text_of(from[i].toByteArray()));
            }
            return out;
        };
        for (const DiffBlock& d : diff_lines(a, b)) {
            if (cut)
                break;
            const char* kind = d.kind == DiffBlock::Same      ? "same"
                               : d.kind == DiffBlock::Removed ? "removed"
                                                              : "added";
            QJsonObject o{{"kind", kind},
                          {"old_start", d.old_start},
                          {"new_start", d.new_start},
                          {"count", d.count}};
            // Lines that are the same are taken from the old text, as both sides hold them. The
            // starts are indexes from 0 into the split lines.
            o.insert("lines", d.kind == DiffBlock::Added ? lines(new_lines, d.new_start, d.count)
                                                         : lines(old_lines, d.old_start, d.count));
            blocks.append(o);
        }
        ex->reply(json_response(200, QJsonObject{{"old", old_hash},
                                                 {"new", new_hash},
                                                 {"blocks", blocks},
                                                 {"truncated", cut}}));
    });
}

// Asks again by the same means the stream was opened with: a session must be alive and its account
// still exist, a token must still belong to an account. An anonymous stream therefore ends once
// the first account is added.
bool WebApi::may_still_read(const Caller& c, const QByteArray& token) {
    if (!c.session.isEmpty())
        return sessions_.alive(c.session) && accounts_.find(c.user).has_value();
    if (!token.isEmpty())
        return accounts_.check_token(token).has_value();
    // Read without signing in: only while there are no accounts.
    return !accounts_.any();
}

void WebApi::events(const std::shared_ptr<HttpExchange>& ex, const Caller& c) {
    HttpResponse head{200, "text/event-stream; charset=utf-8", {}, {}};
    head.add_header("Cache-Control", "no-store");
    // Asks a reverse proxy not to buffer the reply, or events would arrive late and in bunches.
    head.add_header("X-Accel-Buffering", "no");
    ex->start_stream(head);
    // Every station as it is now, then each change as it comes.
    QByteArray first = "retry: 3000\n\n";
    // The text begins with a reconnect delay of 3000 ms. As each connection starts with all
    // stations, a client that was cut off is up to date on them again without a replay.
    for (const StationBoard::Entry& e : board_->entries())
        first += EventHub::format("station", to_json(station_json(e)), 0);
    QByteArray token;
    const QByteArray authorization = ex->request().header("authorization");
    // The caller record does not keep the token itself, so it is read again here, in the same way
    // as in caller(). It is wanted only when there is no session to ask about.
    if (c.session.isEmpty() &&
        (authorization.startsWith("Bearer ") || authorization.startsWith("bearer ")))
        token = authorization.mid(7).trimmed();
    // A stream outlives the request that opened it: whether its client may still read is
    // asked again at each keep-alive, and at once when anybody signs out.
    hub_->add(ex, first, [this, c, token] { return may_still_read(c, token); });
}
