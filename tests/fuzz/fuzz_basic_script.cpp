// The Basic engine over any source text: the scanner, the parser and the interpreter with
// a step and time limit, as a hook script is loaded and run. Never a crash, undefined
// behaviour or hang; the syntax check agrees with loading; a script that failed or was
// halted leaves the engine ready for the next one.

#include "fuzz_input.h"

#include "scripting/basic/engine.h"
#include "scripting/basic/scanner.h"

#include <QCoreApplication>

namespace {

basic::Engine& engine() {
    static basic::Engine e;
    return e;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    basic::Engine& e = engine();
    basic::EngineLimits limits;
    limits.max_steps = 8 * 1024;
    limits.time_limit_ms = 3000;
    limits.max_string_length = 1024 * 1024;
    limits.max_array_elements = 64 * 1024;
    limits.max_call_depth = 500;
    e.set_limits(limits);
    e.set_yield_handler([] {});
    e.set_message_handler([](const QString&, int, const QString&) { return 1; });
    e.set_input_handler(
        [](const QString&, const QString&, const QString& initial) { return initial; });
    // Stand-ins for what the host gives hook scripts: a line to read and change.
    e.define_global(QStringLiteral("Line"), QStringLiteral("N10 G01 X1.5"));
    e.define_function(
        QStringLiteral("Print"), 0, -1,
        [](basic::Engine&, std::span<const basic::Variant>) { return basic::Variant(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const bool call_procedures = in.flag();
    const QString source = QString::fromUtf8(in.rest());

    const std::vector<basic::Token> tokens = basic::scan(source);
    FUZZ_CHECK(!tokens.empty() && tokens.back().type == basic::Tok::End);

    basic::Engine& e = engine();
    const std::optional<basic::ScriptError> syntax = e.check(source, QStringLiteral("fuzz.bas"));
    const bool loaded = e.load(source, QStringLiteral("fuzz.bas"));
    FUZZ_CHECK(loaded == !syntax.has_value());
    if (loaded) {
        e.run();
        FUZZ_CHECK(!e.is_running());
        if (call_procedures) {
            for (const char* name : {"Main", "F", "S", "OnLine", "Start"}) {
                const QString n = QLatin1String(name);
                if (e.has_procedure(n))
                    e.call(n, {basic::Variant(QStringLiteral("G01 X1")), basic::Variant(2)});
            }
        }
    } else {
        FUZZ_CHECK(e.error().line >= 0);
    }
    // Whatever happened, the next script loads and runs.
    FUZZ_CHECK(e.load(QStringLiteral("x = 1 + 1\nIf x <> 2 Then Err.Raise 5")));
    FUZZ_CHECK(e.run());
    FUZZ_CHECK(e.variable(QStringLiteral("x")).has_value());
    return 0;
}
