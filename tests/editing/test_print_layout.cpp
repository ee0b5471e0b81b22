/*
 * Checks the arithmetic and the wording of a printed program listing, without a printer. Page size
 * and column count give a geometry; its rows per page, together with the column count and whether
 * there is a program name, make a PrintPlan that places lines and counts pages. The tests feed
 * each step with plain numbers, so a wrong font size can't upset the page counts. The program name
 * and the header lines are checked as strings on their own.
 */
#include "editing/print_layout.h"

#include <QtTest>

class TestPrintLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected numbers can be worked out by hand. For one column, 11 points at 300 pixels per
    // inch are 45.83 pixels, and 1.1 times that is the line height of 50.4167. Two line heights
    // make the left margin of 101, and 3300 / 50.4167 gives 65 whole lines, 4 more than the 61
    // rows.
    void geometry_follows_the_column_count_data() {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("margin");
        QTest::addColumn<int>("points");
        QTest::addColumn<double>("line_height");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("width");
        // A letter page at 300 pixels per inch: 2550 x 3300 pixels, 215.9 mm wide.
        QTest::newRow("1 column") << 1 << 0 << 11 << 50.4167 << 101 << 61 << 2449;
        // Columns share what the left margin leaves: (2550 - 92) / 2 = 1229.
        QTest::newRow("2 columns") << 2 << 0 << 10 << 45.8333 << 92 << 68 << 1229;
        QTest::newRow("3 columns") << 3 << 0 << 8 << 36.6667 << 73 << 86 << 825;
        QTest::newRow("4 columns") << 4 << 0 << 6 << 27.5 << 55 << 116 << 623;
        // Three more line heights, about 151 pixels, move the left margin from 101 to 252 and
        // narrow the column by as much. The rows stay the same.
        QTest::newRow("margin of 3 line heights") << 1 << 3 << 11 << 50.4167 << 252 << 61 << 2298;
        QTest::newRow("out of range counts as 4") << 9 << 0 << 6 << 27.5 << 55 << 116 << 623;
    }

    void geometry_follows_the_column_count() {
        QFETCH(int, columns);
        QFETCH(int, margin);
        // The resolution follows from the width in both units: 215.9 mm are 8.5 inches, and 2550 /
        // 8.5 = 300.
        const PrintGeometry g = print_geometry(2550, 3300, 215.9, columns, margin);
        QCOMPARE(g.pixels_per_inch, 300);
        QCOMPARE(g.pen_width, 2);
        QTEST(g.font_points, "points");
        QFETCH(double, line_height);
        // The table rounds line heights to four decimals, so an exact comparison would fail.
        QVERIFY(qAbs(g.line_height - line_height) < 0.001);
        QTEST(g.left_margin, "left");
        QTEST(g.rows_per_page, "rows");
        QTEST(g.column_width, "width");
    }

    // The name starts right behind "(PN", so its leading space is kept.
    void program_name_from_the_first_nine_lines_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("name");
        QTest::newRow("first line") << QStringList{"(PN BRACKET)", "G01"} << " BRACKET";
        // Eight filler lines put the name on the ninth, the last one looked at; the next row adds
        // one more and gets no name.
        QTest::newRow("ninth line") << (QStringList(8, "G01") << "N5 (PN ARM)") << " ARM";
        QTest::newRow("tenth line is too late") << (QStringList(9, "G01") << "(PN ARM)") << "";
        QTest::newRow("PN without a bracket") << QStringList{"PN ARM", "(PN LEG)"} << " LEG";
        QTest::newRow("no closing bracket") << QStringList{"(PN LEG"} << " LEG";
        // Cutting at the first closing bracket would give " A(1".
        QTest::newRow("only the final bracket goes") << QStringList{"(PN A(1))"} << " A(1)";
        QTest::newRow("none") << QStringList{"%", "O1000"} << "";
    }

    void program_name_from_the_first_nine_lines() {
        QFETCH(QStringList, lines);
        QTEST(print_program_name(lines), "name");
    }

    void headers() {
        // The date and time parts are expected in the system's own format, so the test holds under
        // any locale, while the day name stays English.
        const QDateTime when(QDate(2026, 12, 13), QTime(14, 5)); // a Sunday
        const QLocale l = QLocale::system();
        QCOMPARE(print_first_header(QString(), 1, when, 1234),
                 QStringLiteral("File:  Page 1 Sunday ") +
                     l.toString(when.date(), QLocale::ShortFormat) + u' ' +
                     l.toString(when.time(), QLocale::ShortFormat) + QStringLiteral(" Chars=1234"));
        QVERIFY(print_first_header(QStringLiteral("/p/a.nc"), 1, when.addDays(6), 1)
                    .startsWith(QStringLiteral("File:/p/a.nc  Page 1 Saturday ")));
        QCOMPARE(print_later_header(QStringLiteral("/p/a.nc"), 3),
                 QStringLiteral("File:/p/a.nc  Page 3"));
    }

    void plan_fills_columns_in_order() {
        // 61 rows a page: the body reaches row 62. The first column starts under the header
        // and the program name (row 5), the others at row 3.
        const PrintPlan plan(61, 3, true);
        QCOMPARE(plan.first_row(1), 5);
        QCOMPARE(plan.first_row(2), 3);
        QCOMPARE(plan.last_row(), 62);
        // Rows 5 to 62 are 58 lines, and rows 3 to 62 are 60 in each of the other two columns.
        QCOMPARE(plan.rows_on_page(), 58 + 60 + 60);
        // Line indexes start at 0, but pages, columns and rows start at 1.
        const auto at = [&](qint64 i) {
            const PrintPlacement p = plan.place(i);
            return QList<int>{p.page, p.column, p.row};
        };
        QCOMPARE(at(0), (QList<int>{1, 1, 5}));
        QCOMPARE(at(57), (QList<int>{1, 1, 62}));
        QCOMPARE(at(58), (QList<int>{1, 2, 3}));
        QCOMPARE(at(118), (QList<int>{1, 3, 3}));
        // A page holds 178 lines, so index 177 fills its last row and 178 opens page 2, again at
        // row 5 below the name.
        QCOMPARE(at(177), (QList<int>{1, 3, 62}));
        QCOMPARE(at(178), (QList<int>{2, 1, 5}));
    }

    void page_count_has_no_empty_trailing_page_data() {
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("name");
        QTest::addColumn<qint64>("lines");
        QTest::addColumn<int>("pages");
        QTest::newRow("empty program still prints its header") << 1 << false << qint64(0) << 1;
        QTest::newRow("exactly one page") << 1 << false << qint64(60) << 1;
        QTest::newRow("one line more") << 1 << false << qint64(61) << 2;
        // With a name the first column holds 58 lines, so 60 no longer fit on one page.
        QTest::newRow("name takes two rows") << 1 << true << qint64(60) << 2;
        QTest::newRow("exactly two pages of 3 columns") << 3 << true << qint64(356) << 2;
        // Four columns of 60 rows hold 240 lines; 800,000 / 240 is 3333.3, rounded up to 3334.
        QTest::newRow("800,000 lines") << 4 << false << qint64(800000) << 3334;
    }

    void page_count_has_no_empty_trailing_page() {
        QFETCH(int, columns);
        QFETCH(bool, name);
        QFETCH(qint64, lines);
        QTEST(PrintPlan(61, columns, name).page_count(lines), "pages");
    }
};

QTEST_GUILESS_MAIN(TestPrintLayout)
#include "test_print_layout.moc"
