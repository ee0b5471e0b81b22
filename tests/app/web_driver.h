#pragma once

// A few WebDriver commands to chromedriver, enough to open a page, type, press buttons, run
// a script and read what the browser shows.

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <httplib.h>

#include <functional>
#include <string>

class WebDriver {
public:
    explicit WebDriver(int port) : client_("127.0.0.1", port) {
        client_.set_read_timeout(60);
        client_.set_connection_timeout(5);
    }

    QJsonValue command(const char* method, const std::string& path, const QJsonObject& body = {}) {
        const std::string json = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
        const std::string m(method);
        httplib::Result r = m == "GET"      ? client_.Get(path.c_str())
                            : m == "DELETE" ? client_.Delete(path.c_str())
                                            : client_.Post(path.c_str(), json, "application/json");
        if (!r)
            return {};
        return QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object().value("value");
    }

    // A headless browser with a window of `width` x `height`.
    bool start(const QString& profile_dir, int width, int height) {
        const QJsonObject options{
            {"binary", QStandardPaths::findExecutable("chromium")},
            {"args", QJsonArray{"--headless", "--no-sandbox", "--disable-gpu",
                                "--disable-dev-shm-usage", "--user-data-dir=" + profile_dir,
                                QString("--window-size=%1,%2").arg(width).arg(height)}}};
        const QJsonObject caps{
            {"capabilities",
             QJsonObject{{"alwaysMatch", QJsonObject{{"goog:chromeOptions", options}}}}}};
        // chromedriver may take a moment to listen.
        for (int i = 0; i < 100 && session_.isEmpty(); ++i) {
            session_ = command("POST", "/session", caps).toObject()["sessionId"].toString();
            if (session_.isEmpty())
                QThread::msleep(100);
        }
        return !session_.isEmpty();
    }
    void stop() {
        if (!session_.isEmpty())
            command("DELETE", path(""));
        session_.clear();
    }
    void open(const QString& url) { command("POST", path("/url"), {{"url", url}}); }
    // The first element that `css` selects; empty when there is none.
    QString find(const QString& css) {
        return command("POST", path("/element"), {{"using", "css selector"}, {"value", css}})
            .toObject()["element-6066-11e4-a52e-4f735466cecf"]
            .toString();
    }
    bool click(const QString& css) {
        const QString id = find(css);
        if (id.isEmpty())
            return false;
        command("POST", path("/element/" + id + "/click"));
        return true;
    }
    // Types `text` into the element (U+E007 is Enter).
    bool type(const QString& css, const QString& text) {
        const QString id = find(css);
        if (id.isEmpty())
            return false;
        command("POST", path("/element/" + id + "/value"), {{"text", text}});
        return true;
    }
    QString text(const QString& css) {
        const QString id = find(css);
        return id.isEmpty() ? QString()
                            : command("GET", path("/element/" + id + "/text")).toString();
    }
    // Runs `script` in the page (a function body; a promise it returns is awaited).
    QJsonValue run(const QString& script, const QJsonArray& args = {}) {
        return command("POST", path("/execute/sync"), {{"script", script}, {"args", args}});
    }
    // Waits until `script` returns true in the page.
    bool wait_for(const QString& script, int ms = 30000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            if (run(script).toBool())
                return true;
            QThread::msleep(50);
        }
        return false;
    }

private:
    std::string path(const QString& rest) const {
        return ("/session/" + session_ + rest).toStdString();
    }
    httplib::Client client_;
    QString session_;
};
