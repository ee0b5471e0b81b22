// The program text of a station without a window counts and changes lines as the
// in-memory text the engines are tested with does.

#include "editing/line_program_text.h"
#include "editing/program_text.h"
#include "editing/renumber.h"

#include <QtTest>

namespace {

// Applies one step ("append:X", "set:N:X", "text:A|B", "clear", "replace:F:L:A|B").
void apply(ProgramText& t, const QString& step) {
    // The step is cut at each colon, so an argument can't hold one itself. value() gives an empty
    // string for a field that isn't there, while f[1] and f[2] need the field to exist: "set" and
    // "replace" must come with their line numbers.
    const QStringList f = step.split(':');
    const QString op = f[0];
    if (op == "append")
        t.append_line(f.value(1));
    else if (op == "set")
        t.set_line(f[1].toInt(), f.value(2));
    else if (op == "text")
        t.set_text(f.value(1).replace('|', '\n'));
    else if (op == "clear")
        t.clear();
    else if (op == "replace")
        t.replace_lines(f[1].toInt(), f[2].toInt(), f.value(3).replace('|', '\n'));
    else if (op == "renumber")
        renumber(t, RenumberOptions{});
}

// Program texts number their lines from 1 to line_count() inclusive.
QStringList lines_of(const ProgramText& t) {
    QStringList out;
    for (int n = 1; n <= t.line_count(); ++n)
        out << t.line(n);
    return out;
}

} // namespace

class TestLineProgramText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void same_as_memory_text_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("new text is empty") << QStringList{};
        QTest::newRow("received lines") << QStringList{"append:%", "append:O1", "append:%"};
        QTest::newRow("an empty first line") << QStringList{"append:", "append:N10"};
        QTest::newRow("loaded, then a line changed")
            << QStringList{"text:%|O1|N10 G0|%", "set:3:N10 G1", "set:9:out of range"};
        QTest::newRow("a trailing line end") << QStringList{"text:A|B|"};
        QTest::newRow("cleared, then received") << QStringList{"text:A|B", "clear", "append:C"};
        QTest::newRow("empty text") << QStringList{"text:A", "text:"};
        QTest::newRow("renumbered") << QStringList{"text:N1|N2|N3", "replace:1:3:N10|N20|N30"};
        // Renumbering rewrites the store's lines in place; other characters than ASCII take
        // the general road.
        QTest::newRow("renumbered in place")
            << QStringList{"text:%|O1|G01 X1.|(\u00c4 C)|N9 G0 (\u00dc)|G02 \u00c4|%", "renumber"};
        QTest::newRow("renumbered twice")
            << QStringList{"append:G1", "append:", "renumber", "set:1:N1 X", "renumber"};
        QTest::newRow("nothing to renumber") << QStringList{"text:%|N5|%", "renumber"};
    }
    void same_as_memory_text() {
        QFETCH(QStringList, steps);
        LineProgramText store;
        MemoryProgramText memory;
        // Both texts take the same steps, and the in-memory one supplies the expected result. A
        // new row therefore needs steps only. The line numbers just outside the text are checked
        // apart, since lines_of() doesn't reach them.
        for (const QString& step : steps) {
            apply(store, step);
            apply(memory, step);
        }
        QCOMPARE(store.line_count(), memory.line_count());
        QCOMPARE(lines_of(store), lines_of(memory));
        QCOMPARE(store.text(), memory.text());
        QCOMPARE(store.line(0), QString());
        QCOMPARE(store.line(store.line_count() + 1), QString());
    }

    void modified_mark() {
        LineProgramText t;
        QVERIFY(!t.modified());
        t.append_line("%");
        QVERIFY(t.modified());
        t.set_modified(false);
        t.set_line(5, "nothing there");
        QVERIFY(!t.modified());
        t.set_line(1, "O1");
        QVERIFY(t.modified());
        t.set_modified(false);
        renumber(t, RenumberOptions{}); // "O1": nothing changes
        QVERIFY(!t.modified());
        t.append_line("G01");
        t.set_modified(false);
        // The default options leave the "O1" line alone and put N5 before "G01", so this time a
        // line does change and the mark must be set.
        renumber(t, RenumberOptions{});
        QVERIFY(t.modified());
        QCOMPARE(t.line(2), QStringLiteral("N5G01"));
    }
};

QTEST_GUILESS_MAIN(TestLineProgramText)
#include "test_line_program_text.moc"
