#include "app/ui/main_window.h"
#include "app/ui/main_window_remote.h"
#include "core/memory_views.h"
#include "serial/fake_serial_device.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Listening on port 0 makes the system pick an unused port. The probe closes when the function
// returns, which leaves the number free for the caller to bind.
int free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Runs `work` on a thread of its own while the window keeps serving its events.
void off_main(const std::function<void()>& work) {
    // Atomic because the helper thread sets it while this one polls it. The work must not touch
    // widgets, which belong to the main thread.
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    // The deadline limits only the event loop. The join below still waits for the work to end, so
    // callers may pass references to their locals. At 100 seconds it lies above the client's 60
    // second read timeout.
    const QDeadlineTimer deadline(100000);
    while (!done && !deadline.hasExpired())
        QTest::qWait(10);
    t.join();
}

// A few WebDriver commands to chromedriver, enough to open a page, press a button and read
// what the browser shows.
class Browser {
public:
    explicit Browser(int port) : client_("127.0.0.1", port) {
        client_.set_read_timeout(60);
        client_.set_connection_timeout(5);
    }

    // A failed request or a reply that is not JSON gives an empty object, so callers reading
    // "value" from it get empty strings instead of an error. The body goes out only with POST,
    // where the default becomes "{}", the empty object WebDriver expects for commands without
    // parameters.
    QJsonObject command(const char* method, const std::string& path, const QJsonObject& body = {}) {
        QJsonObject result;
        off_main([&] {
            const std::string json =
                QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
            httplib::Result r = std::string(method) == "GET" ? client_.Get(path.c_str())
                                : std::string(method) == "DELETE"
                                    ? client_.Delete(path.c_str())
                                    : client_.Post(path.c_str(), json, "application/json");
            if (r)
                result = QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
        });
        return result;
    }

    // Retries until a session id arrives, pausing 100 ms after each failure, so the pauses add up
    // to about 10 seconds over 100 tries. The later commands build their paths from session_ and
    // need this to have succeeded.
    bool start(const QString& profile_dir) {
        const QJsonObject options{{"binary", QStandardPaths::findExecutable("chromium")},
                                  {"args", QJsonArray{"--headless", "--no-sandbox", "--disable-gpu",
                                                      "--user-data-dir=" + profile_dir}}};
        const QJsonObject caps{
            {"capabilities",
             QJsonObject{{"alwaysMatch", QJsonObject{{"goog:chromeOptions", options}}}}}};
        // chromedriver may take a moment to listen.
        for (int i = 0; i < 100 && session_.isEmpty(); ++i) {
            session_ =
                command("POST", "/session", caps)["value"].toObject()["sessionId"].toString();
            if (session_.isEmpty())
                QTest::qWait(100);
        }
        return !session_.isEmpty();
    }
    // Does nothing without a session, so the cleanup can call it even when start failed. An empty
    // rest makes the path "/session/<id>", the one that ends the session.
    void stop() {
        if (!session_.isEmpty())
            command("DELETE", path(""));
    }
    void open(const QString& url) { command("POST", path("/url"), {{"url", url}}); }
    // Takes two commands: the first finds the element and returns its id under WebDriver's fixed
    // element key, the second clicks that id. False means that nothing matched the selector.
    bool click(const QString& css) {
        const QJsonObject found =
            command("POST", path("/element"), {{"using", "css selector"}, {"value", css}});
        const QString id =
            found["value"].toObject()["element-6066-11e4-a52e-4f735466cecf"].toString();
        if (id.isEmpty())
            return false;
        command("POST", path("/element/" + id + "/click"));
        return true;
    }
    QString source() { return command("GET", path("/source"))["value"].toString(); }
    // The page once it holds `text`: a click that submits the form may come back before the
    // browser has the next page (the server answers a transfer command after a second).
    QString source_with(const QString& text, int ms = 20000) {
        // On timeout the last page is returned as it is, so the caller's check fails and can print
        // what the browser really showed.
        QElapsedTimer clock;
        clock.start();
        QString page = source();
        while (!page.contains(text) && clock.elapsed() < ms) {
            QTest::qWait(50); // the window serves the page meanwhile
            page = source();
        }
        return page;
    }

private:
    std::string path(const QString& rest) const {
        return ("/session/" + session_ + rest).toStdString();
    }
    httplib::Client client_;
    QString session_;
};

} // namespace

// A real browser opens the page the running window serves, presses its buttons and reads
// the replies.
class TestRemoteBrowser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void status_then_send() {
        const QString chromium = QStandardPaths::findExecutable("chromium");
        const QString driver = QStandardPaths::findExecutable("chromedriver");
        if (chromium.isEmpty() || driver.isEmpty())
            QSKIP("chromium and chromium-driver are not installed");

        QTemporaryDir dir;
        const QString data = dir.path() + "/";
        QDir(data).mkpath("IN");
        QDir(data).mkpath("profile");
        QFile ini(data + "DNC.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        const int http_port = free_port();
        ini.write("[Varnel]\r\nUseInternetServer=1\r\nIPAddress=127.0.0.1\r\nIPPort=" +
                  QByteArray::number(http_port) +
                  "\r\nLastMachine=MILL1\r\n[MILL1]\r\nDefaultSaveDir=" + data.toUtf8() +
                  "IN\r\nDefaultExt=.NC\r\nWaitForSignal=1\r\n");
        ini.close();
        QFile part(data + "IN/PART1.NC");
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write("%\r\nO1\r\nM30\r\n%\r\n");
        part.close();

        MemoryMessageBox box;
        TPunch_d w(data, parse_command_line({}), &box, std::make_unique<FakeSerialDevice>());
        w.finish_start();
        w.show_folder(data + "IN");
        QVERIFY(w.remote_link().server().listening());

        const int driver_port = free_port();
        QProcess chromedriver;
        chromedriver.start(driver, {QString("--port=%1").arg(driver_port)});
        QVERIFY(chromedriver.waitForStarted());
        Browser browser(driver_port);
        const auto cleanup = qScopeGuard([&] {
            browser.stop();
            chromedriver.kill();
            chromedriver.waitForFinished(5000);
        });
        QVERIFY(browser.start(data + "profile"));

        browser.open(QString("http://127.0.0.1:%1/").arg(http_port));
        QVERIFY(browser.source().contains("Status: List Loaded"));
        QVERIFY(browser.click("#status"));
        // The first page has an empty "Path:" of its own: wait for the folder's.
        const QString folders = browser.source_with("Path:" + data + "IN/");
        QVERIFY2(folders.contains("Path:" + data + "IN/"), qPrintable(folders));
        QVERIFY(folders.contains("<option selected=\"\">MILL1;.NC</option>"));
        QVERIFY(folders.contains("PART1.NC;"));

        // The page posts its option texts ("PART1.NC;", "MILL1;.NC"); the server takes
        // the names before the ";", so the page's own Send button starts the send.
        QVERIFY(browser.click("#filename option:nth-of-type(2)"));
        QVERIFY(browser.click("#send"));
        const QString reply = browser.source_with("Code=");
        QVERIFY2(
            reply.contains("Code=0;Mode:0<br>Status:Waiting For Remote Start<br>File:PART1.NC"),
            qPrintable(reply));
        QCOMPARE(w.state().current_machine, QString("MILL1"));
        QVERIFY(w.state().wait_for_signal);
    }
};

QTEST_MAIN(TestRemoteBrowser)
#include "test_remote_browser.moc"
