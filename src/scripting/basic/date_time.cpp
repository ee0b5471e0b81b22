/*
 * Converts between calendar values and day-number serials, and between serials and text. The whole
 * part of a serial is its floor, so the fraction counts forward from midnight even on days before
 * the epoch.
 */
#include "scripting/basic/date_time.h"

#include <QRegularExpression>

#include <cmath>

namespace basic {

namespace {

const QDate kEpoch(1899, 12, 30);

} // namespace

double serial_from(const QDateTime& dt) {
    const double days = static_cast<double>(kEpoch.daysTo(dt.date()));
    const double secs = dt.time().msecsSinceStartOfDay() / 1000.0;
    return days + secs / 86400.0;
}

QDateTime datetime_from(double serial) {
    // Infinite, NaN or very large serials give an invalid QDateTime, which keeps the integer casts
    // below in range; date_text then prints the bare number.
    if (!std::isfinite(serial) || std::fabs(serial) > 3e6)
        return {};
    // Floor, not truncation: -0.25 becomes day -1 and fraction 0.75, which is 18:00 on 29 December
    // 1899.
    double day = std::floor(serial);
    double frac = serial - day;
    long long ms = std::llround(frac * 86400000.0);
    // A fraction just under 1 can round to 86400000 ms, which is no valid QTime, so it becomes
    // midnight of the next day.
    if (ms >= 86400000) {
        ms -= 86400000;
        day += 1;
    }
    return QDateTime(kEpoch.addDays(static_cast<qint64>(day)),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

QString date_text(double serial) {
    const QDateTime dt = datetime_from(serial);
    if (!dt.isValid())
        return QString::number(serial);
    const QDate d = dt.date();
    const QTime t = dt.time();
    const QString date_part = QStringLiteral("%1/%2/%3").arg(d.month()).arg(d.day()).arg(d.year());
    int hour = t.hour() % 12;
    if (hour == 0)
        hour = 12;
    const QString time_part = QStringLiteral("%1:%2:%3 %4")
                                  .arg(hour)
                                  .arg(t.minute(), 2, 10, QLatin1Char('0'))
                                  .arg(t.second(), 2, 10, QLatin1Char('0'))
                                  .arg(t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
    const bool has_time = t.msecsSinceStartOfDay() != 0;
    const bool has_date = std::floor(serial) != 0;
    if (has_date && has_time)
        return date_part + QLatin1Char(' ') + time_part;
    if (has_time)
        return time_part;
    // Serial 0 has neither part and ends up here too, as 12/30/1899.
    return date_part;
}

bool parse_date(const QString& text, double& serial) {
    // Date and time are each optional. The back-reference demands the same separator twice, so
    // 5/1-2024 does not match.
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(?:(\d{1,4})([-/.])(\d{1,2})\2(\d{1,4}))?\s*)"
                       R"((?:(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([AaPp][Mm])?)?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch() || text.trimmed().isEmpty())
        return false;
    double result = 0;
    if (m.capturedLength(1) > 0) {
        int a = m.captured(1).toInt(), b = m.captured(3).toInt(), c = m.captured(4).toInt();
        int y, mo, d;
        if (m.capturedLength(1) == 4) { // year first
            y = a, mo = b, d = c;
        } else { // month/day/year
            mo = a, d = b, y = c;
            // For years of one or two digits, 29 gives 2029 and 30 gives 1930.
            if (m.capturedLength(4) <= 2)
                y += y < 30 ? 2000 : 1900;
        }
        const QDate date(y, mo, d);
        if (!date.isValid())
            return false;
        result = static_cast<double>(kEpoch.daysTo(date));
    }
    if (m.capturedLength(5) > 0) {
        int h = m.captured(5).toInt(), mi = m.captured(6).toInt(), s = m.captured(7).toInt();
        const QString ampm = m.captured(8).toUpper();
        if (!ampm.isEmpty()) {
            if (h < 1 || h > 12)
                return false;
            // 12 AM becomes 0 and 12 PM stays 12, because the remainder is taken before the 12
            // hours are added.
            h = h % 12 + (ampm == QStringLiteral("PM") ? 12 : 0);
        }
        if (h > 23 || mi > 59 || s > 59)
            return false;
        result += (h * 3600 + mi * 60 + s) / 86400.0;
    } else if (m.capturedLength(1) == 0) {
        return false;
    }
    // The caller's value is written only on success.
    serial = result;
    return true;
}

} // namespace basic
