#include "settings/profile_field_texts.h"

#include "core/evaluator.h"
#include "settings/machine_profile.h"

#include <cmath>

namespace {

// Range checks happen on the wide value, so that 1e12 is "out of range", not a wrapped int.
long long rounded(const QString& text) {
    return round_half_even(evaluate(text));
}

long long truncated(const QString& text) {
    const double v = evaluate(text);
    if (!std::isfinite(v) || std::fabs(v) > 1e18)
        return -1; // out of every range
    return static_cast<long long>(std::trunc(v));
}

int in_range_or(long long value, int low, int high, int fallback) {
    return value >= low && value <= high ? static_cast<int>(value) : fallback;
}

} // namespace

void apply_field_texts(const ProfileFieldTexts& texts, MachineProfile& p) {
    p.CommPort = in_range_or(rounded(texts.CommPort), 1, 255, 1);
    const long long wait = rounded(texts.PunchWait);
    p.PunchWait = static_cast<int>(wait < 0 ? 0 : wait > 100 ? 100 : wait);
    p.RenumberStart = renumber_start_from_text(texts.RenumberStart);
    p.RenumberIncrement = renumber_increment_from_text(texts.RenumberIncrement);
    p.AutoReceiveSeconds = in_range_or(truncated(texts.AutoReceiveSeconds), 0, 30, 0);
}

// A renumber field that holds no number: empty, or text the evaluator gives up on (it
// answers 0 then, and a real 0 is written with its digit).
static bool unreadable_renumber_field(const QString& text) {
    return evaluate(text) == 0 && !text.contains(QLatin1Char('0'));
}

int renumber_start_from_text(const QString& text) {
    if (unreadable_renumber_field(text))
        return 5;
    const long long v = rounded(text);
    return v > 1000 ? 1000 : v < 0 ? 0 : static_cast<int>(v);
}

int renumber_increment_from_text(const QString& text) {
    if (unreadable_renumber_field(text))
        return 5;
    const long long v = rounded(text);
    return v > 100 ? 100 : v < 0 ? 5 : static_cast<int>(v);
}

ProfileFieldTexts field_texts_of(const MachineProfile& p) {
    return {QString::number(p.CommPort), QString::number(p.PunchWait),
            QString::number(p.RenumberStart), QString::number(p.RenumberIncrement),
            QString::number(p.AutoReceiveSeconds)};
}
