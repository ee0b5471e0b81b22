/*
 * Walks a parsed script and writes into its name nodes what each name stands for: a variable slot,
 * a constant, a procedure, a function or a lookup left for run time. resolve() runs a Resolver
 * over the main block first and the procedures after it, because a variable that main creates by
 * mere use is a global the procedures then see. An error is thrown as a CompileError, ends the
 * walk at once and becomes a ScriptError in resolve(). Names are matched through lower-case keys,
 * so the tables passed in must have lower-case keys as well.
 */
#include "scripting/basic/resolver.h"

namespace basic {

// Built on the first call and kept until the program ends. Keys must be written in lower case,
// since resolve_name looks them up by toLower(); a key with a capital would never be found.
const QHash<QString, Variant>& builtin_constants() {
    static const QHash<QString, Variant> table = [] {
        QHash<QString, Variant> t;
        auto str = [&](const char* n, const QString& v) { t.insert(QLatin1String(n), Variant(v)); };
        auto num = [&](const char* n, int v) { t.insert(QLatin1String(n), Variant(v)); };
        str("vbcr", QStringLiteral("\r"));
        str("vblf", QStringLiteral("\n"));
        str("vbcrlf", QStringLiteral("\r\n"));
        str("vbnewline", QStringLiteral("\r\n"));
        str("vbtab", QStringLiteral("\t"));
        str("vbnullstring", QString());
        str("vbnullchar", QString(QChar(0)));
        str("vbformfeed", QStringLiteral("\f"));
        str("vbverticaltab", QStringLiteral("\v"));
        str("vbback", QStringLiteral("\b"));
        num("vbtrue", -1);
        num("vbfalse", 0);
        num("vbusedefault", -2);
        num("vbbinarycompare", 0);
        num("vbtextcompare", 1);
        const char* const buttons[] = {"vbokonly",      "vbokcancel", "vbabortretryignore",
                                       "vbyesnocancel", "vbyesno",    "vbretrycancel"};
        // The value is the position in the list, from vbokonly = 0 to vbretrycancel = 5, so the
        // order of the names matters.
        for (int i = 0; i < 6; ++i)
            num(buttons[i], i);
        // These values start at 16, above the button values, so a script can add them up: vbyesno
        // + vbquestion + vbdefaultbutton2 is 4 + 32 + 256 = 292.
        num("vbcritical", 16);
        num("vbquestion", 32);
        num("vbexclamation", 48);
        num("vbinformation", 64);
        num("vbdefaultbutton1", 0);
        num("vbdefaultbutton2", 256);
        num("vbdefaultbutton3", 512);
        const char* const answers[] = {"vbok",     "vbcancel", "vbabort", "vbretry",
                                       "vbignore", "vbyes",    "vbno"};
        for (int i = 0; i < 7; ++i)
            num(answers[i], i + 1);
        const char* const days[] = {"vbsunday",   "vbmonday", "vbtuesday", "vbwednesday",
                                    "vbthursday", "vbfriday", "vbsaturday"};
        for (int i = 0; i < 7; ++i)
            num(days[i], i + 1);
        num("vbempty", 0);
        num("vbnull", 1);
        num("vbinteger", 2);
        num("vblong", 3);
        num("vbsingle", 4);
        num("vbdouble", 5);
        num("vbcurrency", 6);
        num("vbdate", 7);
        num("vbstring", 8);
        num("vbobject", 9);
        num("vberror", 10);
        num("vbboolean", 11);
        num("vbvariant", 12);
        num("vbbyte", 17);
        num("vbarray", 8192);
        // This is 0x80040000 read as a signed 32-bit number.
        num("vbobjecterror", -2147221504);
        return t;
    }();
    return table;
}

namespace {

// Thrown by fail() from any depth of the walk. It holds its own message and position, so it does
// not depend on the tree.
struct CompileError {
    QString message;
    int line;
    int column;
};

class Resolver {
public:
    Resolver(Program& p, const Environment& e) : prog_(p), env_(e) {}

    void run() {
        // Declaring comes before resolving so that a name used above its Dim still binds to that
        // variable.
        declare_block(prog_.main, nullptr);
        resolve_block(prog_.main, nullptr);
        for (auto& proc : prog_.procedures) {
            Procedure& p = *proc;
            // Slots are dealt afresh for each procedure: the result, then the parameters, then the
            // variables. With two parameters these get 1 and 2, and the first variable gets 3.
            p.locals.clear();
            p.local_count = 1; // the result
            for (const Param& param : p.params)
                p.locals.insert(param.name.toLower(), p.local_count++);
            declare_block(p.body, &p);
            resolve_block(p.body, &p);
        }
    }

private:
    [[noreturn]] static void fail(const Expr& e, const QString& message) {
        throw CompileError{message, e.line, e.column};
    }

    // Dim and ReDim declare their names for the whole procedure (or script), wherever in
    // it they stand.
    void declare_block(Block& block, Procedure* proc) {
        // Nested blocks open no scope of their own, so the walk descends into them with the same
        // proc. A null proc means script level.
        for (auto& s : block) {
            switch (s->kind) {
            case StmtKind::Dim:
            case StmtKind::ReDim:
                for (auto& [name, bounds] : static_cast<DimStmt&>(*s).items) {
                    const QString key = name->name.toLower();
                    if (proc) {
                        // Parameters hold the slots 1 to params.size(), so a higher slot means
                        // that an earlier Dim or ReDim made the name. A Dim that repeats a
                        // parameter passes and keeps the parameter's slot.
                        if (s->kind == StmtKind::Dim && proc->locals.contains(key) &&
                            proc->locals.value(key) > static_cast<int>(proc->params.size()))
                            fail(*name, QStringLiteral("Name redefined: '%1'").arg(name->name));
                        if (!proc->locals.contains(key))
                            proc->locals.insert(key, proc->local_count++);
                    } else {
                        if (s->kind == StmtKind::Dim && prog_.global_index.contains(key))
                            fail(*name, QStringLiteral("Name redefined: '%1'").arg(name->name));
                        if (!prog_.global_index.contains(key))
                            prog_.global_index.insert(key, prog_.global_count++);
                    }
                }
                break;
            case StmtKind::If:
                for (auto& [c, b] : static_cast<IfStmt&>(*s).branches)
                    declare_block(b, proc);
                declare_block(static_cast<IfStmt&>(*s).otherwise, proc);
                break;
            case StmtKind::Select:
                for (auto& [c, b] : static_cast<SelectStmt&>(*s).cases)
                    declare_block(b, proc);
                declare_block(static_cast<SelectStmt&>(*s).otherwise, proc);
                break;
            case StmtKind::For:
                declare_block(static_cast<ForStmt&>(*s).body, proc);
                break;
            case StmtKind::ForEach:
                declare_block(static_cast<ForEachStmt&>(*s).body, proc);
                break;
            case StmtKind::Do:
                declare_block(static_cast<DoStmt&>(*s).body, proc);
                break;
            default:
                break;
            }
        }
    }

    void resolve_block(Block& block, Procedure* proc) {
        for (auto& s : block)
            resolve_stmt(*s, proc);
    }

    void resolve_stmt(Stmt& s, Procedure* proc) {
        switch (s.kind) {
        case StmtKind::Assign: {
            auto& a = static_cast<AssignStmt&>(s);
            // An undeclared variable takes the next free slot when it is first met, so the
            // visiting order shows: in x = y with both names new, x gets the lower slot.
            resolve_name(*a.target, proc, Use::Assign);
            expr(*a.value, proc);
            break;
        }
        case StmtKind::Call: {
            auto& c = static_cast<CallStmt&>(s);
            // Use::Call lets an unknown name wait for run time even without parentheses. A member
            // call goes through expr(), which accepts only the err object.
            if (c.call->kind == ExprKind::Name)
                resolve_name(static_cast<NameExpr&>(*c.call), proc, Use::Call);
            else if (c.call->kind == ExprKind::Member)
                expr(*c.call, proc);
            else
                fail(*c.call, QStringLiteral("Expected a procedure call"));
            break;
        }
        case StmtKind::If: {
            auto& i = static_cast<IfStmt&>(s);
            for (auto& [c, b] : i.branches) {
                expr(*c, proc);
                resolve_block(b, proc);
            }
            resolve_block(i.otherwise, proc);
            break;
        }
        case StmtKind::Select: {
            auto& sel = static_cast<SelectStmt&>(s);
            expr(*sel.subject, proc);
            for (auto& [tests, b] : sel.cases) {
                for (auto& t : tests) {
                    expr(*t.a, proc);
                    if (t.b)
                        expr(*t.b, proc);
                }
                resolve_block(b, proc);
            }
            resolve_block(sel.otherwise, proc);
            break;
        }
        case StmtKind::For: {
            auto& f = static_cast<ForStmt&>(s);
            // The loop variable is bound as an assignment target, so a constant fails and a new
            // name becomes a variable unless Option Explicit is on. require_variable reads the
            // binding set here and must come after it.
            resolve_name(*f.var, proc, Use::Assign);
            require_variable(*f.var);
            expr(*f.from, proc);
            expr(*f.to, proc);
            if (f.step)
                expr(*f.step, proc);
            resolve_block(f.body, proc);
            break;
        }
        case StmtKind::ForEach: {
            auto& f = static_cast<ForEachStmt&>(s);
            resolve_name(*f.var, proc, Use::Assign);
            require_variable(*f.var);
            expr(*f.group, proc);
            resolve_block(f.body, proc);
            break;
        }
        case StmtKind::Do: {
            auto& d = static_cast<DoStmt&>(s);
            if (d.cond)
                expr(*d.cond, proc);
            resolve_block(d.body, proc);
            break;
        }
        case StmtKind::Dim:
        case StmtKind::ReDim:
            for (auto& [name, bounds] : static_cast<DimStmt&>(s).items) {
                // declare_block has already given the name a slot, so this only looks it up, or
                // fails if a constant of the same scope has that name.
                resolve_name(*name, proc, Use::Declare);
                for (auto& b : bounds)
                    expr(*b, proc);
            }
            break;
        case StmtKind::Erase: {
            auto& e = static_cast<EraseStmt&>(s);
            resolve_name(*e.var, proc, Use::Assign);
            require_variable(*e.var);
            break;
        }
        case StmtKind::Exit:
        case StmtKind::OnError:
            break;
        }
    }

    static void require_variable(const NameExpr& n) {
        if (n.binding != Binding::Local && n.binding != Binding::Global &&
            n.binding != Binding::Host)
            fail(n, QStringLiteral("Expected a variable: '%1'").arg(n.name));
    }

    // Binds the names below e, left operands first. The recursion is as deep as the tree, so it
    // relies on the parser's kMaxExpressionDepth.
    void expr(Expr& e, Procedure* proc) {
        switch (e.kind) {
        case ExprKind::Literal:
            break;
        case ExprKind::Name:
            resolve_name(static_cast<NameExpr&>(e), proc, Use::Read);
            break;
        case ExprKind::Unary:
            expr(*static_cast<UnaryExpr&>(e).operand, proc);
            break;
        case ExprKind::Binary:
            expr(*static_cast<BinaryExpr&>(e).lhs, proc);
            expr(*static_cast<BinaryExpr&>(e).rhs, proc);
            break;
        case ExprKind::Index: {
            auto& x = static_cast<IndexExpr&>(e);
            expr(*x.base, proc);
            for (auto& a : x.args)
                expr(*a, proc);
            break;
        }
        case ExprKind::Member: {
            auto& m = static_cast<MemberExpr&>(e);
            // The object name is compared without case, so Err and ERR both pass. The member name
            // is not checked here.
            if (m.object.compare(QLatin1String("err"), Qt::CaseInsensitive) != 0)
                fail(e, QStringLiteral("Objects are not available here: '%1'").arg(m.object));
            for (auto& a : m.args)
                expr(*a, proc);
            break;
        }
        }
    }

    enum class Use { Read, Assign, Call, Declare };

    // Tries the scopes in a fixed order and stops at the first match: procedure constants, locals,
    // the function result, script constants, globals, host variables, procedures and functions,
    // built-in constants. This order lets a local hide a global, and a script's own variable hide
    // a name such as vbCr.
    void resolve_name(NameExpr& n, Procedure* proc, Use use) {
        // Arguments are bound before the name itself: in a(i) = 1 with both names new, i gets its
        // slot before a.
        for (auto& a : n.args)
            expr(*a, proc);
        const QString key = n.name.toLower();
        const bool assign = use == Use::Assign || use == Use::Declare;
        // Stores the value in the node itself. Parentheses are refused, as a constant can be
        // neither indexed nor called.
        auto constant = [&](const Variant& v) {
            if (assign)
                fail(n, QStringLiteral("Illegal assignment: '%1'").arg(n.name));
            if (n.has_parens)
                fail(n, QStringLiteral("Type mismatch: '%1'").arg(n.name));
            n.binding = Binding::Constant;
            n.constant = v;
        };
        if (proc && proc->constants.contains(key))
            return constant(proc->constants.value(key));
        if (proc && proc->locals.contains(key)) {
            n.binding = Binding::Local;
            n.slot = proc->locals.value(key);
            return;
        }
        // Inside a Function its own name, without arguments, is the result.
        if (proc && proc->is_function && !n.has_parens && key == proc->name.toLower() &&
            use != Use::Call) {
            // Slot 0 is the one run() sets aside. In Function f, f = 5 stores here, while f(3)
            // goes on to the later lookups, where it can bind to the procedure as a recursive
            // call.
            n.binding = Binding::Local;
            n.slot = 0;
            return;
        }
        if (prog_.constants.contains(key))
            return constant(prog_.constants.value(key));
        if (prog_.global_index.contains(key)) {
            n.binding = Binding::Global;
            n.slot = prog_.global_index.value(key);
            return;
        }
        if (env_.host_globals.contains(key)) {
            n.binding = Binding::Host;
            n.slot = env_.host_globals.value(key);
            return;
        }
        if (prog_.procedure_index.contains(key) || env_.functions.contains(key)) {
            if (assign)
                fail(n, QStringLiteral("Illegal assignment: '%1'").arg(n.name));
            // A script procedure wins over a host or library function of the same name. The
            // binding tells which of the two tables the slot belongs to.
            const bool script = prog_.procedure_index.contains(key);
            n.binding = script ? Binding::Proc : Binding::Function;
            n.slot = script ? prog_.procedure_index.value(key) : env_.functions.value(key);
            return;
        }
        if (builtin_constants().contains(key))
            return constant(builtin_constants().value(key));
        // Unknown: a call is looked up again when it runs (the host may still add the
        // function); a variable is declared here, unless declarations are required.
        if (use == Use::Call || (use == Use::Read && n.has_parens)) {
            n.binding = Binding::Dynamic;
            return;
        }
        // Reached only by plain reads and by assignments; names from Dim and ReDim were found
        // above.
        if (prog_.option_explicit)
            fail(n, QStringLiteral("Variable is undefined: '%1'").arg(n.name));
        if (proc) {
            // The count is the next free slot, so it must rise with each insertion: at count 3 the
            // variable gets slot 3 and the count becomes 4.
            proc->locals.insert(key, proc->local_count);
            n.binding = Binding::Local;
            n.slot = proc->local_count++;
        } else {
            // At script level the new variable is a global. A name first used inside a procedure
            // stays local to it.
            prog_.global_index.insert(key, prog_.global_count);
            n.binding = Binding::Global;
            n.slot = prog_.global_count++;
        }
    }

    Program& prog_;
    const Environment& env_;
};

} // namespace

// On failure the program is left partly bound and must not be run. On success error is not
// touched.
bool resolve(Program& program, const Environment& env, ScriptError& error) {
    try {
        Resolver(program, env).run();
        return true;
    } catch (const CompileError& e) {
        // The number is chosen by how the message text begins, so rewording that message in
        // resolve_name also changes the number reported.
        error.number = e.message.startsWith(QLatin1String("Variable is undefined"))
                           ? kErrUndefinedVariable
                           : kErrSyntax;
        error.description = e.message;
        error.file = program.file;
        error.line = e.line;
        error.column = e.column;
        return false;
    }
}

} // namespace basic
