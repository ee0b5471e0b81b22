#pragma once

#include <QDateTime>
#include <QString>

namespace basic {

// Dates are day numbers counted from 30 December 1899, with the time of day as the fraction
// (the usual serial form of Basic dialects): 1.5 is 31 December 1899, 12:00.
double serial_from(const QDateTime& dt);
QDateTime datetime_from(double serial);
// "M/D/YYYY", "H:MM:SS AM" or both; midnight shows the date only, day 0 the time only.
QString date_text(double serial);
// Reads "2024-05-01", "5/1/2024", "5/1/2024 14:30", "2:30:00 PM", ... false if none.
bool parse_date(const QString& text, double& serial);

} // namespace basic
