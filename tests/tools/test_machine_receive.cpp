#include "support/byte_literals.h"
#include "support/machine_harness.h"

#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char DC4 = 0x14;
const char XON = 0x11;
const char XOFF = 0x13;

// A literal that holds NUL characters, all of it.
template <qsizetype N> QByteArray with_nuls(const char (&text)[N]) {
    return QByteArray(text, N - 1);
}

} // namespace

class TestMachineReceive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What the server sends, byte for byte, and the text the control should make of it.
    void decodes_to_the_original_text_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("end");

        QTest::newRow("ascii: leader, DC2, CR LF, DC4")
            << QStringList{"--code", "ascii"}
            << with_nuls("\0\0\0\x12%\r\nO1234\r\nN10 G01 X1.0\r\n%\r\n\x14")
            << QByteArray("%\nO1234\nN10 G01 X1.0\n%\n") << "dc4";
        QTest::newRow("ascii, 7 data bits: bit 7 cleared")
            << QStringList{"--data-bits", "7"}
            << bytes({'N', '1', 0xB0, ' ', 0xC7, '0', '1', 0x8D, 0x0A, 0x14})
            << QByteArray("N10 G01\n") << "dc4";
        QTest::newRow("ascii, 8 data bits: bytes kept")
            << QStringList{"--data-bits", "8", "--parity", "N"}
            << bytes({'N', '1', 0xB0, 0x0D, 0x0A, 0x14}) << bytes({'N', '1', 0xB0, 0x0A}) << "dc4";
        QTest::newRow("ascii: the second % ends")
            << QStringList{"--end", "percent"} << QByteArray("%\nN1\n%\nN2\n")
            << QByteArray("%\nN1\n%") << "percent";
        QTest::newRow("iso: parity stripped, CR 0x8D dropped")
            << QStringList{"--code", "iso"}
            << bytes({0xA5, 0x8D, 0x0A, 0x47, 0x30, 0xB1, 0xA0, 0xD8, 0xB1, 0x2E, 0x30, 0x8D, 0x0A,
                      0xA5, 0x8D, 0x0A, 0x14})
            << QByteArray("%\nG01 X1.0\n%\n") << "dc4";
        QTest::newRow("eia: table reversed, 0x80 ends the block")
            << QStringList{"--code", "eia"}
            << bytes({0x00, 0x00, 0x5B, 0x80, 0x45, 0x01, 0x20, 0x80, 0x67, 0x20,
                      0x01, 0x10, 0x37, 0x01, 0x6B, 0x20, 0x80, 0x5B, 0x80, 0x14})
            << QByteArray("%\nN10\nG01 X1.0\n%\n") << "dc4";
        QTest::newRow("eia: digit 3 is 0x13, not XOFF")
            << QStringList{"--code", "eia"} << bytes({0x45, 0x13, 0x80, 0x14}) << QByteArray("N3\n")
            << "dc4";
    }
    void decodes_to_the_original_text() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, text);
        QFETCH(QString, end);
        MachineHarness m;
        QVERIFY(m.start(QStringList{"receive", "--baud", "115200", "--linger", "0", "--out",
                                    m.temp_file("out.nc"), "--raw-out", m.temp_file("raw.bin")} +
                        args));
        QVERIFY(m.open_line());
        QVERIFY(m.write(line));
        QVERIFY(m.wait_for_exit());
        QCOMPARE(m.exit_code(), 0);
        QCOMPARE(m.read_file("out.nc"), text);
        const auto s = m.summary("RECEIVED");
        QCOMPARE(s.value("end"), end);
        QCOMPARE(s.value("text").toInt(), text.size());
        // The raw file holds every byte up to the one that ended the reception.
        const QByteArray raw = m.read_file("raw.bin");
        QCOMPARE(raw, line.left(raw.size()));
        QCOMPARE(s.value("chars").toInt(), raw.size());
        QVERIFY(end != "dc4" || raw == line);
        QCOMPARE(s.value("parity_errors"), QString("0"));
        QCOMPARE(s.value("unknown_codes"), QString("0"));
    }

    // The buffer holds 40 characters when the last one of a burst arrives: XOFF must follow
    // that character and no earlier one. The 5 characters sent after it are the overshoot;
    // XON comes once execution has drained the buffer to the low-water mark.
    void holds_at_high_water_and_counts_overshoot_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("burst");
        QTest::addColumn<QByteArray>("more");
        QTest::addColumn<QByteArray>("finish");
        QTest::newRow("ascii, characters per second")
            << QStringList{"--exec-rate", "20"} << QByteArray(40, 'A') << QByteArray(5, 'B')
            << QByteArray("\n\x14");
        QTest::newRow("eia, characters per second")
            << QStringList{"--code", "eia", "--exec-rate", "20"} << QByteArray(40, char(0x61))
            << QByteArray(5, char(0x62)) << bytes({0x80, 0x14});
        QTest::newRow("ascii, blocks per second")
            << QStringList{"--exec-rate", "4b"} << QByteArray("AAAAAAAAA\n").repeated(4)
            << QByteArray(5, 'B') << QByteArray("\n\x14");
    }
    void holds_at_high_water_and_counts_overshoot() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, burst);
        QFETCH(QByteArray, more);
        QFETCH(QByteArray, finish);
        MachineHarness m;
        QVERIFY(
            m.start(QStringList{"receive", "--baud", "115200", "--buffer", "64", "--high", "40",
                                "--low", "30", "--linger", "0", "--out", m.temp_file("out.nc")} +
                    args));
        QVERIFY(m.open_line());
        QVERIFY(m.write(burst));
        QCOMPARE(m.read_until_byte(XOFF, 5000), QByteArray(1, XOFF));
        QVERIFY(m.write(more));
        QCOMPARE(m.read_until_byte(XON, 10000), QByteArray(1, XON));
        QVERIFY(m.write(finish));
        QVERIFY(m.wait_for_exit());
        QCOMPARE(m.exit_code(), 0);
        const auto s = m.summary("RECEIVED");
        QCOMPARE(s.value("xoff"), QString("1"));
        QCOMPARE(s.value("overshoot_max"), QString("5"));
        QCOMPARE(s.value("overshoot_total"), QString("5"));
        QCOMPARE(s.value("overflow"), QString("0"));
        QCOMPARE(m.read_file("out.nc").size(), 40 + 5 + 1);
    }

    // When the simulator itself wakes late, everything that arrived meanwhile reaches it at
    // once. Characters that arrived before it could send XOFF are not the sender's
    // overshoot: here all 45 were on the line while it was stopped.
    void a_late_simulator_does_not_count_its_own_delay() {
        MachineHarness m;
        QVERIFY(m.start({"receive", "--baud", "600", "--buffer", "64", "--high", "40", "--low",
                         "38", "--exec-rate", "2", "--linger", "0"}));
        QVERIFY(m.open_line());
        QVERIFY(m.write(QByteArray(45, 'A'))); // 0.75 s on the line at 600 baud
        QTest::qWait(300);                     // read, and still arriving
        QVERIFY(m.pause(true));
        QTest::qWait(2000); // all of it has arrived by now
        QVERIFY(m.pause(false));
        QCOMPARE(m.read_until_byte(XOFF, 5000), QByteArray(1, XOFF));
        QVERIFY(m.write("B"));
        QCOMPARE(m.read_until_byte(XON, 10000), QByteArray(1, XON));
        QVERIFY(m.write("\n\x14"));
        QVERIFY(m.wait_for_exit());
        const auto s = m.summary("RECEIVED");
        QCOMPARE(s.value("xoff"), QString("1"));
        QCOMPARE(s.value("overshoot_max"), QString("1"));
    }

    // Opening and closing the line without data is a server reopening its port; a hang-up
    // after data ends the session, and what came is still written.
    void hang_up_after_data_ends_the_session() {
        MachineHarness m;
        QVERIFY(m.start({"receive", "--baud", "115200", "--out", m.temp_file("out.nc")}));
        QVERIFY(m.open_line());
        m.close_line();
        QVERIFY(!m.wait_for_exit(300));
        QVERIFY(m.open_line());
        QVERIFY(m.write("%\nN1\n"));
        QVERIFY(m.read_for(100).isEmpty());
        m.close_line();
        QVERIFY(m.wait_for_exit());
        QCOMPARE(m.exit_code(), 3);
        QVERIFY2(m.stderr_text().contains("hung up"), qPrintable(m.stderr_text()));
        QCOMPARE(m.summary("RECEIVED").value("end"), QString("hangup"));
        QCOMPARE(m.read_file("out.nc"), QByteArray("%\nN1\n"));
    }

    // --drop-after while receiving: the line goes away after that many bytes, and the
    // server's next write fails instead of vanishing into a closed line.
    void drop_after_closes_the_line_while_receiving() {
        MachineHarness m;
        QVERIFY(m.start({"receive", "--baud", "115200", "--drop-after", "6"}));
        QVERIFY(m.open_line());
        QVERIFY(m.write("%\nN10 G01 X1\n"));
        QVERIFY(m.wait_for_exit());
        QCOMPARE(m.exit_code(), 5);
        QCOMPARE(m.summary("DROPPED").value("received"), QString("6"));
        QVERIFY(!m.write("N20\n"));
    }

    // Given a device, the simulator uses it as it is: here the slave of a pseudo-terminal
    // whose master the test holds.
    void receives_over_a_given_device() {
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC); // not inherited
        QVERIFY(master >= 0);
        QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
        const QString slave = QString::fromLocal8Bit(ptsname(master));
        MachineHarness m;
        QVERIFY(m.start({"receive", "--device", slave, "--baud", "115200", "--linger", "0", "--out",
                         m.temp_file("out.nc")}));
        QCOMPARE(m.line_path(), slave);
        QCOMPARE(::write(master, "N1\r\nN2\r\n\x14", 9), 9);
        const bool ended = m.wait_for_exit();
        ::close(master);
        QVERIFY(ended);
        QCOMPARE(m.exit_code(), 0);
        QVERIFY(m.stdout_text().startsWith("DEVICE " + slave));
        QCOMPARE(m.read_file("out.nc"), QByteArray("N1\nN2\n"));
    }

    void silence_ends_the_reception() {
        MachineHarness m;
        QVERIFY(m.start({"receive", "--baud", "115200", "--idle-timeout", "200", "--linger", "0",
                         "--out", m.temp_file("out.nc")}));
        QVERIFY(m.open_line());
        QVERIFY(m.write("N1\nN2\n"));
        QVERIFY(m.wait_for_exit());
        QCOMPARE(m.exit_code(), 0);
        QCOMPARE(m.summary("RECEIVED").value("end"), QString("idle"));
        QCOMPARE(m.read_file("out.nc"), QByteArray("N1\nN2\n"));
    }

    void start_xon_asks_for_the_program() {
        MachineHarness m;
        QVERIFY(m.start({"receive", "--start-xon", "--xon-delay", "0", "--xon-repeat", "0",
                         "--baud", "115200", "--linger", "0"}));
        QVERIFY(m.open_line());
        QCOMPARE(m.read_until_byte(XON, 5000), QByteArray(1, XON));
        QVERIFY(m.write("N1\n\x14"));
        QVERIFY(m.wait_for_exit());
        QCOMPARE(m.exit_code(), 0);
    }
};

QTEST_GUILESS_MAIN(TestMachineReceive)
#include "test_machine_receive.moc"
