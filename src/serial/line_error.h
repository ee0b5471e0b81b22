#pragma once

#include <QStringList>

// The status texts of a set of line errors (LineError bits), in the order in which they
// are shown; the last one stays visible on the status line.
QStringList line_error_texts(int errors);
