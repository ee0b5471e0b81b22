// A newcomer's first run without a display, through the script that ./run ends in: the
// demo data copied, the machine simulator serving on the profile's fixed line, Varnel
// without windows, one Auto Serve request from the simulator answered end to end, and
// everything stopped by one signal to the script.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// As "echo ... > pipe" in another terminal does.
bool write_pipe(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}

// The demo script on a data folder, with no display at all: an X11 platform asked for and
// no DISPLAY, so anything that needed a screen would fail.
class Demo {
public:
    explicit Demo(const QString& data) : data_(data) {}
    ~Demo() {
        if (p_.state() != QProcess::NotRunning) {
            stop();
            p_.kill();
            p_.waitForFinished(5000);
        }
    }

    bool start(const QStringList& args = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("VARNEL_DATA_DIR", data_);
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/varnel-test-bus");
        p_.setProcessEnvironment(env);
        p_.setProcessChannelMode(QProcess::MergedChannels);
        const QString build = QFileInfo(QStringLiteral(VARNEL_PROGRAM)).absolutePath();
        p_.start("bash", QStringList{VARNEL_SOURCE_DIR "/scripts/run-demo.sh", build} + args);
        return p_.waitForStarted(10000);
    }
    // Waits until the output holds `text`.
    bool wait_for(const QString& text, int timeout_ms) {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            out_ += QString::fromLocal8Bit(p_.readAll());
            if (out_.contains(text))
                return true;
            if (timer.elapsed() > timeout_ms || p_.state() == QProcess::NotRunning)
                return false;
            p_.waitForReadyRead(100);
        }
    }
    // SIGTERM to the script, as a service manager stops it; true when it ended with 0.
    bool stop() {
        ::kill(static_cast<pid_t>(p_.processId()), SIGTERM);
        const bool ended = p_.waitForFinished(20000);
        out_ += QString::fromLocal8Bit(p_.readAll());
        return ended && p_.exitStatus() == QProcess::NormalExit && p_.exitCode() == 0;
    }
    const QString& output() const { return out_; }

private:
    QString data_;
    QProcess p_;
    QString out_;
};

} // namespace

class TestFirstRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void an_auto_serve_request_from_the_simulator_is_answered() {
        QTemporaryDir dir;
        const QString data = dir.filePath("Varnel");
        Demo demo(data);
        QVERIFY(demo.start());
        QVERIFY2(demo.wait_for("Waiting for Server Command", 30000), qPrintable(demo.output()));
        QVERIFY(demo.output().contains("Demo data copied to " + data));
        QVERIFY(demo.output().contains("echo \"get O1000\" > " + data + "/machine/commands"));
        const QByteArray ini = read_file(data + "/DNC.ini");
        QVERIFY(ini.contains("[SIMULATOR]\nPunchType") || ini.contains("[SIMULATOR]\n;"));
        QVERIFY(ini.contains("CommDevice=" + data.toUtf8() + "/machine/line\n"));
        QVERIFY(!ini.contains("@DATA@"));
        QVERIFY(QFileInfo(data + "/machine/line").isSymLink());

        QVERIFY(write_pipe(data + "/machine/commands", "get O1000\n"));
        const QString saved = data + "/machine/received/O1000.nc";
        QVERIFY2(demo.wait_for("machine: SAVED " + saved, 30000), qPrintable(demo.output()));
        QCOMPARE(read_file(saved), read_file(data + "/programs/O1000.nc"));
        // The simulator may report its save before the server has printed its own end.
        QVERIFY2(demo.wait_for("Finished Sending", 30000), qPrintable(demo.output()));

        QVERIFY2(demo.stop(), qPrintable(demo.output()));
        QVERIFY(demo.output().contains("Closing"));
        QVERIFY2(!QFileInfo(data + "/machine/line").isSymLink(), "the simulator still runs");
        QVERIFY(read_file(data + "/DNC.ini").contains("LastMachine=SIMULATOR"));
    }

    // A data folder from before the simulator gets its profile added and keeps every byte
    // the user had; a later run adds nothing, and arguments still choose the machine.
    void an_older_data_folder_gets_the_simulator_profile() {
        QTemporaryDir dir;
        const QString data = dir.filePath("Varnel");
        QVERIFY(QDir().mkpath(data));
        const QByteArray mine = "[Varnel]\r\nLastMachine=LATHE\r\n\r\n[LATHE]\r\n; my lathe\r\n"
                                "CommDevice=/dev/ttyUSB7\r\nCommBaudRate=19200";
        QVERIFY(write_file(data + "/DNC.ini", mine));
        {
            Demo demo(data);
            QVERIFY(demo.start());
            QVERIFY2(demo.wait_for("Things to try", 30000), qPrintable(demo.output()));
            QVERIFY(demo.output().contains("Added the machine simulator's profile [SIMULATOR]"));
            QVERIFY(!demo.output().contains("Demo data copied"));
            QVERIFY2(demo.wait_for("Waiting for Server Command", 30000), qPrintable(demo.output()));
            QVERIFY2(demo.stop(), qPrintable(demo.output()));
        }
        QByteArray ini = read_file(data + "/DNC.ini");
        QVERIFY2(ini.contains("\r\n[LATHE]\r\n; my lathe\r\nCommDevice=/dev/ttyUSB7\r\n"
                              "CommBaudRate=19200\r\n"),
                 ini.constData());
        QVERIFY2(ini.contains("LastMachine=SIMULATOR\r\n"), ini.constData());
        QVERIFY(ini.contains("\r\n[SIMULATOR]\r\n"));
        QVERIFY(ini.contains("\r\nCommDevice=" + data.toUtf8() + "/machine/line\r\n"));
        QVERIFY(!QFile::exists(data + "/programs")); // the demo is not copied over a folder

        Demo again(data);
        QVERIFY(again.start({"<LATHE>"}));
        QVERIFY2(again.wait_for("Things to try", 30000), qPrintable(again.output()));
        QVERIFY(!again.output().contains("Added the machine"));
        QVERIFY2(again.wait_for("Data folder", 30000), qPrintable(again.output()));
        QTest::qWait(1000);
        QVERIFY2(again.stop(), qPrintable(again.output()));
        ini = read_file(data + "/DNC.ini");
        QCOMPARE(ini.count("[SIMULATOR]"), 1);
        QVERIFY2(ini.contains("LastMachine=LATHE"), ini.constData());
    }
};

QTEST_GUILESS_MAIN(TestFirstRun)
#include "test_first_run.moc"
