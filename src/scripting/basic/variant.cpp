/*
 * Implements the conversions between the kinds of a Variant, and the number text they rely on.
 * to_double() is the centre: to_long(), to_bool() and number() go through it for whatever they
 * don't settle themselves, so a change to how it reads strings or Null reaches them too. The
 * language's conversions raise a script error when a value has no meaning in the wanted type,
 * while text() and number() give the host a plain default instead.
 */
#include "scripting/basic/variant.h"

#include "scripting/basic/date_time.h"
#include "scripting/basic/script_error.h"

#include <cmath>
#include <limits>

namespace basic {

// Copies only while another Variant holds the same storage, so a change never shows through in the
// other value. The kind must already be Array, since arr_ shares its memory with the other union
// members.
ArrayData& Variant::mutable_array() {
    if (arr_.use_count() > 1)
        arr_ = std::make_shared<ArrayData>(*arr_);
    return *arr_;
}

QString number_text(double d) {
    // Also catches negative zero, which would otherwise print as "-0".
    if (d == 0)
        return QStringLiteral("0");
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Fifteen digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3.
    QString s = QString::number(d, 'g', 15);
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    if (e >= 0)
        s[e] = QLatin1Char('E');
    return s;
}

bool parse_number(const QString& text, double& out) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // "&HFF" gives 255 and "&O17" gives 15. A bare "&H" is too short for this branch and is then
    // refused by the character check below, as "&" is not allowed there.
    if (t.size() > 2 && t[0] == QLatin1Char('&')) {
        const QChar base = t[1].toUpper();
        bool ok = false;
        qlonglong v = 0;
        if (base == QLatin1Char('H'))
            v = t.mid(2).toLongLong(&ok, 16);
        else if (base == QLatin1Char('O'))
            v = t.mid(2).toLongLong(&ok, 8);
        if (!ok)
            return false;
        out = static_cast<double>(v);
        return true;
    }
    // Only plain decimal notation: toDouble would also take "inf" and "nan".
    for (QChar c : t) {
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') ||
              c == QLatin1Char('+') || c == QLatin1Char('e') || c == QLatin1Char('E')))
            return false;
    }
    bool ok = false;
    out = t.toDouble(&ok);
    return ok;
}

double Variant::to_double() const {
    switch (kind_) {
    case Kind::Empty:
        return 0;
    case Kind::Boolean:
        return num_.b ? -1 : 0;
    case Kind::Integer:
    case Kind::Long:
        return num_.i;
    case Kind::Double:
    case Kind::Date:
        return num_.d;
    case Kind::String: {
        double d = 0;
        if (parse_number(str_, d))
            return d;
        // Dates come second, so text that reads as a number is never taken for a date.
        if (parse_date(str_, d))
            return d;
        raise(kErrTypeMismatch, QStringLiteral("Type mismatch: '%1'").arg(str_.left(40)));
    }
    case Kind::Null:
        raise(kErrTypeMismatch, QStringLiteral("Invalid use of Null"));
    case Kind::Array:
        break;
    }
    // The empty description makes raise() use the standard "Type mismatch" text.
    raise(kErrTypeMismatch, {});
}

int Variant::to_long() const {
    if (kind_ == Kind::Integer || kind_ == Kind::Long)
        return num_.i;
    const double d = std::nearbyint(to_double()); // the default rounding is half to even
    // Written as a negated range test so that NaN, which fails both comparisons, raises Overflow
    // too instead of reaching the cast. The test follows the rounding: 2147483647.4 still fits,
    // 2147483647.5 rounds up and does not.
    if (!(d >= -2147483648.0 && d <= 2147483647.0))
        raise(kErrOverflow, {});
    return static_cast<int>(d);
}

bool Variant::to_bool() const {
    switch (kind_) {
    case Kind::Boolean:
        return num_.b;
    case Kind::Integer:
    case Kind::Long:
        return num_.i != 0;
    case Kind::String: {
        if (str_.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (str_.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        // Other strings must read as a number or date: "0" is false, "2" is true, and anything
        // unreadable raises a type mismatch.
        return to_double() != 0;
    }
    default:
        // Null and Array end up here as well and raise inside to_double().
        return to_double() != 0;
    }
}

QString Variant::to_string() const {
    switch (kind_) {
    case Kind::Empty:
        return {};
    case Kind::Null:
        raise(kErrTypeMismatch, QStringLiteral("Invalid use of Null"));
    case Kind::Boolean:
        return num_.b ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Integer:
    case Kind::Long:
        return QString::number(num_.i);
    case Kind::Double:
        return number_text(num_.d);
    case Kind::Date:
        return date_text(num_.d);
    case Kind::String:
        return str_;
    case Kind::Array:
        break;
    }
    raise(kErrTypeMismatch, {});
}

QString Variant::text() const {
    if (kind_ == Kind::String)
        return str_;
    // These are the two kinds to_string() raises for, so they are answered before the call.
    if (kind_ == Kind::Null || kind_ == Kind::Array)
        return {};
    return to_string();
}

double Variant::number() const {
    try {
        // Null and Array would only raise; returning early spares the throw. The catch is left for
        // strings that are neither number nor date.
        if (kind_ == Kind::Null || kind_ == Kind::Array)
            return 0;
        return to_double();
    } catch (const ScriptException&) {
        return 0;
    }
}

int Variant::var_type() const {
    switch (kind_) {
    case Kind::Empty:
        return 0;
    case Kind::Null:
        return 1;
    case Kind::Integer:
        return 2;
    case Kind::Long:
        return 3;
    case Kind::Double:
        return 5;
    case Kind::Date:
        return 7;
    case Kind::String:
        return 8;
    case Kind::Boolean:
        return 11;
    case Kind::Array:
        // The array flag 8192 plus 12 for Variant elements, matching "Variant()" in type_name().
        return 8192 + 12;
    }
    return 0;
}

QString Variant::type_name() const {
    switch (kind_) {
    case Kind::Empty:
        return QStringLiteral("Empty");
    case Kind::Null:
        return QStringLiteral("Null");
    case Kind::Integer:
        return QStringLiteral("Integer");
    case Kind::Long:
        return QStringLiteral("Long");
    case Kind::Double:
        return QStringLiteral("Double");
    case Kind::Date:
        return QStringLiteral("Date");
    case Kind::String:
        return QStringLiteral("String");
    case Kind::Boolean:
        return QStringLiteral("Boolean");
    case Kind::Array:
        return QStringLiteral("Variant()");
    }
    return {};
}

} // namespace basic
