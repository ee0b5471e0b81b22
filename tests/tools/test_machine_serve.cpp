#include "support/machine_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool append(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(bytes) == bytes.size();
}

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// As a shell's "echo ... > pipe" does: one write into the named pipe.
bool write_pipe(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}

} // namespace

// The simulator in serve mode stays on its line across transfers and takes commands from a
// named pipe; the test plays the DNC server on the far end, opening the line through the
// fixed link as a machine profile's CommDevice would.
class TestMachineServe : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString link() const { return dir_.filePath("machine/line"); }
    QString pipe() const { return dir_.filePath("machine/commands"); }
    QString saved(const QString& name) const { return dir_.filePath("rx/" + name); }
    QStringList serve_args() const {
        return {"serve",
                "--baud",
                "115200",
                "--link",
                link(),
                "--commands",
                pipe(),
                "--save-dir",
                dir_.filePath("rx"),
                "--request-delay",
                "0",
                "--start-delay",
                "0",
                "--xon-delay",
                "50",
                "--linger",
                "100",
                "--rest",
                "200",
                "--timeout",
                "60000"};
    }
    bool command(const QByteArray& line) { return write_pipe(pipe(), line + '\n'); }
    // Starts a simulator and waits until it takes commands on its fixed line.
    bool start(MachineHarness& m) { return m.start(serve_args()) && m.wait_for_text("READY"); }

private Q_SLOTS:
    void init() {
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    // One process, one line, several exchanges in a row: an Auto Serve get, a program the
    // server sends on its own, and two commands given at once that run one after the other.
    void serves_many_transfers_over_one_line() {
        MachineHarness m;
        QVERIFY(start(m));
        QCOMPARE(QFileInfo(link()).symLinkTarget(), m.line_path());
        QVERIFY(m.wait_for_text("READY"));
        QVERIFY(m.open_line(link()));

        // get: the request, then the answer after the server reopened its port.
        QVERIFY(command("get PART1"));
        QCOMPARE(m.read_count(13, 10000), QByteArray("(G* PART1)\r\n\x14"));
        m.close_line();
        QVERIFY(m.open_line(link()));
        QVERIFY(m.read_until_byte(0x11, 5000).endsWith('\x11'));
        QVERIFY(m.write("%\r\nO0001\r\nM30\r\n%\r\n\x14"));
        QVERIFY2(m.wait_for_text("SAVED " + saved("PART1.nc")), qPrintable(m.stdout_text()));
        QCOMPARE(contents(saved("PART1.nc")), QByteArray("%\nO0001\nM30\n%\n"));
        QCOMPARE(m.summary("ANSWER").value("end"), QString("dc4"));

        // The server sends without being asked (the operator pressed Send).
        QTest::qWait(300); // past the settling time of the last exchange
        QVERIFY(m.write("\x11%\r\nN10 G0 X1\r\n%\r\n\x14"));
        QVERIFY2(m.wait_for_text("SAVED " + saved("received-1.nc")), qPrintable(m.stdout_text()));
        QCOMPARE(contents(saved("received-1.nc")), QByteArray("%\nN10 G0 X1\n%\n"));

        // Two commands at once: the second waits its turn.
        QVERIFY(m.write_file("prog.nc", "%\nO2\n%\n"));
        QVERIFY(command("tell (S* NEW1)\nsend " + m.temp_file("prog.nc").toLocal8Bit()));
        QVERIFY(m.wait_for_text("QUEUED send"));
        QCOMPARE(m.read_count(12, 10000), QByteArray("(S* NEW1)\r\n\x14"));
        QCOMPARE(m.read_count(11, 10000), QByteArray("%\r\nO2\r\n%\r\n\x14"));
        QVERIFY(m.wait_for_text("SENT chars=11 of=11"));

        // read: the control says it is ready with XON, as for a Send that waits for it.
        QVERIFY(command("read"));
        QVERIFY(m.read_until_byte(0x11, 10000).endsWith('\x11'));
        QVERIFY(m.write("%\r\nN5\r\n%\r\n\x14"));
        QVERIFY2(m.wait_for_text("SAVED " + saved("received-2.nc")), qPrintable(m.stdout_text()));
        QCOMPARE(contents(saved("received-2.nc")), QByteArray("%\nN5\n%\n"));

        QVERIFY(command("quit"));
        QVERIFY(m.wait_for_exit());
        QCOMPARE(m.exit_code(), 0);
        QVERIFY2(!QFileInfo(link()).isSymLink(), "the link outlived the simulator");
    }

    // An answer that never came leaves an earlier file of that name alone.
    void an_empty_answer_replaces_nothing() {
        QVERIFY(QDir().mkpath(dir_.filePath("rx")));
        QVERIFY(append(saved("PART1.nc"), "old\n"));
        MachineHarness m;
        QVERIFY(start(m));
        QVERIFY(m.open_line(link()));
        QVERIFY(command("get PART1"));
        QCOMPARE(m.read_count(13, 10000), QByteArray("(G* PART1)\r\n\x14"));
        QVERIFY(command("quit"));
        QVERIFY(m.wait_for_exit());
        QCOMPARE(m.exit_code(), 0);
        QCOMPARE(m.summary("ANSWER").value("chars"), QString("0"));
        QVERIFY(!m.stdout_text().contains("SAVED"));
        QCOMPARE(contents(saved("PART1.nc")), QByteArray("old\n"));
        QVERIFY(!QFile::exists(saved("PART1.nc.part")));
    }

    // Names from a command stay in the save folder; mistakes get a message and the
    // simulator serves on.
    void commands_are_checked() {
        MachineHarness m;
        QVERIFY(start(m));
        QVERIFY(m.wait_for_text("READY"));
        QVERIFY(command("fly away"));
        QVERIFY(m.wait_for_text("unknown command \"fly away\""));
        QVERIFY(command("get"));
        QVERIFY(m.wait_for_text("get needs an argument"));
        QVERIFY(command("read now"));
        QVERIFY(m.wait_for_text("read takes no argument"));
        QVERIFY(command("send /nonexistent/prog.nc"));
        QVERIFY(m.wait_for_text("cannot read the program /nonexistent/prog.nc"));
        QVERIFY(command("help"));
        QVERIFY(m.wait_for_text("commands: get NAME"));

        QVERIFY(m.open_line(link()));
        QVERIFY(command("get ../../etc/x"));
        QCOMPARE(m.read_count(19, 10000), QByteArray("(G* ../../etc/x)\r\n\x14"));
        m.close_line();
        QVERIFY(m.open_line(link()));
        QVERIFY(m.read_until_byte(0x11, 5000).endsWith('\x11'));
        QVERIFY(m.write("N1\r\n\x14"));
        QVERIFY2(m.wait_for_text("SAVED " + saved("_.._.._etc_x")), qPrintable(m.stdout_text()));
        QVERIFY(command("quit"));
        QVERIFY(m.wait_for_exit());
        QCOMPARE(m.exit_code(), 0);
    }

    // The fixed name is taken over from a simulator that is gone, never from one that
    // runs, and never from a file that is no link.
    void the_link_is_guarded() {
        QVERIFY(QDir().mkpath(dir_.filePath("machine")));
        QVERIFY(QFile::link("/nonexistent/pts/99", link())); // left by a crash
        MachineHarness first;
        QVERIFY(start(first));
        QCOMPARE(QFileInfo(link()).symLinkTarget(), first.line_path());

        MachineHarness second;
        second.start(serve_args());
        QVERIFY(second.wait_for_exit());
        QCOMPARE(second.exit_code(), 1);
        QVERIFY2(second.stderr_text().contains("another simulator is serving " + link()),
                 qPrintable(second.stderr_text()));
        QCOMPARE(QFileInfo(link()).symLinkTarget(), first.line_path());
        QVERIFY(command("quit"));
        QVERIFY(first.wait_for_exit());

        QVERIFY(append(link(), "a file\n"));
        MachineHarness third;
        third.start(serve_args());
        QVERIFY(third.wait_for_exit());
        QCOMPARE(third.exit_code(), 1);
        QVERIFY(third.stderr_text().contains("exists and is not a link"));
        QCOMPARE(contents(link()), QByteArray("a file\n"));
    }
};

QTEST_GUILESS_MAIN(TestMachineServe)
#include "test_machine_serve.moc"
