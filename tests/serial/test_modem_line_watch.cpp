#include "serial/modem_line_watch.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// A stand-in for a driver's modem lines: the wait blocks in a read of a pipe, as
// TIOCMIWAIT blocks in the driver, and returns when the test "changes a line".
struct Lines {
    Lines() {
        QVERIFY(pipe2(fds, O_CLOEXEC) == 0);
        io.wait = [](int fd) {
            char c;
            const ssize_t n = ::read(fd, &c, 1);
            return n == 1 ? 0 : -1;
        };
        io.get = [this](int, int* out) {
            *out = bits.load();
            return 0;
        };
    }
    ~Lines() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void change(int to) {
        bits = to;
        QCOMPARE(::write(fds[1], "x", 1), ssize_t(1));
    }
    int fds[2] = {-1, -1};
    std::atomic<int> bits{TIOCM_CTS | TIOCM_DSR};
    ModemLineIo io;
};

} // namespace

class TestModemLineWatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reports_changes_on_the_owner_thread() {
        Lines lines;
        ModemLineWatch watch;
        watch.set_io(lines.io);
        QSignalSpy spy(&watch, &ModemLineWatch::lines_changed);
        QThread* owner = nullptr;
        connect(&watch, &ModemLineWatch::lines_changed, this,
                [&] { owner = QThread::currentThread(); });
        watch.start(lines.fds[0], lines.bits);
        lines.change(TIOCM_DSR); // CTS drops
        QVERIFY(spy.wait(10000));
        QCOMPARE(spy.takeFirst().at(0).toInt(), int(TIOCM_DSR));
        QCOMPARE(owner, QThread::currentThread());
        lines.change(TIOCM_DSR); // woke, but nothing differs: no report
        lines.change(TIOCM_DSR | TIOCM_CTS);
        QVERIFY(spy.wait(10000));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().at(0).toInt(), int(TIOCM_DSR | TIOCM_CTS));
    }

    // The worker sits in a blocking wait; stop() must end it promptly, every time, also
    // right after starting (the wake-up may come before the wait has begun).
    void stops_promptly_while_waiting() {
        Lines lines;
        ModemLineWatch watch;
        watch.set_io(lines.io);
        QSignalSpy spy(&watch, &ModemLineWatch::lines_changed);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 50; ++i) {
            watch.start(lines.fds[0], lines.bits);
            if (i % 2)
                QThread::usleep(500);
            watch.stop();
            QVERIFY(!watch.running());
        }
        QVERIFY2(t.elapsed() < 20000, qPrintable(QString::number(t.elapsed())));
        lines.change(0);
        QTest::qWait(50);
        QCOMPARE(spy.count(), 0); // nothing after stop
    }

    void report_queued_before_stop_is_dropped() {
        Lines lines;
        ModemLineWatch watch;
        watch.set_io(lines.io);
        QSignalSpy spy(&watch, &ModemLineWatch::lines_changed);
        watch.start(lines.fds[0], lines.bits);
        lines.change(0);
        QThread::msleep(50); // the worker has posted its report by now
        watch.stop();
        QTest::qWait(50);
        QCOMPARE(spy.count(), 0);
    }

    // A driver that cannot wait for line changes is polled instead.
    void falls_back_to_polling() {
        Lines lines;
        lines.io.wait = [](int) {
            errno = ENOTTY;
            return -1;
        };
        ModemLineWatch watch;
        watch.set_io(lines.io);
        QSignalSpy spy(&watch, &ModemLineWatch::lines_changed);
        watch.start(lines.fds[0], lines.bits);
        QTRY_VERIFY_WITH_TIMEOUT(watch.polling(), 10000);
        lines.bits = 0;
        QVERIFY(spy.wait(10000));
        QCOMPARE(spy.takeFirst().at(0).toInt(), 0);
        watch.stop();
        QVERIFY(!watch.polling());
    }
};

QTEST_GUILESS_MAIN(TestModemLineWatch)
#include "test_modem_line_watch.moc"
