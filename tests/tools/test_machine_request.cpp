/*
 * Runs the simulator in request mode against a scripted far end and compares the bytes on the line
 * with the text it saves. Each test answers only after it has read an XON, the sign that the
 * simulator is ready. One test lets the answer run to its DC4 and the other closes the line before
 * any DC4; both then check the exit code, the ANSWER summary and the saved file.
 */
#include "support/byte_literals.h"
#include "support/machine_harness.h"

#include <QtTest>

// The test plays an Auto Serve server: it takes the request, closes and reopens its port as
// the server does before it answers, waits for the control's XON and sends the program.
class TestMachineRequest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sends_the_request_and_collects_the_answer_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("ascii") << QStringList{"--request", "(G* PART1)"}
                               << QByteArray("(G* PART1)\r\n\x14")
                               << QByteArray("%\r\nO0001\r\nM30\r\n%\r\n\x14")
                               << QByteArray("%\nO0001\nM30\n%\n");
        // Each --request adds a line. With lf and --no-dc4 the request has neither CR nor DC4, yet
        // the answer still ends at its DC4: the switch affects only what is sent.
        QTest::newRow("ascii, framed in % lines, LF")
            << QStringList{"--request", "%",     "--request", "(S* BRACKET)", "--request",
                           "%",         "--eob", "lf",        "--no-dc4"}
            << QByteArray("%\n(S* BRACKET)\n%\n") << QByteArray("N1\n\x14") << QByteArray("N1\n");
        // The 10 characters of (G* PART1) become 12 bytes: one code each, then 0x80 for the block
        // end and 0x14.
        QTest::newRow("eia") << QStringList{"--code", "eia", "--request", "(G* PART1)"}
                             << bytes({0x1A, 0x67, 0x10, 0x10, 0x57, 0x61, 0x49, 0x23, 0x01, 0x4A,
                                       0x80, 0x14})
                             << bytes({0x5B, 0x80, 0x46, 0x20, 0x20, 0x20, 0x01, 0x80, 0x14})
                             << QByteArray("%\nO0001\n");
    }
    void sends_the_request_and_collects_the_answer() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, text);
        MachineHarness m;
        QVERIFY(m.start(QStringList{"request", "--baud", "115200", "--request-delay", "0",
                                    "--xon-delay", "50", "--xon-repeat", "200", "--linger", "0",
                                    "--out", m.temp_file("answer.nc")} +
                        args));
        QVERIFY(m.open_line());
        QCOMPARE(m.read_count(int(request.size()), 5000), request);
        m.close_line();
        QVERIFY(m.open_line());
        // XON is repeated every 200 ms, so one sent while the port was closed is followed by
        // another.
        QVERIFY(m.read_until_byte(0x11, 5000).endsWith('\x11'));
        QVERIFY(m.write(answer));
        QVERIFY(m.wait_for_exit());
        QCOMPARE(m.exit_code(), 0);
        QCOMPARE(m.read_file("answer.nc"), text);
        const auto s = m.summary("ANSWER");
        QCOMPARE(s.value("end"), QString("dc4"));
        QCOMPARE(s.value("request_chars").toInt(), request.size());
        QVERIFY(s.value("xon_sent").toInt() >= 1);
        QVERIFY(s.value("xon_to_first_byte_ms").toInt() >= 0);
        QVERIFY(s.value("request_to_first_byte_ms").toInt() >= 0);
    }

    void hang_up_during_the_answer_is_reported() {
        MachineHarness m;
        QVERIFY(
            m.start({"request", "--request", "(G* PART1)", "--baud", "115200", "--request-delay",
                     "0", "--xon-delay", "0", "--out", m.temp_file("answer.nc")}));
        QVERIFY(m.open_line());
        // The request has not been read separately here, so it arrives in front of the XON; hence
        // endsWith.
        QVERIFY(m.read_until_byte(0x11, 5000).endsWith('\x11'));
        QVERIFY(m.write("%\nN1\n"));
        // Also gives the simulator 100 ms to read the 5 bytes; closing at once could discard them.
        QVERIFY(m.read_for(100).size() <= 1); // at most a repeated XON
        m.close_line();
        QVERIFY(m.wait_for_exit());
        QCOMPARE(m.exit_code(), 3);
        QCOMPARE(m.summary("ANSWER").value("end"), QString("hangup"));
        // What came before the hang-up is still saved.
        QCOMPARE(m.read_file("answer.nc"), QByteArray("%\nN1\n"));
    }
};

QTEST_GUILESS_MAIN(TestMachineRequest)
#include "test_machine_request.moc"
