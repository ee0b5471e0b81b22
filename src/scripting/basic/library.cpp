// The VBScript-style function library: strings, conversions, maths, dates, arrays and the
// message and input boxes (which the host shows through the engine's handlers).
#include "scripting/basic/date_time.h"
#include "scripting/basic/engine.h"
#include "scripting/basic/script_error.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <limits>

namespace basic {

namespace {

using Args = std::span<const Variant>;
using Kind = Variant::Kind;

// Marked noreturn, so callers can use it as the last word in a branch and need no return after it.
// The name is read as Latin-1 and quoted in the message.
[[noreturn]] void invalid(const char* name) {
    raise(kErrInvalidCall,
          QStringLiteral("Invalid procedure call or argument: '%1'").arg(QLatin1String(name)));
}

// Looks at the first n arguments, or fewer when fewer were passed, so it never reads past the end.
// Callers give the number of operands that make the result Null and leave trailing options such as
// a start or compare mode unchecked.
bool any_null(Args a, size_t n) {
    for (size_t i = 0; i < std::min(n, a.size()); ++i)
        if (a[i].is_null())
            return true;
    return false;
}

int int_arg(const Variant& v) {
    return v.to_long();
}

// Shared by CInt, CLng and CByte. nearbyint rounds ties to even in the default rounding mode, so
// 2.5 gives 2 and 3.5 gives 4. Rounding comes before the range test: 32767.4 still fits an
// Integer, while 32767.5 becomes 32768 and overflows.
Variant round_to_integer(double d, double lo, double hi, bool is_short) {
    const double r = std::nearbyint(d);
    // Written as a negated "in range" test so that NaN, which fails both comparisons, also raises
    // instead of reaching the cast.
    if (!(r >= lo && r <= hi))
        raise(kErrOverflow, {});
    return is_short ? Variant::integer(static_cast<int>(r)) : Variant(static_cast<int>(r));
}

// Turns an argument into a date serial, counted in days. A text is tried as a date first and as a
// plain number second, so a numeric text can serve as a serial. The error quotes at most 40
// characters, which keeps a huge text out of the message.
double date_arg(const Variant& v) {
    if (v.kind() == Kind::Date)
        return v.raw_double();
    if (v.is_string()) {
        double d = 0;
        if (parse_date(v.raw_string(), d) || parse_number(v.raw_string(), d))
            return d;
        raise(kErrTypeMismatch,
              QStringLiteral("Type mismatch: '%1' is not a date").arg(v.raw_string().left(40)));
    }
    return v.to_double();
}

// The calendar view of date_arg, for functions that need year, month or time fields. A serial that
// has no valid QDateTime raises here, so callers can use the result without checking it.
QDateTime date_of(const Variant& v) {
    const QDateTime dt = datetime_from(date_arg(v));
    if (!dt.isValid())
        raise(kErrInvalidCall, {});
    return dt;
}

// Exactly 1 selects a comparison that ignores case. A missing argument or another number means
// case-sensitive, so index may lie past the end of the list.
Qt::CaseSensitivity compare_mode(Args a, size_t index) {
    return a.size() > index && int_arg(a[index]) == 1 ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

// Builds a one-dimensional array with lower bound 0. An empty list gets the upper bound -1, which
// UBound then reports. The bound must be taken before items is moved from.
Variant make_array(std::vector<Variant> items) {
    auto data = std::make_shared<ArrayData>();
    data->upper = {static_cast<int>(items.size()) - 1};
    data->items = std::move(items);
    return Variant(std::move(data));
}

// The reference points into the array held by the argument, so it is valid just as long as that
// argument is.
const ArrayData& array_arg(const Variant& v) {
    if (!v.is_array())
        raise(kErrTypeMismatch, QStringLiteral("Type mismatch: an array is needed"));
    return *v.raw_array();
}

// Negative numbers are shown as two's complement in the width of their kind: in base 16, an
// Integer -1 gives FFFF and a Long -1 gives FFFFFFFF. Without the 16-bit case a negative Integer
// would be widened to eight digits.
QString radix_text(const Variant& v, int base) {
    if (v.kind() == Kind::Integer && v.raw_int() < 0)
        return QString::number(static_cast<uint16_t>(v.raw_int()), base).toUpper();
    return QString::number(static_cast<uint32_t>(v.to_long()), base).toUpper();
}

// Scales, rounds ties to even and scales back: 0.125 with 2 decimals becomes 12.5, then 12, then
// 0.12. When scaling leaves the range of a double, the value is returned as it is, since it would
// otherwise turn into infinity or NaN.
double round_half_even(double x, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double scaled = x * scale;
    if (!std::isfinite(scaled))
        return x;
    return std::nearbyint(scaled) / scale;
}

// Counts month boundaries and ignores the day, so 31 December 2023 to 1 January 2024 is 12 + (1 -
// 12) = 1. The result is negative when b lies in an earlier month than a.
qint64 months_between(const QDate& a, const QDate& b) {
    return (static_cast<qint64>(b.year()) - a.year()) * 12 + (b.month() - a.month());
}

void define_strings(Engine& e) {
    e.define_function(QStringLiteral("Len"), 1, 1, [](Engine&, Args a) -> Variant {
        if (a[0].is_null())
            return Variant::null();
        return Variant(static_cast<int>(a[0].to_string().size()));
    });
    e.define_function(QStringLiteral("Left"), 2, 2, [](Engine&, Args a) -> Variant {
        if (a[0].is_null())
            return Variant::null();
        const int n = int_arg(a[1]);
        // QString::left returns the whole text for a negative length, so the sign has to be tested
        // first. A length beyond the end is fine and also yields the whole text.
        if (n < 0)
            invalid("Left");
        return Variant(a[0].to_string().left(n));
    });
    e.define_function(QStringLiteral("Right"), 2, 2, [](Engine&, Args a) -> Variant {
        if (a[0].is_null())
            return Variant::null();
        const int n = int_arg(a[1]);
        if (n < 0)
            invalid("Right");
        return Variant(a[0].to_string().right(n));
    });
    e.define_function(QStringLiteral("Mid"), 2, 3, [](Engine&, Args a) -> Variant {
        if (a[0].is_null())
            return Variant::null();
        const int start = int_arg(a[1]);
        // -1 asks QString::mid for everything up to the end. A script that passes -1 itself must
        // still fail, which is why the check below also looks at the argument count.
        const int n = a.size() > 2 ? int_arg(a[2]) : -1;
        if (start < 1 || (a.size() > 2 && n < 0))
            invalid("Mid");
        // Script positions start at 1 and Qt's at 0: Mid("hello", 2, 3) calls mid(1, 3) and gives
        // "ell". A start past the end gives an empty text.
        return Variant(a[0].to_string().mid(start - 1, n));
    });
    // The meaning of the arguments depends on their number. With three or more, the first is the
    // start position and i moves the two texts along by one, so a compare mode can be given only
    // in the four-argument form.
    e.define_function(QStringLiteral("InStr"), 2, 4, [](Engine&, Args a) -> Variant {
        size_t i = 0;
        int start = 1;
        if (a.size() >= 3) {
            start = int_arg(a[0]);
            i = 1;
            if (start < 1)
                invalid("InStr");
        }
        if (any_null(a.subspan(i), 2))
            return Variant::null();
        const QString s = a[i].to_string(), find = a[i + 1].to_string();
        // Tested before the empty search text, so searching an empty text gives 0 even when the
        // search text is empty too.
        if (start > s.size())
            return Variant(0);
        if (find.isEmpty())
            return Variant(start);
        // Qt's -1 for "not found" becomes 0 through the + 1. InStr(3, "banana", "an") searches
        // from index 2, hits index 3 and returns 4.
        return Variant(static_cast<int>(s.indexOf(find, start - 1, compare_mode(a, i + 2)) + 1));
    });
    e.define_function(QStringLiteral("InStrRev"), 2, 4, [](Engine&, Args a) -> Variant {
        if (any_null(a, 2))
            return Variant::null();
        const QString s = a[0].to_string(), find = a[1].to_string();
        // Here the start comes after the texts, unlike in InStr. -1, the default, stands for the
        // end of the text.
        int start = a.size() > 2 ? int_arg(a[2]) : -1;
        if (start == 0 || start < -1)
            invalid("InStrRev");
        if (start == -1)
            start = static_cast<int>(s.size());
        if (start > s.size())
            return Variant(0);
        if (find.isEmpty())
            return Variant(start);
        // A match has to end at or before start, so the last index at which it may begin is start
        // less its length. InStrRev("banana", "an", 4) searches back from index 2 and returns 2;
        // the later match would end at position 5.
        const qsizetype from = start - find.size();
        // lastIndexOf counts a negative start from the end of the text, so letting one through
        // could find matches beyond the wanted range.
        if (from < 0)
            return Variant(0);
        return Variant(static_cast<int>(s.lastIndexOf(find, from, compare_mode(a, 3)) + 1));
    });
    // Registers a function from text to text and handles Null for it. The inner lambda outlives
    // this call, so it copies the pointer f; the reference to e is used just while registering.
    // The lambdas passed in must capture nothing, or they would not convert to a function pointer.
    auto text_fn = [&e](const char* name, QString (*f)(const QString&)) {
        e.define_function(QLatin1String(name), 1, 1, [f](Engine&, Args a) -> Variant {
            if (a[0].is_null())
                return Variant::null();
            return Variant(f(a[0].to_string()));
        });
    };
    text_fn("UCase", [](const QString& s) { return s.toUpper(); });
    text_fn("LCase", [](const QString& s) { return s.toLower(); });
    // The three trim functions strip the space character alone; tabs and line breaks stay, which
    // QString::trimmed would remove.
    text_fn("LTrim", [](const QString& s) {
        qsizetype i = 0;
        while (i < s.size() && s[i] == QLatin1Char(' '))
            ++i;
        return s.mid(i);
    });
    text_fn("RTrim", [](const QString& s) {
        qsizetype n = s.size();
        while (n > 0 && s[n - 1] == QLatin1Char(' '))
            --n;
        return s.left(n);
    });
    text_fn("Trim", [](const QString& s) {
        qsizetype i = 0, n = s.size();
        while (i < n && s[i] == QLatin1Char(' '))
            ++i;
        // Stopping at i keeps the length from going negative: for a text made of spaces, i has
        // already reached n and the result is empty.
        while (n > i && s[n - 1] == QLatin1Char(' '))
            --n;
        return s.mid(i, n - i);
    });
    text_fn("StrReverse", [](const QString& s) {
        // The buffer starts uninitialised, which is fine because the loop writes each index
        // exactly once.
        QString r(s.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < s.size(); ++i)
            r[s.size() - 1 - i] = s[i];
        return r;
    });
    // The result begins at the start position, so text before it is dropped: Replace("abcabc",
    // "b", "x", 4) gives "axc". A count of -1, the default, means no limit.
    e.define_function(QStringLiteral("Replace"), 3, 6, [](Engine& eng, Args a) -> Variant {
        if (any_null(a, 3))
            return Variant::null();
        const QString s = a[0].to_string(), find = a[1].to_string(), with = a[2].to_string();
        const int start = a.size() > 3 ? int_arg(a[3]) : 1;
        const int count = a.size() > 4 ? int_arg(a[4]) : -1;
        if (start < 1 || count < -1)
            invalid("Replace");
        const Qt::CaseSensitivity cs = compare_mode(a, 5);
        const QString tail = s.mid(start - 1);
        // An empty search text would match at every position without moving pos forward, so it has
        // to be caught before the loop.
        if (find.isEmpty() || count == 0)
            return Variant(tail);
        QString out;
        qsizetype pos = 0;
        int done = 0;
        while (count < 0 || done < count) {
            const qsizetype hit = tail.indexOf(find, pos, cs);
            if (hit < 0)
                break;
            // The length is checked before appending, so a small script that replaces short texts
            // with long ones is stopped before the memory is used.
            eng.check_length(out.size() + (hit - pos) + with.size());
            out += QStringView(tail).mid(pos, hit - pos);
            out += with;
            // Scanning goes on behind the match in the source, and inserted text is not searched
            // again: replacing "aa" with "a" in "aaa" gives "aa".
            pos = hit + find.size();
            ++done;
        }
        eng.check_length(out.size() + tail.size() - pos);
        out += QStringView(tail).mid(pos);
        return Variant(out);
    });
    // Null and empty text give an array without elements, whose UBound is -1. An empty delimiter
    // gives one element holding the whole text. Otherwise a text with no delimiter in it comes
    // back as a single element as well.
    e.define_function(QStringLiteral("Split"), 1, 4, [](Engine& eng, Args a) -> Variant {
        const QString s = a[0].is_null() ? QString() : a[0].to_string();
        const QString delim = a.size() > 1 ? a[1].to_string() : QStringLiteral(" ");
        const int count = a.size() > 2 ? int_arg(a[2]) : -1;
        if (count < -1)
            invalid("Split");
        std::vector<Variant> parts;
        if (s.isEmpty() || count == 0)
            return make_array({});
        if (delim.isEmpty())
            return make_array({Variant(s)});
        const Qt::CaseSensitivity cs = compare_mode(a, 3);
        qsizetype pos = 0;
        while (true) {
            // With a positive count the loop stops one part early, so that the last part takes the
            // rest unsplit: Split("a,b,c", ",", 2) gives "a" and "b,c". For a count of 1 it stops
            // at once.
            if (count > 0 && static_cast<int>(parts.size()) == count - 1)
                break;
            const qsizetype hit = s.indexOf(delim, pos, cs);
            if (hit < 0)
                break;
            if (static_cast<qsizetype>(parts.size()) >= eng.limits().max_array_elements)
                raise(kErrOutOfMemory, {});
            parts.emplace_back(s.mid(pos, hit - pos));
            pos = hit + delim.size();
        }
        // The text behind the last delimiter is added even when empty, so "a," split at the comma
        // gives "a" and "".
        parts.emplace_back(s.mid(pos));
        return make_array(std::move(parts));
    });
    e.define_function(QStringLiteral("Join"), 1, 2, [](Engine& eng, Args a) -> Variant {
        const ArrayData& arr = array_arg(a[0]);
        // Items of an array with several dimensions have no single row order to join, so it is
        // refused. Null items are joined as empty text.
        if (arr.upper.size() > 1)
            raise(kErrSubscript, {});
        const QString delim = a.size() > 1 ? a[1].to_string() : QStringLiteral(" ");
        QString out;
        for (size_t i = 0; i < arr.items.size(); ++i) {
            const QString part = arr.items[i].is_null() ? QString() : arr.items[i].to_string();
            eng.check_length(out.size() + part.size() + delim.size());
            if (i > 0)
                out += delim;
            out += part;
        }
        return Variant(out);
    });
    e.define_function(QStringLiteral("Space"), 1, 1, [](Engine& eng, Args a) -> Variant {
        const int n = int_arg(a[0]);
        if (n < 0)
            invalid("Space");
        // Checked before the text is built, since a single call could otherwise ask for up to two
        // billion characters.
        eng.check_length(n);
        return Variant(QString(n, QLatin1Char(' ')));
    });
    // Repeats the first character of a text, or the character with a given code. The text must not
    // be empty, as there would be no first character to read.
    e.define_function(QStringLiteral("String"), 2, 2, [](Engine& eng, Args a) -> Variant {
        if (a[1].is_null())
            return Variant::null();
        const int n = int_arg(a[0]);
        if (n < 0)
            invalid("String");
        QChar c;
        if (a[1].is_string()) {
            if (a[1].raw_string().isEmpty())
                invalid("String");
            c = a[1].raw_string()[0];
        } else {
            // Codes are cut to their low byte: 321 & 0xFF is 65, so String(3, 321) gives "AAA".
            c = QChar(static_cast<char16_t>(int_arg(a[1]) & 0xFF));
        }
        eng.check_length(n);
        return Variant(QString(n, c));
    });
    e.define_function(QStringLiteral("StrComp"), 2, 3, [](Engine&, Args a) -> Variant {
        if (any_null(a, 2))
            return Variant::null();
        const int c = a[0].to_string().compare(a[1].to_string(), compare_mode(a, 2));
        // QString::compare promises just the sign of its result, so it is reduced to -1, 0 or 1
        // here.
        return Variant::integer(c < 0 ? -1 : (c > 0 ? 1 : 0));
    });
    // One lambda serves Chr and ChrW: the number is used as a UTF-16 code unit, with no code page
    // involved, so both accept 0 to 65535.
    auto chr = [](Engine&, Args a) -> Variant {
        const int n = int_arg(a[0]);
        if (n < 0 || n > 0xFFFF)
            invalid("Chr");
        return Variant(QString(QChar(static_cast<char16_t>(n))));
    };
    e.define_function(QStringLiteral("Chr"), 1, 1, chr);
    e.define_function(QStringLiteral("ChrW"), 1, 1, chr);
    // The inverse of chr: the first UTF-16 unit of the text as a number, for Asc and AscW alike.
    auto asc = [](Engine&, Args a) -> Variant {
        const QString s = a[0].to_string();
        if (s.isEmpty())
            invalid("Asc");
        return Variant(static_cast<int>(s[0].unicode()));
    };
    e.define_function(QStringLiteral("Asc"), 1, 1, asc);
    e.define_function(QStringLiteral("AscW"), 1, 1, asc);
}

void define_conversions(Engine& e) {
    e.define_function(QStringLiteral("CStr"), 1, 1,
                      [](Engine&, Args a) -> Variant { return Variant(a[0].to_string()); });
    e.define_function(QStringLiteral("CInt"), 1, 1, [](Engine&, Args a) -> Variant {
        return round_to_integer(a[0].to_double(), -32768, 32767, true);
    });
    e.define_function(QStringLiteral("CLng"), 1, 1, [](Engine&, Args a) -> Variant {
        return round_to_integer(a[0].to_double(), -2147483648.0, 2147483647.0, false);
    });
    // There is no separate byte kind here; the result is an Integer limited to 0 to 255.
    e.define_function(QStringLiteral("CByte"), 1, 1, [](Engine&, Args a) -> Variant {
        return round_to_integer(a[0].to_double(), 0, 255, true);
    });
    e.define_function(QStringLiteral("CDbl"), 1, 1,
                      [](Engine&, Args a) -> Variant { return Variant(a[0].to_double()); });
    e.define_function(QStringLiteral("CSng"), 1, 1, [](Engine&, Args a) -> Variant {
        const double d = a[0].to_double();
        // The range is tested before the cast because converting a double beyond the float range
        // is undefined in C++.
        if (std::fabs(d) > std::numeric_limits<float>::max())
            raise(kErrOverflow, {});
        // The trip through float drops the extra precision while the value stays stored as a
        // double, so 0.1 becomes about 0.100000001.
        return Variant(static_cast<double>(static_cast<float>(d)));
    });
    e.define_function(QStringLiteral("CBool"), 1, 1,
                      [](Engine&, Args a) -> Variant { return Variant(a[0].to_bool()); });
    e.define_function(QStringLiteral("CDate"), 1, 1,
                      [](Engine&, Args a) -> Variant { return Variant::date(date_arg(a[0])); });
    e.define_function(QStringLiteral("Hex"), 1, 1, [](Engine&, Args a) -> Variant {
        if (a[0].is_null())
            return Variant::null();
        return Variant(radix_text(a[0], 16));
    });
    e.define_function(QStringLiteral("Oct"), 1, 1, [](Engine&, Args a) -> Variant {
        if (a[0].is_null())
            return Variant::null();
        return Variant(radix_text(a[0], 8));
    });
    e.define_function(QStringLiteral("FormatNumber"), 1, 2, [](Engine& eng, Args a) -> Variant {
        const int decimals = a.size() > 1 ? int_arg(a[1]) : 2;
        if (decimals < 0 || decimals > 30)
            invalid("FormatNumber");
        // The locale is fixed, so the output does not depend on the machine's settings: 1234.5
        // gives "1,234.50" with the default two decimals. Rounding happens first, so ties go to
        // even as in Round.
        QLocale c(QLocale::English, QLocale::UnitedStates);
        const QString s = c.toString(round_half_even(a[0].to_double(), decimals), 'f', decimals);
        eng.check_length(s.size());
        return Variant(s);
    });
}

void define_checks(Engine& e) {
    // Empty counts as numeric, while Null, dates and arrays do not. Texts go through parse_number,
    // the same reader that compare_values uses when a text meets a number.
    e.define_function(QStringLiteral("IsNumeric"), 1, 1, [](Engine&, Args a) -> Variant {
        const Variant& v = a[0];
        switch (v.kind()) {
        case Kind::Empty:
        case Kind::Integer:
        case Kind::Long:
        case Kind::Double:
        case Kind::Boolean:
            return Variant(true);
        case Kind::String: {
            double d = 0;
            return Variant(parse_number(v.raw_string(), d));
        }
        default:
            return Variant(false);
        }
    });
    e.define_function(QStringLiteral("IsEmpty"), 1, 1,
                      [](Engine&, Args a) -> Variant { return Variant(a[0].is_empty()); });
    e.define_function(QStringLiteral("IsNull"), 1, 1,
                      [](Engine&, Args a) -> Variant { return Variant(a[0].is_null()); });
    e.define_function(QStringLiteral("IsArray"), 1, 1,
                      [](Engine&, Args a) -> Variant { return Variant(a[0].is_array()); });
    // Scripts cannot obtain objects here, as CreateObject and GetObject raise, so the answer is
    // fixed.
    e.define_function(QStringLiteral("IsObject"), 1, 1,
                      [](Engine&, Args) -> Variant { return Variant(false); });
    // Narrower than CDate, which also takes numbers and numeric texts as serials. A script that
    // tests IsDate first will turn those away.
    e.define_function(QStringLiteral("IsDate"), 1, 1, [](Engine&, Args a) -> Variant {
        double d = 0;
        return Variant(a[0].kind() == Kind::Date ||
                       (a[0].is_string() && parse_date(a[0].raw_string(), d)));
    });
    e.define_function(QStringLiteral("VarType"), 1, 1,
                      [](Engine&, Args a) -> Variant { return Variant::integer(a[0].var_type()); });
    e.define_function(QStringLiteral("TypeName"), 1, 1,
                      [](Engine&, Args a) -> Variant { return Variant(a[0].type_name()); });
}

void define_maths(Engine& e) {
    // Rounds down, while Fix below cuts towards zero: for -3.5, Int gives -4 and Fix gives -3.
    // Integer and Long values are returned as they are, so they keep their kind instead of
    // becoming Double.
    e.define_function(QStringLiteral("Int"), 1, 1, [](Engine&, Args a) -> Variant {
        if (a[0].is_null() || a[0].kind() == Kind::Integer || a[0].kind() == Kind::Long)
            return a[0];
        return Variant(std::floor(a[0].to_double()));
    });
    e.define_function(QStringLiteral("Fix"), 1, 1, [](Engine&, Args a) -> Variant {
        if (a[0].is_null() || a[0].kind() == Kind::Integer || a[0].kind() == Kind::Long)
            return a[0];
        return Variant(std::trunc(a[0].to_double()));
    });
    e.define_function(QStringLiteral("Abs"), 1, 1, [](Engine&, Args a) -> Variant {
        if (a[0].is_null())
            return a[0];
        if (a[0].kind() == Kind::Integer || a[0].kind() == Kind::Long) {
            // The value is widened first because the smallest Long has no positive counterpart in
            // 32 bits. Abs(-2147483648) therefore leaves as the Double 2147483648, and an Integer
            // -32768 likewise becomes a Double.
            const long long v = std::llabs(static_cast<long long>(a[0].raw_int()));
            if (v <= (a[0].kind() == Kind::Integer ? 32767 : 2147483647))
                return a[0].kind() == Kind::Integer ? Variant::integer(static_cast<int>(v))
                                                    : Variant(static_cast<int>(v));
            return Variant(static_cast<double>(v));
        }
        return Variant(std::fabs(a[0].to_double()));
    });
    e.define_function(QStringLiteral("Sgn"), 1, 1, [](Engine&, Args a) -> Variant {
        const double d = a[0].to_double();
        return Variant::integer(d > 0 ? 1 : (d < 0 ? -1 : 0));
    });
    e.define_function(QStringLiteral("Sqr"), 1, 1, [](Engine&, Args a) -> Variant {
        const double d = a[0].to_double();
        if (d < 0)
            invalid("Sqr");
        return Variant(std::sqrt(d));
    });
    e.define_function(QStringLiteral("Round"), 1, 2, [](Engine&, Args a) -> Variant {
        if (a[0].is_null())
            return a[0];
        const int decimals = a.size() > 1 ? int_arg(a[1]) : 0;
        // Checked before the shortcut for whole numbers, so a negative digit count raises for
        // those as well.
        if (decimals < 0)
            invalid("Round");
        if (a[0].kind() == Kind::Integer || a[0].kind() == Kind::Long)
            return a[0];
        return Variant(round_half_even(a[0].to_double(), decimals));
    });
    // The generator's state belongs to the engine, not to this function, and Randomize seeds that
    // same state. A missing argument is passed on as 1.
    e.define_function(QStringLiteral("Rnd"), 0, 1, [](Engine& eng, Args a) -> Variant {
        return Variant(eng.random(a.empty() ? 1.0 : a[0].to_double()));
    });
    e.define_function(QStringLiteral("Randomize"), 0, 1, [](Engine& eng, Args a) -> Variant {
        const QTime now = QTime::currentTime();
        // Without a seed the seconds since midnight are used, with milliseconds as the fraction.
        eng.randomize(a.empty() ? now.msecsSinceStartOfDay() / 1000.0 : a[0].to_double());
        return {};
    });
    // Wraps a maths function of one number with the shared checks. The stored lambda keeps the
    // name pointer itself, so callers must pass a string literal or something that lives equally
    // long.
    auto real_fn = [&e](const char* name, double (*f)(double), bool positive_only) {
        e.define_function(QLatin1String(name), 1, 1, [=](Engine&, Args a) -> Variant {
            const double x = a[0].to_double();
            // Gives Log of zero or less an "invalid call" error; without it the infinity or NaN
            // from std::log would be reported as an overflow below.
            if (positive_only && x <= 0)
                invalid(name);
            const double r = f(x);
            // Catches results too large for a double, such as Exp(710).
            if (!std::isfinite(r))
                raise(kErrOverflow, {});
            return Variant(r);
        });
    };
    real_fn(
        "Sin", [](double x) { return std::sin(x); }, false);
    real_fn(
        "Cos", [](double x) { return std::cos(x); }, false);
    real_fn(
        "Tan", [](double x) { return std::tan(x); }, false);
    real_fn(
        "Atn", [](double x) { return std::atan(x); }, false);
    real_fn(
        "Exp", [](double x) { return std::exp(x); }, false);
    real_fn(
        "Log", [](double x) { return std::log(x); }, true);
}

void define_arrays(Engine& e) {
    // Copies the arguments, since Args is just a view of values owned by the caller. With no
    // arguments the result is an empty array with UBound -1.
    e.define_function(QStringLiteral("Array"), 0, -1, [](Engine& eng, Args a) -> Variant {
        if (static_cast<qsizetype>(a.size()) > eng.limits().max_array_elements)
            raise(kErrOutOfMemory, {});
        return make_array(std::vector<Variant>(a.begin(), a.end()));
    });
    // Shared by UBound and LBound. Dimensions count from 1. The lower bound is 0 throughout, but
    // LBound still goes through the checks, so a value that is no array or a wrong dimension
    // raises there too.
    auto bound = [](Args a, bool upper) -> Variant {
        const ArrayData& arr = array_arg(a[0]);
        const int dim = a.size() > 1 ? int_arg(a[1]) : 1;
        if (dim < 1 || dim > static_cast<int>(arr.upper.size()))
            raise(kErrSubscript, {});
        return Variant(upper ? arr.upper[static_cast<size_t>(dim - 1)] : 0);
    };
    e.define_function(QStringLiteral("UBound"), 1, 2,
                      [bound](Engine&, Args a) { return bound(a, true); });
    e.define_function(QStringLiteral("LBound"), 1, 2,
                      [bound](Engine&, Args a) { return bound(a, false); });
}

void define_dates(Engine& e) {
    e.define_function(QStringLiteral("Now"), 0, 0, [](Engine&, Args) -> Variant {
        const QDateTime now = QDateTime::currentDateTime();
        // The milliseconds are taken off so that the value is a whole second, in line with Time.
        return Variant::date(serial_from(now.addMSecs(-now.time().msec())));
    });
    e.define_function(QStringLiteral("Date"), 0, 0, [](Engine&, Args) -> Variant {
        return Variant::date(serial_from(QDateTime(QDate::currentDate(), QTime(0, 0))));
    });
    e.define_function(QStringLiteral("Time"), 0, 0, [](Engine&, Args) -> Variant {
        const QTime t = QTime::currentTime();
        // The integer division drops the milliseconds, then the seconds become a fraction of a
        // day: 06:00 is 21600 / 86400 = 0.25. The day part stays 0.
        return Variant::date((t.msecsSinceStartOfDay() / 1000) / 86400.0);
    });
    e.define_function(QStringLiteral("Timer"), 0, 0, [](Engine&, Args) -> Variant {
        return Variant(QTime::currentTime().msecsSinceStartOfDay() / 1000.0);
    });
    // Registers a function that reads one field of a date. Null gives Null; other values go
    // through date_of, so numbers and texts work as well as dates.
    auto part = [&e](const char* name, int (*f)(const QDateTime&)) {
        e.define_function(QLatin1String(name), 1, 1, [f](Engine&, Args a) -> Variant {
            if (a[0].is_null())
                return Variant::null();
            return Variant::integer(f(date_of(a[0])));
        });
    };
    part("Year", [](const QDateTime& d) { return d.date().year(); });
    part("Month", [](const QDateTime& d) { return d.date().month(); });
    part("Day", [](const QDateTime& d) { return d.date().day(); });
    part("Hour", [](const QDateTime& d) { return d.time().hour(); });
    part("Minute", [](const QDateTime& d) { return d.time().minute(); });
    part("Second", [](const QDateTime& d) { return d.time().second(); });
    e.define_function(QStringLiteral("Weekday"), 1, 2, [](Engine&, Args a) -> Variant {
        if (a[0].is_null())
            return Variant::null();
        const int first = a.size() > 1 ? int_arg(a[1]) : 1; // 1 = Sunday
        if (first < 0 || first > 7)
            invalid("Weekday");
        // Qt numbers Monday 1 to Sunday 7; the remainder turns Sunday into 0 before 1 is added.
        const int sunday_based = date_of(a[0]).date().dayOfWeek() % 7 + 1; // Sunday = 1
        // 0 is accepted as a first day and treated as Sunday.
        const int start = first == 0 ? 1 : first;
        // Adding 7 keeps the left side of the remainder from going negative. For a Sunday with
        // Monday as first day, (1 - 2 + 7) % 7 + 1 gives 7.
        return Variant::integer((sunday_based - start + 7) % 7 + 1);
    });
    e.define_function(QStringLiteral("DateSerial"), 3, 3, [](Engine&, Args a) -> Variant {
        const QDate base(int_arg(a[0]), 1, 1);
        if (!base.isValid())
            invalid("DateSerial");
        // Month and day are added as offsets from 1 January, so values outside the calendar roll
        // over: month 14 of 2024 is February 2025, and day 0 of March 2024 is 29 February. Months
        // go first, since the day counts from the start of the resulting month.
        const QDate d = base.addMonths(int_arg(a[1]) - 1).addDays(int_arg(a[2]) - 1);
        if (!d.isValid())
            invalid("DateSerial");
        return Variant::date(serial_from(QDateTime(d, QTime(0, 0))));
    });
    e.define_function(QStringLiteral("TimeSerial"), 3, 3, [](Engine&, Args a) -> Variant {
        // Computed in doubles, so large parts cannot overflow an int. Parts may exceed their usual
        // range: one hour and 90 minutes make 9000 seconds, which is 02:30.
        const double secs = int_arg(a[0]) * 3600.0 + int_arg(a[1]) * 60.0 + int_arg(a[2]);
        return Variant::date(secs / 86400.0);
    });
    e.define_function(QStringLiteral("DateAdd"), 3, 3, [](Engine&, Args a) -> Variant {
        const QString unit = a[0].to_string().toLower();
        // Fractions are cut off, so adding 1.9 months adds one.
        const double n = std::trunc(a[1].to_double());
        const QDateTime d = date_of(a[2]);
        // Has to come before the cast to int, and the limit also keeps 3 * k for quarters well
        // inside the int range.
        if (std::fabs(n) > 1e7)
            invalid("DateAdd");
        const int k = static_cast<int>(n);
        // Year and month steps use Qt's calendar rule, which falls back to the last valid day: 31
        // January 2024 plus one month is 29 February. "w" adds single days just like "d" and "y";
        // "ww" is the one that adds weeks.
        QDateTime r;
        if (unit == QLatin1String("yyyy"))
            r = d.addYears(k);
        else if (unit == QLatin1String("q"))
            r = d.addMonths(3 * k);
        else if (unit == QLatin1String("m"))
            r = d.addMonths(k);
        else if (unit == QLatin1String("y") || unit == QLatin1String("d") ||
                 unit == QLatin1String("w"))
            r = d.addDays(k);
        else if (unit == QLatin1String("ww"))
            r = d.addDays(7LL * k);
        else if (unit == QLatin1String("h"))
            r = d.addSecs(3600LL * k);
        else if (unit == QLatin1String("n"))
            r = d.addSecs(60LL * k);
        else if (unit == QLatin1String("s"))
            r = d.addSecs(k);
        else
            invalid("DateAdd");
        // Catches sums that leave the range QDateTime can represent.
        if (!r.isValid())
            invalid("DateAdd");
        return Variant::date(serial_from(r));
    });
    e.define_function(QStringLiteral("DateDiff"), 3, 4, [](Engine&, Args a) -> Variant {
        const QString unit = a[0].to_string().toLower();
        const QDateTime x = date_of(a[1]), y = date_of(a[2]);
        const qint64 days = x.date().daysTo(y.date());
        // Most units count boundaries crossed rather than time elapsed: 31 December to 1 January
        // is one year, one quarter and one month. Hours and minutes are cut to the full unit
        // first, so 10:59 to 11:01 is one hour. "w" instead counts full spans of seven days, and
        // "s" rounds the difference of the serials to hide floating-point noise.
        qint64 r = 0;
        if (unit == QLatin1String("yyyy"))
            r = y.date().year() - x.date().year();
        else if (unit == QLatin1String("q"))
            r = ((y.date().year() * 12LL + y.date().month() - 1) / 3) -
                ((x.date().year() * 12LL + x.date().month() - 1) / 3);
        else if (unit == QLatin1String("m"))
            r = months_between(x.date(), y.date());
        else if (unit == QLatin1String("y") || unit == QLatin1String("d"))
            r = days;
        else if (unit == QLatin1String("w"))
            r = days / 7;
        else if (unit == QLatin1String("ww")) {
            // Sundays crossed
            auto week = [](const QDate& d) {
                // 31 December 1899 was a Sunday. Going back to the Sunday that starts the week of
                // d makes the distance a multiple of 7, so the division is exact for earlier dates
                // too.
                return (QDate(1899, 12, 31).daysTo(d) - (d.dayOfWeek() % 7)) / 7;
            };
            // From Saturday 6 January 2024 to Sunday the 7th the week number rises by one,
            // although just a day has passed.
            r = week(y.date()) - week(x.date());
        } else if (unit == QLatin1String("h"))
            r = (QDateTime(y.date(), QTime(y.time().hour(), 0)).toSecsSinceEpoch() -
                 QDateTime(x.date(), QTime(x.time().hour(), 0)).toSecsSinceEpoch()) /
                3600;
        else if (unit == QLatin1String("n"))
            r = (QDateTime(y.date(), QTime(y.time().hour(), y.time().minute())).toSecsSinceEpoch() -
                 QDateTime(x.date(), QTime(x.time().hour(), x.time().minute()))
                     .toSecsSinceEpoch()) /
                60;
        else if (unit == QLatin1String("s"))
            r = std::llround((date_arg(a[2]) - date_arg(a[1])) * 86400.0);
        else
            invalid("DateDiff");
        // The result is a Long, so the range is tested before narrowing. Seconds reach the limit
        // first, after about 68 years.
        if (r > 2147483647LL || r < -2147483648LL)
            raise(kErrOverflow, {});
        return Variant(static_cast<int>(r));
    });
}

void define_host_io(Engine& e) {
    // Waits for the engine to show the message and returns its answer as an Integer. Up to five
    // arguments are accepted, but those after the title are ignored.
    e.define_function(QStringLiteral("MsgBox"), 1, 5, [](Engine& eng, Args a) -> Variant {
        const QString prompt = a[0].is_null() ? QString() : a[0].to_string();
        const int buttons = a.size() > 1 ? int_arg(a[1]) : 0;
        const QString title = a.size() > 2 ? a[2].to_string() : QString();
        return Variant::integer(eng.show_message(prompt, buttons, title));
    });
    // As with MsgBox, the extra arguments are accepted and ignored; prompt, title and initial text
    // are the ones passed to the engine.
    e.define_function(QStringLiteral("InputBox"), 1, 7, [](Engine& eng, Args a) -> Variant {
        const QString prompt = a[0].to_string();
        const QString title = a.size() > 1 ? a[1].to_string() : QString();
        const QString initial = a.size() > 2 ? a[2].to_string() : QString();
        return Variant(eng.ask_input(prompt, title, initial));
    });
    // Raises a script error in each case, so a script can tell that the object is unavailable.
    // GetObject may be called with no arguments, hence the test before reading the first one.
    auto no_objects = [](Engine&, Args a) -> Variant {
        raise(kErrCannotCreateObject,
              QStringLiteral("Cannot create object '%1': objects are not available here")
                  .arg(a.empty() ? QString() : a[0].text()));
    };
    e.define_function(QStringLiteral("CreateObject"), 1, 2, no_objects);
    e.define_function(QStringLiteral("GetObject"), 0, 2, no_objects);
}

} // namespace

// Registers the groups with one engine. No name appears in two groups, so their order does not
// matter. The functions get the engine as a parameter when called, rather than keeping the one
// passed here.
void install_library(Engine& engine) {
    define_strings(engine);
    define_conversions(engine);
    define_checks(engine);
    define_maths(engine);
    define_arrays(engine);
    define_dates(engine);
    define_host_io(engine);
}

} // namespace basic
