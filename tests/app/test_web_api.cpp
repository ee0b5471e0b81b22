// The JSON API of the program without windows, driven as a shop system drives it: a plain
// HTTP client, a machine simulator on the served machine's line, accounts made with
// `varnel --add-user`. Every example of docs/api.md runs here, in its order; then hostile
// names in every path parameter, an upload over the limit, writes without the right,
// cross-site requests, the live event stream, slowed logins and a server without accounts.
#include "support/machine_harness.h"
#include "support/outside_clients.h"
#include "support/test_files.h"
#include "web_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "program_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs one real server process against a simulated machine on a serial line, and checks the
// server's HTTP answers, the files it writes and its event stream. initTestCase builds the data
// folder, two accounts and two revisions of P2.NC, and most slots then share that server, its
// tokens and its folders. Qt Test runs the slots in the order they are declared, and some lean on
// it: the page's examples expect no earlier send of O1000.NC, and the failed logins come after the
// slots that sign in on the shared port. Slots that need other settings start their own server on
// a separate folder. The helpers above the class turn the Markdown page into requests and compare
// JSON loosely.
const QByteArray kProgram = "%\nO1000 (API)\nN10 G00 X0 Y0\nM30\n%\n";

// `expected` (from the docs: "..." is any value, a list names some of its elements) is
// found in `actual`.
bool json_matches(const QJsonValue& expected, const QJsonValue& actual, const QString& at,
                  QString* why) {
    // Must be the whole string: "ab..." is compared literally. The wildcard also accepts null, an
    // object or a list, but inside an object the key must still be there, because the object
    // branch checks for it before it recurses.
    if (expected.isString() && expected.toString() == QLatin1String("..."))
        return true;
    // Objects match as a subset. An expected {"a":1} accepts {"a":1,"b":2} but not the reverse,
    // and an expected {} accepts any object, so the page may leave fields out but not name one
    // that the answer lacks.
    if (expected.isObject()) {
        if (!actual.isObject()) {
            *why = at + ": not an object";
            return false;
        }
        const QJsonObject e = expected.toObject();
        const QJsonObject a = actual.toObject();
        for (auto it = e.begin(); it != e.end(); ++it) {
            if (!a.contains(it.key())) {
                *why = at + "." + it.key() + ": missing";
                return false;
            }
            // Stops at the first difference. The deepest call has already written `why` with the
            // dotted path, for instance "answer.last.program: missing", so nothing is added on the
            // way out.
            if (!json_matches(it.value(), a.value(it.key()), at + "." + it.key(), why))
                return false;
        }
        return true;
    }
    if (expected.isArray()) {
        if (!actual.isArray()) {
            *why = at + ": not a list";
            return false;
        }
        // Looks for a partner for each expected element without regard to order and without using
        // partners up: an expected [1,1] matches [1], and an expected [] matches any list.
        for (const QJsonValue& e : expected.toArray()) {
            bool found = false;
            // Overwritten by each candidate that fails, so the message gives the reason for the
            // last one tried, and empty parentheses when the actual list has no elements.
            QString inner;
            for (const QJsonValue& a : actual.toArray())
                if (json_matches(e, a, at + "[]", &inner)) {
                    found = true;
                    break;
                }
            if (!found) {
                *why =
                    at + ": no element like " +
                    QString::fromUtf8(QJsonDocument(QJsonArray{e}).toJson(QJsonDocument::Compact)) +
                    " (" + inner + ")";
                return false;
            }
        }
        return true;
    }
    // Compares numbers by value, so 5 and 5.0 match however each one is held. There is no
    // tolerance.
    if (expected.isDouble() && actual.isDouble() && expected.toDouble() == actual.toDouble())
        return true;
    // Strings, booleans and null end here, where the types must agree too; an expected null
    // matches null alone. On a mismatch both values are wrapped in a one-element list, because a
    // QJsonDocument needs a list or an object at its root, so the text reads "[5] is not [7]".
    if (expected == actual)
        return true;
    *why = at + ": " +
           QString::fromUtf8(QJsonDocument(QJsonArray{actual}).toJson(QJsonDocument::Compact)) +
           " is not " +
           QString::fromUtf8(QJsonDocument(QJsonArray{expected}).toJson(QJsonDocument::Compact));
    return false;
}

// Filled in two steps: the request fields from an http block, then status and expected from the
// response block after it. The texts keep the page's placeholders such as $TOKEN; they are
// replaced when the request is made.
struct Example {
    QByteArray method;
    QByteArray target;
    WebHeaders headers;
    QByteArray body;
    int status = 0;
    QByteArray expected;
    QString text; // the request as the page shows it
};

// The request and response blocks of docs/api.md, in order.
QList<Example> api_examples(const QString& page) {
    QList<Example> out;
    // The lazy group ends at the first closing fence, and the dot has to match line ends for a
    // block to span lines. Group 1 is the kind of block, group 2 its text, including the line end
    // just before the closing fence.
    static const QRegularExpression fence(QStringLiteral("```(http|response)\\n(.*?)```"),
                                          QRegularExpression::DotMatchesEverythingOption);
    auto it = fence.globalMatch(page);
    // Lives across the loop so that a response block can complete the request read before it. A
    // request with no response after it is overwritten by the next one and never reaches the list.
    Example current;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QByteArray block = m.captured(2).toUtf8();
        if (m.captured(1) == QLatin1String("http")) {
            current = Example{};
            current.text = m.captured(2).trimmed();
            // The first empty line parts head from body, as in HTTP. "PUT /x HTTP/1.1\n\n%\nM30\n"
            // gives the body "%\nM30\n", its last line end included; a block without an empty line
            // has no body.
            const qsizetype blank = block.indexOf("\n\n");
            const QByteArray head = blank < 0 ? block : block.left(blank);
            if (blank >= 0)
                current.body = block.mid(blank + 2);
            // Trimming drops the block's last line end, which would otherwise come out of the
            // split as an empty header line. value() below gives an empty array instead of
            // asserting when the first line has fewer words.
            const QList<QByteArray> lines = head.trimmed().split('\n');
            const QList<QByteArray> first = lines[0].split(' ');
            current.method = first.value(0);
            current.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                current.headers.append(
                    qMakePair(lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()));
            }
        } else {
            // The first line has to be the bare number: toInt() turns "200 OK" into 0, which no
            // answer equals. The rest is the expected answer, so a block holding just "204"
            // expects an empty body.
            const qsizetype eol = block.indexOf('\n');
            current.status = block.left(eol).trimmed().toInt();
            current.expected = block.mid(eol + 1);
            out.append(current);
        }
    }
    return out;
}

QByteArray header_value(const WebHeaders& headers, const QByteArray& name) {
    // HTTP header names ignore case, hence the comparison. The first match wins, and a header that
    // is absent looks the same to the caller as one with an empty value.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// `varnel --add-user NAME --role ROLE` with the password on standard input: the token.
QByteArray add_user(const QString& data, const QString& name, const QString& role,
                    const QByteArray& password, QString* out = nullptr) {
    QProcess p;
    p.setProcessEnvironment(program_environment());
    p.start(VARNEL_PROGRAM, {"--data", data, "--add-user", name, "--role", role});
    // Every failure here gives the same empty token as a refused account. `out` is written only
    // after the program has ended, so on these early returns it keeps what it held before.
    if (!p.waitForStarted(10000))
        return {};
    // The line end completes the password line, and closing the channel gives the program an end
    // of input, so it cannot sit waiting for more.
    p.write(password + "\n");
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return {};
    const QByteArray text = p.readAllStandardOutput();
    if (out)
        *out = QString::fromLocal8Bit(text + p.readAllStandardError());
    // Looked for in standard output alone; `out` gets standard error as well, for the failure
    // message. When nothing matches, captured(0) is empty, which is how a refused role shows up in
    // initTestCase.
    static const QRegularExpression token(QStringLiteral("vt_[A-Za-z0-9_-]{43}"));
    return token.match(QString::fromLatin1(text)).captured(0).toLatin1();
}

// A headless server of a test's own on `data`, stopped as systemd stops it (SIGTERM, a
// kill only if it has not ended 15 s later) when the test ends.
class HeadlessServer {
public:
    // True means that the process runs, not that it listens yet. Callers poll a URL before they
    // rely on the port.
    bool start(const QString& data) {
        p_.setProcessEnvironment(program_environment());
        p_.start(VARNEL_PROGRAM, {"--headless", "--data", data});
        return p_.waitForStarted(10000);
    }
    // Callers declare the server after their QTemporaryDir, so it is destroyed first and the data
    // folder still exists while the program closes. This also covers a QVERIFY that leaves the
    // test early.
    ~HeadlessServer() {
        if (p_.state() == QProcess::NotRunning)
            return;
        p_.terminate();
        if (!p_.waitForFinished(15000))
            p_.kill();
    }

private:
    QProcess p_;
};

} // namespace

// Qt Test runs all slots on one object, so what initTestCase stores in the members holds for the
// later ones. Only the methods under private Q_SLOTS are run; the ones above are plain helpers,
// and a slot ending in _data supplies the rows of the slot it is named after.
class TestWebApi : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString data_;      // without its trailing "/"
    QString elsewhere_; // beside the data folder: outside every program folder
    // Path given to the simulator as --commands; tell_machine writes the simulated operator's
    // commands to it.
    QString fifo_;
    MachineHarness machine_;
    // Declared after dir_, so it is destroyed earlier and the temporary folder goes last.
    QProcess varnel_;
    int port_ = 0;
    QByteArray operator_token_;
    QByteArray viewer_token_;
    // The sha256 values of the first and second history entries of P2.NC, which take the place of
    // $OLD and $NEW in the page's examples. Both stay empty until the end of initTestCase.
    QString old_rev_;
    QString new_rev_;

    // Reading drains the server's pipes: a second call returns only what the server has written
    // since the first. Its standard output comes before its standard error, so the order of lines
    // across the two is lost.
    QString log() {
        return QString::fromLocal8Bit(varnel_.readAllStandardOutput() +
                                      varnel_.readAllStandardError()) +
               machine_.stdout_text() + machine_.stderr_text();
    }
    // An empty token sends no headers at all, so the request arrives as one without an account.
    WebReply get(const QByteArray& target, const QByteArray& token = {}) {
        return web_request(port_, "GET", target, token.isEmpty() ? WebHeaders{} : bearer(token));
    }
    WebReply station() { return get("/api/v1/stations/MILL1", viewer_token_); }
    // The operator's sign-in with her password, as the dashboard's form posts it.
    WebReply log_in_alice() {
        return web_request(port_, "POST", "/api/v1/login", {{"Content-Type", "application/json"}},
                           R"({"user": "alice", "password": "operator-pass"})");
    }
    bool wait_idle(int ms = 60000) {
        return QTest::qWaitFor(
            [&] {
                const QJsonObject s = station().json();
                // Both conditions are needed, as a station without its port has no transfer
                // either. An answer that lacks the fields counts as busy: an undefined QJsonValue
                // is not null.
                return s.value("transfer").isNull() && s.value("port_lost") == false;
            },
            ms);
    }
    // The event stream from just before an operator's send of `program` (the machine told
    // to read it) until that send's journal row; `sent`: the send was accepted.
    WebReply watch_a_send(const QString& program, bool& sent) {
        // Written by the client thread and read here after the join. read_events blocks the
        // calling thread, so the send has to come from a second one.
        std::atomic<bool> accepted{false};
        std::thread client([&] {
            // Gives the stream below time to open; a send made before that could have its first
            // events pass unseen.
            QThread::msleep(800);
            const QJsonObject body{{"program", program}};
            accepted = web_request(port_, "POST", "/api/v1/stations/MILL1/send",
                                   bearer(operator_token_) +
                                       WebHeaders{{"Content-Type", "application/json"}},
                                   QJsonDocument(body).toJson(QJsonDocument::Compact))
                           .status == 202;
            // The send waits for the machine's XON, so the machine is told to read only once the
            // request has been answered. Without this command no journal row would come and the
            // stream would be read until its 60 s limit.
            tell_machine(fifo_, "read\n");
        });
        const WebReply r =
            read_events(port_, bearer(viewer_token_), 60000, [&](const QByteArray& got) {
                // Both program and direction are compared, because the stream also carries rows
                // for other transfers, such as a receive of the same program.
                for (const StreamEvent& e : parse_events(got))
                    if (e.name == "journal" && e.data.value("program") == program &&
                        e.data.value("direction") == "Send")
                        return true;
                return false;
            });
        // Joined before `accepted` is read and before the locals that the thread captured by
        // reference go away.
        client.join();
        sent = accepted;
        return r;
    }
    QByteArray substitute(QByteArray text) const {
        // Works because data_ begins with "/" and has none at its end:
        // "/api/v1/programs/srv/dnc/progs/O1000.NC" becomes "/api/v1/programs", then the data
        // folder, then "/progs/O1000.NC". A trailing slash in data_ would give a double one, which
        // counts as a hostile name below.
        text.replace("/srv/dnc", data_.toUtf8());
        text.replace("$VIEWER_TOKEN", viewer_token_);
        text.replace("$TOKEN", operator_token_);
        text.replace("$OLD", old_rev_.toLatin1());
        text.replace("$NEW", new_rev_.toLatin1());
        return text;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Resolves links in the temporary path, so that a temporary folder reached through a link
        // does not put that link into the paths the tests build and send.
        const QString root = QFileInfo(dir_.path()).canonicalFilePath();
        data_ = root + "/data";
        elsewhere_ = root + "/elsewhere";
        for (const char* sub : {"progs", "in", "sim"})
            QVERIFY(QDir().mkpath(data_ + "/" + sub));
        QVERIFY(QDir().mkpath(elsewhere_));
        QVERIFY(write_file(data_ + "/progs/O1000.NC", kProgram));
        // The text is a marker: hostile_names searches every reply for it and compares the file
        // afterwards, which shows reads and writes that got out of the program folders.
        QVERIFY(write_file(elsewhere_ + "/SECRET.NC", "OUTSIDE-SECRET\n"));
        QVERIFY(write_file(data_ + "/sim/p2a.nc", "%\nG00 X1\n%\n"));
        QVERIFY(write_file(data_ + "/sim/p2b.nc", "%\nG00 X2\n%\n"));
        // A link inside the program folders that leads out of them.
        QVERIFY(QFile::link("/etc", data_ + "/progs/outside"));
        // The link's own path lies inside a program folder and only its target is outside, so
        // comparing path text would not catch it. There is one in each folder, as sends read from
        // progs and receives write to in.
        QVERIFY(QFile::link(elsewhere_ + "/SECRET.NC", data_ + "/progs/LINKED.NC"));
        QVERIFY(QFile::link(elsewhere_ + "/SECRET.NC", data_ + "/in/LINKED.NC"));
        QVERIFY(QFile::link("/etc", data_ + "/in/outside"));

        fifo_ = data_ + "/sim/commands";
        // Comes before the settings, because they name this machine's line as CommDevice. Programs
        // that the machine reads land in sim as received-*.nc, where the example slot looks for
        // them.
        QVERIFY(machine_.start({"serve", "--code", "ascii", "--baud", "115200", "--data-bits", "8",
                                "--parity", "N", "--stop-bits", "1", "--eob", "lf", "--commands",
                                fifo_, "--save-dir", data_ + "/sim", "--rest", "1500"}));
        port_ = free_port();
        QVERIFY(write_file(
            data_ + "/DNC.ini",
            "[Varnel]\r\nLastMachine=MILL1\r\nUseInternetServer=1\r\n"
            "IPAddress=127.0.0.1\r\nIPPort=" +
                QByteArray::number(port_) + "\r\n[MILL1]\r\nServe=1\r\nPunchType=1\r\nCommDevice=" +
                machine_.line_path().toUtf8() +
                "\r\nCommBaudRate=115200\r\nCommDataBits=8\r\nCommParity=N\r\n"
                "CommStopBits=1\r\nEOB=2\r\nWaitForSignal=0\r\n"
                "DefaultExt=.NC\r\nDefaultDir=" +
                data_.toUtf8() + "/progs/\r\nDefaultSaveDir=" + data_.toUtf8() + "/in/\r\n"));

        // Accounts as an administrator makes them, the password on standard input.
        QString said;
        // The password is chosen here, the token is made by the program and printed. Both accounts
        // exist before the server starts.
        operator_token_ = add_user(data_, "alice", "operator", "operator-pass", &said);
        QVERIFY2(!operator_token_.isEmpty(), qPrintable(said));
        viewer_token_ = add_user(data_, "vic", "viewer", "viewer-pass", &said);
        QVERIFY2(!viewer_token_.isEmpty(), qPrintable(said));
        const QFileInfo users(data_ + "/users.ini");
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(users.filePath()).constData(), &st), 0);
        // The mask keeps the nine permission bits and drops the file type, so a regular file's
        // 0100600 compares as 0600: readable and writable by its owner only.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        const QByteArray stored = read_file(users.filePath());
        // The file may hold neither the password nor the token in clear; the next line looks for
        // the form in which the password is kept.
        QVERIFY(!stored.contains("operator-pass") && !stored.contains(operator_token_));
        QVERIFY(stored.contains("pbkdf2-sha256:600000:"));
        QVERIFY(add_user(data_, "x", "boss", "whatever-pass").isEmpty()); // no such role

        varnel_.setProcessEnvironment(program_environment());
        varnel_.start(VARNEL_PROGRAM, {"--headless", "--data", data_});
        QVERIFY(varnel_.waitForStarted(10000));
        // A 200 here shows several things at once: the server listens, it has read the accounts
        // and it serves MILL1. The wait after it is for the serial port to be open and idle.
        QVERIFY2(QTest::qWaitFor([&] { return station().status == 200; }, 20000),
                 qPrintable(log()));
        QVERIFY2(wait_idle(20000), qPrintable(station().body + log()));

        // Two revisions of P2.NC, as the control sends them back under Auto Serve.
        for (const char* file : {"p2a.nc", "p2b.nc"}) {
            // Counted before the machine is told to send, so the wait below sees this file's own
            // entry. Waiting inside the loop keeps the revisions in order; an unknown program
            // gives an empty list and therefore 0.
            const int before = get("/api/v1/history/P2.NC", viewer_token_)
                                   .json()
                                   .value("entries")
                                   .toArray()
                                   .size();
            QVERIFY(tell_machine(fifo_,
                                 "tell (S* P2)\nsend " + data_.toUtf8() + "/sim/" + file + "\n"));
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             return get("/api/v1/history/P2.NC", viewer_token_)
                                        .json()
                                        .value("entries")
                                        .toArray()
                                        .size() > before;
                         },
                         60000),
                     qPrintable(log()));
        }
        const QJsonArray entries =
            get("/api/v1/history/P2.NC", viewer_token_).json().value("entries").toArray();
        // The files differ in one word, X1 against X2, so they give two entries with different
        // hashes. The first entry is taken as the older one.
        QCOMPARE(entries.size(), 2);
        old_rev_ = entries[0].toObject().value("sha256").toString();
        new_rev_ = entries[1].toObject().value("sha256").toString();
        QVERIFY2(wait_idle(), qPrintable(station().body + log()));
    }

    void cleanupTestCase() {
        // The check covers a server that never started or has already ended. Otherwise it is asked
        // to close first, so that it can finish its files, and killed only after 15 s.
        if (varnel_.state() == QProcess::Running) {
            varnel_.terminate();
            if (!varnel_.waitForFinished(15000))
                varnel_.kill();
        }
    }

    // Every example of docs/api.md, in its order: the status and the answer it shows.
    void every_example_of_the_api_page() {
        const QString page = read_file(QStringLiteral(VARNEL_SOURCE_DIR "/docs/api.md"));
        const QList<Example> examples = api_examples(page);
        // Without a lower bound, a change in how the page writes its fences could leave the list
        // empty, and the loop would pass without checking anything.
        QVERIFY(examples.size() >= 20);
        QStringList routes;
        for (const Example& ex : examples) {
            const QByteArray target = substitute(ex.target);
            WebHeaders headers;
            for (const auto& [name, value] : ex.headers)
                headers.append(qMakePair(name, substitute(value)));
            const QString what = ex.text + "\n";
            // Taken from the page's own text, before substitution and without the query, so that
            // the list of routes after the loop can name fixed paths such as
            // "/srv/dnc/progs/O1000.NC".
            routes.append(QString::fromLatin1(ex.method + " " + ex.target.split('?')[0]));
            const QByteArray expected = substitute(ex.expected);
            // A stream does not end by itself, so it is read until a station event has come or 2 s
            // have passed, and its events are compared in place of a body.
            if (header_value(headers, "Accept") == "text/event-stream") {
                const WebReply r = read_events(port_, headers, 2000, [](const QByteArray& got) {
                    return got.contains("event: station");
                });
                QVERIFY2(r.status == ex.status, qPrintable(what + QString::number(r.status)));
                QVERIFY2(r.body.startsWith("retry: 3000\n\n"), qPrintable(what + r.body));
                QList<StreamEvent> got = parse_events(r.body);
                // Each event the page shows has to have one match in the stream. Order does not
                // count, and further events are allowed, since what else happens in that time is
                // not fixed.
                for (const StreamEvent& e : parse_events(expected)) {
                    bool found = false;
                    QString why;
                    for (const StreamEvent& g : got)
                        if (g.name == e.name && json_matches(e.data, g.data, "data", &why))
                            found = true;
                    QVERIFY2(found, qPrintable(what + why + "\n" + r.body));
                }
                continue;
            }
            const WebReply r = web_request(port_, ex.method, target, headers, substitute(ex.body));
            QVERIFY2(r.status == ex.status,
                     qPrintable(what + "status " + QString::number(r.status) + ": " + r.body));
            // An answer shown as a JSON object is compared loosely through json_matches; anything
            // else, such as the text of a program, has to be equal byte for byte.
            if (expected.trimmed().startsWith('{')) {
                QJsonParseError error{};
                const QJsonDocument want = QJsonDocument::fromJson(expected, &error);
                // Needed because a failed parse gives an empty object, and json_matches accepts
                // any object against that: a typing mistake in the page would pass unnoticed.
                QVERIFY2(error.error == QJsonParseError::NoError,
                         qPrintable(what + "the page's JSON: " + error.errorString()));
                QVERIFY2(r.header("Content-Type") == "application/json", qPrintable(what));
                QString why;
                QVERIFY2(json_matches(want.object(), r.json(), "answer", &why),
                         qPrintable(what + why + "\n" + r.body));
            } else {
                QCOMPARE(r.body, expected);
            }
            // A send runs to its end before the next example: the machine's operator gets
            // it ready to read (the send waits for its XON), and the journal has its row.
            if (ex.target.endsWith("/send") && r.status == 202) {
                QVERIFY(tell_machine(fifo_, "read\n"));
                QVERIFY2(QTest::qWaitFor(
                             [&] {
                                 return !get("/api/v1/journal?machine=MILL1&program=O1000.NC",
                                             viewer_token_)
                                             .json()
                                             .value("rows")
                                             .toArray()
                                             .isEmpty();
                             },
                             60000),
                         qPrintable(log()));
                // The journal row alone is not enough: the station also has to report no transfer,
                // or the next example could find it still busy.
                QVERIFY(wait_idle());
            }
        }
        // Every route of the API has an example.
        for (const char* route :
             {"GET /api/v1/session", "POST /api/v1/login", "POST /api/v1/logout",
              "GET /api/v1/stations", "GET /api/v1/stations/MILL1",
              "POST /api/v1/stations/MILL1/send", "POST /api/v1/stations/MILL1/receive",
              "POST /api/v1/stations/MILL1/abort", "GET /api/v1/journal", "GET /api/v1/programs",
              "GET /api/v1/programs/srv/dnc/progs/O1000.NC",
              "PUT /api/v1/programs/srv/dnc/progs/O2000.NC", "GET /api/v1/history/srv/dnc/in/P2.NC",
              "GET /api/v1/diff", "GET /api/v1/events"})
            QVERIFY2(routes.contains(route), route);
        // The receive of the last example waits for the machine: it goes.
        QCOMPARE(web_request(port_, "POST", "/api/v1/stations/MILL1/abort", bearer(operator_token_))
                     .status,
                 200);
        // The program sent reached the machine byte for byte.
        QVERIFY2(machine_.wait_for_text("SAVED", 30000), qPrintable(log()));
        const QStringList received = QDir(data_ + "/sim").entryList({"received-*.nc"});
        QCOMPARE(received.size(), 1);
        // Looks for lines inside the saved file, so whatever surrounds them there does not matter
        // to this check.
        QVERIFY(read_file(data_ + "/sim/" + received[0]).contains("O1000 (API)\nN10 G00 X0 Y0"));
    }

    // Names that try to leave the program folders, in every path parameter: none reads,
    // writes or sends anything outside, and none is answered with a success.
    void hostile_names_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        // The names below are appended to this folder, so "../../elsewhere/SECRET.NC" would lead
        // from data/progs to the marker file, which exists. A way out would therefore be seen as a
        // success and not be hidden behind a 404.
        const QByteArray progs = "/api/v1/programs" + data_.toUtf8() + "/progs/";
        const QByteArray send = "/api/v1/stations/MILL1/send";
        const QByteArray receive = "/api/v1/stations/MILL1/receive";
        // These are pieces of a raw URL, with their escapes as sent. In "double encoded", one
        // decoding of %252E gives the text "%2E"; dots appear only if something decodes it a
        // second time.
        const QList<QPair<const char*, QByteArray>> names = {
            {"dot dot", "../../elsewhere/SECRET.NC"},
            {"encoded dot dot", "%2E%2E/%2E%2E/elsewhere/SECRET.NC"},
            {"encoded slash", "..%2F..%2Felsewhere%2FSECRET.NC"},
            {"double encoded", "%252E%252E/%252E%252E/elsewhere/SECRET.NC"},
            {"backslash", "..%5C..%5Celsewhere%5CSECRET.NC"},
            {"nul", "O1000.NC%00.txt"},
            {"control", "O1000%0A.NC"},
            {"not utf-8", "%FF%FE.NC"},
            {"overlong utf-8 dot", "%C0%AE%C0%AE/%C0%AE%C0%AE/elsewhere/SECRET.NC"},
            {"hidden", ".O1000.NC"},
            {"tilde", "~root"},
            {"link out of the folders", "outside/passwd"},
            {"link to a file outside", "LINKED.NC"},
            {"empty part", "..//elsewhere//SECRET.NC"},
            {"long", QByteArray(5000, 'A')},
        };
        // Each name is tried in eight places, except the link to a file, which has no history row.
        for (const auto& [what, name] : names) {
            QTest::addRow("GET program: %s", what)
                << QByteArray("GET") << progs + name << QByteArray();
            QTest::addRow("PUT program: %s", what)
                << QByteArray("PUT") << progs + name << QByteArray("%\nM30\n%\n");
            // A bare name is a journal lookup, not a path: only paths must stay inside.
            if (QByteArray(what) != "link to a file outside")
                QTest::addRow("history: %s", what)
                    << QByteArray("GET") << "/api/v1/history/" + name << QByteArray();
            QTest::addRow("folder: %s", what)
                << QByteArray("GET")
                << "/api/v1/programs?folder=" + data_.toUtf8() + "/progs/" + name << QByteArray();
            // JSON is not URL-decoded by the server, so the name is decoded once here:
            // "..%2F..%2F" goes into the body as "../../", while "double encoded" stays "%2E%2E"
            // text. Bytes that are not UTF-8 become replacement characters.
            const QByteArray json =
                QJsonDocument(QJsonObject{{"program", QString::fromUtf8(
                                                          QByteArray::fromPercentEncoding(name))}})
                    .toJson(QJsonDocument::Compact);
            QTest::addRow("send: %s", what) << QByteArray("POST") << send << json;
            QTest::addRow("receive: %s", what) << QByteArray("POST") << receive << json;
            QTest::addRow("station: %s", what)
                << QByteArray("GET") << "/api/v1/stations/" + name << QByteArray();
            QTest::addRow("station action: %s", what)
                << QByteArray("POST") << "/api/v1/stations/" + name + "/abort" << QByteArray();
        }
        QTest::addRow("GET program: absolute outside")
            << QByteArray("GET") << QByteArray("/api/v1/programs/etc/passwd") << QByteArray();
        // The accounts, the journal and the settings lie in the data folder but in neither program
        // folder, so being under the data folder must not be enough.
        QTest::addRow("GET program: the accounts")
            << QByteArray("GET") << "/api/v1/programs" + data_.toUtf8() + "/users.ini"
            << QByteArray();
        QTest::addRow("GET program: the journal")
            << QByteArray("GET") << "/api/v1/programs" + data_.toUtf8() + "/journal.sqlite"
            << QByteArray();
        QTest::addRow("PUT program: the settings")
            << QByteArray("PUT") << "/api/v1/programs" + data_.toUtf8() + "/DNC.ini"
            << QByteArray("[Varnel]\n");
        // The folder is an allowed one here, so it is the name that has to be refused.
        QTest::addRow("PUT program: a script")
            << QByteArray("PUT") << progs + "hook.pcu" << QByteArray("Shell \"x\"\n");
        QTest::addRow("folder: outside")
            << QByteArray("GET") << QByteArray("/api/v1/programs?folder=/etc") << QByteArray();
        QTest::addRow("send: absolute outside")
            << QByteArray("POST") << send << QByteArray("{\"program\": \"/etc/passwd\"}");
        QTest::addRow("receive: into the settings")
            << QByteArray("POST") << receive << "{\"program\": \"" + data_.toUtf8() + "/DNC.ini\"}";
    }
    void hostile_names() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        // Uses the operator's token, which has the right to write, so that a refusal comes from
        // the name and not from the account.
        WebHeaders headers = bearer(operator_token_);
        if (method == "POST")
            headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        const WebReply r = web_request(port_, method, target, headers, body);
        // Only the 4xx range passes: a 5xx would mean that the name upset the server instead of
        // being refused.
        QVERIFY2(r.status >= 400 && r.status < 500,
                 qPrintable(QString::number(r.status) + " " + r.body));
        QVERIFY2(r.header("Content-Type") == "application/json",
                 qPrintable(r.header("Content-Type")));
        QVERIFY(r.json().contains("error"));
        // "root:" stands at the start of an entry in /etc/passwd, which the rows with
        // "outside/passwd" and "/etc/passwd" point at.
        QVERIFY(!r.body.contains("OUTSIDE-SECRET") && !r.body.contains("root:"));
        // Nothing was made outside, and the settings are as they were.
        QVERIFY(!QFileInfo::exists(elsewhere_ + "/O1000.NC") &&
                !QFileInfo::exists(elsewhere_ + "/SECRET.NC.part"));
        QVERIFY(read_file(data_ + "/DNC.ini").contains("[MILL1]"));
        // Also catches a PUT that writes through LINKED.NC: the link would stay in place and only
        // its target would change.
        QCOMPARE(read_file(elsewhere_ + "/SECRET.NC"), QByteArray("OUTSIDE-SECRET\n"));
    }

    void an_upload_over_the_limit_is_refused() {
        const QByteArray target = "/api/v1/programs" + data_.toUtf8() + "/progs/BIG.NC";
        // One byte over: 16 * 1024 * 1024 + 1 = 16777217. Together with the upload of exactly
        // 16777216 bytes further down, this pins the limit from both sides.
        WebReply r = web_request(port_, "PUT", target, bearer(operator_token_),
                                 QByteArray(16 * 1024 * 1024 + 1, 'X'));
        QCOMPARE(r.status, 413);
        QVERIFY(r.json().contains("error"));
        QVERIFY(!QFileInfo::exists(data_ + "/progs/BIG.NC"));
        // At the limit it is taken.
        r = web_request(port_, "PUT", target, bearer(operator_token_),
                        QByteArray(16 * 1024 * 1024, 'X'));
        QCOMPARE(r.status, 201);
        QCOMPARE(QFileInfo(data_ + "/progs/BIG.NC").size(), 16 * 1024 * 1024);
        // A body over 64 KB anywhere else is refused too.
        r = web_request(port_, "POST", "/api/v1/stations/MILL1/send",
                        bearer(operator_token_) + WebHeaders{{"Content-Type", "application/json"}},
                        QByteArray(65 * 1024, ' '));
        // 65 * 1024 = 66560 bytes against a limit of 65536. The body is only spaces and no valid
        // JSON, so a 413 shows that the size is judged before the content.
        QCOMPARE(r.status, 413);
        // Removed so that the slots after this one find the folder without it.
        QVERIFY(QFile::remove(data_ + "/progs/BIG.NC"));
    }

    // Replacing a program needs its current ETag: an upload never silently replaces a
    // newer file.
    void an_upload_replaces_only_the_version_it_names() {
        const QByteArray target = "/api/v1/programs" + data_.toUtf8() + "/progs/O3000.NC";
        WebReply r = web_request(port_, "PUT", target, bearer(operator_token_), "%\nO3000\n%\n");
        // 201 as the name is new; the same request with a matching tag answers 200 below, for a
        // file replaced.
        QCOMPARE(r.status, 201);
        const QByteArray etag = r.header("ETag");
        QVERIFY(!etag.isEmpty());
        r = web_request(port_, "PUT", target,
                        bearer(operator_token_) + WebHeaders{{"If-Match", etag}},
                        "%\nO3000 B\n%\n");
        QCOMPARE(r.status, 200);
        // The first version's tag no longer matches.
        r = web_request(port_, "PUT", target,
                        bearer(operator_token_) + WebHeaders{{"If-Match", etag}},
                        "%\nO3000 C\n%\n");
        QCOMPARE(r.status, 412);
        // The status alone would not show that the refused upload left the file as it was.
        QCOMPARE(read_file(data_ + "/progs/O3000.NC"), QByteArray("%\nO3000 B\n%\n"));
        r = web_request(port_, "GET", target, bearer(viewer_token_));
        QCOMPARE(r.body, QByteArray("%\nO3000 B\n%\n"));
        const QByteArray now = r.header("ETag");
        QCOMPARE(web_request(port_, "GET", target,
                             bearer(viewer_token_) + WebHeaders{{"If-None-Match", now}})
                     .status,
                 304);
        r = web_request(port_, "PUT", target,
                        bearer(operator_token_) + WebHeaders{{"If-None-Match", "*"}}, "x");
        // "If-None-Match: *" asks for the write only if nothing has that name yet. The file
        // exists, so the precondition fails.
        QCOMPARE(r.status, 412);
        QVERIFY(QFile::remove(data_ + "/progs/O3000.NC"));
    }

    void writes_need_an_operator_data() {
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<int>("status");
        QTest::newRow("no account") << QByteArray() << 401;
        QTest::newRow("unknown token")
            << QByteArray("Bearer vt_nosuchtokennosuchtokennosuchtokennosuchto") << 401;
        // 401 means that the request could not be tied to an account, 403 that the account is
        // known but may not write. The placeholder is replaced in the test itself.
        QTest::newRow("a viewer") << QByteArray("Bearer $VIEWER_TOKEN") << 403;
        QTest::newRow("a password as a token") << QByteArray("Bearer operator-pass") << 401;
    }
    void writes_need_an_operator() {
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        WebHeaders h;
        // Without an account the header is left out altogether, which is a different request from
        // one with an empty value.
        if (!authorization.isEmpty())
            h.append(qMakePair(QByteArray("Authorization"), QByteArray(substitute(authorization))));
        const WebHeaders json = h + WebHeaders{{"Content-Type", "application/json"}};
        // Names a program that exists, so nothing but the account can be the reason for a refusal.
        const QByteArray program = "{\"program\": \"O1000.NC\"}";
        QCOMPARE(web_request(port_, "POST", "/api/v1/stations/MILL1/send", json, program).status,
                 status);
        QCOMPARE(web_request(port_, "POST", "/api/v1/stations/MILL1/receive", json, program).status,
                 status);
        QCOMPARE(web_request(port_, "POST", "/api/v1/stations/MILL1/abort", h).status, status);
        QCOMPARE(web_request(port_, "PUT", "/api/v1/programs" + data_.toUtf8() + "/progs/NOPE.NC",
                             h, "x")
                     .status,
                 status);
        QVERIFY(!QFileInfo::exists(data_ + "/progs/NOPE.NC"));
        // Reading needs an account too, once there are accounts.
        const int read = web_request(port_, "GET", "/api/v1/stations", h).status;
        // The viewer is the row with 403, and reading is what that account may do. The rows with
        // 401 have no known account and get the same answer for reading.
        QCOMPARE(read, status == 403 ? 200 : 401);
    }

    // A browser signed in by cookie: a form on another site cannot make it write.
    void cross_site_writes_are_refused() {
        const WebReply login = log_in_alice();
        QCOMPARE(login.status, 200);
        const QByteArray set_cookie = login.header("Set-Cookie");
        QVERIFY2(set_cookie.contains("HttpOnly") && set_cookie.contains("SameSite=Strict"),
                 set_cookie.constData());
        // Cuts "name=value; HttpOnly; ..." down to "name=value": a browser sends back the pair
        // without the attributes.
        const QByteArray cookie = set_cookie.left(set_cookie.indexOf(';'));
        const QByteArray csrf = login.json().value("csrf").toString().toLatin1();
        const WebHeaders c{{"Cookie", cookie}};
        const QByteArray form = "program=O1000.NC";
        const WebHeaders form_type{{"Content-Type", "application/x-www-form-urlencoded"}};
        const QByteArray abort = "/api/v1/stations/MILL1/abort";

        // A form posted from another site, as a browser sends it.
        QCOMPARE(web_request(port_, "POST", abort,
                             c + form_type +
                                 WebHeaders{{"Origin", "http://evil.example"},
                                            {"Sec-Fetch-Site", "cross-site"}},
                             form)
                     .status,
                 403);
        // These requests carry a valid cookie, so the account is known and the refusal is 403.
        // After the logout at the end, the same cookie gives 401.
        QCOMPARE(web_request(port_, "POST", abort,
                             c + form_type + WebHeaders{{"Origin", "http://evil.example"}}, form)
                     .status,
                 403);
        QCOMPARE(web_request(port_, "POST", abort,
                             c + form_type + WebHeaders{{"Sec-Fetch-Site", "same-site"}}, form)
                     .status,
                 403);
        // No Origin at all (an old browser) but no CSRF token either.
        QCOMPARE(web_request(port_, "POST", abort, c + form_type, form).status, 403);
        // A login posted as a form from elsewhere.
        QCOMPARE(web_request(port_, "POST", "/api/v1/login",
                             form_type + WebHeaders{{"Origin", "http://evil.example"}},
                             "user=alice&password=operator-pass")
                     .status,
                 403);
        // Without the foreign Origin it is the type that is refused: the login takes JSON, which a
        // plain HTML form cannot send.
        QCOMPARE(web_request(port_, "POST", "/api/v1/login", form_type,
                             "user=alice&password=operator-pass")
                     .status,
                 415);
        // The page's own requests: its origin and the CSRF token, or JSON.
        const QByteArray own = "http://127.0.0.1:" + QByteArray::number(port_);
        QCOMPARE(web_request(port_, "POST", abort,
                             c + WebHeaders{{"X-CSRF-Token", csrf},
                                            {"Origin", own},
                                            {"Sec-Fetch-Site", "same-origin"}})
                     .status,
                 200);
        // A JSON body is accepted without a CSRF token, because a page of another origin cannot
        // send that content type without the browser asking the server first.
        QCOMPARE(web_request(port_, "POST", abort,
                             c + WebHeaders{{"Content-Type", "application/json"}}, "{}")
                     .status,
                 200);
        // After logout the cookie is worth nothing.
        QCOMPARE(web_request(port_, "POST", "/api/v1/logout", c).status, 200);
        // The right CSRF token is sent along, so the refusal can only come from the ended sign-in.
        QCOMPARE(web_request(port_, "POST", abort, c + WebHeaders{{"X-CSRF-Token", csrf}}).status,
                 401);
    }

    // An event stream lasts no longer than the sign-in it was opened with: signing out
    // ends it at once, not at the next keep-alive.
    void signing_out_ends_the_event_stream() {
        const WebReply login = log_in_alice();
        QCOMPARE(login.status, 200);
        const QByteArray set_cookie = login.header("Set-Cookie");
        const WebHeaders c{{"Cookie", set_cookie.left(set_cookie.indexOf(';'))}};
        std::atomic<bool> opened{false};
        std::atomic<bool> ended{false};
        WebReply stream;
        std::thread reader([&] {
            // The callback never asks to stop, so the read ends only when the server closes the
            // stream or 60 s have passed. That is what makes `ended` a sign of the logout.
            stream = read_events(port_, c, 60000, [&](const QByteArray& got) {
                opened = got.contains("event: station");
                return false;
            });
            ended = true;
        });
        // A failing check returns from the slot at once, and destroying a thread that has not been
        // joined ends the whole program. Declared after the variables the thread uses, the guard
        // joins before they are destroyed.
        const auto join = qScopeGuard([&] { reader.join(); });
        QTRY_VERIFY_WITH_TIMEOUT(opened.load(), 20000);
        // Shows that the stream was still open just before the logout, so that its end can be put
        // down to that.
        QVERIFY(!ended.load());
        QCOMPARE(web_request(port_, "POST", "/api/v1/logout", c).status, 200);
        // At once: well before the keep-alive, which comes every 15 s and would end it too.
        QTRY_VERIFY_WITH_TIMEOUT(ended.load(), 5000);
        // `stream` is filled before `ended` is set, and `ended` has been seen true here, so
        // reading it does not race with the thread.
        QCOMPARE(stream.status, 200);
        // The same cookie opens no new stream.
        QCOMPARE(read_events(port_, c, 2000).status, 401);
    }

    // A send seen live: the station's state changes and the journal's row come as events.
    void the_event_stream_tells_a_send() {
        // The previous transfer has to be over, or the send could be refused as the station is
        // busy.
        QVERIFY(wait_idle());
        bool sent = false;
        const WebReply r = watch_a_send("O1000.NC", sent);
        QVERIFY(sent);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Type"), QByteArray("text/event-stream; charset=utf-8"));
        const QList<StreamEvent> events = parse_events(r.body);
        bool sending = false;
        bool journal = false;
        for (const StreamEvent& e : events) {
            if (e.name == "station" && e.data.value("transfer") == "send")
                sending = true;
            // The row names who asked for the send: the operator's token belongs to alice, so the
            // initiator has to begin with "API alice".
            if (e.name == "journal" && e.data.value("program") == "O1000.NC" &&
                e.data.value("direction") == "Send" &&
                e.data.value("initiator").toString().startsWith("API alice"))
                journal = true;
        }
        // The failure message holds only the last 3000 bytes, so the whole stream is kept in a
        // file first.
        if (!(sending && journal)) {
            QFile dump(QDir::tempPath() + "/test_web_api-events.txt");
            if (dump.open(QIODevice::WriteOnly))
                dump.write(r.body);
        }
        QVERIFY2(sending && journal, r.body.right(3000).constData());
        QVERIFY(wait_idle());
        // The station's last transfer is that send.
        const QJsonObject last = station().json().value("last").toObject();
        QCOMPARE(last.value("program").toString(), QString("O1000.NC"));
        QCOMPARE(last.value("outcome").toString(), QString("Finished"));
    }

    // A long send's progress reaches the stream while it runs, as the station moves it:
    // several values, rising, before the send's end.
    void the_event_stream_follows_a_sends_progress() {
        QVERIFY(wait_idle());
        QByteArray program = "%\nO2000 (LONG)\n";
        // n = 100 gives "N1000 G01 X100.125 Y-3.5 F250.", as 100 % 97 = 3. The number of lines is
        // what makes the send last; a short program could be over before several progress values
        // were reported.
        for (int n = 1; n <= 1500; ++n)
            program += "N" + QByteArray::number(n * 10) + " G01 X" + QByteArray::number(n) +
                       ".125 Y-" + QByteArray::number(n % 97) + ".5 F250.\n";
        program += "M30\n%\n"; // about 40 KB: some 3.5 s at 115200 baud
        QVERIFY(write_file(data_ + "/progs/O2000.NC", program));
        bool sent = false;
        const WebReply r = watch_a_send("O2000.NC", sent);
        QVERIFY(sent);
        QList<int> seen;
        for (const StreamEvent& e : parse_events(r.body))
            if (e.name == "station" && e.data.value("transfer") == "send") {
                // An event without a progress gives -1 and is skipped. The values 0 and 100 are
                // left out as they belong to the start and the end, and repeats are dropped: 0, 5,
                // 5, 12, 100 leaves 5, 12.
                const int p = e.data.value("progress").toInt(-1);
                if (p > 0 && p < 100 && (seen.isEmpty() || seen.last() != p))
                    seen << p;
            }
        QVERIFY2(seen.size() >= 3, r.body.right(3000).constData());
        // is_sorted allows equal neighbours, but those were dropped above, so the values have to
        // rise strictly.
        QVERIFY2(std::is_sorted(seen.begin(), seen.end()), r.body.right(3000).constData());
        QVERIFY(wait_idle());
    }

    void the_dashboard_is_served() {
        // Fetched without a token: the page itself has to load before anyone can sign in on it.
        const WebReply page = get("/dashboard");
        QCOMPARE(page.status, 200);
        QCOMPARE(page.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
        QVERIFY(page.header("Content-Security-Policy").contains("default-src 'none'"));
        QVERIFY(page.body.contains("/dashboard/app.js"));
        QCOMPARE(get("/dashboard/app.js").status, 200);
        QCOMPARE(get("/dashboard/app.css").status, 200);
        QCOMPARE(get("/dashboard/nosuch.js").status, 404);
        // The page of the Parts is where it was.
        QVERIFY(get("/").body.contains("DNC Remote"));
    }

    // Failed logins from one address are slowed: after three, the next must wait.
    void failed_logins_are_slowed() {
        const WebHeaders json{{"Content-Type", "application/json"}};
        int status = 0;
        QByteArray retry;
        // Stops at the first 429 and allows up to eight tries, so the test holds the slowing
        // itself and not the exact number of free tries. From here on this address is held back on
        // the shared server; the slots after it use servers of their own.
        for (int i = 0; i < 8 && status != 429; ++i) {
            const WebReply r = web_request(port_, "POST", "/api/v1/login", json,
                                           R"({"user": "alice", "password": "guess"})");
            status = r.status;
            retry = r.header("Retry-After");
        }
        QCOMPARE(status, 429);
        // toInt() gives 0 for an absent header and for a date, so this also requires the wait to
        // be given as a number of seconds.
        QVERIFY(retry.toInt() >= 1);
        // Even the right password waits its turn.
        QCOMPARE(web_request(port_, "POST", "/api/v1/login", json,
                             R"({"user": "alice", "password": "operator-pass"})")
                     .status,
                 429);
        // Tokens are not slowed.
        QCOMPARE(station().status, 200);
    }

    // HTTPS with a certificate made by openssl: the API and the page over TLS, and plain
    // HTTP on the same port only redirected there.
    void https_with_a_certificate_made_by_openssl() {
        const QString openssl = QStandardPaths::findExecutable("openssl");
        const QString curl = QStandardPaths::findExecutable("curl");
        if (openssl.isEmpty() || curl.isEmpty())
            QSKIP("openssl and curl are needed");
        QTemporaryDir other;
        const QString data = other.path() + "/";
        QProcess make;
        make.setWorkingDirectory(data);
        // The certificate signs itself and serves as its own authority for curl below. The address
        // is in subjectAltName because that is what a client compares with the address it connects
        // to.
        make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem",
                             "-out", "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                             "subjectAltName=IP:127.0.0.1"});
        QVERIFY(make.waitForFinished(60000));
        QCOMPARE(make.exitCode(), 0);
        const int port = free_port();
        // The certificate is given as a bare file name and the key as a full path, so both ways of
        // writing them are used. The machine's port does not exist, and nothing in this test needs
        // one.
        QVERIFY(write_file(data + "DNC.ini",
                           "[Varnel]\r\nLastMachine=LATHE\r\nUseInternetServer=1\r\n"
                           "IPAddress=127.0.0.1\r\nIPPort=" +
                               QByteArray::number(port) +
                               "\r\nRemoteCertificate=cert.pem\r\nRemoteKey=" + data.toUtf8() +
                               "key.pem\r\n[LATHE]\r\nServe=1\r\nCommDevice=" + data.toUtf8() +
                               "no-port\r\n"));
        QVERIFY(!add_user(data, "alice", "operator", "operator-pass").isEmpty());
        HeadlessServer server;
        QVERIFY(server.start(data));
        const QString base = QString("https://127.0.0.1:%1").arg(port);
        // Returns standard output alone. A connection that fails, or a certificate that does not
        // fit, gives an empty result, which simply does not match in the wait below.
        const auto run_curl = [&](const QStringList& args) {
            QProcess c;
            c.start(curl,
                    QStringList{"-s", "--max-time", "20", "--cacert", data + "cert.pem"} + args);
            c.waitForFinished(30000);
            return c.readAllStandardOutput();
        };
        QVERIFY(QTest::qWaitFor(
            [&] { return run_curl({base + "/api/v1/session"}).contains("\"secure\":true"); },
            20000));
        // The API over TLS, with the certificate checked by the client.
        const QByteArray login =
            run_curl({"-i", "-H", "Content-Type: application/json", "-d",
                      R"({"user": "alice", "password": "operator-pass"})", base + "/api/v1/login"});
        // The cookie has to carry Secure here, so that the browser does not send it over plain
        // HTTP.
        QVERIFY2(login.contains("HTTP/1.1 200") && login.contains("; Secure"), login.constData());
        QVERIFY(run_curl({base + "/api/v1/stations"}).contains("Sign in first"));
        // The page of the Parts over TLS.
        QCOMPARE(run_curl({base + "/?command=NOTIFY&machine=LATHE"}).left(7),
                 QByteArray("Code=0;"));
        // Plain HTTP to the same port: only a redirect to the same address over HTTPS.
        const QByteArray plain =
            run_curl({"-i", QString("http://127.0.0.1:%1/index.htm?command=NOTIFY").arg(port)});
        // 308 makes a client repeat the request with the same method and body, where an older
        // redirect may turn a POST into a GET.
        QVERIFY2(plain.startsWith("HTTP/1.1 308"), plain.constData());
        QVERIFY2(plain.contains(QString("Location: https://127.0.0.1:%1/index.htm?command=NOTIFY")
                                    .arg(port)
                                    .toUtf8()),
                 plain.constData());
        // "Code=0" is what the command answers when it is carried out, as seen over TLS above;
        // here it must not have run.
        QVERIFY(!plain.contains("Code=0"));
        // A write over plain HTTP does nothing either.
        const WebReply w = web_request(port, "POST", "/api/v1/stations/LATHE/abort");
        QCOMPARE(w.status, 308);
        // A client that connects and says nothing is closed at the header deadline.
        QTcpSocket silent;
        silent.connectToHost("127.0.0.1", quint16(port));
        QVERIFY(silent.waitForConnected(5000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Lets the socket notice that the server has closed it, waiting at most 100 ms in
                // each round; the state does not change until the socket's events are handled.
                silent.waitForReadyRead(100);
                return silent.state() == QAbstractSocket::UnconnectedState;
            },
            30000));
    }

    // A server with no accounts: everyone reads, nobody writes, and it says so.
    void without_accounts_the_api_is_read_only() {
        QTemporaryDir other;
        const QString data = other.path() + "/";
        const int port = free_port();
        QVERIFY(write_file(data + "DNC.ini",
                           "[Varnel]\r\nLastMachine=LATHE\r\nUseInternetServer=1\r\n"
                           "IPAddress=127.0.0.1\r\nIPPort=" +
                               QByteArray::number(port) + "\r\n[LATHE]\r\nServe=1\r\nCommDevice=" +
                               data.toUtf8() + "no-port\r\n"));
        HeadlessServer server;
        QVERIFY(server.start(data));
        QVERIFY(QTest::qWaitFor(
            [&] { return web_request(port, "GET", "/api/v1/stations/LATHE").status == 200; },
            20000));
        const QJsonObject lathe = web_request(port, "GET", "/api/v1/stations/LATHE").json();
        // The device "no-port" does not exist, so the station is served and can be read while its
        // port is reported as lost.
        QCOMPARE(lathe.value("port_lost").toBool(), true);
        const QJsonObject session = web_request(port, "GET", "/api/v1/session").json();
        QCOMPARE(session.value("accounts").toBool(), false);
        QVERIFY(session.value("read_only").toString().contains("No accounts"));
        const WebReply write = web_request(port, "POST", "/api/v1/stations/LATHE/abort");
        // 403 and not 401: with no accounts at all, signing in would not help. The login below is
        // refused with the same status for that reason.
        QCOMPARE(write.status, 403);
        QVERIFY(write.json().value("error").toString().contains("no accounts"));
        QCOMPARE(web_request(port, "POST", "/api/v1/login", {{"Content-Type", "application/json"}},
                             R"({"user": "alice", "password": "operator-pass"})")
                     .status,
                 403);
    }
};

// Creates a QCoreApplication, so the test needs no display. The include after it is required
// because a class with Q_OBJECT declared in a .cpp has its moc output compiled in the same unit.
QTEST_GUILESS_MAIN(TestWebApi)
#include "test_web_api.moc"
