// Speed of the Basic script engine: a loop of arithmetic and string building against bwbasic
// and Python 3 on the same machine, a small procedure called from C++ the way a line hook
// is, and a typical per-line filter script run once per line.
#include "scripting/basic/engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

using basic::Engine;
using basic::Variant;

// Each pass does the same amount of work: Left cuts s back to 20 characters, so the string stops
// growing after pass 20 and total carries the only changing number. At the end total is
// 500000500000, which loop_benchmark checks.
const char* const kLoop = R"(total = 0
s = ""
For i = 1 To 1000000
    total = total + i
    s = Left(s & "a", 20)
Next
)";

// The end of range is exclusive, so 1000001 gives the same million passes, and the slice [:20]
// does the work of Left.
const char* const kPythonLoop = R"(total = 0
s = ""
for i in range(1, 1000001):
    total = total + i
    s = (s + "a")[:20]
print(total, len(s))
)";

const char* const kBwbasicLoop = "10 T = 0\n20 S$ = \"\"\n30 FOR I = 1 TO 1000000\n"
                                 "40 T = T + I\n50 S$ = LEFT$(S$ + \"a\", 20)\n60 NEXT I\n"
                                 "70 PRINT T\n80 SYSTEM\n";

// Processor seconds this process has used: steadier than wall time on a busy machine.
double cpu_seconds() {
    // The clock adds up the processor time of all threads of the process from its start, so only
    // the difference of two readings means anything.
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Seconds an external program takes on a script file; negative when it cannot run.
double time_program(const QString& program, const QStringList& args) {
    // A bare name such as bwbasic is looked up in PATH, while a full path is also accepted when
    // the file exists. A missing program gives -1, which the caller prints as not available.
    if (QStandardPaths::findExecutable(program).isEmpty() && !QFile::exists(program))
        return -1;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    // The clock starts before the process does, so the figure includes starting the interpreter
    // and reading the script, whereas the time of our own engine leaves loading out.
    t.start();
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return -1;
    // Closing the channel gives the program end of file on its standard input, so an interpreter
    // that asks for input cannot wait for it until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        // After two minutes the program is given up. The second wait lets the killed process end
        // before the QProcess is destroyed.
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return t.nsecsElapsed() / 1e9;
}

void loop_benchmark() {
    Engine engine;
    // Loading is done before the clocks start, so the loop figures cover running the script only.
    if (!engine.load(QString::fromUtf8(kLoop))) {
        std::printf("basic_loop: load failed: %s\n", qPrintable(engine.error().message()));
        return;
    }
    QElapsedTimer t;
    t.start();
    const double cpu = cpu_seconds();
    const bool ok = engine.run();
    const double varnel = t.nsecsElapsed() / 1e9;
    const double varnel_cpu = cpu_seconds() - cpu;
    // The sum 1 to 1000000 is 1000000 * 1000001 / 2 = 500000500000, which a double holds exactly,
    // so a plain comparison is enough. The variable is looked up only after a successful run,
    // because || stops at !ok.
    if (!ok || engine.variable(QStringLiteral("total"))->number() != 500000500000.0) {
        std::printf("basic_loop: wrong result\n");
        return;
    }
    QTemporaryDir dir;
    const QString py = dir.filePath(QStringLiteral("loop.py"));
    const QString bas = dir.filePath(QStringLiteral("loop.bas"));
    {
        // The block ends the life of the QFile, which flushes and closes it, before another
        // process reads the script. The folder itself lives until the end of the function.
        QFile f(py);
        f.open(QIODevice::WriteOnly);
        f.write(kPythonLoop);
    }
    {
        QFile f(bas);
        f.open(QIODevice::WriteOnly);
        f.write(kBwbasicLoop);
    }
    const double python = time_program(QStringLiteral("/usr/bin/python3"), {py});
    const double bwbasic = time_program(QStringLiteral("bwbasic"), {bas});
    std::printf("basic_loop_varnel: %.3f s\n", varnel);
    std::printf("basic_loop_varnel_cpu: %.3f s\n", varnel_cpu);
    // A pass counts as three statements, the two assignments and Next, which makes 3e6 for the
    // million passes.
    std::printf("basic_loop_varnel_statements_per_second: %.0f statements/s\n", 3e6 / varnel);
    if (python > 0) {
        std::printf("basic_loop_python3: %.3f s\n", python);
        // Below 1 means that our engine was faster; the same holds for the bwbasic ratio.
        std::printf("basic_loop_ratio_to_python3: %.2f\n", varnel / python);
    } else {
        std::printf("basic_loop_python3: not available\n");
    }
    if (bwbasic > 0) {
        std::printf("basic_loop_bwbasic: %.3f s\n", bwbasic);
        std::printf("basic_loop_ratio_to_bwbasic: %.3f\n", varnel / bwbasic);
    } else {
        std::printf("basic_loop_bwbasic: not available (Debian package bwbasic)\n");
    }
}

// Measures a call into a script that stays loaded: the text is parsed once, then the same Sub is
// entered 200,000 times with the same argument.
void call_benchmark() {
    Engine engine;
    engine.define_global(QStringLiteral("Global1"), Variant(0));
    const QString script = QStringLiteral("Sub OnLine(line)\n"
                                          "    n = Len(line)\n"
                                          "    If n > 0 Then\n"
                                          "        first = Left(line, 1)\n"
                                          "    End If\n"
                                          "    k = InStr(line, \"X\")\n"
                                          "    Global1 = Global1 + 1\n"
                                          "    total = total + n\n"
                                          "    a = n * 2\n"
                                          "    b = a - 1\n"
                                          "    c = b Mod 7\n"
                                          "End Sub\n");
    if (!engine.load(script))
        return;
    // Built once outside the loop, so the figure leaves out making the arguments. The line has 17
    // characters, so the If is taken and n = 17 leads to a = 34, b = 33 and c = 5.
    const std::vector<Variant> args{Variant(QStringLiteral("N10 G01 X12.5 Y3."))};
    const int calls = 200000;
    QElapsedTimer t;
    t.start();
    const double cpu = cpu_seconds();
    for (int i = 0; i < calls; ++i)
        engine.call(QStringLiteral("OnLine"), args);
    const double us = t.nsecsElapsed() / 1e3 / calls;
    const double cpu_us = (cpu_seconds() - cpu) * 1e6 / calls;
    std::printf("basic_call_10_statements: %.3f us/call\n", us);
    std::printf("basic_call_10_statements_cpu: %.3f us/call\n", cpu_us);
}

// Runs a whole script per line, not a Sub, with the line passed through two functions that C++
// gives to the engine.
void filter_benchmark() {
    // The shape of an output script: read the line, drop comments and blanks, renumber.
    Engine engine;
    // The one place a line passes through: the loop puts the input here, GetIOLine hands it to the
    // script and SetIOLine overwrites it with the result. Both functions hold it by reference, so
    // it must live as long as the script may run.
    QString io;
    engine.define_function(QStringLiteral("GetIOLine"), 0, 0,
                           [&io](Engine&, std::span<const Variant>) { return Variant(io); });
    engine.define_function(QStringLiteral("SetIOLine"), 1, 1,
                           [&io](Engine&, std::span<const Variant> a) {
                               io = a[0].text();
                               return Variant();
                           });
    engine.define_global(QStringLiteral("Global1"), Variant(0));
    // With Global1 at 0, "N10 G01 X12.5 Y3. (FINISH)" has its bracket at 19, is cut and trimmed to
    // 17 characters, loses "N10 " and comes out as "N10 G01 X12.5 Y3.". "(NOTE ONLY)" has it at 1,
    // becomes empty and uses up no number.
    const QString script =
        QStringLiteral("line = GetIOLine()\n"
                       "p = InStr(line, \"(\")\n"
                       "If p > 0 Then line = RTrim(Left(line, p - 1))\n"
                       "If Left(line, 1) = \"N\" Then\n"
                       "    sp = InStr(line, \" \")\n"
                       "    If sp > 0 Then line = Mid(line, sp + 1) Else line = \"\"\n"
                       "End If\n"
                       "If Len(line) > 0 Then\n"
                       "    Global1 = Global1 + 10\n"
                       "    line = \"N\" & Global1 & \" \" & UCase(line)\n"
                       "End If\n"
                       "SetIOLine line\n");
    if (!engine.load(script))
        return;
    // The four lines take different branches: number and comment, number only, comment only, and
    // lower case with neither.
    const QString lines[] = {QStringLiteral("N10 G01 X12.5 Y3. (FINISH)"),
                             QStringLiteral("N20 G00 Z25. M09"), QStringLiteral("(NOTE ONLY)"),
                             QStringLiteral("g02 x1. y2. i-0.5 j0.")};
    const int count = 200000;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        // The script has overwritten io with its output, so the input must be set again before
        // each run.
        io = lines[i % 4];
        engine.run();
    }
    const double secs = t.nsecsElapsed() / 1e9;
    std::printf("basic_filter_lines_per_second: %.0f lines/s\n", count / secs);
    // The statement rate is the line rate times a fixed average of 8.5 per line, not a count kept
    // by the engine.
    std::printf("basic_filter_statements_per_second: %.0f statements/s\n", count * 8.5 / secs);
}

} // namespace

// The benchmarks return early when they fail, so the later ones still run and the exit code is 0
// either way.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    loop_benchmark();
    call_benchmark();
    filter_benchmark();
    return 0;
}
