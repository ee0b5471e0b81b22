// Auto Serve for many cycles in one run, through the main window on a pseudo-terminal:
// the machine asks for a program, saves one, asks for the log and resets, in turn. Every
// answer must be the file asked for, every saved file byte for byte what the machine
// sent, the log must name the last save, and the program's resident memory and open file
// descriptors must stay flat from the first tenth of the run to its end.
//
// The cycles run in lanes: each lane is a server of its own (its own pseudo-terminal, data
// folder and main window) with its machine, all driven at once from the one event loop.
// Each lane's cycle is a small state machine stepped by a timer, so that the lanes'
// waits (the server's second after each transmission) overlap.
//
// VARNEL_SOAK_CYCLES sets the number of cycles of all lanes together (default 32, a short
// run for the suite), VARNEL_SOAK_LANES the number of lanes (default 1); tests/soak/run
// runs the long one.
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

#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

// Freed memory goes back to the allocator at once instead of waiting in the address
// sanitizer's quarantine, so that the resident size shows what the program keeps.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=1";
}

namespace {

constexpr char XON = 0x11;
constexpr char DC4 = 0x14;
// No step of a cycle may take longer than this, however loaded the machine.
constexpr qint64 step_limit_ms = 20000;
// The reset's finish takes a moment before the server listens again.
constexpr qint64 reset_pause_ms = 1200;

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

// One server and its machine. start_cycle() begins the next of the lane's own cycles
// (get, save, log, reset in turn); step() moves it on as far as the server allows and
// returns true when the cycle is over. A fault goes to `failure`.
class Lane {
public:
    Lane(int number, MemoryMessageBox& box) : number_(number), box_(box) {}

    bool set_up(QString* error) {
        if (!dir_.isValid() || !line_.ok())
            return fail_to(error, "no folder or pseudo-terminal");
        QDir().mkpath(data() + "IN");
        for (int k = 0; k < 8; ++k) {
            programs_ << program(k * 131, 5 + k * 17);
            if (!write_file(data() + QString("P%1.NC").arg(k), programs_.last()))
                return fail_to(error, "cannot write the programs");
        }
        const QByteArray ini = "[Varnel]\r\n[SIM]\r\nCommDevice=" + line_.slave_path().toUtf8() +
                               "\r\nCommBaudRate=115200\r\nCommDataBits=8\r\nCommParity=N\r\n"
                               "CommStopBits=1\r\nEOB=2\r\nPunchType=1\r\nAutoServe=1\r\n"
                               "SendChar20=1\r\nDefaultExt=.NC\r\nDefaultDir=" +
                               data().toUtf8() + "\r\nDefaultSaveDir=" + data().toUtf8() +
                               "IN/\r\nMaxLog=20\r\n";
        if (!write_file(data() + "DNC.ini", ini))
            return fail_to(error, "cannot write DNC.ini");
        w_ = std::make_unique<TPunch_d>(data(), parse_command_line({}), &box_);
        w_->ask_yes_no = [](const QString&, const QString&) { return false; };
        w_->finish_start();
        if (!w_->comm().device().is_open() ||
            w_->status_text() != QString("Waiting for Server Command"))
            return fail_to(error, w_->status_text());
        machine_ = std::make_unique<Machine>(line_);
        return true;
    }

    bool busy() const { return step_ != Step::Idle; }
    // The server listens for the next command and sends nothing.
    bool quiet() const { return !busy() && waiting_for_command(); }
    QString failure;

    void start_cycle() { go(Step::Listen); }

    bool step() {
        for (;;) {
            if (!failure.isEmpty())
                return false;
            const Step before = step_;
            switch (step_) {
            case Step::Idle:
                return false;
            case Step::Listen:
                // After an answer the server drops what came in meanwhile and listens
                // again: like a machine, the lane sends its next command after that.
                if (waiting_for_command())
                    command();
                break;
            case Step::AskSignal:
                if (w_->state().wait_for_signal && say(QByteArray(1, XON)))
                    go(Step::AskAnswer);
                break;
            case Step::AskAnswer:
                if (machine_->got.endsWith(DC4))
                    return check_answer(machine_->got.chopped(1));
                break;
            case Step::SaveReady:
                if (w_->status_text() == "Waiting to Receive File " + QString(name_) + ".NC") {
                    QFile::remove(saved_path());
                    sent_ = program(cycle_, 1 + cycle_ % 37);
                    if (say(sent_ + DC4))
                        go(Step::SaveDone);
                }
                break;
            case Step::SaveDone:
                if (waiting_for_command()) {
                    QByteArray expected = sent_;
                    expected.replace("\n", "\r\n");
                    const QByteArray saved = read_file(saved_path());
                    if (saved != expected)
                        return fault(QString("%1 is %2 bytes, not the %3 sent")
                                         .arg(saved_path())
                                         .arg(saved.size())
                                         .arg(expected.size()));
                    last_saved_ = saved_path();
                    return done();
                }
                break;
            case Step::ResetPause:
                if (since_.elapsed() >= reset_pause_ms)
                    go(Step::ResetDone);
                break;
            case Step::ResetDone:
                if (waiting_for_command()) {
                    if (!machine_->got.isEmpty())
                        return fault("the reset was answered: " + machine_->got.toHex(' '));
                    return done();
                }
                break;
            }
            if (step_ == before) {
                if (step_ != Step::ResetPause && since_.elapsed() > step_limit_ms)
                    return fault("no progress for " + QString::number(step_limit_ms / 1000) + " s");
                return false;
            }
        }
    }

private:
    enum class Step {
        Idle,
        Listen,
        AskSignal,
        AskAnswer,
        SaveReady,
        SaveDone,
        ResetPause,
        ResetDone
    };

    QString data() const { return dir_.path() + "/"; }
    QString saved_path() const { return data() + "IN/" + QString(name_) + ".NC"; }

    bool waiting_for_command() const {
        return w_->status_text() == "Waiting for Server Command" && !w_->state().sending;
    }

    static bool fail_to(QString* error, const QString& why) {
        *error = why;
        return false;
    }

    void go(Step next) {
        step_ = next;
        since_.start();
    }

    bool say(const QByteArray& bytes) {
        if (machine_->say(bytes))
            return true;
        fault("the machine cannot write to the line");
        return false;
    }

    // The machine's command of this cycle.
    void command() {
        switch (cycle_ % 4) {
        case 0: {
            const int k = (cycle_ / 4) % 8;
            ask("(G* P" + QByteArray::number(k) + ")");
            expected_ = programs_[k];
            break;
        }
        case 1: {
            name_ = "S" + QByteArray::number(cycle_ % 40);
            if (say("%\n(S* " + name_ + ")\n%\n" + DC4))
                go(Step::SaveReady);
            break;
        }
        case 2:
            ask("(L*)");
            break;
        default:
            machine_->got.clear();
            if (say("%\n(X*)\n%\n" + QByteArray(1, DC4)))
                go(Step::ResetPause);
            break;
        }
    }

    // Asks and waits for the answer that ends with DC4.
    void ask(const QByteArray& command) {
        machine_->got.clear();
        if (say("%\n" + command + "\n%\n" + DC4))
            go(Step::AskSignal);
    }

    bool check_answer(const QByteArray& answer) {
        if (cycle_ % 4 == 0) {
            if (answer != expected_)
                return fault(QString("the answer is %1 bytes, not the %2 of the program asked for")
                                 .arg(answer.size())
                                 .arg(expected_.size()));
        } else {
            if (!answer.contains(QFileInfo(last_saved_).fileName().toLatin1()))
                return fault("the log does not name " + last_saved_ + ": " + answer);
            if (answer != read_file(data() + "log.nc").replace("\r\n", "\n"))
                return fault("the log answer is not log.nc: " + answer);
        }
        return done();
    }

    bool done() {
        step_ = Step::Idle;
        ++cycle_;
        return true;
    }

    bool fault(const QString& why) {
        failure = QString("lane %1, cycle %2 (%3): %4; status \"%5\"")
                      .arg(number_)
                      .arg(cycle_)
                      .arg(QStringList{"get", "save", "log", "reset"}[cycle_ % 4])
                      .arg(why)
                      .arg(w_->status_text());
        step_ = Step::Idle;
        return false;
    }

    int number_;
    MemoryMessageBox& box_;
    QTemporaryDir dir_;
    PtyPair line_;
    std::unique_ptr<TPunch_d> w_;
    std::unique_ptr<Machine> machine_;
    QList<QByteArray> programs_;
    Step step_ = Step::Idle;
    QElapsedTimer since_;
    int cycle_ = 0;
    QByteArray expected_;
    QByteArray name_;
    QByteArray sent_;
    QString last_saved_;
};

} // namespace

class TestAutoServeSoak : public QObject {
    Q_OBJECT
    MemoryMessageBox box_;

private Q_SLOTS:
    void get_save_log_reset_cycles() {
        const int asked = qEnvironmentVariableIntValue("VARNEL_SOAK_CYCLES");
        const int cycles = qMax(8, asked > 0 ? asked : 32);
        const int lane_count = qBound(1, qEnvironmentVariableIntValue("VARNEL_SOAK_LANES"), 64);
        std::vector<std::unique_ptr<Lane>> lanes;
        for (int i = 0; i < lane_count; ++i) {
            lanes.push_back(std::make_unique<Lane>(i, box_));
            QString error;
            QVERIFY2(lanes.back()->set_up(&error),
                     qPrintable(QString("lane %1: %2").arg(i).arg(error)));
        }

        const int tenth = qMax(4, cycles / 10);
        long rss_first = 0;
        long rss_peak = 0;
        int fds_first = 0;
        bool measured = false;
        int started = 0;
        int finished = 0;
        QString failure;
        QElapsedTimer took;
        took.start();

        // The first measure is taken with every lane between cycles and its server
        // listening: no send's wait holds a descriptor then. Lanes stop at the end of a
        // cycle once the first tenth is done, until the measure is taken.
        const auto all_quiet = [&] {
            for (const auto& lane : lanes)
                if (!lane->quiet())
                    return false;
            return true;
        };
        bool in_poll = false;
        const auto poll = [&] {
            if (in_poll || !failure.isEmpty())
                return;
            in_poll = true;
            for (const auto& lane : lanes) {
                if (lane->step()) {
                    ++finished;
                    if (finished >= tenth)
                        rss_peak = qMax(rss_peak, resident_kb());
                    // The course of a long run, also when it is cut short.
                    if (finished % tenth == 0) {
                        std::printf("soak: cycle=%d lanes=%d seconds=%.1f rss_kb=%ld fds=%d\n",
                                    finished, lane_count, took.elapsed() / 1000.0, resident_kb(),
                                    open_descriptors());
                        std::fflush(stdout);
                    }
                }
                if (!lane->failure.isEmpty()) {
                    failure = lane->failure;
                    break;
                }
            }
            if (failure.isEmpty() && !measured && finished >= tenth && all_quiet()) {
                rss_first = resident_kb();
                fds_first = open_descriptors();
                measured = true;
            }
            const bool hold = !measured && finished >= tenth;
            for (const auto& lane : lanes)
                if (failure.isEmpty() && !hold && !lane->busy() && started < cycles) {
                    ++started;
                    lane->start_cycle();
                }
            in_poll = false;
        };
        QTimer driver;
        driver.setInterval(5);
        QObject::connect(&driver, &QTimer::timeout, poll);
        driver.start();
        // Every step has its own time limit; this one only keeps a stuck event loop from
        // hanging the test.
        const qint64 limit_ms = qMin<qint64>(INT_MAX, qint64(cycles) * step_limit_ms + 60000);
        const bool ended = QTest::qWaitFor(
            [&] { return !failure.isEmpty() || (finished == cycles && all_quiet()); },
            int(limit_ms));
        driver.stop();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(ended, qPrintable(QString("%1 of %2 cycles done").arg(finished).arg(cycles)));

        const long rss_last = resident_kb();
        const int fds_last = open_descriptors();
        std::printf("soak: cycles=%d lanes=%d seconds=%.1f rss_kb_after_%d=%ld rss_kb_last=%ld "
                    "rss_kb_peak=%ld fds_after_%d=%d fds_last=%d\n",
                    cycles, lane_count, took.elapsed() / 1000.0, tenth, rss_first, rss_last,
                    rss_peak, tenth, fds_first, fds_last);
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
