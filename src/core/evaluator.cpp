/*
 * Works out arithmetic expressions from text. evaluate strips the blanks and runs a Parser, which
 * takes tokens from ExpressionLexer one at a time, looks up the next step in action_table and
 * keeps partial values on a fixed stack. Failures travel up as false from power, apply_function
 * and push until evaluate turns them into 0, so a caller cannot tell an error from a true zero.
 * number_after cuts a number or a simple sum out of a line and hands it to evaluate;
 * round_half_even does the work of the Round function.
 */
#include "core/evaluator.h"

#include "core/expression_lexer.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

// A table-driven shift-reduce (SLR) parser for
//
//   expression : expression "+" term | expression "-" term | term
//   term       : term "*" factor | term "/" factor | factor
//   factor     : unary "^" factor | unary           ("^" groups from the right)
//   unary      : "-" unary | primary                (so -2^2 is (-2)^2)
//   primary    : number | "(" expression ")" | function "(" expression ")"
//
// Values are computed as rules are reduced. Any failure, syntax or arithmetic, ends the
// parse at once and the caller sees 0.

namespace {

// The trigonometric functions take degrees and Atan gives degrees: Sin of 30 is 0.5 and Atan of 1
// is 45.
constexpr double degrees_per_radian = 57.2957795131;
// The start state takes one slot and each parenthesis still open takes another, so a number can
// stand in 17 nested pairs; with 18 the first closing one finds no room and the result is 0.
constexpr int max_stack = 20;

// Columns of the action table. ":" and unknown characters have no column: they never
// fit anywhere, so they are a syntax error wherever they appear.
enum Terminal { TNum, TFunc, TPlus, TMinus, TTimes, TDivide, TPower, TOpen, TClose, TEnd, NTerm };
// Columns of goto_table, in this order. NTermNT is the grammar's term; NTerm above is the number
// of terminals.
enum NonTerminal { NExpr, NTermNT, NFactor, NUnary, NPrimary, NNonTerm };

enum class Act : std::uint8_t { Fail, Shift, Reduce, Accept };
struct Action {
    Act act = Act::Fail;
    std::uint8_t n = 0; // the state to shift to, or the rule to reduce by
};

constexpr Action S(int state) {
    return {Act::Shift, std::uint8_t(state)};
}
constexpr Action R(int rule) {
    return {Act::Reduce, std::uint8_t(rule)};
}
constexpr Action ACC{Act::Accept, 0};
constexpr Action X{}; // no action: a syntax error

// The values are the numbers used as R(n) in action_table and the positions in rules, so the three
// must be changed together.
enum Rule {
    RAdd = 1,
    RSub,
    RExprTerm,
    RMul,
    RDiv,
    RTermFactor,
    RPow,
    RFactorUnary,
    RNeg,
    RUnaryPrimary,
    RNumber,
    RParen,
    RCall,
};

struct RuleShape {
    NonTerminal lhs;
    int length;
};

constexpr std::array<RuleShape, 14> rules{{
    {NExpr, 0}, // unused: the augmented start rule is the Accept action
    {NExpr, 3},
    {NExpr, 3},
    {NExpr, 1},
    {NTermNT, 3},
    {NTermNT, 3},
    {NTermNT, 1},
    {NFactor, 3},
    {NFactor, 1},
    {NUnary, 2},
    {NUnary, 1},
    {NPrimary, 1},
    {NPrimary, 3},
    {NPrimary, 4},
}};

// Precedence lies in the table below. With a term on top, as in states 2, 18 and 19, "*" is
// shifted while "+" reduces, so 2+3*4 works out 3*4 first and gives 14. State 19 also reduces on
// "-", so 8-3-2 is 5-2. State 4 shifts "^" instead, so 2^3^2 is 2^9.
constexpr int state_count = 26;

// clang-format off
constexpr Action action_table[state_count][NTerm] = {
    //    num    func   +       -       *       /       ^       (      )       end
    /* 0*/ {S(7), S(9), X,      S(5),   X,      X,      X,      S(8),  X,      X},
    /* 1*/ {X,    X,    S(10),  S(11),  X,      X,      X,      X,     X,      ACC},
    /* 2*/ {X,    X,    R(3),   R(3),   S(12),  S(13),  X,      X,     R(3),   R(3)},
    /* 3*/ {X,    X,    R(6),   R(6),   R(6),   R(6),   X,      X,     R(6),   R(6)},
    /* 4*/ {X,    X,    R(8),   R(8),   R(8),   R(8),   S(14),  X,     R(8),   R(8)},
    /* 5*/ {S(7), S(9), X,      S(5),   X,      X,      X,      S(8),  X,      X},
    /* 6*/ {X,    X,    R(10),  R(10),  R(10),  R(10),  R(10),  X,     R(10),  R(10)},
    /* 7*/ {X,    X,    R(11),  R(11),  R(11),  R(11),  R(11),  X,     R(11),  R(11)},
    /* 8*/ {S(7), S(9), X,      S(5),   X,      X,      X,      S(8),  X,      X},
    /* 9*/ {X,    X,    X,      X,      X,      X,      X,      S(17), X,      X},
    /*10*/ {S(7), S(9), X,      S(5),   X,      X,      X,      S(8),  X,      X},
    /*11*/ {S(7), S(9), X,      S(5),   X,      X,      X,      S(8),  X,      X},
    /*12*/ {S(7), S(9), X,      S(5),   X,      X,      X,      S(8),  X,      X},
    /*13*/ {S(7), S(9), X,      S(5),   X,      X,      X,      S(8),  X,      X},
    /*14*/ {S(7), S(9), X,      S(5),   X,      X,      X,      S(8),  X,      X},
    /*15*/ {X,    X,    R(9),   R(9),   R(9),   R(9),   R(9),   X,     R(9),   R(9)},
    /*16*/ {X,    X,    S(10),  S(11),  X,      X,      X,      X,     S(23),  X},
    /*17*/ {S(7), S(9), X,      S(5),   X,      X,      X,      S(8),  X,      X},
    /*18*/ {X,    X,    R(1),   R(1),   S(12),  S(13),  X,      X,     R(1),   R(1)},
    /*19*/ {X,    X,    R(2),   R(2),   S(12),  S(13),  X,      X,     R(2),   R(2)},
    /*20*/ {X,    X,    R(4),   R(4),   R(4),   R(4),   X,      X,     R(4),   R(4)},
    /*21*/ {X,    X,    R(5),   R(5),   R(5),   R(5),   X,      X,     R(5),   R(5)},
    /*22*/ {X,    X,    R(7),   R(7),   R(7),   R(7),   X,      X,     R(7),   R(7)},
    /*23*/ {X,    X,    R(12),  R(12),  R(12),  R(12),  R(12),  X,     R(12),  R(12)},
    /*24*/ {X,    X,    S(10),  S(11),  X,      X,      X,      X,     S(25),  X},
    /*25*/ {X,    X,    R(13),  R(13),  R(13),  R(13),  R(13),  X,     R(13),  R(13)},
};

// The state entered after reducing to a non-terminal; -1 where that cannot happen.
constexpr int goto_table[state_count][NNonTerm] = {
    //     expr term factor unary primary
    /* 0*/ {1,   2,   3,    4,    6},
    /* 1*/ {-1,  -1,  -1,   -1,   -1},
    /* 2*/ {-1,  -1,  -1,   -1,   -1},
    /* 3*/ {-1,  -1,  -1,   -1,   -1},
    /* 4*/ {-1,  -1,  -1,   -1,   -1},
    /* 5*/ {-1,  -1,  -1,   15,   6},
    /* 6*/ {-1,  -1,  -1,   -1,   -1},
    /* 7*/ {-1,  -1,  -1,   -1,   -1},
    /* 8*/ {16,  2,   3,    4,    6},
    /* 9*/ {-1,  -1,  -1,   -1,   -1},
    /*10*/ {-1,  18,  3,    4,    6},
    /*11*/ {-1,  19,  3,    4,    6},
    /*12*/ {-1,  -1,  20,   4,    6},
    /*13*/ {-1,  -1,  21,   4,    6},
    /*14*/ {-1,  -1,  22,   4,    6},
    /*15*/ {-1,  -1,  -1,   -1,   -1},
    /*16*/ {-1,  -1,  -1,   -1,   -1},
    /*17*/ {24,  2,   3,    4,    6},
    /*18*/ {-1,  -1,  -1,   -1,   -1},
    /*19*/ {-1,  -1,  -1,   -1,   -1},
    /*20*/ {-1,  -1,  -1,   -1,   -1},
    /*21*/ {-1,  -1,  -1,   -1,   -1},
    /*22*/ {-1,  -1,  -1,   -1,   -1},
    /*23*/ {-1,  -1,  -1,   -1,   -1},
    /*24*/ {-1,  -1,  -1,   -1,   -1},
    /*25*/ {-1,  -1,  -1,   -1,   -1},
};
// clang-format on

int terminal_of(TokenKind kind) {
    // Kinds that are not listed give -1, and parse stops on it before it could be used as an index
    // into action_table.
    switch (kind) {
    case TokenKind::Number:
        return TNum;
    case TokenKind::Function:
        return TFunc;
    case TokenKind::Plus:
        return TPlus;
    case TokenKind::Minus:
        return TMinus;
    case TokenKind::Times:
        return TTimes;
    case TokenKind::Divide:
        return TDivide;
    case TokenKind::Power:
        return TPower;
    case TokenKind::OpenParen:
        return TOpen;
    case TokenKind::CloseParen:
        return TClose;
    case TokenKind::End:
        return TEnd;
    default:
        return -1;
    }
}

// One slot of the parser's stack. value holds the number or result of the symbol that led to this
// state; function matters only in the slot of a function name, where RCall reads it back.
struct Entry {
    int state = 0;
    double value = 0.0;
    MathFunction function = MathFunction::NoFunction;
};

// Values outside these bounds are arithmetic errors rather than huge or lost results.
constexpr double exp_limit = 88.0;
constexpr double integer_limit = 1e9;
constexpr double square_limit = 1e18;

// Returns false when x lies outside the function's domain or the bounds above; out is then left
// untouched.
bool apply_function(MathFunction f, double x, double& out) {
    switch (f) {
    case MathFunction::Abs:
        out = std::fabs(x);
        return true;
    case MathFunction::Atan:
        out = std::atan(x) * degrees_per_radian;
        return true;
    case MathFunction::Tan:
        out = std::tan(x / degrees_per_radian);
        return true;
    case MathFunction::Cotan:
        // Cotan of 0 divides by zero and gives infinity, which reduce then rejects.
        out = 1.0 / std::tan(x / degrees_per_radian);
        return true;
    case MathFunction::Cos:
        out = std::cos(x / degrees_per_radian);
        return true;
    case MathFunction::Sin:
        out = std::sin(x / degrees_per_radian);
        return true;
    case MathFunction::Exp:
        if (x < -exp_limit || x > exp_limit)
            return false;
        out = std::exp(x);
        return true;
    case MathFunction::Ln:
        if (x <= 0.0)
            return false;
        out = std::log(x);
        return true;
    case MathFunction::Round:
        if (x < -integer_limit || x > integer_limit)
            return false;
        out = double(round_half_even(x));
        return true;
    case MathFunction::Trunc:
        if (x < -integer_limit || x > integer_limit)
            return false;
        out = std::trunc(x);
        return true;
    case MathFunction::Sqrt:
        if (x < 0.0)
            return false;
        out = std::sqrt(x);
        return true;
    case MathFunction::Sqr:
        if (x < -square_limit || x > square_limit)
            return false;
        out = x * x;
        return true;
    case MathFunction::NoFunction:
        break;
    }
    return false;
}

// Works through the logarithm, so a base of zero or less is refused even with a whole exponent:
// (-2)^2 ends the parse. The bound is tested on the logarithm of the result before exp is called:
// 10^38 has about 87.5 and passes, 10^39 has about 89.8 and fails.
bool power(double base, double exponent, double& out) {
    if (base <= 0.0)
        return false;
    const double p = std::log(base) * exponent;
    if (p < -exp_limit || p > exp_limit)
        return false;
    out = std::exp(p);
    return true;
}

class Parser {
public:
    explicit Parser(const QString& text) : lexer_(text) {}

    bool parse(double& result) {
        if (!push({0}))
            return false;
        Token token = lexer_.next();
        for (;;) {
            if (token.kind == TokenKind::BadNumber)
                return false;
            const int terminal = terminal_of(token.kind);
            if (terminal < 0)
                return false;
            const Action action = action_table[top().state][terminal];
            switch (action.act) {
            case Act::Fail:
                return false;
            case Act::Accept:
                result = top().value;
                return true;
            case Act::Shift:
                if (!push({action.n, token.value, token.function}))
                    return false;
                token = lexer_.next();
                break;
            case Act::Reduce:
                // A reduction does not use up the token, so one token can set off several in a
                // row: in 2*3+1 the "+" first turns 3 into a factor, then reduces 2*3, and only
                // later is shifted itself.
                if (!reduce(action.n))
                    return false;
                break;
            }
        }
    }

private:
    Entry& top() { return stack_[size_ - 1]; }
    const Entry& at(int from_top) const { return stack_[size_ - 1 - from_top]; }

    bool push(const Entry& entry) {
        if (size_ >= max_stack)
            return false;
        stack_[size_++] = entry;
        return true;
    }

    bool reduce(int rule) {
        double value = 0.0;
        // The value is computed first, while the operands are still on the stack. For 3*4 the
        // three entries are then popped, which uncovers the state beneath, and goto_table gives
        // the state that follows a term there.
        if (!evaluate_rule(rule, value))
            return false;
        // Infinities and NaNs would reach callers that turn the value into an integer.
        if (!std::isfinite(value))
            return false;
        size_ -= rules[rule].length;
        const int next = goto_table[top().state][rules[rule].lhs];
        if (next < 0)
            return false;
        // Each rule the table uses pops at least one entry, so this push finds room.
        return push({next, value});
    }

    // at(0) is the last symbol of the rule, so in a sum the operands are at(2) and at(0) with the
    // operator between them. In a call at(3) is the function name, at(2) the opening parenthesis,
    // at(1) the argument and at(0) the closing one.
    bool evaluate_rule(int rule, double& value) const {
        switch (rule) {
        case RAdd:
            value = at(2).value + at(0).value;
            return true;
        case RSub:
            value = at(2).value - at(0).value;
            return true;
        case RMul:
            value = at(2).value * at(0).value;
            return true;
        case RDiv:
            if (at(0).value == 0.0)
                return false;
            value = at(2).value / at(0).value;
            return true;
        case RPow:
            return power(at(2).value, at(0).value, value);
        case RNeg:
            value = -at(0).value;
            return true;
        case RParen:
            value = at(1).value;
            return true;
        case RCall:
            return apply_function(at(3).function, at(1).value, value);
        default: // the single-symbol rules pass their value up
            value = at(0).value;
            return true;
        }
    }

    ExpressionLexer lexer_;
    std::array<Entry, max_stack> stack_{};
    int size_ = 0;
};

QString without_blanks(const QString& text) {
    QString out = text;
    out.remove(u' ');
    return out;
}

} // namespace

double evaluate(const QString& text) {
    // Only the space character is removed, and digits on both sides of one join: "1 2" is read as
    // 12.
    const QString expression = without_blanks(text);
    if (expression.isEmpty())
        return 0.0;
    double result = 0.0;
    if (!Parser(expression).parse(result))
        return 0.0;
    return result;
}

// Reads from the first occurrence of prefix up to the first character outside the allowed set: for
// X, "G1 X12.5+1 Y3" gives "12.5+1" and so 13.5. A missing prefix, or nothing usable after it,
// gives 0. Parentheses and "^" end the text as well.
double number_after(QChar prefix, const QString& line) {
    const qsizetype at = line.indexOf(prefix);
    if (at < 0)
        return 0.0;
    const QString rest = without_blanks(line.mid(at + 1));
    static const QString allowed = QStringLiteral("+-*/.0123456789");
    qsizetype n = 0;
    while (n < rest.size() && allowed.contains(rest.at(n)))
        ++n;
    return evaluate(rest.left(n));
}

long long round_half_even(double value) {
    // NaN fails every comparison below and would reach the cast, whose behaviour is then
    // undefined.
    if (std::isnan(value))
        return 0;
    // Beyond 2^63 there is no integer to give; the nearest representable one will do.
    constexpr double limit = 9223372036854775808.0; // 2^63
    // 2^63 itself is one more than the largest long long, hence >= here, while -2^63 is the
    // smallest one and passes the strict test below.
    if (value >= limit)
        return std::numeric_limits<long long>::max();
    if (value < -limit)
        return std::numeric_limits<long long>::min();
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. For -2.5 the floor is -3 and
    // the fraction 0.5; -3 is odd, so the result moves up to -2.
    const double lower = std::floor(value);
    const double fraction = value - lower;
    double nearest = lower;
    if (fraction > 0.5)
        nearest = lower + 1.0;
    else if (fraction == 0.5)
        nearest = std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
    if (nearest >= limit)
        return std::numeric_limits<long long>::max();
    return static_cast<long long>(nearest);
}
