/*
 * Runs the simulator as a child process and checks how it ends when it gets a wrong command line,
 * is asked for help or is left without data. The refusal test takes its rows from the _data slot
 * of the same name: arguments, expected exit status and a part of the expected message. It and the
 * help test start the program directly with QProcess, while the time-out test goes through
 * MachineHarness, which also gives it the summary.
 */
#include "support/machine_harness.h"

#include <QtTest>

// The simulator refuses what it cannot do with a message that names the problem.
class TestMachineCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refuses_bad_arguments_data() {
        QTest::addColumn<QStringList>("args");
        // Status 2 marks a mistake in the arguments themselves; status 1 marks arguments that are
        // well formed but name something unusable, such as a missing file or device.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("no mode") << QStringList{} << 2 << "no mode given";
        QTest::newRow("unknown mode") << QStringList{"fly"} << 2 << "unknown mode \"fly\"";
        QTest::newRow("unknown option")
            << QStringList{"receive", "--bogus"} << 2 << "unknown option \"--bogus\"";
        QTest::newRow("missing value")
            << QStringList{"receive", "--baud"} << 2 << "--baud needs a value";
        QTest::newRow("baud not a number") << QStringList{"receive", "--baud", "fast"} << 2
                                           << "option --baud expects a whole number";
        QTest::newRow("unknown code") << QStringList{"receive", "--code", "ebcdic"} << 2
                                      << "option --code expects one of ascii, eia, iso";
        QTest::newRow("data bits") << QStringList{"receive", "--data-bits", "9"} << 2
                                   << "option --data-bits expects one of 7, 8";
        QTest::newRow("parity") << QStringList{"receive", "--parity", "X"} << 2
                                << "option --parity expects E, O or N";
        QTest::newRow("exec rate") << QStringList{"receive", "--exec-rate", "fast"} << 2
                                   << "option --exec-rate expects characters per second";
        // dc4 alone is a valid item; the one unknown item, etx, gets the whole list refused.
        QTest::newRow("end list") << QStringList{"receive", "--end", "dc4,etx"} << 2
                                  << "option --end expects a list of dc4 and percent";
        // A --high of 200 exceeds the buffer of 100, so the right half of low < high <= buffer
        // fails. The next row breaks the left half by equality: 50 < 50 is false.
        QTest::newRow("high above buffer")
            << QStringList{"receive", "--buffer", "100", "--high", "200"} << 2
            << "low < high <= buffer";
        QTest::newRow("low not below high")
            << QStringList{"receive", "--high", "50", "--low", "50"} << 2 << "low < high <= buffer";
        // The value 5 is not at fault: an option that belongs to another mode is refused rather
        // than ignored.
        QTest::newRow("option of another mode") << QStringList{"receive", "--leader", "5"} << 2
                                                << "option --leader has no use in receive mode";
        QTest::newRow("serve option in another mode")
            << QStringList{"receive", "--link", "line"} << 2
            << "option --link has no use in receive mode";
        // The path exists but is a directory, so the refusal depends on the file system and has
        // status 1.
        QTest::newRow("command pipe that is no pipe")
            << QStringList{"serve", "--commands", "/"} << 1 << "/ exists and is not a named pipe";
        QTest::newRow("send without file")
            << QStringList{"send"} << 2 << "send mode needs the program file";
        QTest::newRow("request without line")
            << QStringList{"request"} << 2 << "request mode needs at least one --request";
        QTest::newRow("extra argument")
            << QStringList{"receive", "extra"} << 2 << "unexpected argument \"extra\"";
        QTest::newRow("missing program") << QStringList{"send", "/nonexistent/prog.nc"} << 1
                                         << "cannot read the program /nonexistent/prog.nc";
        QTest::newRow("missing device")
            << QStringList{"receive", "--device", "/nonexistent/ttyS9"} << 1
            << "cannot open /nonexistent/ttyS9: No such file or directory";
    }
    void refuses_bad_arguments() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        QProcess p;
        p.start(QStringLiteral(VARNEL_MACHINE), args);
        QVERIFY(p.waitForFinished(10000));
        // exitCode() means something only after a normal exit, so a crash has to be ruled out
        // first.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), status);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.startsWith("varnel-machine: "), qPrintable(err));
        // Only a part is compared, so the wording around it may change.
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY(p.readAllStandardOutput().isEmpty()); // no line path: nothing was opened
    }

    void help_lists_the_modes() {
        QProcess p;
        p.start(QStringLiteral(VARNEL_MACHINE), {"--help"});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        for (const char* word : {"receive", "send FILE", "request", "--device", "--exec-rate"})
            QVERIFY2(out.contains(QLatin1String(word)), word);
    }

    void gives_up_after_the_time_out() {
        MachineHarness m;
        // The test opens no line and sends nothing, so the 200 ms limit is what ends this run; the
        // summary is still printed, and the exit status is 4.
        QVERIFY(m.start({"receive", "--timeout", "200", "--linger", "0"}));
        QVERIFY(m.wait_for_exit());
        QCOMPARE(m.exit_code(), 4);
        QVERIFY(m.stderr_text().contains("did not end within 200 ms"));
        QCOMPARE(m.summary("RECEIVED").value("end"), QString("timeout"));
    }
};

QTEST_GUILESS_MAIN(TestMachineCli)
#include "test_machine_cli.moc"
