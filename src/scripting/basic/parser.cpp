/*
 * Turns a token list into a Program by recursive descent: run() splits the file into procedures
 * and loose top-level statements, block() collects statements up to a closing word, and
 * expression() climbs down a ladder of precedence levels to primary(). The methods share one
 * cursor, pos_, and each leaves it on the first token it did not use, so a caller can check the
 * closing words itself. Constants are worked out while parsing and kept in tables, not in the
 * statement tree, so a constant has to be declared before another constant uses it. The first
 * error ends the parse: a SyntaxError is thrown from any depth, and parse() turns it into a
 * ScriptError and a null result.
 */
#include "scripting/basic/parser.h"

#include "scripting/basic/operators.h"

#include <QSet>

#include <optional>

namespace basic {

namespace {

// The comparison a token stands for, if any ("Is" is a word, not a token).
std::optional<Op> comparison_of(Tok t) {
    // Tokens outside the six comparisons give nullopt, which compare_level() takes as the end of
    // its chain (after trying "Is") and comparison_op() as an error.
    switch (t) {
    case Tok::Eq:
        return Op::Eq;
    case Tok::Ne:
        return Op::Ne;
    case Tok::Lt:
        return Op::Lt;
    case Tok::Gt:
        return Op::Gt;
    case Tok::Le:
        return Op::Le;
    case Tok::Ge:
        return Op::Ge;
    default:
        return std::nullopt;
    }
}

// Carries a message and position up through the recursive calls to parse(). It has no base class,
// so the ScriptException handlers inside the parser let it pass.
struct SyntaxError {
    QString message;
    int line;
    int column;
};

// Words that cannot be used as names. The entries are lower case and the lookup is exact, so
// callers lower the text first. "goto", "error", "resume" and "explicit" are absent: they have
// meaning only in certain positions, and identifier() accepts them as names.
const QSet<QString>& reserved_words() {
    static const QSet<QString> words = {
        QStringLiteral("and"),     QStringLiteral("byref"),    QStringLiteral("byval"),
        QStringLiteral("call"),    QStringLiteral("case"),     QStringLiteral("class"),
        QStringLiteral("const"),   QStringLiteral("dim"),      QStringLiteral("do"),
        QStringLiteral("each"),    QStringLiteral("else"),     QStringLiteral("elseif"),
        QStringLiteral("empty"),   QStringLiteral("end"),      QStringLiteral("eqv"),
        QStringLiteral("erase"),   QStringLiteral("exit"),     QStringLiteral("false"),
        QStringLiteral("for"),     QStringLiteral("function"), QStringLiteral("if"),
        QStringLiteral("imp"),     QStringLiteral("in"),       QStringLiteral("is"),
        QStringLiteral("let"),     QStringLiteral("loop"),     QStringLiteral("mod"),
        QStringLiteral("new"),     QStringLiteral("next"),     QStringLiteral("not"),
        QStringLiteral("nothing"), QStringLiteral("null"),     QStringLiteral("on"),
        QStringLiteral("option"),  QStringLiteral("or"),       QStringLiteral("preserve"),
        QStringLiteral("private"), QStringLiteral("public"),   QStringLiteral("redim"),
        QStringLiteral("select"),  QStringLiteral("set"),      QStringLiteral("step"),
        QStringLiteral("sub"),     QStringLiteral("then"),     QStringLiteral("to"),
        QStringLiteral("true"),    QStringLiteral("until"),    QStringLiteral("wend"),
        QStringLiteral("while"),   QStringLiteral("with"),     QStringLiteral("xor"),
    };
    return words;
}

// Good for one run(), which moves the Program out. The token list must not be empty and has to
// finish with Tok::End, because next() stops on the last token while the loops in run() and
// block() wait for that End.
class Parser {
public:
    // The tokens are held by reference, so the caller's vector must outlive the parser.
    Parser(const std::vector<Token>& t, const QString& file) : toks_(t) {
        prog_ = std::make_unique<Program>();
        prog_->file = file;
    }

    // Procedures and loose statements may be mixed in any order: the former go to the procedure
    // list, the latter to main in the order they appear. "Option Explicit" is taken here at the
    // very start; the loop below rejects it later on.
    std::unique_ptr<Program> run() {
        skip_newlines();
        if (is_word("option")) {
            next();
            expect_word("explicit");
            prog_->option_explicit = true;
            end_statement();
        }
        while (cur().type != Tok::End) {
            skip_newlines();
            if (cur().type == Tok::End)
                break;
            // Tested before statement() because "Public" and "Private" also begin variable
            // declarations, and simple_statement() would read "Private Sub" as one of those.
            if (starts_procedure()) {
                procedure();
                continue;
            }
            if (is_word("option"))
                fail(QStringLiteral("'Option Explicit' must come before any other statement"));
            // block() hands closing words back to whoever opened the block. Here nothing is open,
            // so a stray "Next" or "End" gets its own message.
            if (block_end())
                fail(QStringLiteral("'%1' without a matching start").arg(cur().text));
            statement(prog_->main);
        }
        return std::move(prog_);
    }

private:
    // -- tokens --
    const Token& cur() const { return toks_[pos_]; }
    // Clamped to the last token, so looking ahead near the end needs no check: with 10 tokens and
    // pos_ at 9, ahead(2) gives token 9 again.
    const Token& ahead(size_t n) const { return toks_[std::min(pos_ + n, toks_.size() - 1)]; }
    // Stays on the last token instead of running past it, which keeps cur() valid however often
    // this is called.
    void next() {
        if (pos_ + 1 < toks_.size())
            ++pos_;
    }
    [[noreturn]] void fail(const QString& message) const { fail_at(cur(), message); }
    // A Tok::Error token carries its own message in its text, and that replaces the one passed in.
    // So "Expected ..." never hides the real cause when the offending token is a malformed one.
    [[noreturn]] void fail_at(const Token& t, const QString& message) const {
        throw SyntaxError{t.type == Tok::Error ? t.text : message, t.line, t.column};
    }
    // Keywords arrive as ordinary Ident tokens and are matched without regard to case. The type
    // test keeps a string literal such as "end" from counting as a keyword.
    static bool word_is(const Token& t, const char* w) {
        return t.type == Tok::Ident && t.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    bool is_word(const char* w) const { return word_is(cur(), w); }
    // Moves on only when the word matches, so callers can try several words in a row.
    bool accept_word(const char* w) {
        if (!is_word(w))
            return false;
        next();
        return true;
    }
    void expect_word(const char* w) {
        if (!accept_word(w))
            fail(QStringLiteral("Expected '%1'").arg(QLatin1String(w)));
    }
    void expect(Tok t, const char* what) {
        if (cur().type != t)
            fail(QStringLiteral("Expected '%1'").arg(QLatin1String(what)));
        next();
    }
    void skip_newlines() {
        while (cur().type == Tok::Newline)
            next();
    }
    // A Newline token stands for a line break or, with its colon flag set, for ":"; either one
    // ends a statement. End is accepted but not consumed, so the outer loops still see it.
    void end_statement() {
        if (cur().type == Tok::Newline) {
            next();
            return;
        }
        if (cur().type == Tok::End)
            return;
        fail(QStringLiteral("Expected end of statement"));
    }
    // Looks without consuming. "Else" ends a statement only inside a single-line If, as in "If c
    // Then Foo Else Bar", where it keeps Foo from taking "Else" as its first argument.
    bool at_statement_end() const {
        return cur().type == Tok::Newline || cur().type == Tok::End ||
               (single_line_ && is_word("else"));
    }
    // Returns the name in the script's own spelling; code that uses it as a table key lowers it
    // first.
    QString identifier(const char* what = "identifier") {
        if (cur().type != Tok::Ident || reserved_words().contains(cur().text.toLower()))
            fail(QStringLiteral("Expected %1").arg(QLatin1String(what)));
        QString name = cur().text;
        next();
        return name;
    }

    // Counts one level of recursion for as long as the object lives. Blocks, statements,
    // parentheses, argument lists and repeated signs share the same counter, so deep input of any
    // mixture ends in a syntax error and not in an exhausted stack.
    struct Nest {
        Nest(Parser& p) : p_(p) {
            if (++p_.nesting_ > kMaxNesting)
                p_.fail(QStringLiteral("Nesting too deep"));
        }
        ~Nest() { --p_.nesting_; }
        Parser& p_;
    };

    // -- procedures --
    bool starts_procedure() const {
        size_t i = 0;
        // Looks past one optional visibility word: "Private Sub" starts a procedure, "Private x"
        // does not and is left to dim_statement().
        if (word_is(cur(), "public") || word_is(cur(), "private"))
            i = 1;
        return word_is(ahead(i), "sub") || word_is(ahead(i), "function");
    }

    // Expects starts_procedure() to have just returned true, so after the optional visibility word
    // the current one is "sub" or "function", and not being "function" means Sub.
    void procedure() {
        if (is_word("public") || is_word("private"))
            next();
        auto proc = std::make_unique<Procedure>();
        proc->is_function = is_word("function");
        proc->line = cur().line;
        next();
        const Token& name_tok = cur();
        proc->name = identifier("a procedure name");
        // Names differing only in case clash: after "Sub Foo", "Function FOO" is reported as
        // redefined.
        const QString key = proc->name.toLower();
        if (prog_->procedure_index.contains(key))
            fail_at(name_tok, QStringLiteral("Name redefined: '%1'").arg(proc->name));
        // The parameter list is optional; "Sub Foo" and "Sub Foo()" both give no parameters.
        if (cur().type == Tok::LParen) {
            next();
            while (cur().type != Tok::RParen) {
                Param p;
                // "ByRef" is read and changes nothing, so it gives the same Param as no word at
                // all.
                if (accept_word("byval"))
                    p.by_ref = false;
                else
                    accept_word("byref");
                const Token& pt = cur();
                p.name = identifier("a parameter name");
                if (cur().type == Tok::LParen) { // "a()" marks an array parameter
                    next();
                    expect(Tok::RParen, ")");
                }
                for (const Param& q : proc->params)
                    if (q.name.compare(p.name, Qt::CaseInsensitive) == 0)
                        fail_at(pt, QStringLiteral("Name redefined: '%1'").arg(p.name));
                proc->params.push_back(p);
                if (cur().type != Tok::Comma)
                    break;
                next();
            }
            expect(Tok::RParen, ")");
        }
        end_statement();
        // Taken before the move below. Moving the unique_ptr leaves the Procedure at the same
        // address, so proc_ stays valid while the body is parsed.
        proc_ = proc.get();
        // The size before push_back is the index the new procedure is about to get, 0 for the
        // first one, so these two lines must keep their order.
        prog_->procedure_index.insert(key, static_cast<int>(prog_->procedures.size()));
        prog_->procedures.push_back(std::move(proc));
        // block() stops at any closing word without judging it; the two checks that follow insist
        // on "End Sub" or "End Function" to match the opening.
        proc_->body = block();
        expect_word("end");
        expect_word(proc_->is_function ? "function" : "sub");
        end_statement();
        // Back at the top level: a following Const must land in the program's table again, and
        // "Exit Sub" must be refused.
        proc_ = nullptr;
        loops_for_ = loops_do_ = 0;
    }

    // -- blocks --
    bool block_end() const {
        // Words that close a block or begin its next part. Which of them is legal depends on the
        // construct, so the caller decides after block() returns.
        static const char* const ends[] = {"end", "else", "elseif", "next", "loop", "wend", "case"};
        for (const char* w : ends)
            if (is_word(w))
                return true;
        return false;
    }

    // Collects statements until a closing word or the end of input and consumes neither. With
    // input cut short the caller finds End where it expects its closing word and reports that.
    Block block() {
        Nest n(*this);
        Block b;
        while (true) {
            skip_newlines();
            if (cur().type == Tok::End || block_end())
                return b;
            if (starts_procedure())
                fail(QStringLiteral("A procedure cannot be declared inside a block"));
            statement(b);
        }
    }

    // -- statements --
    void statement(Block& out) {
        // The block statements below consume or leave their own line end and return directly. Only
        // simple_statement() stops short of it, because simple_list() needs to see the separator,
        // so end_statement() follows just that call.
        const Token& t = cur();
        if (t.type == Tok::Error)
            fail_at(t, t.text);
        if (t.type != Tok::Ident)
            fail(QStringLiteral("Syntax error"));
        if (is_word("if"))
            return if_statement(out);
        if (is_word("for"))
            return for_statement(out);
        if (is_word("do"))
            return do_statement(out);
        if (is_word("while"))
            return while_statement(out);
        if (is_word("select"))
            return select_statement(out);
        simple_statement(out);
        end_statement();
    }

    // Statements that fit on one line (also the parts of a single-line If).
    void simple_statement(Block& out) {
        // The line is saved first, since accept_word() moves the cursor off the keyword.
        const int line = cur().line;
        if (accept_word("dim") || accept_word("public") || accept_word("private"))
            return dim_statement(out, StmtKind::Dim, line);
        if (accept_word("redim"))
            return dim_statement(out, StmtKind::ReDim, line);
        // Adds nothing to the block: the value goes straight into a constant table.
        if (accept_word("const"))
            return const_statement();
        if (accept_word("exit"))
            return exit_statement(out, line);
        if (accept_word("on"))
            return on_error_statement(out, line);
        if (accept_word("erase")) {
            auto s = std::make_unique<EraseStmt>(line);
            const Token& nt = cur();
            s->var = std::make_unique<NameExpr>(identifier("a variable name"), nt.line, nt.column);
            out.push_back(std::move(s));
            return;
        }
        // name_or_member() takes arguments only in parentheses, so "Call Foo 1" stops at the 1 and
        // fails the caller's end-of-statement check.
        if (accept_word("call")) {
            auto s = std::make_unique<CallStmt>(line);
            s->call = name_or_member();
            out.push_back(std::move(s));
            return;
        }
        // Covers "If a Then If b Then ...": simple_list() calls this method directly, so the test
        // for "if" in statement() is never reached there.
        if (is_word("if") && single_line_)
            return if_statement(out);
        // "Set" and "Let" leave no trace in the tree; what follows is parsed as if the word were
        // not there.
        if (accept_word("set") || accept_word("let")) {
            if (is_word("new"))
                fail(QStringLiteral("Objects are not available here"));
        }
        if (is_word("option"))
            fail(QStringLiteral("'Option Explicit' must come before any other statement"));
        // With, Class and New are reserved and would otherwise get the plain "Syntax error" below.
        // "goto" is not reserved and would be taken for a call, so it has to be caught by name.
        if (is_word("with") || is_word("class") || is_word("new") || is_word("goto"))
            fail(QStringLiteral("'%1' is not supported").arg(cur().text));
        if (reserved_words().contains(cur().text.toLower()))
            fail(QStringLiteral("Syntax error"));
        assign_or_call(out, line);
    }

    // Reads the target first and lets the next token decide. The first "=" assigns and later ones
    // compare, because they are read by expression(): "a = b = c" stores the result of b = c in a.
    void assign_or_call(Block& out, int line) {
        const size_t start = pos_;
        ExprPtr target = name_or_member();
        if (cur().type == Tok::Eq) {
            next();
            // "x" and "a(1)" are both Name nodes and may be assigned; "obj.m" and "a(1)(2)" are
            // other kinds and may not. This test is also what makes the cast below valid.
            if (target->kind != ExprKind::Name)
                fail(QStringLiteral("Illegal assignment"));
            auto s = std::make_unique<AssignStmt>(line);
            s->target.reset(static_cast<NameExpr*>(target.release()));
            s->value = expression();
            out.push_back(std::move(s));
            return;
        }
        auto s = std::make_unique<CallStmt>(line);
        if (!at_statement_end()) {
            // A call without parentheses: "Name arg1, arg2". Start again after the name so
            // that "Name (a) + 1, b" reads its first argument whole.
            pos_ = start;
            // No check for reserved words is needed here: name_or_member() already accepted this
            // same token on the first pass.
            const Token& nt = cur();
            next();
            std::unique_ptr<Expr> call;
            // Points into the node on the heap, so it stays valid when the owning pointer is moved
            // into call.
            std::vector<ExprPtr>* args;
            if (cur().type == Tok::Dot) {
                next();
                const QString member = member_name();
                auto m = std::make_unique<MemberExpr>(nt.text, member, nt.line, nt.column);
                args = &m->args;
                call = std::move(m);
            } else {
                auto n = std::make_unique<NameExpr>(nt.text, nt.line, nt.column);
                args = &n->args;
                call = std::move(n);
            }
            while (true) {
                args->push_back(expression());
                if (cur().type != Tok::Comma)
                    break;
                next();
            }
            target = std::move(call);
        }
        s->call = std::move(target);
        out.push_back(std::move(s));
    }

    // Serves Dim, Public, Private and ReDim. "Preserve" is looked for only after ReDim; after Dim
    // it is a reserved word and fails as a variable name.
    void dim_statement(Block& out, StmtKind kind, int line) {
        auto s = std::make_unique<DimStmt>(kind, line);
        if (kind == StmtKind::ReDim && accept_word("preserve"))
            s->preserve = true;
        while (true) {
            const Token& nt = cur();
            auto name =
                std::make_unique<NameExpr>(identifier("a variable name"), nt.line, nt.column);
            std::vector<ExprPtr> bounds;
            if (cur().type == Tok::LParen) {
                next();
                // Keeps "Dim a()" apart from "Dim a": both have no bounds, but only the first has
                // has_parens set.
                name->has_parens = true;
                if (cur().type != Tok::RParen) {
                    while (true) {
                        bounds.push_back(expression());
                        if (cur().type != Tok::Comma)
                            break;
                        next();
                    }
                }
                expect(Tok::RParen, ")");
            }
            // Rejects both "ReDim a" and "ReDim a()", since either leaves bounds empty.
            if (kind == StmtKind::ReDim && bounds.empty())
                fail(QStringLiteral("Expected array bounds"));
            s->items.emplace_back(std::move(name), std::move(bounds));
            if (cur().type != Tok::Comma)
                break;
            next();
        }
        out.push_back(std::move(s));
    }

    // Each value is folded and stored before the next name is read, so one statement can build on
    // itself: "Const A = 2, B = A * 3" stores 2 and then 6.
    void const_statement() {
        while (true) {
            const Token& nt = cur();
            const QString name = identifier("a constant name");
            expect(Tok::Eq, "=");
            ExprPtr e = expression();
            const Variant v = fold(*e);
            // Only the table being written is checked for duplicates, so a constant in a procedure
            // may reuse a name from the program's table and hides it there, as fold() looks in the
            // procedure first.
            auto& table = proc_ ? proc_->constants : prog_->constants;
            const QString key = name.toLower();
            if (table.contains(key))
                fail_at(nt, QStringLiteral("Name redefined: '%1'").arg(name));
            table.insert(key, v);
            if (cur().type != Tok::Comma)
                break;
            next();
        }
    }

    // The value of a constant expression: literals, constants and operators only.
    Variant fold(const Expr& e) {
        // Works bottom-up through the tree. Unknown names, names with parentheses and other kinds
        // of node leave the switch and end in the error at the bottom.
        switch (e.kind) {
        case ExprKind::Literal:
            return static_cast<const LiteralExpr&>(e).value;
        case ExprKind::Name: {
            const auto& n = static_cast<const NameExpr&>(e);
            const QString key = n.name.toLower();
            if (!n.has_parens) {
                if (proc_ && proc_->constants.contains(key))
                    return proc_->constants.value(key);
                if (prog_->constants.contains(key))
                    return prog_->constants.value(key);
            }
            break;
        }
        case ExprKind::Unary: {
            const auto& u = static_cast<const UnaryExpr&>(e);
            return evaluate_folded([&] { return apply_unary(u.op, fold(*u.operand)); }, e);
        }
        case ExprKind::Binary: {
            const auto& b = static_cast<const BinaryExpr&>(e);
            const Variant x = fold(*b.lhs), y = fold(*b.rhs);
            // Folding passes its own string length limit, 1 << 20 = 1048576, to the operator.
            return evaluate_folded([&] { return apply_binary(b.op, x, y, 1 << 20); }, e);
        }
        default:
            break;
        }
        throw SyntaxError{QStringLiteral("Expected literal constant"), e.line, e.column};
    }
    // Operators report trouble such as a bad operand by throwing ScriptException, which parse()
    // does not catch. Here it becomes a SyntaxError at the position of the failing expression,
    // keeping the description.
    template <typename F> Variant evaluate_folded(F f, const Expr& e) {
        try {
            return f();
        } catch (const ScriptException& ex) {
            throw SyntaxError{ex.error.description, e.line, e.column};
        }
    }

    // The counters tell whether a matching loop is open at any distance, so "Exit For" is fine in
    // a Do loop that itself sits inside a For.
    void exit_statement(Block& out, int line) {
        ExitStmt::What what;
        if (accept_word("for")) {
            // For and For Each share this counter.
            if (loops_for_ == 0)
                fail(QStringLiteral("'Exit For' outside a For loop"));
            what = ExitStmt::For;
        } else if (accept_word("do")) {
            // While...Wend does not raise this counter, so inside one "Exit Do" is accepted only
            // if a Do loop encloses it.
            if (loops_do_ == 0)
                fail(QStringLiteral("'Exit Do' outside a Do loop"));
            what = ExitStmt::Do;
        } else if (accept_word("sub")) {
            if (!proc_ || proc_->is_function)
                fail(QStringLiteral("'Exit Sub' outside a Sub"));
            what = ExitStmt::Sub;
        } else if (accept_word("function")) {
            if (!proc_ || !proc_->is_function)
                fail(QStringLiteral("'Exit Function' outside a Function"));
            what = ExitStmt::Function;
        } else {
            fail(QStringLiteral("Expected 'For', 'Do', 'Sub' or 'Function' after 'Exit'"));
        }
        out.push_back(std::make_unique<ExitStmt>(what, line));
    }

    // Two forms pass: "On Error Resume Next" stores true and "On Error GoTo 0" stores false.
    void on_error_statement(Block& out, int line) {
        expect_word("error");
        if (accept_word("resume")) {
            expect_word("next");
            out.push_back(std::make_unique<OnErrorStmt>(true, line));
            return;
        }
        expect_word("goto");
        // The type is tested first, so a label such as "GoTo Handler" is refused without reading
        // its value. "-1" fails too, as it starts with a Minus token.
        if (cur().type != Tok::Number || cur().value.to_double() != 0)
            fail(QStringLiteral("Only 'On Error GoTo 0' is supported"));
        next();
        out.push_back(std::make_unique<OnErrorStmt>(false, line));
    }

    void if_statement(Block& out) {
        Nest n(*this);
        auto s = std::make_unique<IfStmt>(cur().line);
        next();
        ExprPtr cond = expression();
        expect_word("then");
        // What follows "Then" picks the form: a real line break starts a block If, while anything
        // else, a colon included, makes it a single-line If.
        if (cur().type != Tok::Newline || cur().colon) {
            // Single-line form: "If c Then a : b Else c : d"
            if (cur().type == Tok::Newline)
                next();
            // Saved and put back, not simply cleared, because single-line Ifs nest: after the
            // inner one ends, "Else" must still end statements for the outer one.
            const bool was = single_line_;
            single_line_ = true;
            Block then_part;
            simple_list(then_part);
            s->branches.emplace_back(std::move(cond), std::move(then_part));
            // The innermost If gets here first, so in "If a Then If b Then x Else y" the Else
            // belongs to "If b".
            if (accept_word("else"))
                simple_list(s->otherwise);
            single_line_ = was;
            if (!was)
                accept_end_if_on_line();
            out.push_back(std::move(s));
            return;
        }
        // block() stops at ElseIf, Else or End, and the loop below sorts out which one it was.
        Block then_part = block();
        s->branches.emplace_back(std::move(cond), std::move(then_part));
        while (true) {
            // Branches are appended in source order, after the first condition. Unlike the first
            // "Then", this one must be followed by a line break or colon.
            if (accept_word("elseif")) {
                ExprPtr c = expression();
                expect_word("then");
                end_statement();
                Block b = block();
                s->branches.emplace_back(std::move(c), std::move(b));
                continue;
            }
            // Falls through to the break, so nothing but "End If" is accepted after Else; a later
            // ElseIf is an error.
            if (accept_word("else")) {
                end_statement();
                s->otherwise = block();
            }
            break;
        }
        // Both words are checked before either is consumed, so the error points at the place where
        // "End If" should begin.
        if (!is_word("end") || !word_is(ahead(1), "if"))
            fail(QStringLiteral("Expected 'End If'"));
        next();
        next();
        end_statement();
        out.push_back(std::move(s));
    }
    // Some scripts close a single-line If with "End If" on the same line.
    void accept_end_if_on_line() {
        if (cur().type == Tok::Newline && cur().colon && word_is(ahead(1), "end") &&
            word_is(ahead(2), "if")) {
            next();
            next();
            next();
        }
    }
    void simple_list(Block& out) {
        while (true) {
            // A real line break ends the whole list and is left in place for the caller, whereas a
            // colon only separates two statements.
            if (cur().type == Tok::Newline && !cur().colon)
                return;
            if (cur().type == Tok::End || is_word("else"))
                return;
            if (cur().type == Tok::Newline) { // ":" between statements
                next();
                if (word_is(cur(), "end") && word_is(ahead(1), "if"))
                    return;
                continue;
            }
            simple_statement(out);
            // simple_statement() does not check what follows it, so leftovers on the line are
            // caught here.
            if (!at_statement_end())
                fail(QStringLiteral("Expected end of statement"));
        }
    }

    void select_statement(Block& out) {
        Nest n(*this);
        auto s = std::make_unique<SelectStmt>(cur().line);
        next();
        expect_word("case");
        s->subject = expression();
        end_statement();
        skip_newlines();
        // Each block() stops at the next "Case", which keeps this loop going. Case Else breaks
        // out, so it has to come last.
        while (accept_word("case")) {
            if (accept_word("else")) {
                end_statement();
                s->has_else = true;
                s->otherwise = block();
                break;
            }
            std::vector<CaseTest> tests;
            // "Case 1, 3 To 5, Is > 9" gives three tests: a plain one with a = 1, a Range with a =
            // 3 and b = 5, and a Compare with op Gt and a = 9.
            while (true) {
                CaseTest t;
                if (accept_word("is")) {
                    t.kind = CaseTest::Compare;
                    t.op = comparison_op();
                    // Read at the additive level, so "Is > x + 1" works, but "&", a second
                    // comparison or And/Or in the operand needs parentheses.
                    t.a = additive_level();
                } else {
                    t.a = expression();
                    if (accept_word("to")) {
                        t.kind = CaseTest::Range;
                        t.b = expression();
                    }
                }
                tests.push_back(std::move(t));
                if (cur().type != Tok::Comma)
                    break;
                next();
            }
            end_statement();
            Block b = block();
            s->cases.emplace_back(std::move(tests), std::move(b));
        }
        if (!is_word("end") || !word_is(ahead(1), "select"))
            fail(QStringLiteral("Expected 'End Select'"));
        next();
        next();
        end_statement();
        out.push_back(std::move(s));
    }
    Op comparison_op() {
        const std::optional<Op> op = comparison_of(cur().type);
        if (!op)
            fail(QStringLiteral("Expected a comparison operator"));
        next();
        return *op;
    }

    void for_statement(Block& out) {
        Nest n(*this);
        const int line = cur().line;
        next();
        if (accept_word("each")) {
            auto s = std::make_unique<ForEachStmt>(line);
            const Token& nt = cur();
            s->var = std::make_unique<NameExpr>(identifier("a variable name"), nt.line, nt.column);
            expect_word("in");
            s->group = expression();
            end_statement();
            // Raised around the body alone, so it is back to its old value when the loop has been
            // parsed and "Exit For" after "Next" is refused.
            ++loops_for_;
            s->body = block();
            --loops_for_;
            end_next();
            out.push_back(std::move(s));
            return;
        }
        auto s = std::make_unique<ForStmt>(line);
        const Token& nt = cur();
        s->var = std::make_unique<NameExpr>(identifier("a variable name"), nt.line, nt.column);
        expect(Tok::Eq, "=");
        s->from = expression();
        expect_word("to");
        s->to = expression();
        // Without "Step" the field stays unset, which is how later code can tell that none was
        // written.
        if (accept_word("step"))
            s->step = expression();
        end_statement();
        ++loops_for_;
        s->body = block();
        --loops_for_;
        end_next();
        out.push_back(std::move(s));
    }
    void end_next() {
        expect_word("next");
        // The name in "Next i" is optional. It is read and dropped, not compared with the loop's
        // own variable.
        if (cur().type == Tok::Ident && !is_word("else"))
            identifier();
        end_statement();
    }

    // The condition may stand after Do or after Loop, but not both. With neither, test remains
    // None and cond stays unset.
    void do_statement(Block& out) {
        Nest n(*this);
        auto s = std::make_unique<DoStmt>(cur().line);
        next();
        if (accept_word("while")) {
            s->test = DoStmt::PreWhile;
            s->cond = expression();
        } else if (accept_word("until")) {
            s->test = DoStmt::PreUntil;
            s->cond = expression();
        }
        end_statement();
        ++loops_do_;
        s->body = block();
        --loops_do_;
        expect_word("loop");
        if (is_word("while") || is_word("until")) {
            if (s->test != DoStmt::None)
                fail(QStringLiteral("A loop tests its condition once"));
            // The word has to be read before next() moves past it.
            s->test = is_word("while") ? DoStmt::PostWhile : DoStmt::PostUntil;
            next();
            s->cond = expression();
        }
        end_statement();
        out.push_back(std::move(s));
    }

    // Builds the same node as "Do While ... Loop", so nothing later needs to know about Wend.
    void while_statement(Block& out) {
        Nest n(*this);
        auto s = std::make_unique<DoStmt>(cur().line);
        next();
        s->test = DoStmt::PreWhile;
        s->cond = expression();
        end_statement();
        s->body = block();
        expect_word("wend");
        end_statement();
        out.push_back(std::move(s));
    }

    // -- expressions, lowest precedence first --
    using Level = ExprPtr (Parser::*)();
    // Parses a left-associative chain of word operators whose operands come from sub, the next
    // tighter level: "a And b And c" becomes (a And b) And c. After a match the word list is tried
    // again from its start.
    ExprPtr binary_level(Level sub, std::initializer_list<std::pair<const char*, Op>> words) {
        ExprPtr lhs = (this->*sub)();
        while (true) {
            bool matched = false;
            for (const auto& [w, op] : words) {
                if (is_word(w)) {
                    const Token& t = cur();
                    next();
                    // Moving lhs in the same call that parses the right side is sound in either
                    // order of evaluation: make_unique takes references, so lhs is emptied only
                    // when the node is built, after its arguments have been evaluated.
                    lhs = bounded(std::make_unique<BinaryExpr>(op, std::move(lhs), (this->*sub)(),
                                                               t.line, t.column));
                    matched = true;
                    break;
                }
            }
            if (!matched)
                return lhs;
        }
    }
    // The entry point for a whole expression, starting at Imp, the loosest operator. Parentheses
    // and arguments come back through here, so its Nest limits how deeply they can be stacked.
    ExprPtr expression() {
        Nest n(*this);
        return bounded(binary_level(&Parser::eqv_level, {{"imp", Op::Imp}}));
    }
    // Long operator chains ("1+1+1+...") make deep trees without nested parentheses; the
    // interpreter walks trees recursively, so their height is bounded too.
    ExprPtr bounded(ExprPtr e) {
        // Reads depth as it stands at this moment, so a node whose arguments were filled in later
        // must have its depth raised first, as name_or_member() does.
        if (e->depth > kMaxExpressionDepth)
            throw SyntaxError{QStringLiteral("Expression too complex"), e->line, e->column};
        return e;
    }
    // From here each level names the next tighter one as its operand, so the order of these
    // methods is the precedence table: "a Or b And c" groups as a Or (b And c).
    ExprPtr eqv_level() { return binary_level(&Parser::xor_level, {{"eqv", Op::Eqv}}); }
    ExprPtr xor_level() { return binary_level(&Parser::or_level, {{"xor", Op::Xor}}); }
    ExprPtr or_level() { return binary_level(&Parser::and_level, {{"or", Op::Or}}); }
    ExprPtr and_level() { return binary_level(&Parser::not_level, {{"and", Op::And}}); }
    // Looser than the comparisons: "Not a = b" means Not (a = b). It calls itself for "Not Not x",
    // hence the Nest.
    ExprPtr not_level() {
        if (is_word("not")) {
            Nest n(*this);
            const Token& t = cur();
            next();
            return std::make_unique<UnaryExpr>(Op::Not, not_level(), t.line, t.column);
        }
        return compare_level();
    }
    // The six symbols and "Is" share one level and group from the left, so "1 < 2 < 3" compares
    // the result of 1 < 2 with 3.
    ExprPtr compare_level() {
        ExprPtr lhs = concat_level();
        while (true) {
            const Token& t = cur();
            Op op = Op::Is;
            if (const std::optional<Op> c = comparison_of(t.type))
                op = *c;
            else if (!word_is(t, "is"))
                return lhs;
            next();
            lhs = bounded(
                std::make_unique<BinaryExpr>(op, std::move(lhs), concat_level(), t.line, t.column));
        }
    }
    // Looser than "+" and "-": "1 + 2 & 3" groups as (1 + 2) & 3.
    ExprPtr concat_level() {
        ExprPtr lhs = additive_level();
        while (cur().type == Tok::Amp) {
            const Token& t = cur();
            next();
            lhs = bounded(std::make_unique<BinaryExpr>(Op::Concat, std::move(lhs), additive_level(),
                                                       t.line, t.column));
        }
        return lhs;
    }
    ExprPtr additive_level() {
        ExprPtr lhs = mod_level();
        while (cur().type == Tok::Plus || cur().type == Tok::Minus) {
            const Token& t = cur();
            next();
            lhs = bounded(std::make_unique<BinaryExpr>(t.type == Tok::Plus ? Op::Add : Op::Sub,
                                                       std::move(lhs), mod_level(), t.line,
                                                       t.column));
        }
        return lhs;
    }
    ExprPtr mod_level() { return binary_level(&Parser::intdiv_level, {{"mod", Op::Mod}}); }
    ExprPtr intdiv_level() {
        ExprPtr lhs = multiplicative_level();
        while (cur().type == Tok::Backslash) {
            const Token& t = cur();
            next();
            lhs = bounded(std::make_unique<BinaryExpr>(Op::IntDiv, std::move(lhs),
                                                       multiplicative_level(), t.line, t.column));
        }
        return lhs;
    }
    // Both operators have equal rank and group from the left: "8 / 2 * 4" is 16, not 1.
    ExprPtr multiplicative_level() {
        ExprPtr lhs = unary_level();
        while (cur().type == Tok::Star || cur().type == Tok::Slash) {
            const Token& t = cur();
            next();
            lhs = bounded(std::make_unique<BinaryExpr>(t.type == Tok::Star ? Op::Mul : Op::Div,
                                                       std::move(lhs), unary_level(), t.line,
                                                       t.column));
        }
        return lhs;
    }
    // Sits between multiplication and power, so the sign applies after "^": "-2 ^ 2" is -(2 ^ 2) =
    // -4. There the operand is a Binary node, so it is not folded below.
    ExprPtr unary_level() {
        if (cur().type == Tok::Minus || cur().type == Tok::Plus) {
            Nest n(*this);
            const Token& t = cur();
            next();
            ExprPtr operand = unary_level();
            // A leading plus leaves no node behind; the operand is returned as it is, strings
            // included.
            if (t.type == Tok::Plus)
                return operand;
            // Fold "-5" so that constants and Case labels are plain literals.
            if (operand->kind == ExprKind::Literal) {
                auto& lit = static_cast<LiteralExpr&>(*operand);
                // Strings are left alone, so negating one stays an operation in the tree.
                if (lit.value.kind() != Variant::Kind::String) {
                    // If the negation throws, the assignment never happens: the literal keeps its
                    // value and the ordinary Unary node below is built, leaving the error to
                    // whoever evaluates it.
                    try {
                        lit.value = apply_unary(Op::Neg, lit.value);
                        return operand;
                    } catch (const ScriptException&) {
                    }
                }
            }
            return std::make_unique<UnaryExpr>(Op::Neg, std::move(operand), t.line, t.column);
        }
        return power_level();
    }
    // Groups from the left, so "2 ^ 3 ^ 2" is (2 ^ 3) ^ 2 = 64.
    ExprPtr power_level() {
        ExprPtr lhs = primary();
        while (cur().type == Tok::Caret) {
            const Token& t = cur();
            next();
            ExprPtr rhs;
            // primary() does not accept a sign, so a minus in the exponent is handled here. It
            // covers just the next primary: "2 ^ -1 ^ 2" is (2 ^ -1) ^ 2 = 0.25.
            if (cur().type == Tok::Minus) { // 2 ^ -1
                Nest n(*this);
                const Token& m = cur();
                next();
                rhs = std::make_unique<UnaryExpr>(Op::Neg, primary(), m.line, m.column);
            } else {
                rhs = primary();
            }
            lhs = bounded(std::make_unique<BinaryExpr>(Op::Pow, std::move(lhs), std::move(rhs),
                                                       t.line, t.column));
        }
        return lhs;
    }
    ExprPtr primary() {
        // A reference into the token list, not to the cursor, so t still means this token after
        // next().
        const Token& t = cur();
        switch (t.type) {
        case Tok::Number:
        case Tok::Date:
            next();
            return std::make_unique<LiteralExpr>(t.value, t.line, t.column);
        case Tok::String:
            next();
            return std::make_unique<LiteralExpr>(Variant(t.text), t.line, t.column);
        // The inner expression is returned without any mark, so "(a)" and "a" give the same tree.
        case Tok::LParen: {
            Nest n(*this);
            next();
            ExprPtr e = expression();
            expect(Tok::RParen, ")");
            return e;
        }
        case Tok::Ident: {
            const QString w = t.text.toLower();
            if (w == QLatin1String("true") || w == QLatin1String("false")) {
                next();
                return std::make_unique<LiteralExpr>(Variant(w == QLatin1String("true")), t.line,
                                                     t.column);
            }
            // Both words give the same default Variant, so the tree does not tell Nothing from
            // Empty.
            if (w == QLatin1String("empty") || w == QLatin1String("nothing")) {
                next();
                return std::make_unique<LiteralExpr>(Variant(), t.line, t.column);
            }
            if (w == QLatin1String("null")) {
                next();
                return std::make_unique<LiteralExpr>(Variant::null(), t.line, t.column);
            }
            if (w == QLatin1String("new"))
                fail(QStringLiteral("Objects are not available here"));
            if (reserved_words().contains(w))
                fail(QStringLiteral("Expected expression"));
            return name_or_member();
        }
        case Tok::Error:
            fail_at(t, t.text);
        default:
            fail(QStringLiteral("Expected expression"));
        }
    }

    // Unlike identifier(), this allows reserved words, since after a dot they cannot be mistaken
    // for keywords.
    QString member_name() {
        if (cur().type != Tok::Ident)
            fail(QStringLiteral("Expected a member name"));
        QString m = cur().text;
        next();
        return m;
    }

    // Name, Name(args), Object.Member, Object.Member(args)
    ExprPtr name_or_member() {
        // The caller may rely on getting a Name, Member or Index node back.
        const Token& t = cur();
        if (t.type != Tok::Ident || reserved_words().contains(t.text.toLower()))
            fail(QStringLiteral("Expected identifier"));
        next();
        if (cur().type == Tok::Dot) {
            next();
            auto m = std::make_unique<MemberExpr>(t.text, member_name(), t.line, t.column);
            if (cur().type == Tok::LParen)
                arguments(m->args);
            // One dot and one argument list are the limit: "a.b.c" and "a.b(1)(2)" are refused.
            if (cur().type == Tok::Dot || cur().type == Tok::LParen)
                fail(QStringLiteral("Objects are not available here"));
            // The arguments were added after the node was built, so its depth is raised here:
            // arguments of depth 1 and 3 make it at least 4. This must come before bounded().
            for (const auto& a : m->args)
                m->depth = std::max(m->depth, a->depth + 1);
            return bounded(std::move(m));
        }
        auto n = std::make_unique<NameExpr>(t.text, t.line, t.column);
        if (cur().type == Tok::LParen) {
            // Separates "f()" from "f", which both have an empty argument list; fold(), for one,
            // treats only the bare name as a constant.
            n->has_parens = true;
            arguments(n->args);
        }
        for (const auto& a : n->args)
            n->depth = std::max(n->depth, a->depth + 1);
        ExprPtr e = bounded(std::move(n));
        // Each further pair of parentheses wraps what came before, so "a(1)(2)" is an Index node
        // around the Name node for "a(1)".
        while (cur().type == Tok::LParen) {
            const Token& p = cur();
            auto index = std::make_unique<IndexExpr>(std::move(e), p.line, p.column);
            arguments(index->args);
            for (const auto& a : index->args)
                index->depth = std::max(index->depth, a->depth + 1);
            e = bounded(std::move(index));
        }
        if (cur().type == Tok::Dot)
            fail(QStringLiteral("Objects are not available here"));
        return e;
    }
    // The cursor must be on "(", which is skipped unchecked; the callers test for it. An empty
    // list is fine, but a gap as in "f(1, , 2)" fails because expression() needs an operand.
    void arguments(std::vector<ExprPtr>& args) {
        Nest n(*this);
        next(); // (
        if (cur().type == Tok::RParen) {
            next();
            return;
        }
        while (true) {
            args.push_back(expression());
            if (cur().type != Tok::Comma)
                break;
            next();
        }
        expect(Tok::RParen, ")");
    }

    // Never changed during the parse, which is why the methods can hold Token references across
    // calls to next().
    const std::vector<Token>& toks_;
    size_t pos_ = 0;
    std::unique_ptr<Program> prog_;
    // The procedure whose body is being parsed, owned by prog_; null at the top level.
    Procedure* proc_ = nullptr;
    int nesting_ = 0;
    int loops_for_ = 0;
    int loops_do_ = 0;
    // True while the parts of a single-line If are read; at_statement_end() and simple_statement()
    // depend on it.
    bool single_line_ = false;
};

} // namespace

// On a syntax error the partly built Program is discarded with the Parser and error is filled in.
// On success error is left untouched, so callers should test the returned pointer.
std::unique_ptr<Program> parse(const std::vector<Token>& tokens, const QString& file,
                               ScriptError& error) {
    try {
        return Parser(tokens, file).run();
    } catch (const SyntaxError& e) {
        error.number = kErrSyntax;
        error.description = e.message;
        error.file = file;
        error.line = e.line;
        error.column = e.column;
        return nullptr;
    }
}

} // namespace basic
