#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

class QPrinter;

// A program to print: its lines (read on demand, so that the editor's text is not copied),
// the name shown in the header (empty for the editor), and its size in characters or bytes.
struct PrintSource {
    QString file_name;
    qint64 line_count = 0;
    std::function<QString(qint64 index)> line; // 0-based
    qint64 total_size = 0;
};

// Prints `source` on `printer` in `columns` columns (1..4) with `print_margin` extra line
// heights of left margin: a header on every page (the full one with weekday, date, time and
// size on the first), the program name from a "PN" comment under it, vertical lines between
// the columns. Gives the number of pages, or 0 when the printer could not be started.
int print_program(QPrinter& printer, const PrintSource& source, int columns, int print_margin,
                  const QDateTime& when = QDateTime::currentDateTime());
