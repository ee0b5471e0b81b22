/*
 * Works out how a program listing is laid out on paper, without drawing anything. print_geometry()
 * turns the page size into a font, a line height and a number of rows; PrintPlan takes such a row
 * count and maps line indexes to page, column and row. Both force the column count into 1 to 4, so
 * the font table and the row sums agree. The remaining functions make the header texts.
 */
#include "editing/print_layout.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

int clamp_print_columns(int columns) {
    return std::clamp(columns, 1, 4);
}

int print_font_points(int columns) {
    static constexpr int points[] = {11, 10, 8, 6};
    return points[clamp_print_columns(columns) - 1];
}

PrintGeometry print_geometry(int page_width, int page_height, double page_width_mm, int columns,
                             int print_margin) {
    PrintGeometry g;
    g.columns = clamp_print_columns(columns);
    g.font_points = print_font_points(g.columns);
    const double inches = page_width_mm / 25.4;
    // A page 4960 x 7016 pixels and 210 mm wide gives 600 pixels per inch; with one column at 11
    // points the line height is 11 * 600 / 72 * 1.1 = 100.83, and 66 rows fit.
    g.pixels_per_inch = inches > 0 ? int(std::lround(page_width / inches)) : 0;
    g.pen_width = int(std::lround(g.pixels_per_inch * 0.005));
    g.line_height = g.font_points * g.pixels_per_inch / 72.0 * 1.1;
    // Without a resolution there is no line height to divide by; the row count and widths stay 0.
    if (g.line_height <= 0)
        return g;
    g.left_margin = int(std::lround((print_margin + 2) * g.line_height));
    // At least one body row, so that even a tiny page makes progress.
    g.rows_per_page = std::max(4, int(std::lround(page_height / g.line_height - 4)));
    g.column_width = std::max(1, (page_width - g.left_margin) / g.columns);
    return g;
}

QString print_program_name(const QStringList& first_lines) {
    const qsizetype n = std::min<qsizetype>(first_lines.size(), 9);
    for (qsizetype i = 0; i < n; ++i) {
        QString line = first_lines[i];
        const qsizetype pn = line.indexOf(QLatin1String("PN"));
        if (!line.contains(u'(') || pn < 0)
            continue;
        // Cutting the end does not shift `pn`. "(PN O100)" becomes "(PN O100", and the text from
        // index 3 is " O100".
        if (line.endsWith(u')'))
            line.chop(1);
        return line.mid(pn + 2);
    }
    return {};
}

QString print_first_header(const QString& file_name, int page, const QDateTime& when,
                           qint64 total_size) {
    static const char* const days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                       "Thursday", "Friday", "Saturday"};
    const QLocale locale = QLocale::system();
    // QDate counts Monday as 1 and Sunday as 7, so the remainder by 7 puts Sunday at index 0.
    return print_later_header(file_name, page) + u' ' +
           QLatin1String(days[when.date().dayOfWeek() % 7]) + u' ' +
           locale.toString(when.date(), QLocale::ShortFormat) + u' ' +
           locale.toString(when.time(), QLocale::ShortFormat) + QLatin1String(" Chars=") +
           QString::number(total_size);
}

QString print_later_header(const QString& file_name, int page) {
    return QLatin1String("File:") + file_name + QLatin1String("  Page ") + QString::number(page);
}

PrintPlan::PrintPlan(int rows_per_page, int columns, bool has_name)
    : rows_per_page_(std::max(rows_per_page, 4)), columns_(clamp_print_columns(columns)),
      has_name_(has_name) {
    // With at least 4 rows the last row is 5 or more, the very row where the first column starts
    // below a name, so the sum is never 0 and can be divided by. For 66 rows, two columns and a
    // name it is 63 + 65 = 128.
    rows_on_page_ = 0;
    for (int c = 1; c <= columns_; ++c)
        rows_on_page_ += last_row() - first_row(c) + 1;
}

int PrintPlan::first_row(int column) const {
    return column == 1 ? 1 + header_rows() : 3;
}

int PrintPlan::page_count(qint64 lines) const {
    if (lines <= 0)
        return 1;
    // Rounds up: with 128 rows on a page, 128 lines need one page and 129 need two.
    return int((lines + rows_on_page_ - 1) / rows_on_page_);
}

// Expects an index of 0 or more. The remainder is used up column by column: with columns of 63 and
// 65 rows, index 63 leaves 0 for the second column and lands on its row 3.
PrintPlacement PrintPlan::place(qint64 index) const {
    PrintPlacement p;
    p.page = int(index / rows_on_page_) + 1;
    qint64 left = index % rows_on_page_;
    for (int c = 1; c <= columns_; ++c) {
        const int rows = last_row() - first_row(c) + 1;
        if (left < rows) {
            p.column = c;
            p.row = first_row(c) + int(left);
            return p;
        }
        left -= rows;
    }
    return p;
}
