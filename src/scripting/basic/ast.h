#pragma once

#include "scripting/basic/variant.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <memory>
#include <vector>

namespace basic {

// The syntax tree. The parser builds it; the resolver binds every name to a slot or a
// procedure, so that the interpreter never looks a name up while a script runs.

enum class ExprKind : uint8_t { Literal, Name, Unary, Binary, Member, Index };

enum class Op : uint8_t {
    Neg,
    Not,
    Pow,
    Mul,
    Div,
    IntDiv,
    Mod,
    Add,
    Sub,
    Concat,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    Is,
    And,
    Or,
    Xor,
    Eqv,
    Imp,
};

struct Expr {
    explicit Expr(ExprKind k, int l, int c) : kind(k), line(l), column(c) {}
    virtual ~Expr() = default;
    ExprKind kind;
    int line;
    int column;
    int depth = 1; // height of the subtree; the parser bounds it
};
using ExprPtr = std::unique_ptr<Expr>;

struct LiteralExpr : Expr {
    LiteralExpr(Variant v, int l, int c) : Expr(ExprKind::Literal, l, c), value(std::move(v)) {}
    Variant value;
};

// What a name turned out to be.
enum class Binding : uint8_t {
    Unresolved,
    Local,    // a variable or parameter of the running procedure
    Global,   // a script-level variable
    Host,     // a variable defined by the host program
    Constant, // value inlined
    Proc,     // a Sub or Function of the script
    Function, // a function of the library or the host
    Dynamic,  // unknown when the script was read: looked up when it runs
};

// A name, with or without an argument list: a variable, an array element, a call.
struct NameExpr : Expr {
    NameExpr(QString n, int l, int c) : Expr(ExprKind::Name, l, c), name(std::move(n)) {}
    QString name;
    bool has_parens = false;
    std::vector<ExprPtr> args;
    Binding binding = Binding::Unresolved;
    int slot = 0; // variable slot, procedure or function index
    Variant constant;
};

struct UnaryExpr : Expr {
    UnaryExpr(Op o, ExprPtr e, int l, int c)
        : Expr(ExprKind::Unary, l, c), op(o), operand(std::move(e)) {
        depth = operand->depth + 1;
    }
    Op op;
    ExprPtr operand;
};

struct BinaryExpr : Expr {
    BinaryExpr(Op o, ExprPtr a, ExprPtr b, int l, int c)
        : Expr(ExprKind::Binary, l, c), op(o), lhs(std::move(a)), rhs(std::move(b)) {
        depth = std::max(lhs->depth, rhs->depth) + 1;
    }
    Op op;
    ExprPtr lhs;
    ExprPtr rhs;
};

// object.member[(args)]: only the built-in Err object has members.
struct MemberExpr : Expr {
    MemberExpr(QString o, QString m, int l, int c)
        : Expr(ExprKind::Member, l, c), object(std::move(o)), member(std::move(m)) {}
    QString object;
    QString member;
    std::vector<ExprPtr> args;
};

// An element of an array that an expression returns: Split(s)(1).
struct IndexExpr : Expr {
    IndexExpr(ExprPtr b, int l, int c) : Expr(ExprKind::Index, l, c), base(std::move(b)) {
        depth = base->depth + 1;
    }
    ExprPtr base;
    std::vector<ExprPtr> args;
};

enum class StmtKind : uint8_t {
    Assign,
    Call,
    If,
    Select,
    For,
    ForEach,
    Do,
    Exit,
    Dim,
    ReDim,
    Erase,
    OnError,
};

struct Stmt {
    Stmt(StmtKind k, int l) : kind(k), line(l) {}
    virtual ~Stmt() = default;
    StmtKind kind;
    int line;
};
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

struct AssignStmt : Stmt {
    explicit AssignStmt(int l) : Stmt(StmtKind::Assign, l) {}
    std::unique_ptr<NameExpr> target;
    ExprPtr value;
};

struct CallStmt : Stmt {
    explicit CallStmt(int l) : Stmt(StmtKind::Call, l) {}
    ExprPtr call; // a NameExpr or a MemberExpr
};

struct IfStmt : Stmt {
    explicit IfStmt(int l) : Stmt(StmtKind::If, l) {}
    std::vector<std::pair<ExprPtr, Block>> branches;
    Block otherwise;
};

struct CaseTest {
    enum Kind : uint8_t { Value, Range, Compare } kind = Value;
    Op op = Op::Eq; // Compare: Case Is <op> value
    ExprPtr a;
    ExprPtr b;
};

struct SelectStmt : Stmt {
    explicit SelectStmt(int l) : Stmt(StmtKind::Select, l) {}
    ExprPtr subject;
    std::vector<std::pair<std::vector<CaseTest>, Block>> cases;
    bool has_else = false;
    Block otherwise;
};

struct ForStmt : Stmt {
    explicit ForStmt(int l) : Stmt(StmtKind::For, l) {}
    std::unique_ptr<NameExpr> var;
    ExprPtr from, to, step;
    Block body;
};

struct ForEachStmt : Stmt {
    explicit ForEachStmt(int l) : Stmt(StmtKind::ForEach, l) {}
    std::unique_ptr<NameExpr> var;
    ExprPtr group;
    Block body;
};

struct DoStmt : Stmt {
    explicit DoStmt(int l) : Stmt(StmtKind::Do, l) {}
    enum Test : uint8_t { None, PreWhile, PreUntil, PostWhile, PostUntil } test = None;
    ExprPtr cond;
    Block body;
};

struct ExitStmt : Stmt {
    enum What : uint8_t { For, Do, Sub, Function };
    ExitStmt(What w, int l) : Stmt(StmtKind::Exit, l), what(w) {}
    What what;
};

// Dim and ReDim: each name with its bounds (none for a plain variable).
struct DimStmt : Stmt {
    DimStmt(StmtKind k, int l) : Stmt(k, l) {}
    bool preserve = false;
    std::vector<std::pair<std::unique_ptr<NameExpr>, std::vector<ExprPtr>>> items;
};

struct EraseStmt : Stmt {
    explicit EraseStmt(int l) : Stmt(StmtKind::Erase, l) {}
    std::unique_ptr<NameExpr> var;
};

struct OnErrorStmt : Stmt {
    OnErrorStmt(bool r, int l) : Stmt(StmtKind::OnError, l), resume_next(r) {}
    bool resume_next;
};

struct Param {
    QString name;
    bool by_ref = true;
};

struct Procedure {
    QString name;
    bool is_function = false;
    int line = 0;
    std::vector<Param> params;
    Block body;
    int local_count = 0;        // slot 0 is the result, then the parameters, then the locals
    QHash<QString, int> locals; // lower-case name -> slot
    QHash<QString, Variant> constants;
};

// A script after parsing and resolving, ready to run.
struct Program {
    QString file;
    bool option_explicit = false;
    Block main;
    std::vector<std::unique_ptr<Procedure>> procedures;
    QHash<QString, int> procedure_index; // lower-case name -> index
    QHash<QString, int> global_index;    // lower-case name -> slot
    QHash<QString, Variant> constants;   // lower-case name -> value (script level)
    int global_count = 0;
};

} // namespace basic
