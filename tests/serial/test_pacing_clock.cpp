#include "serial/pacing_clock.h"

#include <QtTest>

// The clock keeps a lead of about half a millisecond of line (never fewer than two
// characters) queued ahead of the wire, refills it when the wire is down to its last
// character, so the line never runs dry, and never lets more than the lead go at once.
class TestPacingClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { PacingClock::set_lead_time_ns(PacingClock::default_lead_ns); }
    void cleanup() { PacingClock::set_lead_time_ns(PacingClock::default_lead_ns); }

    // Every rate a profile may choose, 8N1: the characters in flight and how often a
    // writer that always has data wakes.
    void lead_follows_the_rate_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("lead");
        QTest::addColumn<qint64>("periodNs");
        QTest::newRow("110") << 110 << 2 << qint64(90'909'091);
        QTest::newRow("300") << 300 << 2 << qint64(33'333'334);
        QTest::newRow("600") << 600 << 2 << qint64(16'666'667);
        QTest::newRow("1200") << 1200 << 2 << qint64(8'333'334);
        QTest::newRow("2400") << 2400 << 2 << qint64(4'166'667);
        QTest::newRow("4800") << 4800 << 2 << qint64(2'083'334);
        QTest::newRow("9600") << 9600 << 2 << qint64(1'041'667);
        QTest::newRow("14400") << 14400 << 2 << qint64(694'445);
        QTest::newRow("19200") << 19200 << 2 << qint64(520'834);
        QTest::newRow("38400") << 38400 << 2 << qint64(260'417);
        QTest::newRow("56000") << 56000 << 3 << qint64(357'144);
        QTest::newRow("57600") << 57600 << 3 << qint64(347'224);
        QTest::newRow("115200") << 115200 << 6 << qint64(434'030);
        QTest::newRow("128000") << 128000 << 6 << qint64(390'625);
        QTest::newRow("256000") << 256000 << 13 << qint64(468'756);
    }
    void lead_follows_the_rate() {
        QFETCH(int, baud);
        QFETCH(int, lead);
        QFETCH(qint64, periodNs);
        PacingClock c;
        c.set_line(baud, 10);
        QCOMPARE(c.lead_characters(), lead);
        QCOMPARE(qint64(c.wake_period_ns()), periodNs);
        const std::int64_t ch = c.character_ns();

        // A writer with plenty to send that wakes exactly when told: after the first
        // burst it writes lead-1 characters per wake-up, the queue never holds more than
        // the lead and never runs dry, and the wake-ups come one period apart.
        std::int64_t now = 1'000'000'000;
        QCOMPARE(c.writable_now(now, 1 << 20), lead);
        c.written(now, lead);
        const std::int64_t start_idle = c.idle_at();
        int wakes = 0;
        int sent = 0;
        while (wakes < 40) {
            QCOMPARE(c.writable_now(now, 1 << 20), 0);
            const std::int64_t wait = c.wait_ns(now);
            QCOMPARE(qint64(wait), periodNs);
            now += wait;
            ++wakes;
            QVERIFY(c.idle_at() - now == ch); // the last character is still on the wire
            const int n = c.writable_now(now, 1 << 20);
            QCOMPARE(n, lead - 1);
            c.written(now, n);
            sent += n;
            QVERIFY(c.idle_at() - now <= std::int64_t(lead) * ch);
        }
        // The line stayed full: the wire's end moved by exactly what was written.
        QCOMPARE(qint64(c.idle_at() - start_idle), qint64(std::int64_t(sent) * ch));

        // A wake-up that comes far too late lets out the lead and no more.
        now = c.idle_at() + 100 * periodNs;
        QCOMPARE(c.writable_now(now, 1 << 20), lead);
        // Byte by byte, as a send by character writes, the lead fills just the same.
        for (int i = 0; i < lead; ++i) {
            QCOMPARE(qint64(c.wait_ns(now)), qint64(0));
            QVERIFY(c.writable_now(now, 1) == 1);
            c.written(now, 1);
        }
        QCOMPARE(c.writable_now(now, 1), 0);
        QCOMPARE(qint64(c.wait_ns(now)), periodNs);
    }

    // With no lead time the clock keeps two characters at every rate and the writer wakes
    // for each: the pacing of earlier versions, which the benchmarks compare against.
    void no_lead_time_wakes_per_character() {
        PacingClock::set_lead_time_ns(0);
        PacingClock c;
        c.set_line(115200, 10);
        QCOMPARE(c.lead_characters(), 2);
        QCOMPARE(qint64(c.wake_period_ns()), qint64(c.character_ns()));
    }

    // The driver's own count of its queue (a real UART) raises the clock's estimate when it
    // holds more, as when its flow control holds the output; a smaller count is ignored,
    // since the driver does not count what the hardware buffer already took.
    void driver_queue_only_adds() {
        PacingClock c;
        c.set_line(115200, 10);
        const std::int64_t ch = c.character_ns();
        c.written(0, 6);
        c.driver_queue(0, 2);
        QCOMPARE(qint64(c.idle_at()), qint64(6 * ch));
        // Long after the clock thinks the wire is idle, the driver still holds 40.
        const std::int64_t later = 100 * ch;
        QCOMPARE(c.writable_now(later, 100), 6);
        c.driver_queue(later, 40);
        QCOMPARE(c.writable_now(later, 100), 0);
        QCOMPARE(qint64(c.wait_ns(later)), qint64(39 * ch));
        c.driver_queue(later, 0);
        QCOMPARE(qint64(c.idle_at()), qint64(later + 40 * ch));
    }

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

    void lead_with_other_framing_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("lead");
        QTest::newRow("115200 7E2") << 115200 << 11 << 5;
        QTest::newRow("57600 7E2") << 57600 << 11 << 3;
        QTest::newRow("38400 7N1") << 38400 << 9 << 2;
    }
    void lead_with_other_framing() {
        QFETCH(int, baud);
        QFETCH(int, bits);
        QFETCH(int, lead);
        PacingClock c;
        c.set_line(baud, bits);
        QCOMPARE(c.lead_characters(), lead);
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
