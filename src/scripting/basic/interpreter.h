/*
 * Declares the tree walker that executes one loaded program for the Engine. The host side enters
 * through run_main or call; from there exec methods handle statements and eval methods handle
 * expressions, both working on the Frame of the current procedure. Variables are reached through
 * pointers, which is how ByRef arguments share storage with their caller.
 */
#pragma once

#include "scripting/basic/ast.h"

#include <QElapsedTimer>

#include <memory>
#include <vector>

namespace basic {

class Engine;

// Walks the syntax tree of one program. One Interpreter serves one run or one call from the
// host; runs nest when a host function lets the event loop start another.
class Interpreter {
public:
    // Shares ownership of the program and its variables, so they stay alive for this run even if
    // the engine loads another script meanwhile.
    Interpreter(Engine& engine, std::shared_ptr<Program> program,
                std::shared_ptr<std::vector<Variant>> globals);

    void run_main();
    Variant call(const Procedure& proc, std::vector<Variant>& args);
    // Line of the statement started last; after an error has escaped, the line where it arose.
    int line() const { return line_; }

private:
    enum class Flow { Normal, ExitFor, ExitDo, ExitProc };
    struct Frame {
        const Procedure* proc = nullptr;
        // Result, parameters, then other locals; null in the main block.
        Variant** slots = nullptr;
        bool resume_next = false;
    };

    Flow exec_block(const Block& block, Frame& f);
    Flow exec(const Stmt& s, Frame& f);
    Flow exec_if(const IfStmt& s, Frame& f);
    Flow exec_select(const SelectStmt& s, Frame& f);
    Flow exec_for(const ForStmt& s, Frame& f);
    Flow exec_for_each(const ForEachStmt& s, Frame& f);
    Flow exec_do(const DoStmt& s, Frame& f);
    void exec_dim(const DimStmt& s, Frame& f);
    void assign(const NameExpr& target, Variant value, Frame& f);

    Variant eval(const Expr& e, Frame& f);
    Variant eval_name(const NameExpr& n, Frame& f);
    Variant eval_binary(const BinaryExpr& b, Frame& f);
    Variant eval_member(const MemberExpr& m, Frame& f, bool as_statement);
    Variant* variable(const NameExpr& n, Frame& f);
    Variant& element(Variant& array, const std::vector<ExprPtr>& index, Frame& f, bool write);
    Variant call_procedure(const Procedure& proc, const std::vector<ExprPtr>& args, Frame& caller);
    Variant invoke(const Procedure& proc, Variant** slots);
    Variant call_function(int index, const NameExpr& n, Frame& f);

    bool truth(const Variant& v) const;
    void tick();
    void slow_tick();

    Engine& engine_;
    std::shared_ptr<Program> program_;
    std::shared_ptr<std::vector<Variant>> globals_;
    int line_ = 0;
    // Counts loop passes as well as statements.
    long long steps_ = 0;
    QElapsedTimer clock_;
    qint64 last_yield_ = 0;
};

} // namespace basic
