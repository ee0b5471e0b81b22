#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace basic {

class Variant;

// An array's elements with its bounds (lower bounds are always 0). Arrays behave as values:
// Variant shares the storage and copies it before the first change of a shared array.
struct ArrayData {
    std::vector<int> upper; // upper bound of each dimension (-1: empty)
    std::vector<Variant> items;
};

// The one value type of the language. Numbers and Booleans live inline; strings are
// QString (implicitly shared), arrays a shared ArrayData.
class Variant {
public:
    enum class Kind : uint8_t { Empty, Null, Boolean, Integer, Long, Double, Date, String, Array };

    Variant() noexcept : kind_(Kind::Empty) { num_.i = 0; }
    Variant(bool b) noexcept : kind_(Kind::Boolean) { num_.b = b; }
    Variant(int i) noexcept : kind_(Kind::Long) { num_.i = i; }
    Variant(double d) noexcept : kind_(Kind::Double) { num_.d = d; }
    Variant(const QString& s) : kind_(Kind::String) { new (&str_) QString(s); }
    Variant(QString&& s) noexcept : kind_(Kind::String) { new (&str_) QString(std::move(s)); }
    Variant(const char* s) : Variant(QString::fromUtf8(s)) {}
    Variant(std::shared_ptr<ArrayData> a) noexcept : kind_(Kind::Array) {
        new (&arr_) std::shared_ptr<ArrayData>(std::move(a));
    }
    static Variant null() {
        Variant v;
        v.kind_ = Kind::Null;
        return v;
    }
    static Variant integer(int i) { // the 16-bit Integer subtype
        Variant v(i);
        v.kind_ = Kind::Integer;
        return v;
    }
    static Variant date(double serial) {
        Variant v(serial);
        v.kind_ = Kind::Date;
        return v;
    }

    Variant(const Variant& o) : kind_(o.kind_) { copy_from(o); }
    Variant(Variant&& o) noexcept : kind_(o.kind_) { move_from(std::move(o)); }
    Variant& operator=(const Variant& o) {
        if (this != &o) {
            if (is_trivial() && o.is_trivial()) {
                kind_ = o.kind_;
                num_ = o.num_;
            } else {
                Variant tmp(o);
                *this = std::move(tmp);
            }
        }
        return *this;
    }
    Variant& operator=(Variant&& o) noexcept {
        if (this != &o) {
            destroy();
            kind_ = o.kind_;
            move_from(std::move(o));
        }
        return *this;
    }
    ~Variant() { destroy(); }

    Kind kind() const { return kind_; }
    bool is_empty() const { return kind_ == Kind::Empty; }
    bool is_null() const { return kind_ == Kind::Null; }
    bool is_string() const { return kind_ == Kind::String; }
    bool is_array() const { return kind_ == Kind::Array; }
    bool is_numeric_kind() const {
        return kind_ == Kind::Integer || kind_ == Kind::Long || kind_ == Kind::Double ||
               kind_ == Kind::Boolean || kind_ == Kind::Date || kind_ == Kind::Empty;
    }
    bool is_integral() const {
        return kind_ == Kind::Integer || kind_ == Kind::Long || kind_ == Kind::Boolean ||
               kind_ == Kind::Empty;
    }

    // Raw access; the caller checks the kind.
    bool raw_bool() const { return num_.b; }
    int raw_int() const { return num_.i; }
    double raw_double() const { return num_.d; }
    const QString& raw_string() const { return str_; }
    QString& raw_string() { return str_; }
    const std::shared_ptr<ArrayData>& raw_array() const { return arr_; }
    // The array for a change: copied first when another value shares it.
    ArrayData& mutable_array();

    // Conversions as the language does them; they throw ScriptError on a type mismatch.
    double to_double() const;
    int to_long() const;  // rounds half to even, "Overflow" outside 32 bits
    bool to_bool() const; // numbers: non-zero; strings "True"/"False" or a number
    QString to_string() const;

    // For the host: plain C++ conversions that never throw (0, "" or false on failure).
    QString text() const;
    double number() const;

    // VarType number and TypeName text.
    int var_type() const;
    QString type_name() const;

private:
    bool is_trivial() const { return kind_ != Kind::String && kind_ != Kind::Array; }
    void destroy() noexcept {
        if (kind_ == Kind::String)
            str_.~QString();
        else if (kind_ == Kind::Array)
            arr_.~shared_ptr<ArrayData>();
    }
    void copy_from(const Variant& o) {
        if (o.kind_ == Kind::String)
            new (&str_) QString(o.str_);
        else if (o.kind_ == Kind::Array)
            new (&arr_) std::shared_ptr<ArrayData>(o.arr_);
        else
            num_ = o.num_;
    }
    void move_from(Variant&& o) noexcept {
        if (o.kind_ == Kind::String) {
            new (&str_) QString(std::move(o.str_));
            o.str_.~QString();
        } else if (o.kind_ == Kind::Array) {
            new (&arr_) std::shared_ptr<ArrayData>(std::move(o.arr_));
            o.arr_.~shared_ptr<ArrayData>();
        } else {
            num_ = o.num_;
        }
        o.kind_ = Kind::Empty;
    }

    Kind kind_;
    union Num {
        bool b;
        int i;
        double d;
    };
    union {
        Num num_;
        QString str_;
        std::shared_ptr<ArrayData> arr_;
    };
};

// Text of a number as the language prints it (up to 15 significant digits, "1E+20").
QString number_text(double d);
// Parses a number as the language reads text ("12", " -1.5e3 ", "&HFF"); false if none.
bool parse_number(const QString& text, double& out);

} // namespace basic
