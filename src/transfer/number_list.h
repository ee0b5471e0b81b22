#pragma once

#include <QList>
#include <QString>

// The comma-separated numbers of a "(LOOP n,m)" line. A comma is appended, every blank is
// removed and the text is split at the commas; each field is a decimal number (a point is
// allowed), and a field that is empty or not a number reads as 0. A text with more than
// `max_list_commas` commas (counted after the appended one) reads as all zeros.
inline constexpr int max_list_commas = 23;

QList<double> read_number_list(const QString& text);
