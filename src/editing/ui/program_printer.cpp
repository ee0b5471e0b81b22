/*
 * Paints a program's text onto a printer, page by page, with one painter. The page geometry, the
 * program name and the row plan are worked out once, before the first page. After that a single
 * running index pulls the lines in order, filling each column from top to bottom and the columns
 * from left to right.
 */
#include "editing/ui/program_printer.h"

#include "editing/print_layout.h"

#include <QFont>
#include <QPainter>
#include <QPrinter>
#include <cmath>

int print_program(QPrinter& printer, const PrintSource& source, int columns, int print_margin,
                  const QDateTime& when) {
    // The orientation must be set before the geometry is computed, because it decides which side
    // of the paper is the width.
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(source.file_name);
    QPainter p;
    if (!p.begin(&printer))
        return 0;

    const PrintGeometry g =
        print_geometry(printer.width(), printer.height(), printer.widthMM(), columns, print_margin);
    // Each row is rounded from its own product, so rounding errors do not add up. With a line
    // height of 10.4, rows 1, 2 and 3 start at 10, 21 and 31.
    const auto y_of = [&](int row) { return int(std::lround(row * g.line_height)); };
    QFont body(QStringLiteral("Arial"));
    body.setPointSize(g.font_points);
    QFont name_font(body);
    name_font.setPointSize(14);
    p.setPen(QPen(Qt::black, g.pen_width));
    p.setBrush(Qt::white);
    p.setBackgroundMode(Qt::TransparentMode);

    QStringList first_lines;
    for (qint64 i = 0; i < std::min<qint64>(9, source.line_count); ++i)
        first_lines.append(source.line(i));
    // The name is sought in the first nine lines at most, and must be known before the plan, which
    // depends on whether there is one.
    const QString name = print_program_name(first_lines);
    const PrintPlan plan(g.rows_per_page, g.columns, !name.isEmpty());

    // A row's text hangs from the row's top. Body text is clipped to its column, so that a
    // long line does not print over the next one; a line cannot show more characters than
    // its column has pixels, which keeps very long lines cheap.
    const auto draw = [&](int x, int row, const QString& text) {
        p.drawText(x, y_of(row) + p.fontMetrics().ascent(), text);
    };
    const auto draw_clipped = [&](int x, int row, const QString& text) {
        // The cell ends where the separator stands. With a left margin of 100 and a column width
        // of 500, column 1 ends at 595, the line is at 595 and column 2 starts at 600.
        const QRect cell(x, y_of(row), g.column_width - 5, int(std::ceil(g.line_height)));
        p.drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextExpandTabs,
                   text.left(g.column_width));
    };

    qint64 next = 0;
    int page = 1;
    for (;;) {
        p.setFont(body);
        draw(g.left_margin, 1,
             page == 1 ? print_first_header(source.file_name, page, when, source.total_size)
                       : print_later_header(source.file_name, page));
        if (!name.isEmpty()) {
            p.setFont(name_font);
            draw(g.left_margin, 2, name);
        }
        p.setFont(body);
        for (int k = 1; k < g.columns; ++k) {
            const int x = k * g.column_width + g.left_margin - 5;
            p.drawLine(x, 0, x, printer.height());
        }
        for (int c = 1; c <= g.columns; ++c) {
            const int x = (c - 1) * g.column_width + g.left_margin;
            for (int row = plan.first_row(c); row <= plan.last_row(); ++row) {
                if (next < source.line_count) {
                    const QString text = source.line(next);
                    if (!text.isEmpty())
                        draw_clipped(x, row, text);
                }
                // Counts blank rows after the end too, so the index can pass line_count on the
                // last page, hence the >= below. An exactly full last page adds no blank one, and
                // an empty source still gives one page.
                ++next;
            }
        }
        if (next >= source.line_count)
            break;
        ++page;
        printer.newPage();
    }
    p.end();
    return page;
}
