// A second Send while a send runs (a D-Bus client may send twice; the window's own button
// is disabled meanwhile): the first send is abandoned and writes nothing more, ever; the
// second goes out whole and once, and its end is the last word on the status line.
//
// The port is the fake one, paced: a write hands over one byte at a time and lets the
// event loop run between them, as a port on a slow line does inside its write, so the
// second Send can come in the middle of a burst. Its lines are longer than the first
// send's, so the buffers of the first are reallocated under it (the sanitizers see any
// read of them).

#include "prepared_program.h"
#include "send_rig.h"

#include "i18n/text_table.h"
#include "transfer/line_preparation.h"

#include <QtTest>

namespace {

// `count` lines, each `prefix` and a number padded to `width` characters.
QStringList numbered(const QString& prefix, int count, int width) {
    QStringList lines;
    for (int i = 1; i <= count; ++i) {
        QString line = prefix + QString::number(i * 10);
        lines << line.leftJustified(width, QLatin1Char('0'));
    }
    return lines;
}

} // namespace

class TestSecondSend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { set_default_texts(); }

    void second_send_takes_over_data() {
        QTest::addColumn<bool>("byLine");
        QTest::addColumn<bool>("duringHold");
        QTest::newRow("by char, during a hold") << false << true;
        QTest::newRow("by char, during a burst") << false << false;
        QTest::newRow("by line, during a hold") << true << true;
        QTest::newRow("by line, during a burst") << true << false;
    }
    void second_send_takes_over() {
        QFETCH(bool, byLine);
        QFETCH(bool, duringHold);
        SendRig rig;
        rig.attach_reader();
        rig.fake->set_paced(true);
        rig.profile.CommBaudRate = 115200;
        rig.profile.SendByLine = byLine ? 1 : 0;
        // A hold is the machine's XOFF; a burst needs no flow control, and by line the
        // whole line is then one write.
        rig.profile.CommHandshake = duringHold ? 0 : 1;
        rig.profile.AfterString = "M02";
        const QStringList first = numbered("N", 40, 24);
        const QStringList second = numbered("X", 12, 400);
        rig.text.set_text(first.join('\n'));

        qint64 mark = -1;
        bool posted = false;
        const auto send_again = [&] {
            mark = rig.fake->written().size();
            rig.text.set_text(second.join('\n'));
            rig.engine->SendButtonClick(); // as the automation object's Send does
        };
        if (duringHold) {
            // The machine says XOFF after 100 bytes and never XON; the second Send comes
            // while the first is held.
            rig.at_byte(100, [&] {
                rig.fake->inject("\x13");
                QTimer::singleShot(50, send_again);
            });
        } else {
            // The second Send comes between two bytes of one write.
            rig.fake->between_bytes = [&](qint64 written) {
                if (!posted && written >= 103) {
                    posted = true;
                    QTimer::singleShot(0, send_again);
                }
            };
        }
        rig.engine->SendButtonClick();
        QVERIFY(QTest::qWaitFor([&] { return mark >= 0 && !rig.state.sending; }, 20000));
        // An abandoned send that goes on would show itself within a tick or two.
        QTest::qWait(50);
        QVERIFY(mark >= 100);
        QCOMPARE(rig.fake->written().mid(mark), prepared(second, rig.profile) + "\x14M02");
        QCOMPARE(rig.status.last_note(), QString("Finished Sending"));
        QVERIFY(!rig.state.sending);
        QVERIFY(!rig.engine->loop_timer_active());
        QVERIFY(!rig.controls.busy);
    }
};

QTEST_MAIN(TestSecondSend)
#include "test_second_send.moc"
