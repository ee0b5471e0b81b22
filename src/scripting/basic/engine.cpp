/*
 * Ties the stages of the script language together and owns the state that outlives a single run.
 * Loading scans, parses and resolves the source against the host's functions and globals, so the
 * host defines those first. A run executes the main part on fresh script variables, and later
 * procedure calls work on the variables it left behind. Both enter the interpreter through one
 * wrapper that turns exceptions into the stored error and a false result.
 */
#include "scripting/basic/engine.h"

#include "scripting/basic/interpreter.h"
#include "scripting/basic/parser.h"
#include "scripting/basic/resolver.h"
#include "scripting/basic/scanner.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <new>
#include <stdexcept>

namespace basic {

Engine::Engine() {
    // The default yield lets the application handle its pending events; it does nothing in a
    // program without a QCoreApplication.
    yield_ = [] {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    };
    install_library(*this);
}

Engine::~Engine() = default;

void Engine::define_function(const QString& name, int min_args, int max_args, Function fn) {
    const QString key = name.toLower();
    const auto it = function_index_.constFind(key);
    // Redefining a function replaces it in place. Its index must not change, since the resolver
    // may already have bound names in a loaded program to it.
    if (it != function_index_.constEnd()) {
        functions_[static_cast<size_t>(*it)] =
            HostFunction{name, min_args, max_args, std::move(fn)};
        return;
    }
    function_index_.insert(key, static_cast<int>(functions_.size()));
    functions_.push_back(HostFunction{name, min_args, max_args, std::move(fn)});
}

bool Engine::has_function(const QString& name) const {
    return function_index_.contains(name.toLower());
}

Engine::Function Engine::function(const QString& name) const {
    const auto it = function_index_.constFind(name.toLower());
    // An unknown name gives an empty function object, which must be tested before it is called.
    return it == function_index_.constEnd() ? Function() : functions_[size_t(*it)].fn;
}

void Engine::define_global(const QString& name, const Variant& initial) {
    const QString key = name.toLower();
    const auto it = global_index_.constFind(key);
    // As with functions, a second definition keeps the slot and only overwrites the value.
    if (it != global_index_.constEnd()) {
        globals_[static_cast<size_t>(*it)] = initial;
        return;
    }
    global_index_.insert(key, static_cast<int>(globals_.size()));
    globals_.push_back(initial);
    global_names_.push_back(name);
}

Variant Engine::global(const QString& name) const {
    const int i = global_index_.value(name.toLower(), -1);
    return i < 0 ? Variant() : globals_[static_cast<size_t>(i)];
}

bool Engine::set_global(const QString& name, const Variant& value) {
    const int i = global_index_.value(name.toLower(), -1);
    if (i < 0)
        return false;
    globals_[static_cast<size_t>(i)] = value;
    return true;
}

namespace {

// Shared by load and check. A null result means that parsing or resolving failed, with the details
// left in the error argument.
std::unique_ptr<Program> compile(const QString& source, const QString& file, const Environment& env,
                                 ScriptError& error) {
    const std::vector<Token> tokens = scan(source);
    std::unique_ptr<Program> program = parse(tokens, file, error);
    if (program && !resolve(*program, env, error))
        program.reset();
    return program;
}

} // namespace

bool Engine::load(const QString& source, const QString& file_name) {
    // The old script goes first, so a failed load leaves the engine with no script rather than
    // with the previous one.
    program_.reset();
    script_globals_.reset();
    error_ = ScriptError{};
    const Environment env{function_index_, global_index_};
    try {
        std::unique_ptr<Program> program = compile(source, file_name, env, error_);
        if (!program)
            return false;
        // Script variables exist from here on, all empty, so that procedures can be called and
        // variables read before the first run.
        script_globals_ =
            std::make_shared<std::vector<Variant>>(static_cast<size_t>(program->global_count));
        program_ = std::move(program);
        return true;
    } catch (const std::bad_alloc&) {
        error_ = ScriptError{kErrOutOfMemory, error_text(kErrOutOfMemory), file_name, 0, 0, {}};
        return false;
    }
}

bool Engine::load_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        program_.reset();
        script_globals_.reset();
        error_ = ScriptError{};
        error_.number = 53;
        error_.description = QStringLiteral("Cannot read the script: %1").arg(file.errorString());
        error_.file = path;
        return false;
    }
    const QByteArray bytes = file.readAll();
    // Scripts are text: UTF-8 when valid, else the single-byte code page.
    QString text = QString::fromUtf8(bytes);
    // A replacement character in the decoded text marks invalid UTF-8 unless the file itself
    // contains that character as the bytes EF BF BD. A lone byte E9, for instance, sends the whole
    // file through Latin-1, where it reads as é.
    if (text.contains(QChar::ReplacementCharacter) &&
        !bytes.contains(QByteArrayLiteral("\xEF\xBF\xBD")))
        text = QString::fromLatin1(bytes);
    return load(text, path);
}

QString Engine::file_name() const {
    return program_ ? program_->file : QString();
}

// Compiles into a temporary program, so the loaded script, its variables and the stored error stay
// as they are.
std::optional<ScriptError> Engine::check(const QString& source, const QString& file_name) const {
    ScriptError error;
    const Environment env{function_index_, global_index_};
    if (compile(source, file_name, env, error))
        return std::nullopt;
    return error;
}

// Runs the body and reports whether it ended without a script error or a memory failure. The
// stored error is written only on failure and not cleared on success, so callers go by the return
// value.
bool Engine::finish(const std::function<void()>& body, Variant* result) {
    Q_UNUSED(result);
    // Only the outermost entry resets these. When a host function calls back into the engine, the
    // outer script's stop request, stack base and call depth must survive.
    if (depth_ == 0) {
        stop_requested_ = false;
        stack_base_ = static_cast<const char*>(__builtin_frame_address(0));
        call_depth_ = 0;
    }
    ++depth_;
    // The destructor lowers the depth on every way out, including an exception that none of the
    // handlers below catches.
    struct Leave {
        Engine& e;
        ~Leave() { --e.depth_; }
    } leave{*this};
    try {
        body();
        return true;
    } catch (const ScriptException& e) {
        error_ = e.error;
    } catch (const std::bad_alloc&) {
        error_ = ScriptError{kErrOutOfMemory, error_text(kErrOutOfMemory), {}, 0, 0, {}};
    } catch (const std::length_error&) {
        error_ = ScriptError{kErrOutOfMemory, error_text(kErrOutOfMemory), {}, 0, 0, {}};
    }
    return false;
}

bool Engine::run() {
    if (!program_) {
        error_ =
            ScriptError{kErrUndefinedProc, QStringLiteral("No script is loaded"), {}, 0, 0, {}};
        return false;
    }
    // Every run starts with empty script variables; host variables keep their values.
    std::shared_ptr<Program> program = program_;
    // The local pointer above keeps the syntax tree alive even if the script causes another load
    // while it runs.
    script_globals_ =
        std::make_shared<std::vector<Variant>>(static_cast<size_t>(program->global_count));
    Interpreter interpreter(*this, program, script_globals_);
    const bool ok = finish([&] { interpreter.run_main(); }, nullptr);
    // Errors raised without a position get the script's file and the line the interpreter had
    // reached.
    if (!ok) {
        if (error_.file.isEmpty())
            error_.file = program->file;
        if (error_.line == 0)
            error_.line = interpreter.line();
    }
    return ok;
}

bool Engine::has_procedure(const QString& name) const {
    return program_ && program_->procedure_index.contains(name.toLower());
}

std::optional<Variant> Engine::call(const QString& name, const std::vector<Variant>& args) {
    const int index = program_ ? program_->procedure_index.value(name.toLower(), -1) : -1;
    if (index < 0) {
        error_ = ScriptError{kErrUndefinedProc,
                             QStringLiteral("Sub or Function not defined: '%1'").arg(name),
                             file_name(),
                             0,
                             0,
                             {}};
        return std::nullopt;
    }
    std::shared_ptr<Program> program = program_;
    const Procedure& proc = *program->procedures[static_cast<size_t>(index)];
    Interpreter interpreter(*this, program, script_globals_);
    // The procedure receives a copy of the argument vector, as the caller's is const.
    std::vector<Variant> arguments = args;
    Variant result;
    const bool ok = finish([&] { result = interpreter.call(proc, arguments); }, nullptr);
    if (!ok) {
        if (error_.file.isEmpty())
            error_.file = program->file;
        // If the interpreter has no line yet, the error is placed on the line where the procedure
        // is declared.
        if (error_.line == 0)
            error_.line = interpreter.line() > 0 ? interpreter.line() : proc.line;
        return std::nullopt;
    }
    return result;
}

// Reaches script-level variables only; host variables are read through global.
std::optional<Variant> Engine::variable(const QString& name) const {
    if (!program_)
        return std::nullopt;
    const int i = program_->global_index.value(name.toLower(), -1);
    if (i < 0)
        return std::nullopt;
    return (*script_globals_)[static_cast<size_t>(i)];
}

bool Engine::set_variable(const QString& name, const Variant& value) {
    if (!program_)
        return false;
    const int i = program_->global_index.value(name.toLower(), -1);
    if (i < 0)
        return false;
    (*script_globals_)[static_cast<size_t>(i)] = value;
    return true;
}

int Engine::show_message(const QString& prompt, int buttons, const QString& title) {
    if (message_)
        return message_(prompt, buttons, title);
    // With no handler installed the answer is the OK button, so a script runs on without a user
    // interface.
    return 1; // OK
}

QString Engine::ask_input(const QString& prompt, const QString& title, const QString& initial) {
    if (input_)
        return input_(prompt, title, initial);
    return {};
}

void Engine::check_length(qsizetype length) const {
    if (length > limits_.max_string_length || length < 0)
        raise(kErrOutOfMemory, {});
}

// The classic 24-bit linear congruential generator of Basic's Rnd.
double Engine::random(double arg) {
    // A negative argument reseeds from the bits of its float value, so the same argument gives the
    // same number each time. For -1 the bits are BF800000 hex; adding the top byte BF and keeping
    // 24 bits gives the state 8000BF.
    if (arg < 0) {
        const float f = static_cast<float>(arg);
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        rnd_state_ = (bits + (bits >> 24)) & 0xFFFFFF;
    } else if (arg == 0) {
        // Zero repeats the last number and leaves the state alone.
        return last_rnd_;
    }
    // Unsigned overflow is harmless here because just the low 24 bits are kept. Dividing by 2 to
    // the power 24 gives a result from 0 up to, but not including, 1.
    rnd_state_ = (rnd_state_ * 0x43FD43FDu + 0xC39EC3u) & 0xFFFFFF;
    last_rnd_ = static_cast<float>(rnd_state_) / 16777216.0f;
    return last_rnd_;
}

void Engine::randomize(double seed) {
    uint32_t s = 0;
    const double d = seed;
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    // Only the high half of the double counts, folded to 16 bits: seed 1 has the high half
    // 3FF00000 hex, which folds to 3FF0.
    s = static_cast<uint32_t>(bits >> 32);
    s ^= s >> 16;
    // The low 8 bits of the old state remain, so the same seed does not by itself repeat a
    // sequence. Calling random with a fixed negative argument first makes the state, and so the
    // sequence, repeatable.
    rnd_state_ = (rnd_state_ & 0xFF) | ((s & 0xFFFF) << 8);
}

} // namespace basic
