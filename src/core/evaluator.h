#pragma once

#include <QChar>
#include <QString>

// The one text-to-number conversion of the program: a small arithmetic evaluator, so that
// "10*2" reads as 20 and ".5" as 0.5. Every failure (syntax or arithmetic) gives 0.
double evaluate(const QString& text);

// The number that follows the first `prefix` in `line` (blanks removed, the leading run of
// "+-*/.0123456789" evaluated); 0 when the prefix is absent or nothing evaluates.
double number_after(QChar prefix, const QString& line);

// Nearest integer; a value exactly halfway goes to the even neighbour (2.5 -> 2, 3.5 -> 4).
long long round_half_even(double value);
