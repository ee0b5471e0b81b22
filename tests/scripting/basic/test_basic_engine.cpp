/*
 * Drives the Basic engine as a host would: it loads source text, runs it or calls its procedures,
 * and compares output, variables and the engine's error record with expected values. Slots ending
 * in _data fill a table, and QtTest runs the slot of the same name once for each row. Tests that
 * check printed text use the rig, whose own run clears the collected lines first, while calling
 * run on its engine directly keeps adding to them. The timers in the halting tests fire on the
 * thread that runs the script, so they depend on the engine handling events during a run.
 */
#include "script_rig.h"

#include "scripting/basic/check_script.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using basic::Engine;
using basic::Variant;

// The engine as a host program uses it: errors with lines, bad input, host functions and
// variables, calls into a script, and halting a script that runs away.
class TestBasicEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void syntax_errors_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        // The values are streamed in the order in which the columns were added, and their types
        // must match, or QtTest stops at the row. The same holds for the helpers of the other
        // tables.
        auto row = [](const char* name, const char* source, int line, const char* message) {
            QTest::newRow(name) << QString::fromUtf8(source) << line << QString::fromUtf8(message);
        };
        row("missing End If", "x = 1\nIf x Then\nPrint 1\n", 4, "Expected 'End If'");
        row("unclosed parenthesis", "x = 1\ny = (1 + 2\n", 2, "Expected ')'");
        row("unterminated string", "Print \"abc\nPrint 2", 1, "Unterminated string constant");
        row("missing expression", "For i = 1 To\nNext", 1, "Expected expression");
        row("Next without For", "x = 1\nNext", 2, "'Next' without a matching start");
        row("End Sub without Sub", "End Sub", 1, "'End' without a matching start");
        row("nested procedure", "Sub A()\nSub B()\nEnd Sub\nEnd Sub", 2,
            "A procedure cannot be declared inside a block");
        row("two operators", "x = 1 +* 2", 1, "Expected expression");
        row("number as a name", "Dim 5", 1, "Expected a variable name");
        row("Exit For outside a loop", "Sub S()\nExit For\nEnd Sub", 2,
            "'Exit For' outside a For loop");
        row("Exit Sub in a Function", "Function F()\nExit Sub\nEnd Function", 2,
            "'Exit Sub' outside a Sub");
        row("parameter twice", "Function F(a, a)\nEnd Function", 1, "Name redefined: 'a'");
        // The two procedures differ only in case and still collide. The message gives the name as
        // the second declaration spells it, and the line is that of the second declaration.
        row("procedure twice", "Sub S()\nEnd Sub\nSub s()\nEnd Sub", 3, "Name redefined: 's'");
        row("invalid character", "x = 1\nx = $", 2, "Invalid character '$'");
        row("undeclared under Option Explicit", "Option Explicit\nDim a\na = 1\nb = 2", 4,
            "Variable is undefined: 'b'");
        // S is never called, yet the name is reported, so the check under Option Explicit covers
        // procedure bodies while loading and does not wait for a call.
        row("undeclared in a procedure under Option Explicit",
            "Option Explicit\nSub S()\nDim a\nPrint a, c\nEnd Sub", 4,
            "Variable is undefined: 'c'");
        row("Option Explicit late", "x = 1\nOption Explicit", 2,
            "'Option Explicit' must come before any other statement");
        row("assigning a constant", "Const c = 1\nc = 2", 2, "Illegal assignment: 'c'");
        row("constant from a variable", "x = 1\nConst c = x", 2, "Expected literal constant");
        // Messages are compared exactly, so the lower case of 'loop' counts here, just as the
        // capitals of 'End Select' do in the next row.
        row("missing Loop", "Do\nx = 1\n", 3, "Expected 'loop'");
        row("missing End Select", "Select Case x\nCase 1\nPrint 1\n", 4, "Expected 'End Select'");
        row("invalid date literal", "d = #13/45/2024#", 1, "Invalid date literal");
        row("statement after expression", "x = 1 2", 1, "Expected end of statement");
        row("objects", "Set o = New Thing", 1, "Objects are not available here");
        row("Err is the only object", "x = Foo.Bar", 1, "Objects are not available here: 'Foo'");
    }
    void syntax_errors() {
        QFETCH(QString, source);
        QFETCH(int, line);
        QFETCH(QString, message);
        Engine engine;
        QVERIFY(!engine.load(source, QStringLiteral("bad.pcu")));
        // A failed load leaves no program behind, which is also why the run at the end of this
        // test has to return false.
        QVERIFY(!engine.is_loaded());
        QCOMPARE(engine.error().description, message);
        QCOMPARE(engine.error().line, line);
        QCOMPARE(engine.error().file, QStringLiteral("bad.pcu"));
        // Only the start is compared, because a syntax error may carry a column after the line, as
        // the check of bad.pcu further down shows with 3:12.
        QVERIFY(engine.error().message().startsWith(QStringLiteral("bad.pcu:%1:").arg(line)));
        QVERIFY(!engine.run());
    }

    // These programs must load without complaint and fail only when run, so a fault that moves
    // from run time to load time breaks its row even if the message stays the same.
    void runtime_errors_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        auto row = [](const char* name, const char* source, int number, int line,
                      const char* message) {
            QTest::newRow(name) << QString::fromUtf8(source) << number << line
                                << QString::fromUtf8(message);
        };
        row("division by zero", "x = 0\ny = 1 / x", 11, 2, "Division by zero");
        row("integer division by zero", "y = 5 \\ 0", 11, 1, "Division by zero");
        row("Mod by zero", "\n\ny = 5 Mod 0", 11, 3, "Division by zero");
        row("type mismatch", "x = \"abc\" * 2", 13, 1, "Type mismatch: 'abc'");
        row("conversion mismatch", "x = CLng(\"12x\")", 13, 1, "Type mismatch: '12x'");
        // 40000 lies above 32767, the largest value of a 16-bit Integer.
        row("overflow", "x = CInt(40000)", 6, 1, "Overflow");
        // The number in Dim is the last index and not the length: a(2) has the elements 0, 1 and
        // 2, so 3 is the first index outside.
        row("subscript out of range", "Dim a(2)\na(3) = 1", 9, 2, "Subscript out of range");
        // One index for an array of two dimensions gives the same error 9 as an index out of
        // range, although 1 would fit either dimension.
        row("wrong dimension count", "Dim a(2, 2)\nx = a(1)", 9, 2, "Subscript out of range");
        row("not an array", "x = 5\ny = x(1)", 13, 2, "Type mismatch: not an array");
        row("wrong argument count", "Sub S(a)\nEnd Sub\nS 1, 2", 450, 3,
            "Wrong number of arguments: 'S'");
        row("library argument count", "x = Left(\"a\")", 450, 1,
            "Wrong number of arguments: 'Left'");
        // An unknown procedure name is a run-time matter, error 35 on the line of the call, even
        // though the text itself loads.
        row("unknown function", "x = 1\nFrobnicate 2", 35, 2,
            "Sub or Function not defined: 'Frobnicate'");
        row("invalid argument", "x = Mid(\"abc\", 0)", 5, 1,
            "Invalid procedure call or argument: 'Mid'");
        row("negative square root", "x = Sqr(-1)", 5, 1,
            "Invalid procedure call or argument: 'Sqr'");
        row("Null as text", "x = CStr(Null)", 13, 1, "Invalid use of Null");
        // CreateObject is refused with error 429 when the call is reached, whereas New in the
        // syntax table already fails in load.
        row("CreateObject", "Set xl = CreateObject(\"Excel.Application\")", 429, 1,
            "Cannot create object 'Excel.Application': objects are not available here");
        row("error inside a procedure has its own line",
            "Function F(x)\n  F = 10 / x\nEnd Function\ny = F(0)", 11, 2, "Division by zero");
        // The body of F moves the current line to 2. When the call returns, the line must be 5
        // again before the division fails, otherwise the error would point into F.
        row("line after a call returns",
            "Function F()\n  F = 0\nEnd Function\nPrint 1\ny = 1 / F()", 11, 5, "Division by zero");
        // Err.Raise takes the number, the source and the description in that order. The
        // description becomes the message, and the line is that of the Raise.
        row("Err.Raise uncaught", "Err.Raise 5000, \"me\", \"custom trouble\"", 5000, 1,
            "custom trouble");
        row("On Error GoTo 0 restores errors", "On Error Resume Next\nOn Error GoTo 0\nx = 1 / 0",
            11, 3, "Division by zero");
    }
    void runtime_errors() {
        QFETCH(QString, source);
        QFETCH(int, number);
        QFETCH(int, line);
        QFETCH(QString, message);
        ScriptRig rig;
        QVERIFY(rig.engine.load(source, QStringLiteral("run.pcu")));
        QVERIFY(!rig.engine.run());
        QCOMPARE(rig.engine.error().number, number);
        QCOMPARE(rig.engine.error().line, line);
        QCOMPARE(rig.engine.error().description, message);
        QCOMPARE(rig.engine.error().file, QStringLiteral("run.pcu"));
    }

    // Input that must end in a clear error, never a crash or a hang.
    void bad_input_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("message");
        auto row = [](const char* name, const QString& source, int number, const char* message) {
            QTest::newRow(name) << source << number << QString::fromUtf8(message);
        };
        // F calls itself with no end condition, so the engine has to stop at a depth of its own
        // and report error 28 before the native stack runs out.
        row("endless recursion",
            QStringLiteral("Function F(n)\nF = F(n + 1)\nEnd Function\nx = F(1)"), 28,
            "Out of stack space: 'F'");
        // On Error Resume Next is in force when S is called, and the run must still end with error
        // 28.
        row("endless recursion of a Sub",
            QStringLiteral("Sub S()\nDim a, b, c\nS\nEnd Sub\nOn Error Resume Next\nS"), 28,
            "Out of stack space: 'S'");
        // The length doubles with each pass, so about 30 passes would reach a thousand million
        // characters. A limit on the size of a string has to end the loop.
        row("doubling string", QStringLiteral("s = \"x\"\nDo\ns = s & s\nLoop"), 7,
            "Out of memory");
        row("huge Space", QStringLiteral("s = Space(2000000000)"), 7, "Out of memory");
        row("huge String", QStringLiteral("s = String(100000000, \"a\")"), 7, "Out of memory");
        // Neither argument is huge by itself: a million blanks, each replaced by 100, would give
        // 100 million characters, as many as the String row asks for. The size of the result is
        // what matters.
        row("huge Replace", QStringLiteral("s = Replace(Space(1000000), \" \", Space(100))"), 7,
            "Out of memory");
        // The message counts elements, one more than the bound because indices start at 0.
        row("huge array", QStringLiteral("ReDim a(100000000)"), 7,
            "Out of memory: array of 100000001 elements");
        // Each dimension has 100001 elements, and 100001 times 100001 is 10000200001. That does
        // not fit in 32 bits, so the product must be formed in a wider type for the limit and the
        // message to be right.
        row("huge two-dimensional array", QStringLiteral("Dim a(100000, 100000)"), 7,
            "Out of memory: array of 10000200001 elements");
        row("negative bound", QStringLiteral("Dim a(-5)"), 9, "Subscript out of range");
        row("deep parentheses",
            QStringLiteral("x = ") + QString(5000, QLatin1Char('(')) + QStringLiteral("1") +
                QString(5000, QLatin1Char(')')),
            1002, "Nesting too deep");
        // A flat chain opens no parentheses, so it has a message of its own, but 100000 operators
        // in one expression are refused all the same.
        row("long operator chain",
            QStringLiteral("x = 1") + QStringLiteral(" + 1").repeated(100000), 1002,
            "Expression too complex");
        row("many unary minus",
            QStringLiteral("x = ") + QStringLiteral("-").repeated(100000) + QStringLiteral("1"),
            1002, "Nesting too deep");
        row("many Not",
            QStringLiteral("x = ") + QStringLiteral("Not ").repeated(50000) + QStringLiteral("1"),
            1002, "Nesting too deep");
        // Every If has its End If, so the program is well formed and its depth is the only reason
        // to refuse it.
        row("deep blocks",
            QStringLiteral("If 1 Then\n").repeated(10000) +
                QStringLiteral("End If\n").repeated(10000),
            1002, "Nesting too deep");
        row("overflowing power", QStringLiteral("x = 10 ^ 400"), 6, "Overflow");
        // A 1 with 400 zeros is the same value as 10 ^ 400 in the row above, beyond the range of a
        // double. As a literal it gives 1002, while the computed power gives the run-time error 6.
        row("overflowing number literal", QStringLiteral("x = 1") + QString(400, QLatin1Char('0')),
            1002, "Overflow");
    }
    void bad_input() {
        QFETCH(QString, source);
        QFETCH(int, number);
        QFETCH(QString, message);
        Engine engine;
        // A row may fail in either step: run is tried only when load accepted the text, and the
        // engine's error comes from whichever step refused.
        const bool ok = engine.load(source) && engine.run();
        QVERIFY(!ok);
        QCOMPARE(engine.error().number, number);
        QCOMPARE(engine.error().description, message);
        // The engine is still usable afterwards.
        QVERIFY(engine.load(QStringLiteral("x = 1")));
        QVERIFY(engine.run());
    }

    // Bytes of every kind thrown at the parser: it answers with an error or a program.
    void garbage_never_crashes() {
        // Characters are picked one at a time, so the words at the end only make their letters
        // more frequent, and a whole keyword comes up by chance.
        const QString alphabet =
            QStringLiteral("ab1 .,:()\"'#&_=+-*/\\^<>\n\rIfThenEndForNextDoLoop");
        // The fixed seed gives the same 300 texts each time, so a failing round can be repeated.
        // The arithmetic relies on unsigned wrap-around.
        uint32_t seed = 12345;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
        Engine engine;
        // Some of the random texts may parse and loop forever. The step limit ends them after
        // 10000 statements, which keeps the test from hanging.
        engine.set_limits([] {
            basic::EngineLimits l;
            l.max_steps = 10000;
            return l;
        }());
        for (int round = 0; round < 300; ++round) {
            QString source;
            const int length = static_cast<int>(next() % 200);
            // The shift drops the low bits, which repeat quickly in a generator of this kind: the
            // lowest one simply alternates between 0 and 1. A length of 0 is possible, so the
            // empty text may be tried too.
            for (int i = 0; i < length; ++i)
                source += alphabet[static_cast<qsizetype>((next() >> 8) % alphabet.size())];
            // The result of run is ignored on purpose, since either outcome is fine as long as
            // control comes back.
            if (engine.load(source))
                engine.run();
        }
        QVERIFY(engine.load(QStringLiteral("x = 1")));
    }

    void host_functions_and_globals() {
        ScriptRig rig;
        Engine& e = rig.engine;
        e.define_global(QStringLiteral("Global1"), Variant(0));
        // IO is looked up when the script calls the function and not when the function is
        // registered, so it may be defined afterwards, as here.
        e.define_function(
            QStringLiteral("GetIOLine"), 0, 0,
            [](Engine& eng, std::span<const Variant>) { return eng.global(QStringLiteral("IO")); });
        e.define_global(QStringLiteral("IO"), Variant(QStringLiteral("G01 X1")));
        // A host function replaces a library function of the same name.
        e.define_function(QStringLiteral("FormatNumber"), 1, 1,
                          [](Engine&, std::span<const Variant> a) {
                              // Reading a[0] without a check relies on the argument counts 1, 1
                              // given at registration.
                              return Variant(QStringLiteral("host ") + a[0].text());
                          });
        // The script spells the names in other cases than the host did. Global1 goes from 0 to 1,
        // and IO gets Y2 appended, which the next two checks read back from the host side.
        QCOMPARE(rig.run(QStringLiteral(
                     "global1 = GLOBAL1 + 1\nio = getioline & \" Y2\"\nPrint FormatNumber(5)")),
                 QStringLiteral("host 5"));
        QCOMPARE(e.global(QStringLiteral("global1")).number(), 1.0);
        QCOMPARE(e.global(QStringLiteral("IO")).text(), QStringLiteral("G01 X1 Y2"));
        // Host variables keep their values across runs and loads; script variables do not.
        QCOMPARE(rig.run(QStringLiteral("Global1 = Global1 + 1\nn = n + 1\nPrint Global1, n")),
                 QStringLiteral("2 1"));
        // Running the engine directly keeps the earlier line in printed. Global1 goes on from 2 to
        // 3, while n starts empty again and prints 1 both times.
        QVERIFY(e.run());
        QCOMPARE(rig.printed, QStringList({QStringLiteral("2 1"), QStringLiteral("3 1")}));
        QVERIFY(e.set_global(QStringLiteral("Global1"), Variant(QStringLiteral("text"))));
        QCOMPARE(rig.run(QStringLiteral("Print TypeName(Global1)")), QStringLiteral("String"));
        QVERIFY(!e.set_global(QStringLiteral("NoSuch"), Variant(1)));
    }

    void calling_procedures_from_the_host() {
        ScriptRig rig;
        Engine& e = rig.engine;
        QVERIFY(e.load(
            QStringLiteral("Dim count\ncount = 10\n"
                           "Function AddUp(a, b)\ncount = count + 1\nAddUp = a + b\nEnd Function\n"
                           "Sub Bump(ByRef x)\nx = x * 2\nEnd Sub\n"
                           "Function Fails()\nFails = 1 / 0\nEnd Function"),
            QStringLiteral("calls.pcu")));
        QVERIFY(e.has_procedure(QStringLiteral("addup")));
        QVERIFY(!e.has_procedure(QStringLiteral("count")));
        // Calls before any run see empty script variables; a run sets them.
        QCOMPARE(e.call(QStringLiteral("AddUp"), {Variant(2), Variant(3)})->number(), 5.0);
        // The assignment of 10 has not run yet, so count was empty and the call raised it to 1.
        // The run then sets it to 10, whatever the earlier call left there.
        QCOMPARE(e.variable(QStringLiteral("count"))->number(), 1.0);
        QVERIFY(e.run());
        QCOMPARE(e.variable(QStringLiteral("COUNT"))->number(), 10.0);
        QVERIFY(e.set_variable(QStringLiteral("count"), Variant(100)));
        // Two texts are joined by + and do not cause a type mismatch. The call also raises count
        // from the 100 set by the host to 101.
        QVERIFY(e.call(QStringLiteral("addup"),
                       {Variant(QStringLiteral("a")), Variant(QStringLiteral("b"))}));
        QCOMPARE(e.variable(QStringLiteral("count"))->number(), 101.0);
        // A Sub has no result, so a successful call gives an Empty value. That differs from a
        // failed call, which returns no value at all.
        QCOMPARE(e.call(QStringLiteral("Bump"), {Variant(4)})->kind(), Variant::Kind::Empty);
        // Errors: an unknown name, a wrong argument count, a run-time error with its line.
        QVERIFY(!e.call(QStringLiteral("Missing")));
        QCOMPARE(e.error().number, 35);
        QVERIFY(!e.call(QStringLiteral("AddUp"), {Variant(1)}));
        QCOMPARE(e.error().number, 450);
        QVERIFY(!e.call(QStringLiteral("Fails")));
        QCOMPARE(e.error().line, 11);
        QCOMPARE(e.error().message(), QStringLiteral("calls.pcu:11: Division by zero"));
        QVERIFY(!e.variable(QStringLiteral("nosuch")));
        QVERIFY(!e.set_variable(QStringLiteral("nosuch"), Variant(1)));
    }

    void halting_a_runaway_script_from_another_event() {
        Engine engine;
        QTimer::singleShot(100, [&engine] { engine.request_stop(); });
        // The loop runs under On Error Resume Next, so this also shows that a halt cannot be
        // stepped over like an ordinary error.
        QVERIFY(engine.load(QStringLiteral("x = 0\nOn Error Resume Next\nDo\nx = x + 1\nLoop")));
        QVERIFY(!engine.run());
        QCOMPARE(engine.error().number, static_cast<int>(basic::kErrHalted));
        QCOMPARE(engine.error().line, 4);
        QVERIFY(!engine.is_running());
        // An empty endless loop halts too, and the next run starts afresh.
        QTimer::singleShot(50, [&engine] { engine.request_stop(); });
        // With no statement in the body, the stop request has to be noticed by the loop itself as
        // it goes round.
        QVERIFY(engine.load(QStringLiteral("Do\nLoop")));
        QVERIFY(!engine.run());
        // The earlier request must not linger, or this short script would be halted at its start.
        QVERIFY(engine.load(QStringLiteral("x = 1")));
        QVERIFY(engine.run());
    }

    void a_host_function_can_stop_the_script() {
        ScriptRig rig;
        rig.engine.define_function(QStringLiteral("Stop"), 0, 0,
                                   [](Engine& e, std::span<const Variant>) {
                                       e.request_stop();
                                       return Variant();
                                   });
        QCOMPARE(rig.run(QStringLiteral("On Error Resume Next\nPrint 1\nStop\nPrint 2")),
                 QStringLiteral("error 1003 line 3: Script halted by a stop request"));
        QCOMPARE(rig.printed, QStringList{QStringLiteral("1")});
    }

    void step_and_time_limits() {
        Engine engine;
        basic::EngineLimits limits;
        limits.max_steps = 5000;
        engine.set_limits(limits);
        QVERIFY(engine.load(QStringLiteral("For i = 1 To 10\nx = x + i\nNext")));
        QVERIFY(engine.run());
        // The body is empty, so the passes of the loop must count as statements, or the limit of
        // 5000 would never be reached.
        QVERIFY(engine.load(QStringLiteral("While True\nWend")));
        QVERIFY(!engine.run());
        QCOMPARE(engine.error().description,
                 QStringLiteral("Script halted: more than 5000 statements"));
        // Zero turns the step limit off. Otherwise the endless loop would reach a step limit again
        // and the message about time would not appear.
        limits.max_steps = 0;
        limits.time_limit_ms = 100;
        engine.set_limits(limits);
        // There is no new load: the program stays loaded after a halted run, and the changed
        // limits apply to the next one.
        QVERIFY(!engine.run());
        QCOMPARE(engine.error().description,
                 QStringLiteral("Script halted: ran longer than 100 ms"));
    }

    void a_long_run_lets_the_event_loop_work() {
        Engine engine;
        int ticks = 0;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // The third tick asks for the halt. The final count of exactly 3 means that the run
            // ends before the timer is served again.
            if (++ticks == 3)
                engine.request_stop();
        });
        timer.start();
        QVERIFY(engine.load(QStringLiteral("Do\nx = x + 1\nLoop")));
        QVERIFY(!engine.run());
        QCOMPARE(ticks, 3);
    }

    // A host function that loads another script while one runs (as a utility script may):
    // the running one finishes safely on its own tree.
    void loading_during_a_run_is_safe() {
        ScriptRig rig;
        rig.engine.define_function(QStringLiteral("Reload"), 0, 0,
                                   [&rig](Engine& e, std::span<const Variant>) {
                                       // This replaces the program while the old one is still
                                       // inside the call to Reload. The old run must keep its tree
                                       // and its variable a, and it still prints old.
                                       e.load(QStringLiteral("Print \"new\""));
                                       return Variant();
                                   });
        QVERIFY(rig.engine.load(QStringLiteral("a = \"old\"\nReload\nPrint a")));
        QVERIFY(rig.engine.run());
        // The second run takes the script loaded by Reload. Both lines are in printed because the
        // engine was run directly.
        QVERIFY(rig.engine.run());
        QCOMPARE(rig.printed, QStringList({QStringLiteral("old"), QStringLiteral("new")}));
    }

    void message_and_input_handlers() {
        ScriptRig rig;
        QString shown;
        rig.engine.set_message_handler([&](const QString& prompt, int buttons,
                                           const QString& title) {
            // The script passes prompt, buttons and title, and the text puts the title first, so
            // swapped arguments would show. vbYesNo arrives as 4.
            shown = title + QLatin1Char(':') + prompt + QLatin1Char(':') + QString::number(buttons);
            return 6; // Yes
        });
        rig.engine.set_input_handler([](const QString&, const QString&, const QString& initial) {
            return initial + QStringLiteral("!");
        });
        // InputBox is reached only if the 6 returned by the message handler equals vbYes. Its
        // third argument, 7, comes back with the mark the input handler adds.
        QCOMPARE(rig.run(QStringLiteral("If MsgBox(\"Go?\", vbYesNo, \"Ask\") = vbYes Then Print "
                                        "InputBox(\"n\", \"t\", \"7\")")),
                 QStringLiteral("7!"));
        QCOMPARE(shown, QStringLiteral("Ask:Go?:4"));
    }

    void check_script_command() {
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("good.pcu"));
        const QString bad = dir.filePath(QStringLiteral("bad.pcu"));
        // QVERIFY returns from the lambda only, so a failed open is recorded but the test goes on.
        // The file closes at the end of each call, so its text is on disk before it is checked.
        auto write = [](const QString& path, const QByteArray& text) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        // GetIOLine and SetIOLine are not registered for this check, and the script still passes,
        // since unknown procedures show up only when a script runs. Its CRLF line ends must be
        // accepted as well.
        write(good, "' strips blank words\r\nline = GetIOLine()\r\nIf Len(line) = 0 Then SetIOLine "
                    "\"\"\r\n");
        write(bad, "x = 1\nIf x Then\n  y = (x + \nEnd If\n");
        QString report;
        QTextStream out(&report);
        QCOMPARE(check_script_file(good, out), 0);
        // The stream buffers its output, so it must be flushed before report is read or cleared.
        out.flush();
        QCOMPARE(report, good + QStringLiteral(": OK\n"));
        report.clear();
        QCOMPARE(check_script_file(bad, out), 1);
        out.flush();
        QCOMPARE(report, bad + QStringLiteral(":3:12: Expected expression\n"));
        report.clear();
        // The results differ by cause: 0 for a script that loads, 1 for a fault in the script and
        // 2 for a file that cannot be read.
        QCOMPARE(check_script_file(dir.filePath(QStringLiteral("missing.pcu")), out), 2);
        // Under Option Explicit a host variable is known only when the host registers it.
        const QString strict = dir.filePath(QStringLiteral("strict.pcu"));
        write(strict, "Option Explicit\nGlobal1 = Global1 + 1\n");
        QCOMPARE(check_script_file(strict, out), 1);
        // The callback gets the engine before the script is loaded, so Global1 is already known
        // when Option Explicit is applied.
        QCOMPARE(check_script_file(strict, out,
                                   [](Engine& e) { e.define_global(QStringLiteral("Global1")); }),
                 0);
        QCOMPARE(check_script_argument({QStringLiteral("--check-script"), good}), good);
        // Null means the option is absent. The option without a path gives a result that is not
        // null, so a caller can tell the two cases apart.
        QVERIFY(check_script_argument({QStringLiteral("/P8080")}).isNull());
        QVERIFY(!check_script_argument({QStringLiteral("--check-script")}).isNull());
    }
};

// This main creates an application object without a GUI, which gives the timers in these tests an
// event dispatcher while needing no display.
QTEST_GUILESS_MAIN(TestBasicEngine)
#include "test_basic_engine.moc"
