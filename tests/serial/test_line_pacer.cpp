#include "serial/event_wait.h"
#include "serial/line_pacer.h"

#include "support/pty_pair.h"

#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// The program's pacing thread on pseudo-terminals, the test playing the machine on the
// master side: what a writer hands over goes out whole, in order and no faster than the
// line; a byte from the machine stops the line before its next burst, and the line stays
// held until its writer looks and resumes; a cancel drops the rest; a line that goes away
// tells its writer.
namespace {

QByteArray program(int size) {
    QByteArray p;
    for (int n = 0; p.size() < size; ++n)
        p += "N" + QByteArray::number(n) + " G01 X1.5\n";
    return p.left(size);
}

// The station's end of a line: the slave opened as a port is, raw and non-blocking.
struct PacedLine {
    PtyPair pty;
    int fd = -1;
    LinePacer::Line* line = nullptr;
    std::atomic<int> wakes{0};

    PacedLine(LinePacer& pacer, int baud) {
        fd = ::open(pty.slave_path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
        line = pacer.add(fd, false, [this] { ++wakes; });
        pacer.set_line(line, baud, 10, 3);
    }
    ~PacedLine() {
        if (fd >= 0)
            ::close(fd);
    }
    // What the machine sent reaches the station (as the port's read would take it).
    void read_input() {
        char buf[64];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
    }
};

bool poll_readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Waits (up to 10 s) until `done` holds.
template <typename F> bool wait_until(F done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 10000)
            return false;
        QThread::msleep(2);
    }
    return true;
}

} // namespace

class TestLinePacer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Several lines at once, at two rates: every byte arrives in order, none is lost or
    // doubled, and none faster than its line (a lower bound only: a loaded machine is
    // slower, never faster). The writer is told once, when its queue is empty.
    void every_line_goes_out_whole_at_its_rate_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("size");
        QTest::newRow("9600, one line") << 9600 << 1 << 600;
        QTest::newRow("9600, four lines") << 9600 << 4 << 600;
        QTest::newRow("115200, four lines") << 115200 << 4 << 6000;
    }
    void every_line_goes_out_whole_at_its_rate() {
        QFETCH(int, baud);
        QFETCH(int, lines);
        QFETCH(int, size);
        LinePacer pacer;
        std::vector<std::unique_ptr<PacedLine>> all;
        for (int i = 0; i < lines; ++i) {
            all.push_back(std::make_unique<PacedLine>(pacer, baud));
            QVERIFY(all.back()->pty.ok() && all.back()->fd >= 0);
        }
        const QByteArray bytes = program(size);
        const std::int64_t start = monotonic_ns();
        for (auto& l : all)
            pacer.queue(l->line, bytes, 0);
        for (auto& l : all) {
            QCOMPARE(l->pty.take(size, 20000), bytes);
            QVERIFY(wait_until([&] { return pacer.progress(l->line).unwritten == 0; }));
            QVERIFY(wait_until([&] { return l->wakes.load() == 1; }));
            QCOMPARE(pacer.progress(l->line).written, std::int64_t(size));
        }
        // size characters of 10 bits, less the lead that may go at once.
        const std::int64_t least_ns = std::int64_t(size - 3) * 10 * 1'000'000'000 / baud;
        QVERIFY2(monotonic_ns() - start >= least_ns, "faster than the line");
        for (auto& l : all)
            pacer.remove(l->line);
    }

    // A byte from the machine stops the line before the pacer's next burst: with the
    // machine's XOFF waiting, not one more byte goes. The writer is woken, and nothing
    // goes until it has read the byte and resumes; then the rest follows, whole.
    void a_byte_from_the_machine_holds_the_line() {
        LinePacer pacer;
        PacedLine l(pacer, 9600);
        QVERIFY(l.pty.ok());
        const QByteArray bytes = program(3000);
        pacer.queue(l.line, bytes, 0);
        QByteArray got = l.pty.take(100);
        QVERIFY(got.size() >= 100);
        // Watched, nothing from the machine yet: the writer need not read.
        QVERIFY(pacer.quiet(l.line));
        pacer.hold(l.line); // the XOFF is sent while nothing is being written
        QVERIFY(!pacer.quiet(l.line));
        const std::int64_t before = pacer.progress(l.line).written;
        QVERIFY(l.pty.send("\x13"));
        QVERIFY(wait_until([&] { return ::poll_readable(l.fd); }));
        const int wakes_before = l.wakes.load();
        pacer.resume(l.line);
        QVERIFY(wait_until([&] { return pacer.progress(l.line).input_waiting; }));
        QVERIFY(wait_until([&] { return l.wakes.load() > wakes_before; }));
        QVERIFY(!pacer.quiet(l.line)); // the writer must read what came
        QThread::msleep(150);
        QCOMPARE(pacer.progress(l.line).written, before);
        l.read_input();
        pacer.resume(l.line);
        QVERIFY(pacer.quiet(l.line)); // watched again
        got += l.pty.take(int(bytes.size() - got.size()), 20000);
        QCOMPARE(got, bytes);
        pacer.remove(l.line);
    }

    // The machine's byte came while the line had nothing to write (the pacer does not watch
    // such a line): bytes queued afterwards wait for the writer, not one goes before it has
    // read the byte and resumed. Input on an idle line neither holds it nor wakes its writer.
    void input_before_the_queue_holds_the_first_burst() {
        LinePacer pacer;
        PacedLine l(pacer, 9600);
        QVERIFY(l.pty.ok());
        QVERIFY(l.pty.send("\x13"));
        QVERIFY(wait_until([&] { return ::poll_readable(l.fd); }));
        QThread::msleep(50);
        QCOMPARE(l.wakes.load(), 0);
        QVERIFY(!pacer.progress(l.line).input_waiting);
        const QByteArray bytes = program(500);
        pacer.queue(l.line, bytes, 0);
        QVERIFY(wait_until([&] { return pacer.progress(l.line).input_waiting; }));
        QVERIFY(!pacer.quiet(l.line));
        QVERIFY(wait_until([&] { return l.wakes.load() == 1; }));
        QThread::msleep(100);
        QCOMPARE(pacer.progress(l.line).written, std::int64_t(0));
        QCOMPARE(l.pty.take(), QByteArray());
        l.read_input();
        pacer.resume(l.line);
        QCOMPARE(l.pty.take(int(bytes.size()), 20000), bytes);
        pacer.remove(l.line);
    }

    // The writer's own hold (it read the machine's byte itself): nothing more goes once
    // hold() has returned, until resume().
    void the_writer_holds_and_resumes() {
        LinePacer pacer;
        PacedLine l(pacer, 9600);
        const QByteArray bytes = program(1000);
        pacer.queue(l.line, bytes, 0);
        QByteArray got = l.pty.take(50);
        pacer.hold(l.line);
        const std::int64_t held_at = pacer.progress(l.line).written;
        QThread::msleep(150);
        QCOMPARE(pacer.progress(l.line).written, held_at);
        pacer.resume(l.line);
        got += l.pty.take(int(bytes.size() - got.size()), 20000);
        QCOMPARE(got, bytes);
        pacer.remove(l.line);
    }

    // A cancel drops exactly what was not written; nothing of it comes later.
    void cancel_drops_the_rest() {
        LinePacer pacer;
        PacedLine l(pacer, 9600);
        const QByteArray bytes = program(2000);
        pacer.queue(l.line, bytes, 0);
        QByteArray got = l.pty.take(40);
        const qsizetype dropped = pacer.cancel(l.line);
        QVERIFY(dropped > 0);
        const LinePacer::Progress p = pacer.progress(l.line);
        QCOMPARE(p.unwritten, qsizetype(0));
        QCOMPARE(p.written + dropped, std::int64_t(bytes.size()));
        QThread::msleep(100);
        got += l.pty.take();
        QCOMPARE(got, bytes.left(qsizetype(p.written)));
        pacer.remove(l.line);
    }

    // The machine's end goes away: the write fails, the writer is told with the error,
    // and the pacer keeps serving the other line.
    void a_lost_line_tells_its_writer() {
        LinePacer pacer;
        PacedLine lost(pacer, 9600);
        PacedLine other(pacer, 9600);
        const QByteArray bytes = program(400);
        pacer.queue(lost.line, bytes, 0);
        pacer.queue(other.line, bytes, 0);
        QVERIFY(lost.pty.take(20).size() >= 20);
        lost.pty.hang_up();
        QVERIFY(wait_until([&] { return pacer.progress(lost.line).error != 0; }));
        QVERIFY(lost.wakes.load() >= 1);
        QCOMPARE(other.pty.take(int(bytes.size()), 20000), bytes);
        pacer.remove(lost.line);
        pacer.remove(other.line);
    }
};

QTEST_GUILESS_MAIN(TestLinePacer)
#include "test_line_pacer.moc"
