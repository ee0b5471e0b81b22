#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

// The page layout of a printed program: sizes in printer pixels, rows counted from 1 at
// the top of the page (row r is drawn at r line heights).
struct PrintGeometry {
    int columns = 1;
    int font_points = 11;
    int pixels_per_inch = 0;
    int pen_width = 0;
    double line_height = 0;
    int left_margin = 0;
    int rows_per_page = 0;
    int column_width = 0;
};

// 1 column: 11 points, 2: 10, 3: 8, 4: 6. Other counts are taken as the nearest of 1..4.
int print_font_points(int columns);
int clamp_print_columns(int columns);

// The layout for a page of `page_width` x `page_height` pixels that is `page_width_mm` wide,
// with `print_margin` extra line heights of left margin.
PrintGeometry print_geometry(int page_width, int page_height, double page_width_mm, int columns,
                             int print_margin);

// The program name from the first nine lines: the first line holding "(" and "PN" gives
// the text after "PN" (a leading blank kept), its final ")" removed. Empty when none.
QString print_program_name(const QStringList& first_lines);

// "File:<name>  Page <n> <weekday> <date> <time> Chars=<size>" and, on later pages,
// "File:<name>  Page <n>". Date and time use the locale's short formats.
QString print_first_header(const QString& file_name, int page, const QDateTime& when,
                           qint64 total_size);
QString print_later_header(const QString& file_name, int page);

// Where the program's lines go: the pages, and on each page the columns, each filled from
// its first row down to the last row (rows_per_page + 1). The first column starts below
// the header (and the program name when there is one); the other columns at row 3.
struct PrintPlacement {
    int page = 1;   // 1-based
    int column = 1; // 1-based
    int row = 1;    // 1-based
};

class PrintPlan {
public:
    PrintPlan(int rows_per_page, int columns, bool has_name);
    // The row where the body of a column starts.
    int first_row(int column) const;
    int last_row() const { return rows_per_page_ + 1; }
    int rows_on_page() const { return rows_on_page_; }
    // Pages needed for `lines` lines (at least 1).
    int page_count(qint64 lines) const;
    // Where line `index` (0-based) goes.
    PrintPlacement place(qint64 index) const;
    int header_rows() const { return has_name_ ? 4 : 2; }

private:
    int rows_per_page_;
    int columns_;
    bool has_name_;
    int rows_on_page_; // body rows of all columns of one page
};
