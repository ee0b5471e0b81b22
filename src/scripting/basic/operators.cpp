/*
 * Evaluates the binary and unary operators of the script language on Variant values. apply_binary
 * settles text joining, logic and Null first, then sends the rest to comparison or arithmetic.
 * Whole numbers are computed in 64 bits and then stored in the narrowest fitting kind, so results
 * grow from Integer to Long to Double instead of wrapping. Failures are raised as script errors,
 * and no operand is changed.
 */
#include "scripting/basic/operators.h"

#include "scripting/basic/script_error.h"

#include <cmath>
#include <limits>

namespace basic {

namespace {

using Kind = Variant::Kind;

// An integral result in the narrowest kind that holds it, else a Double.
Variant integral_result(long long v, bool both_short) {
    // An Integer result needs two short operands. 30000 + 10000 as Integers gives the Long 40000,
    // while a Long 1 plus an Integer 1 stays a Long.
    if (both_short && v >= -32768 && v <= 32767)
        return Variant::integer(static_cast<int>(v));
    if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
        return Variant(static_cast<int>(v));
    return Variant(static_cast<double>(v));
}

// Boolean and Empty count as short, so True + True is the Integer -2.
bool is_short(const Variant& v) {
    return v.kind() == Kind::Integer || v.kind() == Kind::Boolean || v.kind() == Kind::Empty;
}

// True is -1, that is, all bits set, which lets the bitwise operators double as logical ones.
// Other values are rounded with ties to even. The result lies in the 32-bit range, so sums,
// products and negations of it fit in a long long.
long long to_integral(const Variant& v) {
    if (v.kind() == Kind::Integer || v.kind() == Kind::Long)
        return v.raw_int();
    if (v.kind() == Kind::Boolean)
        return v.raw_bool() ? -1 : 0;
    const double d = std::nearbyint(v.to_double());
    if (!(d >= -2147483648.0 && d <= 2147483647.0))
        raise(kErrOverflow, {});
    return static_cast<long long>(d);
}

// Turns infinity and NaN into an overflow error, so they do not spread through later calculations.
double checked(double d) {
    if (!std::isfinite(d))
        raise(kErrOverflow, {});
    return d;
}

// Handles Add, Sub and Mul; the caller has already dealt with Null, arrays and two texts. If
// either side is not integral, both are converted to Double.
Variant arithmetic(Op op, const Variant& a, const Variant& b) {
    const bool integral = a.is_integral() && b.is_integral();
    if (integral) {
        const long long x = to_integral(a), y = to_integral(b);
        const bool s = is_short(a) && is_short(b);
        switch (op) {
        case Op::Add:
            return integral_result(x + y, s);
        case Op::Sub:
            return integral_result(x - y, s);
        case Op::Mul:
            return integral_result(x * y, s);
        default:
            break;
        }
    }
    const double x = a.to_double(), y = b.to_double();
    double r = 0;
    switch (op) {
    case Op::Add:
        r = x + y;
        break;
    case Op::Sub:
        r = x - y;
        break;
    case Op::Mul:
        r = x * y;
        break;
    default:
        break;
    }
    // A date plus or minus a number stays a date.
    if ((op == Op::Add || op == Op::Sub) && ((a.kind() == Kind::Date) != (b.kind() == Kind::Date)))
        return Variant::date(checked(r));
    // Two dates end up here as well, so a date minus a date is a plain number of days.
    return Variant(checked(r));
}

// Works bit by bit on whole numbers and gives a Boolean just when both sides are Boolean. Null
// means "unknown": False And Null is False and True Or Null is True, but True And Null is Null, as
// is Xor or Eqv with a Null.
Variant logical(Op op, const Variant& a, const Variant& b) {
    const bool both_bool =
        (a.kind() == Kind::Boolean || a.is_null()) && (b.kind() == Kind::Boolean || b.is_null());
    if (a.is_null() || b.is_null()) {
        // The few cases where the other side decides on its own.
        const Variant& other = a.is_null() ? b : a;
        if (!other.is_null()) {
            const bool o = to_integral(other) != 0;
            if (op == Op::And && !o)
                return both_bool ? Variant(false) : Variant(0);
            // A number that is not zero is returned itself, so Null Or 5 gives 5.
            if (op == Op::Or && o)
                return other.kind() == Kind::Boolean ? Variant(true) : other;
            if (op == Op::Imp && a.is_null() && o)
                return Variant(true);
            if (op == Op::Imp && b.is_null() && !o)
                return Variant(true);
        }
        return Variant::null();
    }
    const long long x = to_integral(a), y = to_integral(b);
    long long r = 0;
    switch (op) {
    case Op::And:
        r = x & y;
        break;
    case Op::Or:
        r = x | y;
        break;
    case Op::Xor:
        r = x ^ y;
        break;
    case Op::Eqv:
        r = ~(x ^ y);
        break;
    case Op::Imp:
        r = ~x | y;
        break;
    default:
        break;
    }
    if (both_bool)
        return Variant(r != 0);
    // Both operands fit in 32 bits with their sign extended, so the bitwise result does too and
    // the cast loses nothing.
    return integral_result(static_cast<int>(r), is_short(a) && is_short(b));
}

} // namespace

// Returns -1, 0 or 1. text_compare matters just when both sides are texts. Null has no order, so
// apply_binary filters it out before calling.
int compare_values(const Variant& a, const Variant& b, bool text_compare) {
    const bool as = a.is_string(), bs = b.is_string();
    if (as && bs) {
        const int c = a.raw_string().compare(b.raw_string(), text_compare ? Qt::CaseInsensitive
                                                                          : Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (as != bs) {
        // A number against a text: compared as numbers when the text reads as one, else
        // the text is the greater. Empty counts as "" against a text.
        const Variant& s = as ? a : b;
        const Variant& n = as ? b : a;
        if (n.is_empty()) {
            const int c = s.raw_string().isEmpty() ? 0 : 1;
            // c is worked out from the text's side, so the sign flips when the text is on the
            // right: Empty against "a" gives -1.
            return as ? c : -c;
        }
        double d = 0;
        // "10" against 9 compares as 10 and 9, so the text is greater, although by characters it
        // would come first.
        if (parse_number(s.raw_string(), d)) {
            const double x = as ? d : n.to_double(), y = as ? n.to_double() : d;
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        return as ? 1 : -1;
    }
    if (a.is_array() || b.is_array())
        raise(kErrTypeMismatch, {});
    if ((a.kind() == Kind::Integer || a.kind() == Kind::Long) &&
        (b.kind() == Kind::Integer || b.kind() == Kind::Long))
        return a.raw_int() < b.raw_int() ? -1 : (a.raw_int() > b.raw_int() ? 1 : 0);
    const double x = a.to_double(), y = b.to_double();
    return x < y ? -1 : (x > y ? 1 : 0);
}

Variant apply_binary(Op op, const Variant& a, const Variant& b, qsizetype max_len) {
    // Handled before the Null test below, because here a single Null counts as empty text: "a" &
    // Null is "a", and just two Nulls give Null.
    if (op == Op::Concat) {
        if (a.is_null() && b.is_null())
            return Variant::null();
        QString s = a.is_null() ? QString() : a.to_string();
        const QString t = b.is_null() ? QString() : b.to_string();
        if (s.size() + t.size() > max_len)
            raise(kErrOutOfMemory, {});
        s += t;
        return Variant(std::move(s));
    }
    if (a.is_array() || b.is_array())
        raise(kErrTypeMismatch, {});
    // These come before the Null test because they have their own answers for Null.
    switch (op) {
    case Op::And:
    case Op::Or:
    case Op::Xor:
    case Op::Eqv:
    case Op::Imp:
        return logical(op, a, b);
    case Op::Is:
        // Without objects, "x Is Nothing" holds for an empty value.
        return Variant(a.is_empty() && b.is_empty());
    default:
        break;
    }
    // From here on a Null on either side makes the result Null, so even Null = Null is not True.
    if (a.is_null() || b.is_null())
        return Variant::null();
    switch (op) {
    case Op::Eq:
        return Variant(compare_values(a, b) == 0);
    case Op::Ne:
        return Variant(compare_values(a, b) != 0);
    case Op::Lt:
        return Variant(compare_values(a, b) < 0);
    case Op::Gt:
        return Variant(compare_values(a, b) > 0);
    case Op::Le:
        return Variant(compare_values(a, b) <= 0);
    case Op::Ge:
        return Variant(compare_values(a, b) >= 0);
    case Op::Add:
        // Two texts are joined, while a text and a number are added: "1" + "2" is "12" but "1" + 2
        // is 3.
        if (a.is_string() && b.is_string()) {
            if (a.raw_string().size() + b.raw_string().size() > max_len)
                raise(kErrOutOfMemory, {});
            return Variant(a.raw_string() + b.raw_string());
        }
        return arithmetic(op, a, b);
    case Op::Sub:
    case Op::Mul:
        return arithmetic(op, a, b);
    // Gives a Double even for whole operands. Zero is tested first, so 0 / 0 is also reported as a
    // division by zero.
    case Op::Div: {
        const double y = b.to_double();
        const double x = a.to_double();
        if (y == 0)
            raise(kErrDivisionByZero, {});
        return Variant(checked(x / y));
    }
    case Op::IntDiv:
    case Op::Mod: {
        const long long x = to_integral(a), y = to_integral(b);
        if (y == 0)
            raise(kErrDivisionByZero, {});
        const long long r = op == Op::IntDiv ? x / y : x % y;
        return integral_result(r, is_short(a) && is_short(b));
    }
    case Op::Pow: {
        const double x = a.to_double(), y = b.to_double();
        if (x == 0 && y < 0)
            raise(kErrDivisionByZero, {});
        const double r = std::pow(x, y);
        // A negative base with a fractional exponent has no real result. It must be tested before
        // checked, which would call it an overflow.
        if (std::isnan(r))
            raise(kErrInvalidCall, {});
        return Variant(checked(r));
    }
    default:
        break;
    }
    raise(kErrTypeMismatch, {});
}

// Null stays Null. Operators other than Not are treated as negation, so the caller must pass no
// others.
Variant apply_unary(Op op, const Variant& a) {
    if (a.is_null())
        return a;
    if (a.is_array())
        raise(kErrTypeMismatch, {});
    if (op == Op::Not) {
        if (a.kind() == Kind::Boolean)
            return Variant(!a.raw_bool());
        // Flips the bits, so Not 5 is -6, which still counts as true. Just Booleans get a logical
        // Not.
        const long long x = to_integral(a);
        return integral_result(~x, is_short(a));
    }
    // Negation
    if (a.kind() == Kind::Integer || a.kind() == Kind::Long || a.kind() == Kind::Boolean ||
        a.kind() == Kind::Empty)
        return integral_result(-to_integral(a), is_short(a));
    if (a.kind() == Kind::Date)
        return Variant::date(-a.raw_double());
    return Variant(-a.to_double());
}

} // namespace basic
