#include "wire_input.h"

#include <QtTest>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::nanoseconds char_time = 1ms;

// Each read: when it came (in characters after the first) and how many bytes it took.
struct Read {
    double at_chars;
    int bytes;
};

// Every byte's arrival, in characters after the first read.
std::vector<double> arrivals(const std::vector<Read>& reads) {
    WireInput wire(char_time);
    const TimePoint start{};
    for (const Read& r : reads)
        wire.push(QByteArray(r.bytes, 'x'),
                  start +
                      std::chrono::duration_cast<std::chrono::nanoseconds>(r.at_chars * char_time));
    std::vector<double> out;
    while (const auto a = wire.take(TimePoint::max()))
        out.push_back(std::chrono::duration<double>(a->at - start).count() /
                      std::chrono::duration<double>(char_time).count());
    return out;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Read>)
Q_DECLARE_METATYPE(std::vector<double>)

class TestWireInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void arrivals_follow_the_line_rate_data() {
        QTest::addColumn<std::vector<Read>>("reads");
        QTest::addColumn<std::vector<double>>("expected");
        // What is written ahead of the line stays in flight, one character apart.
        QTest::newRow("a burst") << std::vector<Read>{{0, 4}} << std::vector<double>{0, 1, 2, 3};
        // Two characters every two characters: the wire runs without a gap.
        QTest::newRow("paced") << std::vector<Read>{{0, 2}, {2, 2}, {4, 2}}
                               << std::vector<double>{0, 1, 2, 3, 4, 5};
        // One read three characters late: the bytes keep their turns, and the later
        // reads, on time again, are not pushed back.
        QTest::newRow("one late read")
            << std::vector<Read>{{0, 2}, {5, 2}, {6, 2}} << std::vector<double>{0, 1, 2, 3, 4, 5};
        // Later than the slack: the sender paused, the wire starts again at the read.
        constexpr double paused = 3.0 + WireInput::late_read_characters;
        QTest::newRow("a pause") << std::vector<Read>{{0, 1}, {paused, 2}}
                                 << std::vector<double>{0, paused, paused + 1};
        // Exactly at the slack's end: still on schedule.
        QTest::newRow("at the slack")
            << std::vector<Read>{{0, 1}, {1.0 + WireInput::late_read_characters, 1}}
            << std::vector<double>{0, 1};
        // Written faster than the line: the bytes wait for their turns.
        QTest::newRow("too fast") << std::vector<Read>{{0, 2}, {0.5, 2}}
                                  << std::vector<double>{0, 1, 2, 3};
    }
    void arrivals_follow_the_line_rate() {
        QFETCH(std::vector<Read>, reads);
        QFETCH(std::vector<double>, expected);
        const std::vector<double> got = arrivals(reads);
        QCOMPARE(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            QVERIFY2(std::abs(got[i] - expected[i]) < 1e-6,
                     qPrintable(QStringLiteral("byte %1 at %2, expected %3")
                                    .arg(i)
                                    .arg(got[i])
                                    .arg(expected[i])));
    }

    // A byte does not arrive before its time.
    void nothing_arrives_early() {
        WireInput wire(char_time);
        const TimePoint start{};
        wire.push("ab", start);
        QVERIFY(wire.take(start).has_value());
        QVERIFY(!wire.take(start + char_time / 2).has_value());
        QVERIFY(wire.take(start + char_time).has_value());
        QVERIFY(wire.empty());
    }
};

QTEST_APPLESS_MAIN(TestWireInput)
#include "test_wire_input.moc"
