/*
 * Checks the HTTP side of the remote control over real loopback sockets: replies, character set,
 * limits, listen errors and stopping. Each test gets its own server in front of a handler and a
 * memory host. The handler needs the main thread's events, so blocking clients run on other
 * threads while the main thread keeps its events going; a blocking request made on the main thread
 * would wait for a reply that cannot be produced. Raw sockets play the clients that never finish a
 * request.
 */
#include "memory_remote_host.h"

#include "i18n/text_table.h"
#include "remote/remote_handler.h"
#include "remote/remote_server.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Runs a blocking client on a thread of its own while the main thread serves the
// handler's steps.
void run_client(const std::function<void()>& client) {
    std::atomic<bool> done{false};
    // The join below comes before the function returns, so the thread may use client and done by
    // reference.
    std::thread t([&] {
        client();
        done = true;
    });
    const QDeadlineTimer deadline(90000);
    while (!done && !deadline.hasExpired())
        QTest::qWait(5);
    t.join();
}

struct Answer {
    int status = 0; // 0: no answer
    std::string body;
    std::string content_type;
};

Answer fetch(int port, const std::function<httplib::Result(httplib::Client&)>& request) {
    Answer a;
    run_client([&] {
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        // The result is false when no HTTP reply came, which leaves status at 0. A check for "not
        // 200" therefore accepts an error reply as well as a dropped connection.
        if (auto r = request(c)) {
            a.status = r->status;
            a.body = r->body;
            a.content_type = r->get_header_value("Content-Type");
        }
    });
    return a;
}

Answer get(int port, const std::string& target) {
    return fetch(port, [&](httplib::Client& c) { return c.Get(target.c_str()); });
}

Answer post(int port, const std::string& body) {
    return fetch(port, [&](httplib::Client& c) {
        // The content type marks the body as form fields, as a browser's form post does.
        return c.Post("/index.htm", body, "application/x-www-form-urlencoded");
    });
}

// A connection from `from` (a loopback address) that sends the start of a request's head
// and then nothing: what a client that holds connections open does. -1 when it could not
// connect.
int hold_connection(const char* from, int port) {
    // SOCK_CLOEXEC keeps the descriptor out of child processes, where a copy would hold the
    // connection open after close().
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(quint16(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    // Binding before connecting makes the server see `from` as the client's address. The local
    // port stays 0, so the system picks one. Linux accepts any 127.x.x.x address here without
    // setup.
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        close(fd);
        return -1;
    }
    const char head[] = "GET /?command=STATUS HTTP/1.1\r\nHost: mill-pc\r\n";
    // The server may have closed the connection already. MSG_NOSIGNAL turns that into an error
    // return, where SIGPIPE would end the test program. The "- 1" leaves out the string's closing
    // zero.
    if (send(fd, head, sizeof head - 1, MSG_NOSIGNAL) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True once the server has closed `fd` (its end read, or a reset), within `ms`.
bool closed_by_server(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    // A closed connection polls as readable, so a timeout means it is still open. With `ms` at 0
    // this only looks and does not wait.
    if (poll(&p, 1, ms) <= 0)
        return false;
    char c = 0;
    // 0 is an orderly end and -1 a reset. A received byte counts as still open, and it is used up
    // by this call.
    return recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

} // namespace

// The real server over loopback, in front of the handler and a memory window.
class TestRemoteServer : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MemoryRemoteHost> host_;
    std::unique_ptr<RemoteHandler> handler_;
    std::unique_ptr<RemoteServer> server_;
    int port_ = 0;

private Q_SLOTS:
    void initTestCase() { TextTable::instance().set_default_texts(); }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        host_ = std::make_unique<MemoryRemoteHost>(dir_->path());
        host_->machine_list = {"MILL1"};
        host_->selected = 0;
        host_->status = "Ready";
        handler_ = std::make_unique<RemoteHandler>(*host_);
        server_ = std::make_unique<RemoteServer>(*handler_);
        QString error;
        // Port 0 lets the system choose a free port, which is read back below, so runs do not
        // compete for a fixed number.
        QVERIFY2(server_->start("127.0.0.1", 0, &error), qPrintable(error));
        port_ = server_->port();
        QVERIFY(port_ > 0);
    }
    void cleanup() {
        // The server goes first because it calls the handler, and the handler goes before the host
        // it works on. The host is replaced only in the next init().
        server_.reset();
        handler_.reset();
    }

    void get_and_post_alike() {
        Answer a = get(port_, "/");
        QCOMPARE(a.status, 200);
        QCOMPARE(a.content_type, "text/html; charset=windows-1252");
        QVERIFY(a.body.find("Status: List Loaded ") != std::string::npos);

        // The path is ignored; fields come from the query or from the posted form.
        a = get(port_, "/any/where?pagetype=web&command=NOTIFY&machine=MILL1");
        QCOMPARE(a.body, "Code=0;Mode:0<br>Status:Ready<br>File:</td>");
        a = post(port_, "pagetype=web&command=NOTIFY&machine=MILL1");
        QCOMPARE(a.body, "Code=0;Mode:0<br>Status:Ready<br>File:</td>");
        a = post(port_, "pagetype=web&command=Jump");
        QVERIFY(a.body.find("Status: Bad Command ") != std::string::npos);
    }

    void replies_in_the_page_character_set() {
        // In windows-1252 these two characters are the single bytes FC and 80; in UTF-8 they would
        // take two and three bytes.
        host_->status = QString::fromUtf8("Pr\u00FCfung \u20AC");
        const Answer a = get(port_, "/?command=NOTIFY");
        // The literal is split because a hex escape takes in all hex digits that follow it: the
        // "f" of "fung" would otherwise be read as part of "\xFC".
        QCOMPARE(a.body, "Code=0;Mode:0<br>Status:Pr\xFC"
                         "fung \x80<br>File:</td>");
    }

    void bounded_requests_keep_the_server_answering() {
        // A megabyte of form body, a megabyte in the address, and bytes that are no HTTP.
        Answer a = post(port_, "command=SEARCH&mask=" + std::string(1 << 20, 'A'));
        QVERIFY(a.status != 200);
        a = get(port_, "/?command=SEARCH&mask=" + std::string(1 << 20, 'A'));
        QVERIFY(a.status != 200);
        run_client([&] {
            QTcpSocket s;
            s.connectToHost("127.0.0.1", quint16(port_));
            if (s.waitForConnected(5000)) {
                s.write("\x01\x02 garbage %%% \r\n\r\n");
                s.waitForBytesWritten(5000);
                s.waitForReadyRead(5000);
            }
        });
        // Neither "%ZZ" nor the cut-off "%2" is a valid escape, yet the request gets its normal
        // answer. It also shows that the server survived the three requests before it.
        a = get(port_, "/?command=NOTIFY&filename=%ZZ%2");
        QCOMPARE(a.status, 200);
        QCOMPARE(a.body, "Code=0;Mode:0<br>Status:Ready<br>File:</td>");
        QCOMPARE(host_->current_folder(), dir_->path() + "/");
    }

    void many_clients_at_once() {
        constexpr int kClients = 32;
        constexpr int kEach = 10;
        std::atomic<int> ok{0};
        // The whole group runs inside run_client(), so the main thread goes on serving the
        // handler's steps while all 32 clients wait.
        run_client([&] {
            std::vector<std::thread> clients;
            for (int i = 0; i < kClients; ++i)
                clients.emplace_back([&] {
                    httplib::Client c("127.0.0.1", port_);
                    c.set_read_timeout(30);
                    for (int n = 0; n < kEach; ++n) {
                        auto r = c.Get("/?command=NOTIFY");
                        if (r && r->status == 200 && r->body.rfind("Code=0;", 0) == 0)
                            ++ok;
                    }
                });
            for (auto& t : clients)
                t.join();
        });
        // All 32 * 10 = 320 replies must be good; a single lost one lowers the count.
        QCOMPARE(ok.load(), kClients * kEach);
    }

    void curl_as_a_client() {
        const QString curl = QStandardPaths::findExecutable("curl");
        if (curl.isEmpty())
            QSKIP("curl is not installed");
        QProcess p;
        p.start(curl, {"-s", "--max-time", "20", "-d", "pagetype=web&command=NOTIFY&machine=MILL1",
                       QString("http://127.0.0.1:%1/index.htm").arg(port_)});
        QVERIFY(p.waitForStarted());
        // Waits with the event loop running, not with waitForFinished(), because the main thread
        // has to serve the very request curl is waiting for.
        QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 30000);
        QCOMPARE(p.readAllStandardOutput(), "Code=0;Mode:0<br>Status:Ready<br>File:</td>");
        QCOMPARE(host_->current, "MILL1");
    }

    void cannot_listen_says_why_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("reason");
        QTest::newRow("port in use") << "127.0.0.1"
                                     << "the port is in use";
        QTest::newRow("address not present") << "10.254.253.252"
                                             << "not present";
        QTest::newRow("not an address") << "mill-pc"
                                        << "not present";
    }
    void cannot_listen_says_why() {
        QFETCH(QString, address);
        QFETCH(QString, reason);
        RemoteServer second(*handler_);
        QString error;
        QVERIFY(!second.start(address, port_, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY(!second.listening());
        // The failed start must leave the first server answering.
        QCOMPARE(get(port_, "/?command=NOTIFY").status, 200);
    }

    void stop_while_a_request_waits() {
        // A reset waits a second before it answers; stopping meanwhile must neither hang
        // nor let the late step touch the program.
        std::atomic<bool> done{false};
        // A plain thread takes the place of run_client(), because the main thread must be free to
        // call stop() while the request is still waiting.
        std::thread client([&] {
            httplib::Client c("127.0.0.1", port_);
            c.set_read_timeout(10);
            c.Get("/?pagetype=web&command=Reset&machine=MILL1");
            done = true;
        });
        // Either sign shows that the reset has reached the handler: it is the current action, or
        // it has already called clear_cancel().
        QTRY_VERIFY_WITH_TIMEOUT(
            handler_->action_code() == RemoteHandler::CmdReset || host_->clear_cancels > 0, 10000);
        server_->stop();
        QVERIFY(!server_->listening());
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 15000);
        client.join();
    }

    // Connections that open and never finish their request's head hold no thread: the
    // page answers while 256 of them are open, and each is closed at its deadline.
    void held_connections_are_closed_at_their_deadline() {
        server_ = std::make_unique<RemoteServer>(*handler_);
        // Set before start(), so it holds from the first connection on. With 1.5 seconds the test
        // does not have to sit through the usual ten.
        server_->set_header_deadline(std::chrono::milliseconds(1500));
        QString error;
        QVERIFY2(server_->start("127.0.0.1", 0, &error), qPrintable(error));
        port_ = server_->port();

        // 16 clients with 16 connections each, under the per-client limit.
        std::vector<int> held;
        for (int client = 0; client < 16; ++client) {
            const QByteArray from = "127.0.1." + QByteArray::number(client + 1);
            for (int i = 0; i < 16; ++i) {
                const int fd = hold_connection(from.constData(), port_);
                QVERIFY(fd >= 0);
                held.push_back(fd);
            }
        }
        // A failed QVERIFY or QCOMPARE returns from the function at once, so the guard closes the
        // sockets on every way out.
        const auto close_all = qScopeGuard([&] {
            for (int fd : held)
                close(fd);
        });
        const Answer a = get(port_, "/?command=NOTIFY");
        QCOMPARE(a.status, 200);
        QCOMPARE(a.body, "Code=0;Mode:0<br>Status:Ready<br>File:</td>");

        int closed = 0;
        const QDeadlineTimer deadline(60000);
        // Each wait gets what is left of the one minute, not a minute of its own. max() keeps a
        // negative value from poll(), to which it would mean no time limit.
        for (int fd : held)
            if (closed_by_server(fd, int(std::max<qint64>(deadline.remainingTime(), 0))))
                ++closed;
        QCOMPARE(closed, 256);
        QTRY_COMPARE_WITH_TIMEOUT(server_->open_connections(), 0, 30000);
    }

    // One client address holds at most 64 connections: the rest are closed at once, and
    // other clients are served meanwhile.
    void one_client_holds_a_bounded_number_of_connections() {
        std::vector<int> held;
        const auto close_all = qScopeGuard([&] {
            for (int fd : held)
                close(fd);
        });
        for (int i = 0; i < 100; ++i) {
            const int fd = hold_connection("127.0.2.1", port_);
            if (fd >= 0)
                held.push_back(fd);
        }
        // The refused ones are closed as soon as they are accepted, the others wait for
        // their deadline (ten seconds).
        const auto refused = [&] {
            // Connections that could not be opened or written to are not in held, so they start
            // the count as refused. Of 100 tries 64 stay, which leaves 36.
            int n = 100 - int(held.size());
            for (int fd : held)
                if (closed_by_server(fd, 0))
                    ++n;
            return n;
        };
        // Eight seconds is less than the ten-second deadline, so kept connections that run out of
        // time are not mistaken for refused ones.
        QTRY_COMPARE_WITH_TIMEOUT(refused(), 36, 8000);
        QCOMPARE(server_->open_connections(), 64);
        QCOMPARE(get(port_, "/?command=NOTIFY").status, 200);
    }

    void port_numbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::newRow("listed") << "8080" << 8080;
        QTest::newRow("typed") << "9000" << 9000;
        QTest::newRow("not a number") << "abc" << 8081;
        QTest::newRow("empty") << "" << 8081;
        // Ports end at 65535, so 70000 falls back to 8081 just as text that is no number does.
        QTest::newRow("out of range") << "70000" << 8081;
    }
    void port_numbers() {
        QFETCH(QString, text);
        QFETCH(int, port);
        QCOMPARE(remote_port_number(text), port);
    }
};

QTEST_GUILESS_MAIN(TestRemoteServer)
#include "test_remote_server.moc"
