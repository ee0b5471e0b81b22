#include "serial/pacing_clock.h"

#include <QtTest>

// The clock lets at most two characters be queued ahead of the wire, and lets the next
// byte go as soon as the wire is down to its last one, so the line never runs dry.
class TestPacingClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void character_time_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("bits");
        QTest::addColumn<qint64>("ns");
        QTest::newRow("9600 8N1") << 9600 << 10 << qint64(1'041'667);
        QTest::newRow("4800 7E2") << 4800 << 11 << qint64(2'291'667);
        QTest::newRow("110 7E2") << 110 << 11 << qint64(100'000'000);
        QTest::newRow("256000 8N1") << 256000 << 10 << qint64(39'063);
    }
    void character_time() {
        QFETCH(int, baud);
        QFETCH(int, bits);
        QFETCH(qint64, ns);
        PacingClock c;
        c.set_line(baud, bits);
        QCOMPARE(qint64(c.character_ns()), ns);
    }

    void idle_line_takes_two_characters() {
        PacingClock c;
        c.set_line(9600, 10);
        QCOMPARE(c.writable_now(1'000'000'000, 100), 2);
        QCOMPARE(c.writable_now(1'000'000'000, 1), 1);
        QCOMPARE(qint64(c.wait_ns(1'000'000'000)), qint64(0));
    }

    void queue_never_exceeds_two_characters() {
        PacingClock c;
        c.set_line(9600, 10);
        const std::int64_t ch = c.character_ns();
        std::int64_t now = 5'000'000;
        int sent = 0;
        // A writer that wakes exactly when told: over a simulated second, every byte it
        // writes finds at most one character queued, and the wire never idles.
        while (sent < 960) {
            const int n = c.writable_now(now, 960 - sent);
            if (n == 0) {
                const std::int64_t wait = c.wait_ns(now);
                QVERIFY(wait > 0);
                now += wait;
                continue;
            }
            QVERIFY(c.idle_at() - now <= ch); // at most one character still queued
            c.written(now, n);
            sent += n;
            QVERIFY(c.idle_at() - now <= 2 * ch);
        }
        // 960 characters at 9600 8N1: one second of line, less the two queued at the end.
        const std::int64_t line_time = 960 * ch;
        QVERIFY(c.idle_at() - 5'000'000 <= line_time + ch);
        QVERIFY(now - 5'000'000 >= line_time - 2 * ch);
    }

    void late_writer_does_not_bank_time() {
        PacingClock c;
        c.set_line(9600, 10);
        c.written(0, 2);
        // Long after the wire went idle: still only two may go, not the idle time's worth.
        QCOMPARE(c.writable_now(1'000'000'000, 1000), 2);
    }

    void reset_forgets_the_queue() {
        PacingClock c;
        c.set_line(300, 10);
        c.written(0, 2);
        QCOMPARE(c.writable_now(0, 10), 0);
        c.reset();
        QCOMPARE(c.writable_now(0, 10), 2);
    }
};

QTEST_GUILESS_MAIN(TestPacingClock)
#include "test_pacing_clock.moc"
