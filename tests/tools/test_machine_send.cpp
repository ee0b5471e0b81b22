#include "support/byte_literals.h"
#include "support/machine_harness.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// A literal that holds NUL characters, all of it.
template <qsizetype N> QByteArray with_nuls(const char (&text)[N]) {
    return QByteArray(text, N - 1);
}

} // namespace

class TestMachineSend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sends_the_exact_bytes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("ascii: leader, DC2, CR LF, DC4")
            << QStringList{"--leader", "3", "--dc2", "--dc4"}
            << QByteArray("%\nO1\nN10 G01 X1.0\n%\n")
            << with_nuls("\0\0\0\x12%\r\nO1\r\nN10 G01 X1.0\r\n%\r\n\x14");
        QTest::newRow("ascii: file line ends replaced, no DC4")
            << QStringList{"--eob", "lfcrcr"} << QByteArray("%\r\nM30\r\n%\r\n")
            << QByteArray("%\n\r\rM30\n\r\r%\n\r\r");
        QTest::newRow("iso: parity, last line without line end")
            << QStringList{"--code", "iso", "--eob", "lf"} << QByteArray("%\r\nG01 X1.0\r\n%")
            << bytes({0xA5, 0x0A, 0x47, 0x30, 0xB1, 0xA0, 0xD8, 0xB1, 0x2E, 0x30, 0x0A, 0xA5});
        QTest::newRow("eia: table, blank for lower case, DC4")
            << QStringList{"--code", "eia", "--leader", "2", "--dc4"}
            << QByteArray("%\nN10\ng1\n%\n")
            << bytes({0x00, 0x00, 0x5B, 0x80, 0x45, 0x01, 0x20, 0x80, 0x10, 0x01, 0x80, 0x5B, 0x80,
                      0x14});
    }
    void sends_the_exact_bytes() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, program);
        QFETCH(QByteArray, line);
        MachineHarness m;
        QVERIFY(m.write_file("prog.nc", program));
        // The simulator keeps the line open a while after its last byte: a pseudo-terminal
        // whose other end closes throws away what this end has not read yet.
        QVERIFY(m.start(QStringList{"send", m.temp_file("prog.nc"), "--baud", "115200",
                                    "--start-delay", "0", "--linger", "200"} +
                        args));
        QVERIFY(m.open_line());
        QByteArray got = m.read_count(int(line.size()), 5000);
        QVERIFY(m.wait_for_exit());
        got += m.read_for(50); // nothing may follow
        QCOMPARE(got, line);
        QCOMPARE(m.exit_code(), 0);
        const auto s = m.summary("SENT");
        QCOMPARE(s.value("chars").toInt(), line.size());
        QCOMPARE(s.value("end"), QString("complete"));
    }

    // At 1200 baud a character takes 9 ms; held for 300 ms the control finishes only the
    // character already on its way, and after XON the rest follows without loss. The test
    // reads and answers from another process, which a loaded machine may leave waiting:
    // a few characters of slack, against the 33 a control ignoring XOFF would send.
    void obeys_xoff_and_xon() {
        QFETCH(QString, code);
        QFETCH(QByteArray, xoff);
        const QByteArray program = QByteArray("N10 G01 X1.0 Y2.0\n").repeated(4);
        MachineHarness m;
        QVERIFY(m.write_file("prog.nc", program));
        QVERIFY(m.start({"send", m.temp_file("prog.nc"), "--baud", "1200", "--code", code, "--eob",
                         "lf", "--start-delay", "0", "--linger", "200"}));
        QVERIFY(m.open_line());
        QByteArray got = m.read_count(5, 5000);
        QVERIFY(m.write(xoff));
        const QByteArray while_held = m.read_for(300);
        QVERIFY2(while_held.size() <= 6, QByteArray::number(while_held.size()));
        got += while_held;
        QVERIFY(m.write("\x11"));
        got += m.read_count(int(program.size()) - int(got.size()), 10000);
        QVERIFY(m.wait_for_exit());
        QCOMPARE(got.size(), program.size());
        const auto s = m.summary("SENT");
        QCOMPARE(s.value("xoff"), QString("1"));
        QVERIFY(s.value("held_ms").toInt() > 0);
    }
    void obeys_xoff_and_xon_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("xoff");
        QTest::newRow("ascii") << "ascii" << QByteArray("\x13");
        QTest::newRow("eia, XOFF as 0x91") << "eia" << QByteArray("\x91");
        QTest::newRow("eia, plain XOFF") << "eia" << QByteArray("\x13");
    }

    // The line rate bounds the output from above, whatever the load on the test machine.
    void paces_to_the_line_rate() {
        MachineHarness m;
        QVERIFY(m.write_file("prog.nc", QByteArray(49, 'A') + '\n'));
        QVERIFY(m.start({"send", m.temp_file("prog.nc"), "--baud", "9600", "--data-bits", "8",
                         "--parity", "N", "--stop-bits", "1", "--eob", "lf", "--start-delay", "0",
                         "--linger", "0"}));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(m.open_line());
        const QByteArray got = m.read_count(50, 5000);
        const qint64 elapsed_ms = timer.elapsed();
        QCOMPARE(got.size(), 50);
        // 49 characters of 10 bits at 9600 baud after the first take 51 ms.
        QVERIFY2(elapsed_ms >= 50, QByteArray::number(elapsed_ms));
        QVERIFY(m.wait_for_exit());
        QVERIFY(m.summary("SENT").value("cps").toDouble() <= 960 * 1.02);
    }

    void waits_for_the_peer_xon() {
        MachineHarness m;
        QVERIFY(m.write_file("prog.nc", "N1\n"));
        QVERIFY(m.start({"send", m.temp_file("prog.nc"), "--wait", "xon", "--baud", "115200",
                         "--linger", "0"}));
        QVERIFY(m.open_line());
        QVERIFY(m.read_for(300).isEmpty());
        QVERIFY(m.write("\x11"));
        QCOMPARE(m.read_count(4, 5000), QByteArray("N1\r\n"));
        QVERIFY(m.wait_for_exit());
        QCOMPARE(m.exit_code(), 0);
    }

    void hang_up_during_the_send_is_reported() {
        MachineHarness m;
        QVERIFY(m.write_file("prog.nc", QByteArray("N10 G01 X1.0\n").repeated(20)));
        QVERIFY(m.start({"send", m.temp_file("prog.nc"), "--baud", "1200", "--start-delay", "0"}));
        QVERIFY(m.open_line());
        QVERIFY(!m.read_count(3, 5000).isEmpty());
        m.close_line();
        QVERIFY(m.wait_for_exit());
        QCOMPARE(m.exit_code(), 3);
        QVERIFY(m.stderr_text().contains("hung up"));
        QCOMPARE(m.summary("SENT").value("end"), QString("hangup"));
    }

    // --drop-after: the machine's end goes away in the middle of its program, as a pulled
    // cable; the server reads exactly the bytes before it, then the hang-up (not silence).
    void drop_after_closes_the_line_in_the_middle() {
        MachineHarness m;
        QVERIFY(m.write_file("prog.nc", QByteArray("N10 G01 X1.0\n").repeated(20)));
        QVERIFY(m.start({"send", m.temp_file("prog.nc"), "--baud", "115200", "--eob", "lf",
                         "--start-delay", "0", "--drop-after", "30"}));
        QVERIFY(m.open_line());
        QElapsedTimer waited;
        waited.start();
        const QByteArray got = m.read_until([](const QByteArray&) { return false; }, 20000);
        QVERIFY2(waited.elapsed() < 15000, "the line was not hung up");
        QCOMPARE(got, QByteArray("N10 G01 X1.0\n").repeated(3).left(30));
        QVERIFY(m.wait_for_exit());
        QCOMPARE(m.exit_code(), 5);
        QCOMPARE(m.summary("DROPPED").value("sent"), QString("30"));
        QVERIFY(!m.write("N1\n"));
    }
};

QTEST_GUILESS_MAIN(TestMachineSend)
#include "test_machine_send.moc"
