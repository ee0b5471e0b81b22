// Auto Serve for many cycles in one run, through the main window on a pseudo-terminal:
// the machine asks for a program, saves one, asks for the log and resets, in turn. Every
// answer must be the file asked for, every saved file byte for byte what the machine
// sent, the log must name the last save, and the program's resident memory and open file
// descriptors must stay flat from the first tenth of the run to its end.
//
// VARNEL_SOAK_CYCLES sets the number of cycles (default 32, a short run for the suite);
// tests/soak/run runs the long one.
#include "app/ui/main_window.h"
#include "core/memory_views.h"
#include "serial/comm_port.h"
#include "serial/serial_device.h"
#include "support/pty_pair.h"
#include "support/test_files.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>

// Freed memory goes back to the allocator at once instead of waiting in the address
// sanitizer's quarantine, so that the resident size shows what the program keeps.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=1";
}

namespace {

constexpr char XON = 0x11;
constexpr char DC4 = 0x14;

// A program of `lines` blocks whose words depend on `seed`.
QByteArray program(int seed, int lines) {
    QByteArray p = "%\nO" + QByteArray::number(1000 + seed % 9000) + "\n";
    for (int i = 1; i <= lines; ++i)
        p += "N" + QByteArray::number(i * 10) + " G01 X" + QByteArray::number(seed % 97) + "." +
             QByteArray::number(i) + " Y-" + QByteArray::number(i * 3) + ". F" +
             QByteArray::number(100 + seed % 400) + "\n";
    return p + "M30\n%\n";
}

long resident_kb() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

int open_descriptors() {
    return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

// The machine's side of the line, read from a timer so that it keeps reading while a send
// runs inside a nested event loop.
class Machine {
public:
    explicit Machine(PtyPair& line) : line_(line) {
        reader_.setInterval(2);
        QObject::connect(&reader_, &QTimer::timeout, [this] { got += line_.take(); });
        reader_.start();
    }
    bool say(const QByteArray& bytes) { return line_.send(bytes); }
    QByteArray got;

private:
    PtyPair& line_;
    QTimer reader_;
};

} // namespace

class TestAutoServeSoak : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    MemoryMessageBox box_;

    QString data() const { return dir_.path() + "/"; }

private Q_SLOTS:
    void get_save_log_reset_cycles() {
        const int cycles = qMax(8, qEnvironmentVariableIntValue("VARNEL_SOAK_CYCLES") > 0
                                       ? qEnvironmentVariableIntValue("VARNEL_SOAK_CYCLES")
                                       : 32);
        PtyPair line;
        QVERIFY(line.ok());
        QDir().mkpath(data() + "IN");
        QList<QByteArray> programs;
        for (int k = 0; k < 8; ++k) {
            programs << program(k * 131, 5 + k * 17);
            QVERIFY(write_file(data() + QString("P%1.NC").arg(k), programs.last()));
        }
        const QByteArray ini = "[Varnel]\r\n[SIM]\r\nCommDevice=" + line.slave_path().toUtf8() +
                               "\r\nCommBaudRate=115200\r\nCommDataBits=8\r\nCommParity=N\r\n"
                               "CommStopBits=1\r\nEOB=2\r\nPunchType=1\r\nAutoServe=1\r\n"
                               "SendChar20=1\r\nDefaultExt=.NC\r\nDefaultDir=" +
                               data().toUtf8() + "\r\nDefaultSaveDir=" + data().toUtf8() +
                               "IN/\r\nMaxLog=20\r\n";
        QVERIFY(write_file(data() + "DNC.ini", ini));
        auto w = std::make_unique<TPunch_d>(data(), parse_command_line({}), &box_);
        w->ask_yes_no = [](const QString&, const QString&) { return false; };
        w->finish_start();
        QVERIFY2(w->comm().device().is_open(), qPrintable(w->status_text()));
        QCOMPARE(w->status_text(), QString("Waiting for Server Command"));
        Machine machine(line);

        // Asks and waits for the answer that ends with DC4.
        const auto ask = [&](const QByteArray& command, QByteArray& answer) -> bool {
            machine.got.clear();
            if (!machine.say("%\n" + command + "\n%\n" + DC4))
                return false;
            if (!QTest::qWaitFor([&] { return w->state().wait_for_signal; }, 20000))
                return false;
            if (!machine.say(QByteArray(1, XON)))
                return false;
            if (!QTest::qWaitFor([&] { return machine.got.endsWith(DC4); }, 20000))
                return false;
            answer = machine.got.chopped(1);
            return true;
        };
        const auto waiting_for_command = [&] {
            return QTest::qWaitFor(
                [&] {
                    return w->status_text() == "Waiting for Server Command" && !w->state().sending;
                },
                20000);
        };

        const int tenth = qMax(4, cycles / 10);
        long rss_first = 0;
        long rss_peak = 0;
        int fds_first = 0;
        QString last_saved;
        QElapsedTimer took;
        took.start();
        for (int cycle = 0; cycle < cycles; ++cycle) {
            QByteArray answer;
            switch (cycle % 4) {
            case 0: {
                const int k = (cycle / 4) % 8;
                QVERIFY2(ask("(G* P" + QByteArray::number(k) + ")", answer),
                         qPrintable(QString("cycle %1: %2").arg(cycle).arg(w->status_text())));
                QVERIFY2(answer == programs[k], qPrintable(QString("cycle %1").arg(cycle)));
                break;
            }
            case 1: {
                const QByteArray name = "S" + QByteArray::number(cycle % 40);
                const QByteArray sent = program(cycle, 1 + cycle % 37);
                QVERIFY(machine.say("%\n(S* " + name + ")\n%\n" + DC4));
                QVERIFY2(QTest::qWaitFor(
                             [&] {
                                 return w->status_text() ==
                                        "Waiting to Receive File " + QString(name) + ".NC";
                             },
                             20000),
                         qPrintable(QString("cycle %1: %2").arg(cycle).arg(w->status_text())));
                const QString path = data() + "IN/" + QString(name) + ".NC";
                QFile::remove(path);
                QVERIFY(machine.say(sent + DC4));
                QVERIFY2(waiting_for_command(),
                         qPrintable(QString("cycle %1: %2").arg(cycle).arg(w->status_text())));
                QByteArray expected = sent;
                expected.replace("\n", "\r\n");
                QCOMPARE(read_file(path), expected);
                last_saved = path;
                break;
            }
            case 2:
                QVERIFY2(ask("(L*)", answer),
                         qPrintable(QString("cycle %1: %2").arg(cycle).arg(w->status_text())));
                QVERIFY2(answer.contains(QFileInfo(last_saved).fileName().toLatin1()),
                         answer.constData());
                QCOMPARE(answer, read_file(data() + "log.nc").replace("\r\n", "\n"));
                break;
            default:
                machine.got.clear();
                QVERIFY(machine.say("%\n(X*)\n%\n" + QByteArray(1, DC4)));
                // The reset's finish takes a moment before the server listens again.
                QTest::qWait(1200);
                QVERIFY2(waiting_for_command(), qPrintable(w->status_text()));
                QVERIFY(machine.got.isEmpty());
                break;
            }
            if (cycle + 1 == tenth) {
                rss_first = resident_kb();
                fds_first = open_descriptors();
            }
            if (cycle + 1 >= tenth)
                rss_peak = qMax(rss_peak, resident_kb());
            // The course of a long run, also when it is cut short.
            if ((cycle + 1) % tenth == 0) {
                std::printf("soak: cycle=%d seconds=%.1f rss_kb=%ld fds=%d\n", cycle + 1,
                            took.elapsed() / 1000.0, resident_kb(), open_descriptors());
                std::fflush(stdout);
            }
        }
        const long rss_last = resident_kb();
        const int fds_last = open_descriptors();
        std::printf("soak: cycles=%d seconds=%.1f rss_kb_after_%d=%ld rss_kb_last=%ld "
                    "rss_kb_peak=%ld fds_after_%d=%d fds_last=%d\n",
                    cycles, took.elapsed() / 1000.0, tenth, rss_first, rss_last, rss_peak, tenth,
                    fds_first, fds_last);
        std::fflush(stdout);
        QVERIFY2(box_.shown.empty(), qPrintable(box_.shown.empty() ? "" : box_.shown[0].body));
        QCOMPARE(fds_last, fds_first);
        // Flat: what the allocator keeps varies by a little; a leak of even a hundred bytes
        // a cycle shows over a long run.
        QVERIFY2(rss_last - rss_first <= 4096 + rss_first / 50,
                 qPrintable(QString("%1 kB -> %2 kB").arg(rss_first).arg(rss_last)));
    }
};

QTEST_MAIN(TestAutoServeSoak)
#include "test_auto_serve_soak.moc"
