#include "core/main_state.h"
#include "core/memory_views.h"
#include "core/messenger.h"
#include "i18n/text_table.h"
#include "serial/comm_port.h"
#include "serial/posix_serial_device.h"
#include "settings/machine_profile.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The port against the machine simulator: a control that takes a program into a small
// buffer while it executes it, and holds the line with XOFF whenever the buffer fills.
class TestMachineLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { set_default_texts(); }

    // The program arrives complete, and the line stops within a couple of characters of
    // every XOFF: with the driver doing XON/XOFF (mode 2) and with the program's own scan
    // between characters (mode 0), as a by-character send does it.
    void program_reaches_a_slow_machine_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("driver XON/XOFF") << 2;
        QTest::newRow("XON/XOFF scan") << 0;
    }
    void program_reaches_a_slow_machine() {
#ifndef VARNEL_MACHINE
        QSKIP("the machine simulator is not built");
#else
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString out = dir.filePath("out.nc");
        QProcess machine;
        // 1200 baud carries 120 characters a second; the control executes 60.
        const QStringList args = {
            "receive", "--baud",      "1200", "--code",   "ascii", "--data-bits", "8",  "--parity",
            "N",       "--stop-bits", "1",    "--buffer", "256",   "--high",      "48", "--low",
            "16",      "--exec-rate", "60",   "--end",    "dc4",   "--linger",    "0",  "--timeout",
            "60000",   "--out",       out};
        machine.start(QStringLiteral(VARNEL_MACHINE), args);
        QVERIFY(machine.waitForStarted(10000));
        QElapsedTimer t;
        t.start();
        while (!machine.canReadLine() && t.elapsed() < 10000)
            machine.waitForReadyRead(100);
        const QString first = QString::fromLocal8Bit(machine.readLine()).trimmed();
        QVERIFY2(first.startsWith("PTY "), qPrintable(first));

        MainState state;
        MachineProfile profile;
        MemoryStatusView status;
        MemoryMessageBox box;
        RemoteSettings remote;
        Messenger messenger(remote, status, box);
        state.settings_ready = true;
        profile.CommDevice = first.mid(4);
        profile.CommBaudRate = 1200;
        profile.CommDataBits = 8;
        profile.CommParity = "N";
        profile.CommStopBits = 1;
        profile.CommHandshake = mode;
        CommPort port(std::make_unique<PosixSerialDevice>(), state, profile, status, messenger);
        port.comm_open();
        QVERIFY2(port.device().is_open(), qPrintable(status.last_note()));

        QByteArray program = "%\r\nO1234\r\n";
        for (int n = 10; n <= 100; n += 10)
            program += "N" + QByteArray::number(n) + " G01 X" + QByteArray::number(n / 10) +
                       ".0 Y2.5 F100\r\n";
        program += "M30\r\n%\r\n";

        if (mode == 2) {
            QCOMPARE(port.device().write(program + '\x14'), qint64(program.size() + 1));
        } else {
            // A by-character send: the scan before every character, and a wait in the
            // event loop while the machine holds the line.
            QTimer tick; // bounds each wait, so that a lost XON fails instead of hanging
            tick.start(100);
            state.clear_to_send = true;
            QElapsedTimer send_time;
            send_time.start();
            for (char c : program + '\x14') {
                port.check_xon();
                while (!state.clear_to_send && send_time.elapsed() < 60000) {
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                    port.check_xon();
                }
                QCOMPARE(port.device().write(QByteArray(1, c)), qint64(1));
            }
        }
        QVERIFY(machine.waitForFinished(60000));
        QCOMPARE(machine.exitCode(), 0);

        QFile text(out);
        QVERIFY(text.open(QIODevice::ReadOnly));
        QCOMPARE(text.readAll(), QByteArray(program).replace("\r", ""));

        QMap<QString, QString> summary;
        for (const QString& line :
             QString::fromLocal8Bit(machine.readAllStandardOutput()).split('\n'))
            if (line.startsWith("RECEIVED "))
                for (const QString& field : line.split(' ', Qt::SkipEmptyParts))
                    summary.insert(field.section('=', 0, 0), field.section('=', 1));
        QVERIFY2(summary.value("xoff").toInt() >= 1, "the machine never held the line");
        QCOMPARE(summary.value("overflow"), QString("0"));
        // At 1200 baud a character takes 8 ms. The bound (and the buffer's room above its
        // XOFF mark) leaves half a second for a machine (the simulator process) that reacts
        // late on a busy computer; a writer that ran ahead of the line would overshoot by
        // the whole rest of the program, some 190 characters.
        QVERIFY2(summary.value("overshoot_max").toInt() <= 60,
                 qPrintable("overshoot " + summary.value("overshoot_max")));
#endif
    }
};

QTEST_GUILESS_MAIN(TestMachineLink)
#include "test_machine_link.moc"
