// `varnel --check-script` on the scripts the program runs: checked with the host's
// functions and globals declared, as a hook loads them.
#include "scripting/hook_script_check.h"
#include "support/test_files.h"

#include <QTemporaryDir>
#include <QtTest>

class TestHookScriptCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Code 0 goes with ": OK". Code 1 goes with the position as line, then column, then the
    // message.
    void checks_as_a_hook_loads_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("report"); // after "FILE", the path
        QTest::newRow("strict script with the IO line")
            << QByteArray("Option Explicit\nDim s\ns = GetIOLine\n"
                          "If Len(s) = 0 Then SetIOLine \"\"\n")
            << 0 << ": OK";
        // Global1 and Note have no Dim here, so Option Explicit accepts them just because the
        // check declares the host's names.
        QTest::newRow("strict script with a global")
            << QByteArray("Option Explicit\nGlobal1 = Global1 + 1\nNote Global1\n") << 0 << ": OK";
        QTest::newRow("strict script with NC words")
            << QByteArray("Option Explicit\nDim x\nx = GetValue_S(\"X\", GetIOLine)\n"
                          "SetIOLine Offset_S(\"X\", 0.5, GetIOLine)\n")
            << 0 << ": OK";
        QTest::newRow("strict script with an undeclared name")
            << QByteArray("Option Explicit\nx = GetIOLine\n") << 1
            << ":2:1: Variable is undefined: 'x'";
        // Without Option Explicit an unknown name could be assigned, so this error shows that
        // Offset is known as a function.
        QTest::newRow("assigning to a host function")
            << QByteArray("Offset = 0.5\n") << 1 << ":1:1: Illegal assignment: 'Offset'";
        QTest::newRow("syntax error") << QByteArray("If x Then\n") << 1 << ":";
    }
    void checks_as_a_hook_loads() {
        QFETCH(QByteArray, source);
        QFETCH(int, code);
        QFETCH(QString, report);
        QTemporaryDir dir;
        const QString path = dir.filePath("hook.pcu");
        QVERIFY(write_file(path, source));
        QString text;
        QTextStream out(&text);
        QCOMPARE(check_hook_script(path, out), code);
        out.flush();
        // The temporary path is known at run time alone, so it is put in front of the expected
        // report, and whatever follows that prefix is not compared.
        QVERIFY2(text.startsWith(path + report), qPrintable(text));
    }

    void unreadable_file() {
        QString text;
        QTextStream out(&text);
        // Code 2 keeps a file that cannot be read apart from a script with errors, which gives 1.
        QCOMPARE(check_hook_script("/no/such/hook.pcu", out), 2);
    }
};

QTEST_GUILESS_MAIN(TestHookScriptCheck)
#include "test_hook_script_check.moc"
