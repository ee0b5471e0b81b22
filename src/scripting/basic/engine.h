#pragma once

#include "scripting/basic/script_error.h"
#include "scripting/basic/variant.h"

#include <QHash>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace basic {

struct Program;
class Interpreter;

// Bounds that keep any script from taking the program down with it.
struct EngineLimits {
    qsizetype max_string_length = 32 * 1024 * 1024; // characters; longer is "Out of memory"
    qsizetype max_array_elements = 4 * 1024 * 1024;
    qsizetype stack_bytes = 2 * 1024 * 1024; // C++ stack a run may use: "Out of stack space"
    int max_call_depth = 3000;
    long long max_steps = 0;    // statements per run; 0 = no limit
    int time_limit_ms = 0;      // per run; 0 = no limit
    int yield_interval_ms = 50; // how often a long run lets the event loop work
};

// An embeddable Basic interpreter. The host registers functions and variables, loads one
// script (source text), runs its main block or calls one of its procedures, and reads or
// changes its variables between runs. All calls belong to one thread.
class Engine {
public:
    using Function = std::function<Variant(Engine&, std::span<const Variant>)>;
    using MessageHandler =
        std::function<int(const QString& prompt, int buttons, const QString& title)>;
    using InputHandler =
        std::function<QString(const QString& prompt, const QString& title, const QString& initial)>;
    using YieldHandler = std::function<void()>;

    Engine(); // with the standard function library
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Host functions: later definitions of a name replace earlier ones (also library ones).
    // max_args -1 means any number. Define them before loading the scripts that use them
    // (a call to a name unknown at load time is looked up when it runs). A function reports
    // a run-time error of the calling script with basic::raise(number, text).
    void define_function(const QString& name, int min_args, int max_args, Function fn);
    bool has_function(const QString& name) const;
    // The function registered under `name` (empty when there is none), so that a host
    // function may hand some of its forms on to the one it replaces.
    Function function(const QString& name) const;
    // Host variables: shared by every script, kept across loads.
    void define_global(const QString& name, const Variant& initial = {});
    Variant global(const QString& name) const;
    bool set_global(const QString& name, const Variant& value);

    // Reads a script. False on a syntax error (see error()); the previous script is then gone.
    bool load(const QString& source, const QString& file_name = {});
    bool load_file(const QString& path);
    bool is_loaded() const { return program_ != nullptr; }
    QString file_name() const;
    // Syntax check only; the resident script stays. Empty when the text is valid.
    std::optional<ScriptError> check(const QString& source, const QString& file_name = {}) const;

    // Runs the main block (script variables start empty). False on a run-time error.
    bool run();
    // Calls a Sub or Function of the script; nullopt on an error or an unknown name.
    std::optional<Variant> call(const QString& name, const std::vector<Variant>& args = {});
    bool has_procedure(const QString& name) const;
    // Script-level variables of the resident script, by name.
    std::optional<Variant> variable(const QString& name) const;
    bool set_variable(const QString& name, const Variant& value);

    // The last syntax or run-time error.
    const ScriptError& error() const { return error_; }

    // Asks the running script to stop at its next statement; a no-op when none runs.
    void request_stop() { stop_requested_ = true; }
    bool is_running() const { return depth_ > 0; }

    void set_limits(const EngineLimits& limits) { limits_ = limits; }
    const EngineLimits& limits() const { return limits_; }
    // Called now and then during a long run; by default it lets Qt's event loop work. Events
    // handled there may stop the script or load another one, but must not delete the engine.
    void set_yield_handler(YieldHandler h) { yield_ = std::move(h); }
    void set_message_handler(MessageHandler h) { message_ = std::move(h); }
    void set_input_handler(InputHandler h) { input_ = std::move(h); }

    // For library functions.
    int show_message(const QString& prompt, int buttons, const QString& title);
    QString ask_input(const QString& prompt, const QString& title, const QString& initial);
    void check_length(qsizetype length) const; // "Out of memory" when too long
    double random(double arg);                 // Rnd
    void randomize(double seed);

private:
    friend class Interpreter;
    struct HostFunction {
        QString name;
        int min_args;
        int max_args;
        Function fn;
    };
    bool finish(const std::function<void()>& body, Variant* result);

    QHash<QString, int> function_index_;
    std::deque<HostFunction> functions_; // stable while a function runs
    QHash<QString, int> global_index_;
    std::deque<Variant> globals_; // stable addresses: ByRef arguments point into it
    std::vector<QString> global_names_;

    std::shared_ptr<Program> program_;
    std::shared_ptr<std::vector<Variant>> script_globals_;
    ScriptError error_;
    EngineLimits limits_;
    YieldHandler yield_;
    MessageHandler message_;
    InputHandler input_;
    bool stop_requested_ = false;
    int depth_ = 0;      // runs and calls in progress (they nest through the event loop)
    int call_depth_ = 0; // procedure calls in progress
    const char* stack_base_ = nullptr;
    int err_number_ = 0;
    QString err_description_;
    QString err_source_;
    uint32_t rnd_state_ = 327680;
    float last_rnd_ = 0;
};

// Adds the VBScript-style function library to an engine (done by Engine's constructor).
void install_library(Engine& engine);

} // namespace basic
