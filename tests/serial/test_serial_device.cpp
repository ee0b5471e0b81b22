/*
 * Drives a FakeSerialDevice to check what the SerialDevice interface promises, so no real port is
 * needed. Each test builds its own fake, acts as the far end through calls such as inject, set_cts
 * and lose_device, and reads the outcome from signals, return values and error_code. Nothing is
 * shared between tests, so their order does not matter. The functions ending in _data fill the
 * table whose rows the test of the same name then runs through one by one.
 */
#include "serial/fake_serial_device.h"

#include <QtTest>

#include <cerrno>

// Qt Test keeps table cells as QVariant, which needs the enum registered before addColumn and
// QFETCH can name it.
Q_DECLARE_METATYPE(LineControl)

// Rules every port keeps, whatever the driver: events one at a time, a closed or lost
// port, lines under handshake control.
class TestSerialDevice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A handler that runs the event loop (as a send does) gets no second event in the
    // middle of it; what came meanwhile follows, in order, once it returns.
    void events_arrive_one_at_a_time() {
        FakeSerialDevice port;
        QVERIFY(port.open());
        int depth = 0;
        int max_depth = 0;
        QStringList seen;
        // Runs three times, for "A", "B" and "CD". If an event were delivered inside the first
        // call, depth would reach 2 and max_depth would keep that.
        connect(&port, &SerialDevice::characters_received, this, [&](int count) {
            ++depth;
            max_depth = std::max(max_depth, depth);
            seen << QString("rx %1").arg(count);
            // Only the first call injects more; otherwise each delivery would cause the next one
            // without end.
            if (seen.size() == 1) {
                port.inject("B");
                port.set_cts(false);
                port.inject_line_error(LineError::Framing);
                port.inject("CD");
                QCoreApplication::processEvents();
                QCOMPARE(seen.size(), 1);
                QCOMPARE(port.read_all(), QByteArray("ABCD")); // the data is readable at once
            }
            --depth;
        });
        connect(&port, &SerialDevice::cts_changed, this,
                [&](bool on) { seen << QString("cts %1").arg(on); });
        connect(&port, &SerialDevice::line_error, this,
                [&](int e) { seen << QString("error %1").arg(e); });
        port.inject("A");
        QCOMPARE(max_depth, 1);
        // Nothing runs the event loop after inject, so the held events must have gone out before
        // it returned. "error 8" is LineError::Framing as an int, and "rx 2" is "CD", injected in
        // one call and reported as one event.
        QCOMPARE(seen, (QStringList{"rx 1", "rx 1", "cts 0", "error 8", "rx 2"}));
    }

    void closing_drops_held_back_events() {
        FakeSerialDevice port;
        QVERIFY(port.open());
        QSignalSpy cts(&port, &SerialDevice::cts_changed);
        connect(&port, &SerialDevice::characters_received, this, [&] {
            // The CTS change comes while the receive handler still runs, so it is held back, and
            // close must then discard it instead of delivering it on return.
            port.set_cts(false);
            port.close();
        });
        port.inject("A");
        QCOMPARE(cts.count(), 0);
    }

    void event_character_and_monitored_events() {
        FakeSerialDevice port;
        QVERIFY(port.open());
        QSignalSpy rx(&port, &SerialDevice::characters_received);
        QSignalSpy flag(&port, &SerialDevice::event_character_received);
        // The length is given because a plain C string would end at the first NUL. One injected
        // block of three bytes gives one signal of each kind, not one per byte.
        port.inject(QByteArray("%\0\0", 3));
        QCOMPARE(rx.count(), 1);
        QCOMPARE(flag.count(), 1);
        port.set_monitored_events(SerialEvent::CtsChanged);
        port.inject(QByteArray("\0", 1));
        QCOMPARE(rx.count(), 1);
        QCOMPARE(flag.count(), 1);
        QCOMPARE(port.read_all(), QByteArray("%\0\0\0", 4)); // data is kept all the same
    }

    void closed_port_writes_nothing() {
        FakeSerialDevice port;
        // A port that is merely closed takes 0 bytes, while a lost one returns -1, so callers can
        // tell the two apart.
        QCOMPARE(port.write("N10"), qint64(0));
        QVERIFY(!port.write_char('%'));
        QVERIFY(port.read_all().isEmpty());
        QVERIFY(!port.purge_read_write());
        QVERIFY(!port.set_dtr_on());
        QVERIFY(!port.cts());
        QVERIFY(!port.output_held_for_cts());
        QVERIFY(port.writes().empty());
    }

    // A lost port fails every write until the program closes or reopens it, so that a
    // send in progress ends with an error rather than "finished".
    void lost_port_fails_writes_until_reopened() {
        FakeSerialDevice port;
        QVERIFY(port.open());
        QSignalSpy lost(&port, &SerialDevice::device_lost);
        port.lose_device(ENXIO);
        QVERIFY(!port.is_open());
        QVERIFY(port.was_lost());
        QCOMPARE(port.error_code(), ENXIO);
        QCOMPARE(lost.count(), 0); // reported from the event loop, after the code that noticed
        QCOMPARE(port.write("N10"), qint64(-1));
        QVERIFY(lost.wait(5000));
        QCOMPARE(lost.count(), 1);
        // Closing ends the lost state: write goes from -1 to 0, and after a new open to 3, the
        // length of "N10".
        port.close();
        QCOMPARE(port.write("N10"), qint64(0));
        QVERIFY(port.open());
        QCOMPARE(port.write("N10"), qint64(3));
    }

    void lost_report_of_a_past_session_is_dropped() {
        FakeSerialDevice port;
        QVERIFY(port.open());
        QSignalSpy lost(&port, &SerialDevice::device_lost);
        port.lose_device();
        // Reopens before the event loop has run, while the loss report is still pending. Delivered
        // now, it would speak of a port that is open again.
        QVERIFY(port.open());
        // Gives a pending report time to arrive; without the wait the count would be 0 in any
        // case.
        QTest::qWait(50);
        QCOMPARE(lost.count(), 0);
    }

    void lines_under_handshake_refuse_manual_control_data() {
        QTest::addColumn<LineControl>("control");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("disabled") << LineControl::Disabled << true;
        QTest::newRow("enabled") << LineControl::Enabled << true;
        QTest::newRow("handshake") << LineControl::Handshake << false;
    }
    void lines_under_handshake_refuse_manual_control() {
        QFETCH(LineControl, control);
        QFETCH(bool, accepted);
        FakeSerialDevice port;
        QVERIFY(port.open());
        QVERIFY(port.set_dtr_control(control));
        QVERIFY(port.set_rts_control(control));
        QCOMPARE(port.set_dtr_on(), accepted);
        QCOMPARE(port.set_rts_on(), accepted);
        if (!accepted)
            QCOMPARE(port.error_code(), EINVAL);
    }

    void refused_flow_change_keeps_the_old_fields() {
        FakeSerialDevice port;
        QVERIFY(port.open());
        // Makes the fake refuse the flow change with EIO. The stored field must then still
        // describe what the port really uses.
        port.set_flow_error(EIO);
        QVERIFY(!port.set_out_cts_flow(true));
        QCOMPARE(port.flow_control().out_cts_flow, false);
        QCOMPARE(port.error_code(), EIO);
        port.close();
        QVERIFY(port.set_out_cts_flow(true)); // closed: kept for the next open
    }

    // Output is held only when CTS is off and CTS flow is on; the steps change one condition at a
    // time.
    void cts_hold_follows_the_line_and_the_field() {
        FakeSerialDevice port;
        QVERIFY(port.open());
        port.set_cts(false);
        QVERIFY(!port.output_held_for_cts()); // no CTS flow: nothing holds the output
        port.set_out_cts_flow(true);
        QVERIFY(port.output_held_for_cts());
        port.set_cts(true);
        QVERIFY(!port.output_held_for_cts());
    }

    void bits_per_character_data() {
        QTest::addColumn<int>("data");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("bits");
        // The sum is one start bit, the data bits, one parity bit unless the parity is None, and
        // the stop bits: 7E2 gives 1 + 7 + 1 + 2 = 11.
        QTest::newRow("8N1") << 8 << int(Parity::None) << 1 << 10;
        QTest::newRow("7E2") << 7 << int(Parity::Even) << 2 << 11;
        QTest::newRow("7O1") << 7 << int(Parity::Odd) << 1 << 10;
        QTest::newRow("8E2") << 8 << int(Parity::Even) << 2 << 12;
    }
    void bits_per_character() {
        QFETCH(int, data);
        QFETCH(int, parity);
        QFETCH(int, stop);
        QFETCH(int, bits);
        // The port stays closed, as the count comes from the settings alone.
        FakeSerialDevice port;
        port.set_data_bits(data);
        port.set_parity(Parity(parity));
        port.set_stop_bits(stop);
        QCOMPARE(port.bits_per_character(), bits);
    }
};

// Creates a QCoreApplication, which gives the tests an event loop without a display. The moc file
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSerialDevice)
#include "test_serial_device.moc"
