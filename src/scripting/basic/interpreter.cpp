/*
 * Runs a parsed Basic program by walking its tree: exec_block steps through statements, exec
 * dispatches them, and eval computes expressions, finding variables by the binding and slot stored
 * in each name node. Leaving a loop or procedure early travels upward as a Flow return value,
 * while run-time errors travel as ScriptException and are caught in exec_block when the current
 * frame has resume_next set. Error fields, stop flag, call depth and stack base live in the
 * Engine, so nested runs share them. The engine's stack_base_ must be set before a procedure is
 * invoked, because invoke measures stack use from it.
 */
#include "scripting/basic/interpreter.h"

#include "scripting/basic/engine.h"
#include "scripting/basic/operators.h"
#include "scripting/basic/script_error.h"

#include <cmath>

namespace basic {

namespace {

using Kind = Variant::Kind;

// These two errors pass through On Error Resume Next. If they were swallowed, a stop request would
// cost the script one statement at most, and runaway recursion would carry on at each level it
// unwinds to.
bool halting(const ScriptException& e) {
    return e.error.number == kErrHalted || e.error.number == kErrOutOfStack;
}

// Slots of a call: on the C++ stack for the usual small procedure.
struct SlotStore {
    // Points each slot at a value owned by this object; callers may then aim a ByRef slot at a
    // variable elsewhere. With 12 slots the inline arrays serve, with 13 the vectors do. The
    // object holds pointers into itself, so a copy would still refer to the original.
    explicit SlotStore(int n) : count(n) {
        if (n > kInline) {
            heap_values.resize(n);
            heap_slots.resize(n);
        }
        Variant* values = n > kInline ? heap_values.data() : inline_values;
        slots = n > kInline ? heap_slots.data() : inline_slots;
        for (int i = 0; i < n; ++i)
            slots[i] = &values[i];
    }
    static constexpr int kInline = 12;
    int count;
    Variant inline_values[kInline];
    Variant* inline_slots[kInline];
    std::vector<Variant> heap_values;
    std::vector<Variant*> heap_slots;
    Variant** slots;
};

} // namespace

Interpreter::Interpreter(Engine& engine, std::shared_ptr<Program> program,
                         std::shared_ptr<std::vector<Variant>> globals)
    : engine_(engine), program_(std::move(program)), globals_(std::move(globals)) {
    // The time limit and the yield interval are measured from construction, so build the object
    // right before the run.
    clock_.start();
}

// The main block gets a frame without slots, so its names must not be bound as Local. The returned
// Flow is dropped: an Exit that no loop consumes simply ends the run.
void Interpreter::run_main() {
    Frame f;
    exec_block(program_->main, f);
}

// Entry for calls from the host. ByRef parameters alias the elements of args, so the changes a
// procedure makes are in that vector after the return; ByVal parameters are copied into the
// callee's own slots.
Variant Interpreter::call(const Procedure& proc, std::vector<Variant>& args) {
    if (args.size() != proc.params.size())
        raise(kErrWrongArgCount, QStringLiteral("Wrong number of arguments: '%1'").arg(proc.name));
    // Slot 0 holds the function result and parameters start at slot 1, so local_count must be at
    // least the number of parameters plus one.
    SlotStore store(proc.local_count);
    for (size_t i = 0; i < args.size(); ++i) {
        if (proc.params[i].by_ref)
            store.slots[i + 1] = &args[i];
        else
            *store.slots[i + 1] = args[i];
    }
    return invoke(proc, store.slots);
}

// -- statements --

inline void Interpreter::tick() {
    // A stop request is noticed at the next tick, but the costlier checks run once in 1024 steps.
    // Limits are therefore coarse: with max_steps at 1500 the script halts at step 2048.
    if (engine_.stop_requested_ || (++steps_ & 1023) == 0)
        slow_tick();
}

void Interpreter::slow_tick() {
    if (engine_.stop_requested_)
        raise(kErrHalted, QStringLiteral("Script halted by a stop request"));
    const EngineLimits& lim = engine_.limits_;
    if (lim.max_steps > 0 && steps_ >= lim.max_steps)
        raise(kErrHalted,
              QStringLiteral("Script halted: more than %1 statements").arg(lim.max_steps));
    const qint64 now = clock_.elapsed();
    if (lim.time_limit_ms > 0 && now >= lim.time_limit_ms)
        raise(kErrHalted,
              QStringLiteral("Script halted: ran longer than %1 ms").arg(lim.time_limit_ms));
    // last_yield_ is updated before the handler runs, so time spent in the handler counts towards
    // the next interval, and a nested slow path sees a consistent value.
    if (now - last_yield_ >= lim.yield_interval_ms) {
        last_yield_ = now;
        if (engine_.yield_)
            engine_.yield_();
        // The handler may have requested the stop. Without this second look the statement that is
        // about to start would still be executed.
        if (engine_.stop_requested_)
            raise(kErrHalted, QStringLiteral("Script halted by a stop request"));
    }
}

// Executes statements in order until one returns a Flow other than Normal, which is handed up to
// the enclosing loop or procedure. An empty block returns Normal.
Interpreter::Flow Interpreter::exec_block(const Block& block, Frame& f) {
    for (const StmtPtr& s : block) {
        // Set before tick, so that a halt is reported at the statement about to run.
        line_ = s->line;
        tick();
        Flow flow;
        // The flag is read again for each statement, so an On Error statement takes effect from
        // the next one, even in the middle of a block.
        if (!f.resume_next) {
            flow = exec(*s, f);
        } else {
            // The innermost running block of the frame catches the error and goes on with its next
            // statement. When the condition of an If fails, the whole If is skipped; when a called
            // procedure has no handling of its own, the rest of that procedure is skipped and the
            // caller goes on.
            try {
                flow = exec(*s, f);
            } catch (const ScriptException& e) {
                if (halting(e))
                    throw;
                engine_.err_number_ = e.error.number;
                engine_.err_description_ = e.error.description;
                engine_.err_source_ = e.error.source.isEmpty() ? program_->file : e.error.source;
                continue;
            }
        }
        // Loops turn their own exit kind back into Normal; anything else must reach the caller
        // untouched.
        if (flow != Flow::Normal)
            return flow;
    }
    return Flow::Normal;
}

Interpreter::Flow Interpreter::exec(const Stmt& s, Frame& f) {
    switch (s.kind) {
    case StmtKind::Assign: {
        const auto& a = static_cast<const AssignStmt&>(s);
        // The right side is evaluated before assign looks at the target's indexes. In a(i) = g(),
        // a change that g makes to i decides which element is written.
        assign(*a.target, eval(*a.value, f), f);
        return Flow::Normal;
    }
    case StmtKind::Call: {
        const auto& c = static_cast<const CallStmt&>(s);
        if (c.call->kind == ExprKind::Member)
            eval_member(static_cast<const MemberExpr&>(*c.call), f, true);
        else
            eval(*c.call, f);
        return Flow::Normal;
    }
    case StmtKind::If:
        return exec_if(static_cast<const IfStmt&>(s), f);
    case StmtKind::Select:
        return exec_select(static_cast<const SelectStmt&>(s), f);
    case StmtKind::For:
        return exec_for(static_cast<const ForStmt&>(s), f);
    case StmtKind::ForEach:
        return exec_for_each(static_cast<const ForEachStmt&>(s), f);
    case StmtKind::Do:
        return exec_do(static_cast<const DoStmt&>(s), f);
    case StmtKind::Exit:
        // Each loop consumes just its own kind, so ExitDo inside a For that sits in a Do leaves
        // both loops. What is neither For nor Do ends the procedure.
        switch (static_cast<const ExitStmt&>(s).what) {
        case ExitStmt::For:
            return Flow::ExitFor;
        case ExitStmt::Do:
            return Flow::ExitDo;
        default:
            return Flow::ExitProc;
        }
    case StmtKind::Dim:
    case StmtKind::ReDim:
        exec_dim(static_cast<const DimStmt&>(s), f);
        return Flow::Normal;
    case StmtKind::Erase: {
        Variant* v = variable(*static_cast<const EraseStmt&>(s).var, f);
        if (!v->is_array())
            raise(kErrTypeMismatch, QStringLiteral("Type mismatch: 'Erase'"));
        // Elements are reset one by one and the bounds stay, so the array can be indexed as
        // before.
        for (Variant& item : v->mutable_array().items)
            item = Variant();
        return Flow::Normal;
    }
    case StmtKind::OnError:
        // The flag belongs to the frame and so lasts until the procedure returns. Switching it on
        // or off also clears the stored error.
        f.resume_next = static_cast<const OnErrorStmt&>(s).resume_next;
        engine_.err_number_ = 0;
        engine_.err_description_.clear();
        engine_.err_source_.clear();
        return Flow::Normal;
    }
    return Flow::Normal;
}

// Null counts as false, so an If on Null takes its Else part, a While test on Null ends the loop
// and an Until test on Null keeps it going. The Null check has to come before to_bool.
bool Interpreter::truth(const Variant& v) const {
    if (v.kind() == Kind::Boolean)
        return v.raw_bool();
    if (v.is_null())
        return false;
    return v.to_bool();
}

Interpreter::Flow Interpreter::exec_if(const IfStmt& s, Frame& f) {
    // Conditions are evaluated up to the first true one; later ones are not touched, so their side
    // effects do not happen.
    for (const auto& [cond, body] : s.branches) {
        if (truth(eval(*cond, f)))
            return exec_block(body, f);
    }
    return exec_block(s.otherwise, f);
}

// The subject is evaluated once, the tests one at a time until a match. A Null subject or test
// value matches nothing, so a Null subject ends up in the Else part if there is one.
Interpreter::Flow Interpreter::exec_select(const SelectStmt& s, Frame& f) {
    const Variant subject = eval(*s.subject, f);
    for (const auto& [tests, body] : s.cases) {
        for (const CaseTest& t : tests) {
            bool match = false;
            const Variant a = eval(*t.a, f);
            if (subject.is_null() || a.is_null())
                continue;
            switch (t.kind) {
            case CaseTest::Value:
                match = compare_values(subject, a) == 0;
                break;
            case CaseTest::Range: {
                const Variant b = eval(*t.b, f);
                // Both ends are included: for 3 To 5 the subjects 3, 4 and 5 match. A range
                // written backwards, such as 5 To 3, matches no number.
                match = !b.is_null() && compare_values(subject, a) >= 0 &&
                        compare_values(subject, b) <= 0;
                break;
            }
            case CaseTest::Compare:
                // The subject is the left operand: with Op::Gt and a test value of 5, a subject of
                // 7 matches.
                match = truth(apply_binary(t.op, subject, a, engine_.limits_.max_string_length));
                break;
            }
            if (match)
                return exec_block(body, f);
        }
    }
    if (s.has_else)
        return exec_block(s.otherwise, f);
    return Flow::Normal;
}

// Start, end and step are evaluated once, before the first pass. The address of the counter is
// kept for the whole loop, so the storage of variables must not move while the body runs.
Interpreter::Flow Interpreter::exec_for(const ForStmt& s, Frame& f) {
    Variant* var = variable(*s.var, f);
    const Variant from = eval(*s.from, f);
    const Variant to = eval(*s.to, f);
    const Variant step = s.step ? eval(*s.step, f) : Variant::integer(1);
    auto integral = [](const Variant& v) {
        return v.kind() == Kind::Integer || v.kind() == Kind::Long;
    };
    // Whole-number loops count in long long and keep the counter a whole number; a single operand
    // of another kind sends the loop to the double version below.
    if (integral(from) && integral(to) && integral(step)) {
        const long long end = to.raw_int(), inc = step.raw_int();
        const bool short_kind = from.kind() == Kind::Integer && to.kind() == Kind::Integer &&
                                step.kind() == Kind::Integer;
        // Keeps the counter an Integer while all three operands were Integers and the value fits
        // 16 bits. A loop up to 32767 leaves 32768 in the counter, which no longer fits and is
        // stored as a plain int.
        auto counter = [short_kind](long long v) {
            return short_kind && v >= -32768 && v <= 32767 ? Variant::integer(static_cast<int>(v))
                                                           : Variant(static_cast<int>(v));
        };
        long long i = from.raw_int();
        *var = counter(i);
        // The sign of the step picks the test. From 10 to 1 with step -4 the body sees 10, 6 and
        // 2, and the counter ends at -2. A step of 0 repeats until something else ends the loop.
        while (inc >= 0 ? i <= end : i >= end) {
            tick();
            const Flow flow = exec_block(s.body, f);
            if (flow == Flow::ExitFor)
                break;
            if (flow != Flow::Normal)
                return flow;
            // The body may change the counter; the loop goes on from its value.
            const double now = var->to_double() + static_cast<double>(inc);
            // A loop up to 2147483647 would next need 2147483648, which an int cannot hold. The
            // counter gets that value as a double and the loop ends here instead of wrapping
            // round.
            if (now > 2147483647.0 || now < -2147483648.0) {
                *var = Variant(now);
                break;
            }
            // A fraction set by the body is cut off: if it leaves 2.5 in the counter and the step
            // is 1, the next pass runs with 3.
            i = static_cast<long long>(now);
            *var = counter(i);
        }
        return Flow::Normal;
    }
    const double end = to.to_double(), inc = step.to_double();
    double x = from.to_double();
    *var = Variant(x);
    while (inc >= 0 ? x <= end : x >= end) {
        tick();
        const Flow flow = exec_block(s.body, f);
        if (flow == Flow::ExitFor)
            break;
        if (flow != Flow::Normal)
            return flow;
        // The step is added repeatedly, so rounding builds up: from 0 to 0.3 with step 0.1 the
        // third addition gives slightly more than 0.3, and the body runs three times, not four.
        x = var->to_double() + inc;
        *var = Variant(x);
    }
    return Flow::Normal;
}

Interpreter::Flow Interpreter::exec_for_each(const ForEachStmt& s, Frame& f) {
    Variant* var = variable(*s.var, f);
    const Variant group = eval(*s.group, f); // iterates over a snapshot
    if (!group.is_array())
        raise(kErrObjectRequired, QStringLiteral("For Each needs an array"));
    // Elements come in storage order, the last index running fastest. The loop variable receives a
    // value, so assigning to it in the body leaves the array as it was.
    const auto data = group.raw_array();
    for (const Variant& item : data->items) {
        *var = item;
        const Flow flow = exec_block(s.body, f);
        if (flow == Flow::ExitFor)
            break;
        if (flow != Flow::Normal)
            return flow;
    }
    return Flow::Normal;
}

// At most one of the four tests applies to a loop. The Pre kinds may skip the body altogether, the
// Post kinds run it at least once, and without a test the loop lasts until an Exit or an error.
Interpreter::Flow Interpreter::exec_do(const DoStmt& s, Frame& f) {
    while (true) {
        if (s.test == DoStmt::PreWhile && !truth(eval(*s.cond, f)))
            break;
        if (s.test == DoStmt::PreUntil && truth(eval(*s.cond, f)))
            break;
        const Flow flow = exec_block(s.body, f);
        if (flow == Flow::ExitDo)
            break;
        if (flow != Flow::Normal)
            return flow;
        if (s.test == DoStmt::PostWhile && !truth(eval(*s.cond, f)))
            break;
        if (s.test == DoStmt::PostUntil && truth(eval(*s.cond, f)))
            break;
        tick(); // an empty endless loop still halts on request
    }
    return Flow::Normal;
}

// Builds the complete new array before storing it in the variable, so an error in the bounds or
// the size leaves that variable's old array in place.
void Interpreter::exec_dim(const DimStmt& s, Frame& f) {
    for (const auto& [name, bounds] : s.items) {
        if (!name->has_parens)
            continue; // a plain Dim only declares
        Variant* v = variable(*name, f);
        std::vector<int> upper;
        // Kept as a double so that a product of large bounds can be compared with the limit
        // instead of overflowing; u + 1.0 likewise copes with the largest int.
        double total = 1;
        for (const ExprPtr& b : bounds) {
            const int u = eval(*b, f).to_long();
            // A bound is the highest index, counted from 0, so (2, 3) makes 3 * 4 = 12 elements. A
            // bound of -1 is accepted and gives an array without elements.
            if (u < -1)
                raise(kErrSubscript, {});
            upper.push_back(u);
            total *= u + 1.0;
        }
        if (total > static_cast<double>(engine_.limits_.max_array_elements))
            raise(kErrOutOfMemory, QStringLiteral("Out of memory: array of %1 elements")
                                       .arg(static_cast<qint64>(total)));
        auto data = std::make_shared<ArrayData>();
        data->upper = upper;
        // Empty parentheses give no dimensions and no items; any indexed access then fails in
        // element until the array is given bounds.
        data->items.resize(bounds.empty() ? 0 : static_cast<size_t>(total));
        if (s.preserve && v->is_array() && !v->raw_array()->upper.empty() && !upper.empty()) {
            const ArrayData& old = *v->raw_array();
            // Preserve may change the size of dimensions but not their number.
            if (old.upper.size() != upper.size())
                raise(kErrSubscript, {});
            // Copy every element whose index exists in both shapes.
            const size_t dims = upper.size();
            std::vector<int> idx(dims, 0);
            for (size_t flat = 0; flat < old.items.size(); ++flat) {
                size_t rest = flat;
                // Turns the flat position back into indexes, last dimension first. With old bounds
                // (1, 2), position 5 gives 5 % 3 = 2, then 1 % 2 = 1, so the index is (1, 2). A
                // dimension of size 0 means no items, so n is not 0 here.
                for (size_t d = dims; d-- > 0;) {
                    const size_t n = static_cast<size_t>(old.upper[d] + 1);
                    idx[d] = static_cast<int>(rest % n);
                    rest /= n;
                }
                bool inside = true;
                size_t to = 0;
                // Computes the position in the new shape: index (1, 2) under new bounds (1, 3)
                // goes to 1 * 4 + 2 = 6. When an index lies outside, the sum is meaningless and
                // must not be used.
                for (size_t d = 0; d < dims; ++d) {
                    inside = inside && idx[d] <= upper[d];
                    to = to * static_cast<size_t>(upper[d] + 1) + static_cast<size_t>(idx[d]);
                }
                if (inside)
                    data->items[to] = old.items[flat];
            }
        }
        *v = Variant(std::move(data));
    }
}

void Interpreter::assign(const NameExpr& target, Variant value, Frame& f) {
    Variant* v = variable(target, f);
    // With indexes one element is written; without them, also for a name with empty parentheses,
    // the whole variable is replaced.
    if (target.has_parens && !target.args.empty()) {
        element(*v, target.args, f, true) = std::move(value);
        return;
    }
    *v = std::move(value);
}

// -- expressions --

Variant* Interpreter::variable(const NameExpr& n, Frame& f) {
    // Gives the address of the variable itself. For a ByRef parameter the slot points at the
    // caller's variable, so a write goes straight there. Names bound to anything else have no
    // storage and cannot be assigned to.
    switch (n.binding) {
    case Binding::Local:
        return f.slots[n.slot];
    case Binding::Global:
        return &(*globals_)[static_cast<size_t>(n.slot)];
    case Binding::Host:
        return &engine_.globals_[static_cast<size_t>(n.slot)];
    default:
        raise(kErrIllegalAssignment, QStringLiteral("Illegal assignment: '%1'").arg(n.name));
    }
}

// The returned reference points into the array's storage and is good only until that array is
// changed or released.
Variant& Interpreter::element(Variant& array, const std::vector<ExprPtr>& index, Frame& f,
                              bool write) {
    if (!array.is_array())
        raise(kErrTypeMismatch, QStringLiteral("Type mismatch: not an array"));
    // Indexes first: evaluating them may change the array.
    int idx_inline[8];
    std::vector<int> idx_heap;
    int* idx = idx_inline;
    if (index.size() > 8) {
        idx_heap.resize(index.size());
        idx = idx_heap.data();
    }
    for (size_t i = 0; i < index.size(); ++i)
        idx[i] = eval(*index[i], f).to_long();
    // Checked again because an index expression can call a procedure that assigns something else
    // to this very variable. Bounds are read after this point for the same reason.
    if (!array.is_array())
        raise(kErrTypeMismatch, QStringLiteral("Type mismatch: not an array"));
    const ArrayData& peek = *array.raw_array();
    if (peek.upper.size() != index.size())
        raise(kErrSubscript, {});
    size_t flat = 0;
    for (size_t d = 0; d < index.size(); ++d) {
        if (idx[d] < 0 || idx[d] > peek.upper[d])
            raise(kErrSubscript, {});
        // Row by row, last index fastest: under bounds (2, 3) the index (1, 2) gives 1 * 4 + 2 =
        // 6. exec_dim relies on the same layout when it preserves elements.
        flat = flat * static_cast<size_t>(peek.upper[d] + 1) + static_cast<size_t>(idx[d]);
    }
    if (write)
        return array.mutable_array().items[flat];
    // The const is cast away just to share one return type; a caller that passed write as false
    // must not modify the element.
    return const_cast<Variant&>(peek.items[flat]);
}

Variant Interpreter::eval(const Expr& e, Frame& f) {
    switch (e.kind) {
    case ExprKind::Literal:
        return static_cast<const LiteralExpr&>(e).value;
    case ExprKind::Name:
        return eval_name(static_cast<const NameExpr&>(e), f);
    case ExprKind::Unary: {
        const auto& u = static_cast<const UnaryExpr&>(e);
        return apply_unary(u.op, eval(*u.operand, f));
    }
    case ExprKind::Binary:
        return eval_binary(static_cast<const BinaryExpr&>(e), f);
    case ExprKind::Member:
        return eval_member(static_cast<const MemberExpr&>(e), f, false);
    case ExprKind::Index: {
        const auto& x = static_cast<const IndexExpr&>(e);
        // Held in a local so that the element outlives the lookup; the return copies it before the
        // local is destroyed.
        Variant array = eval(*x.base, f);
        return element(array, x.args, f, false);
    }
    }
    return {};
}

Variant Interpreter::eval_binary(const BinaryExpr& b, Frame& f) {
    // Both sides are evaluated, left first, whatever the operator is, so a logical operator does
    // not skip its right side.
    Variant x = eval(*b.lhs, f);
    Variant y = eval(*b.rhs, f);
    // Fast paths for the common cases; everything else goes through apply_binary.
    if (x.kind() == Kind::Long && y.kind() == Kind::Long) {
        const long long a = x.raw_int(), c = y.raw_int();
        switch (b.op) {
        case Op::Add:
            // The sum is formed in 64 bits and kept if it survives the cast to int. For 2147483647
            // + 1 it does not, and apply_binary decides the result.
            if (const long long r = a + c; r == static_cast<int>(r))
                return Variant(static_cast<int>(r));
            break;
        case Op::Sub:
            if (const long long r = a - c; r == static_cast<int>(r))
                return Variant(static_cast<int>(r));
            break;
        case Op::Lt:
            return Variant(a < c);
        case Op::Gt:
            return Variant(a > c);
        case Op::Eq:
            return Variant(a == c);
        case Op::Ne:
            return Variant(a != c);
        case Op::Le:
            return Variant(a <= c);
        case Op::Ge:
            return Variant(a >= c);
        default:
            break;
        }
    } else if ((x.kind() == Kind::Double || y.kind() == Kind::Double) &&
               (b.op == Op::Add || b.op == Op::Sub || b.op == Op::Mul)) {
        // Double with Double, Long or Integer: a running sum past 32 bits lands here.
        auto plain = [](const Variant& v, double& d) {
            switch (v.kind()) {
            case Kind::Double:
                d = v.raw_double();
                return true;
            case Kind::Long:
            case Kind::Integer:
                d = v.raw_int();
                return true;
            default:
                return false;
            }
        };
        double p = 0, q = 0;
        // A String, Null or other kind beside the Double fails here and is left to apply_binary,
        // as is a result that is infinite or not a number.
        if (plain(x, p) && plain(y, q)) {
            const double r = b.op == Op::Add ? p + q : (b.op == Op::Sub ? p - q : p * q);
            if (std::isfinite(r))
                return Variant(r);
        }
    } else if (b.op == Op::Concat && x.is_string() && y.is_string()) {
        if (x.raw_string().size() + y.raw_string().size() > engine_.limits_.max_string_length)
            raise(kErrOutOfMemory, {});
        // x is this function's own value, so its text can be extended in place. The length is
        // checked first, before memory is taken for the longer text.
        x.raw_string().append(y.raw_string());
        return x;
    }
    return apply_binary(b.op, x, y, engine_.limits_.max_string_length);
}

Variant Interpreter::eval_name(const NameExpr& n, Frame& f) {
    switch (n.binding) {
    case Binding::Local:
    case Binding::Global:
    case Binding::Host: {
        Variant* v = variable(n, f);
        if (n.has_parens) {
            // A variable with empty parentheses stands for the whole array and is an error for
            // anything else; with arguments it is an element access.
            if (n.args.empty()) {
                if (v->is_array())
                    return *v;
                raise(kErrTypeMismatch, QStringLiteral("Type mismatch: '%1'").arg(n.name));
            }
            return element(*v, n.args, f, false);
        }
        return *v;
    }
    case Binding::Constant:
        return n.constant;
    case Binding::Proc:
        return call_procedure(*program_->procedures[static_cast<size_t>(n.slot)], n.args, f);
    case Binding::Function:
        return call_function(n.slot, n, f);
    case Binding::Dynamic: {
        // The index is looked up at each evaluation, so a function registered after the script was
        // loaded is found. Keys are in lower case, which makes the name case-insensitive.
        const int index = engine_.function_index_.value(n.name.toLower(), -1);
        if (index < 0)
            raise(kErrUndefinedProc,
                  QStringLiteral("Sub or Function not defined: '%1'").arg(n.name));
        return call_function(index, n, f);
    }
    case Binding::Unresolved:
        break;
    }
    raise(kErrUndefinedVariable, QStringLiteral("Variable is undefined: '%1'").arg(n.name));
}

// The argument count is checked before any argument is evaluated, so a wrong call has no side
// effects. Arguments are passed as values, so a host function cannot write to the script's
// variables through them.
Variant Interpreter::call_function(int index, const NameExpr& n, Frame& f) {
    const Engine::HostFunction& fn = engine_.functions_[static_cast<size_t>(index)];
    const int count = static_cast<int>(n.args.size());
    if (count < fn.min_args || (fn.max_args >= 0 && count > fn.max_args))
        raise(kErrWrongArgCount, QStringLiteral("Wrong number of arguments: '%1'").arg(fn.name));
    if (count <= 6) {
        // Up to six arguments stay on the C++ stack, which spares the usual call an allocation.
        Variant args[6];
        for (int i = 0; i < count; ++i)
            args[i] = eval(*n.args[static_cast<size_t>(i)], f);
        Variant result = fn.fn(engine_, std::span<const Variant>(args, static_cast<size_t>(count)));
        if (engine_.stop_requested_) // a host function asked to stop: stop here
            slow_tick();
        return result;
    }
    std::vector<Variant> args;
    args.reserve(static_cast<size_t>(count));
    for (const ExprPtr& a : n.args)
        args.push_back(eval(*a, f));
    Variant result = fn.fn(engine_, std::span<const Variant>(args));
    if (engine_.stop_requested_)
        slow_tick();
    return result;
}

Variant Interpreter::call_procedure(const Procedure& proc, const std::vector<ExprPtr>& args,
                                    Frame& caller) {
    if (args.size() != proc.params.size())
        raise(kErrWrongArgCount, QStringLiteral("Wrong number of arguments: '%1'").arg(proc.name));
    SlotStore store(proc.local_count);
    for (size_t i = 0; i < args.size(); ++i) {
        const Expr& a = *args[i];
        // Only a bare variable name is passed by reference. An array element or any other
        // expression is evaluated into the callee's own slot, and changes made to it there are
        // lost on return.
        if (proc.params[i].by_ref && a.kind == ExprKind::Name) {
            const auto& n = static_cast<const NameExpr&>(a);
            if (!n.has_parens && (n.binding == Binding::Local || n.binding == Binding::Global ||
                                  n.binding == Binding::Host)) {
                store.slots[i + 1] = variable(n, caller);
                continue;
            }
        }
        *store.slots[i + 1] = eval(a, caller);
    }
    // The callee's statements overwrite line_. Restoring it lets an error later in the same
    // statement report the right line; when the callee throws, line_ stays at the place of
    // failure.
    const int line = line_;
    Variant result = invoke(proc, store.slots);
    line_ = line;
    return result;
}

Variant Interpreter::invoke(const Procedure& proc, Variant** slots) {
    // The real frame address: with sanitizers a local may live on a heap-allocated stack.
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    // Recursion is bounded by count and by bytes, since deep expressions can use up the stack in
    // few calls. The subtraction assumes a stack that grows towards lower addresses.
    if (++engine_.call_depth_ > engine_.limits_.max_call_depth ||
        engine_.stack_base_ - here > engine_.limits_.stack_bytes) {
        // The guard below does not exist yet, so the count is taken back by hand before raising.
        --engine_.call_depth_;
        raise(kErrOutOfStack, QStringLiteral("Out of stack space: '%1'").arg(proc.name));
    }
    // Lowers the count on a normal return and also when an exception passes through.
    struct Depth {
        Engine& e;
        ~Depth() { --e.call_depth_; }
    } guard{engine_};
    // A new frame starts with resume_next off: the caller's On Error setting is not inherited, and
    // an error here ends the procedure unless it sets its own.
    Frame f;
    f.proc = &proc;
    f.slots = slots;
    exec_block(proc.body, f);
    // An Exit stops at this point, as the Flow is dropped. Slot 0 is never aimed at a caller's
    // variable, so its value can be moved out.
    return proc.is_function ? std::move(*slots[0]) : Variant();
}

// Serves the members of Err, matched without regard to case. The values come from the engine, so
// they outlast the procedure in which the error was caught.
Variant Interpreter::eval_member(const MemberExpr& m, Frame& f, bool as_statement) {
    const QString member = m.member.toLower();
    if (member == QLatin1String("number"))
        return Variant(engine_.err_number_);
    if (member == QLatin1String("description"))
        return Variant(engine_.err_description_);
    if (member == QLatin1String("source"))
        return Variant(engine_.err_source_);
    if (member == QLatin1String("clear")) {
        engine_.err_number_ = 0;
        engine_.err_description_.clear();
        engine_.err_source_.clear();
        return {};
    }
    // Arguments are number, source and description, in that order. The engine's error fields are
    // not set here but in exec_block, if a frame catches the exception.
    if (member == QLatin1String("raise")) {
        if (m.args.empty() || m.args.size() > 3)
            raise(kErrWrongArgCount, QStringLiteral("Wrong number of arguments: 'Err.Raise'"));
        const int number = eval(*m.args[0], f).to_long();
        if (number == 0)
            raise(kErrInvalidCall, {});
        ScriptException e;
        e.error.number = number;
        // An empty source is replaced by the program's file name when exec_block catches the
        // error.
        e.error.source = m.args.size() > 1 ? eval(*m.args[1], f).to_string() : QString();
        e.error.description =
            m.args.size() > 2 ? eval(*m.args[2], f).to_string() : error_text(number);
        if (number == kErrHalted) // a script cannot pretend to be halted
            e.error.number = kErrInvalidCall;
        throw e;
    }
    Q_UNUSED(as_statement);
    raise(kErrNoSuchMember,
          QStringLiteral("Object doesn't support this property or method: 'Err.%1'").arg(m.member));
}

} // namespace basic
