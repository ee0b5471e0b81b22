// The waits a send uses: a hold ends with the first event of any kind, and not before;
// the quiet sleep's event pass runs pending events only when one is due.
#include "serial/event_wait.h"
#include "serial/quiet_sleep.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

class TestEventWait : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Whatever the event (a timer, a queued call, data on a descriptor), the wait ends
    // once it has been handled, and the handler ran first.
    void next_event_ends_with_any_event_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("timer") << "timer";
        QTest::newRow("queued call") << "queued";
        QTest::newRow("readable descriptor") << "fd";
    }
    void next_event_ends_with_any_event() {
        QFETCH(QString, kind);
        bool handled = false;
        int fds[2] = {-1, -1};
        std::unique_ptr<QSocketNotifier> notifier;
        if (kind == "timer") {
            QTimer::singleShot(30, this, [&] { handled = true; });
        } else if (kind == "queued") {
            QMetaObject::invokeMethod(
                this, [&] { handled = true; }, Qt::QueuedConnection);
        } else {
            QVERIFY(::pipe(fds) == 0);
            notifier = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
            connect(notifier.get(), &QSocketNotifier::activated, this, [&] {
                char c;
                QCOMPARE(::read(fds[0], &c, 1), ssize_t(1));
                handled = true;
            });
            QTimer::singleShot(30, this, [&] { QCOMPARE(::write(fds[1], "x", 1), ssize_t(1)); });
        }
        // A hold that stops at the first event may see the writer's timer first: it holds
        // on, as a send does, until the handler it waits for has run.
        for (int i = 0; i < 5 && !handled; ++i)
            QCOMPARE(EventWait::next_event(20'000'000'000), EventWait::Result::Woken);
        QVERIFY(handled);
        if (fds[0] >= 0) {
            notifier.reset();
            ::close(fds[0]);
            ::close(fds[1]);
        }
    }

    // With nothing to do, the wait ends at its limit (events left over from the tests
    // before may end the first waits).
    void next_event_times_out_when_nothing_happens() {
        EventWait::Result result = EventWait::Result::Woken;
        for (int i = 0; i < 10 && result != EventWait::Result::TimedOut; ++i)
            result = EventWait::next_event(50'000'000);
        QCOMPARE(result, EventWait::Result::TimedOut);
    }

    // Between bursts, pending events run only once the interval since the last pass is
    // over; a wait of the ordinary kind counts as a pass. (Where the computer stalled for
    // the whole interval between two calls, the pass was due, and that is not checked.)
    void event_pass_runs_only_when_due() {
        bool ran = false;
        const std::int64_t start = monotonic_ns();
        quiet_sleep::events_ran();
        QMetaObject::invokeMethod(
            this, [&] { ran = true; }, Qt::QueuedConnection);
        const bool early = quiet_sleep::events_if_due();
        if (monotonic_ns() - start < quiet_sleep::event_pass_interval_ns) {
            QVERIFY(!early);
            QVERIFY(!ran);
        }
        quiet_sleep::sleep_ns(quiet_sleep::event_pass_interval_ns + 1'000'000);
        QVERIFY(quiet_sleep::events_if_due());
        QVERIFY(ran);
    }
};

QTEST_GUILESS_MAIN(TestEventWait)
#include "test_event_wait.moc"
