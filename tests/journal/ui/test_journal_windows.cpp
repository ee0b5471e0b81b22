// The Journal and History windows over a journal written by the real writer: filters,
// the CSV export as a spreadsheet reads it, and two revisions side by side.
#include "journal/journal_writer.h"
#include "i18n/text_table.h"
#include "journal/ui/journal_windows.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

JournalRow row(const QString& machine, const QString& path, const QString& outcome, int day) {
    JournalRow r;
    r.ended = QDateTime(QDate(2026, 3, day), QTime(8, 30), Qt::UTC);
    r.started = r.ended.addSecs(-30);
    r.machine = machine;
    r.direction = QStringLiteral("Send");
    r.kind = QStringLiteral("send");
    r.path = path;
    r.bytes = 100;
    r.lines = 4;
    r.sha256 = QString(64, 'b');
    r.outcome = outcome;
    r.initiator = QStringLiteral("operator");
    return r;
}

const QByteArray kProgram = "%\nO1000\nN10 G90\nN20 G01 X10. F100\nN30 Y20.\nN40 M30\n%\n";

} // namespace

class TestJournalWindows : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    QString data() const { return dir_->path() + "/"; }

private Q_SLOTS:
    void initTestCase() { set_default_texts(); }
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        JournalWriter writer(data() + "journal.sqlite");
        writer.submit(row("MILL1", "/p/O1000.NC", "Finished", 1));
        writer.submit(row("LATHE", "/p/O2000.NC", "Cancelled", 2));
        writer.submit(row("MILL1", "/p/O1000.NC", "Receive, not saved: disk full", 3));
        writer.submit(row("MILL1", "/p/O3000.NC", "Finished", 20));
        const QString path = data() + "O1000.NC";
        for (const QByteArray& bytes : {kProgram, QByteArray(kProgram)
                                                      .replace("F100", "F120")
                                                      .replace("N30 Y20.\n", "N30 Y20.\nN35 X5.\n")
                                                      .replace("N10 G90\n", "")}) {
            QVERIFY(write_file(path, bytes));
            writer.keep_revision("MILL1", path);
            QVERIFY(writer.wait_idle(20000));
        }
        QVERIFY(writer.wait_idle(20000));
    }

    void journal_filters_and_exports_data() {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("rows");
        QTest::newRow("all") << ""
                             << ""
                             << "" << 4;
        QTest::newRow("one machine") << "MILL1"
                                     << ""
                                     << "" << 3;
        QTest::newRow("from a date") << "MILL1"
                                     << "2026-03-02"
                                     << "" << 2;
        QTest::newRow("one outcome") << ""
                                     << ""
                                     << "Cancelled" << 1;
    }
    void journal_filters_and_exports() {
        QFETCH(QString, machine);
        QFETCH(QString, from);
        QFETCH(QString, outcome);
        QFETCH(int, rows);
        TJournalWindow w(data());
        w.machine_box()->setText(machine);
        w.from_box()->setText(from);
        w.outcome_box()->setCurrentText(outcome);
        w.RefreshButtonClick();
        QCOMPARE(w.table()->rowCount(), rows);
        const QString csv = data() + "out.csv";
        w.ask_export_path = [&] { return csv; };
        w.ExportButtonClick();
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // Header, the rows, and the empty piece after the last line end.
        QCOMPARE(lines.size(), rows + 2);
        QVERIFY(lines.first().startsWith("started,ended,machine,direction"));
        for (const QByteArray& l : lines.mid(1, rows))
            QVERIFY2(l.endsWith('\r'), l.constData());
        // A field holding a comma is quoted, as a spreadsheet expects.
        if (machine == "MILL1" && from.isEmpty())
            QVERIFY(lines.join('\n').contains(",\"Receive, not saved: disk full\","));
    }

    void journal_says_what_is_wrong_with_a_filter() {
        TJournalWindow w(data());
        w.from_box()->setText("next week");
        w.RefreshButtonClick();
        QCOMPARE(w.table()->rowCount(), 0);
        QVERIFY2(w.message().contains("next week"), qPrintable(w.message()));
        bool asked = false;
        w.ask_export_path = [&] {
            asked = true;
            return data() + "x.csv";
        };
        w.ExportButtonClick();
        QVERIFY(!asked);
        QVERIFY(!QFile::exists(data() + "x.csv"));
    }

    // The File menu opens History at the current file's program; two revisions side by
    // side mark a changed feed, an inserted and a deleted block.
    void history_shows_two_revisions_side_by_side() {
        QWidget parent;
        QMenu menu;
        new JournalMenu(&menu, &parent, data(), [&] { return data() + "o1000.nc"; });
        QCOMPARE(menu.actions().size(), 2);
        menu.actions().at(1)->trigger();
        auto* w = parent.findChild<THistoryWindow*>();
        QVERIFY(w);
        // Its two sends first (March), then the two revisions (saved today).
        QCOMPARE(w->table()->rowCount(), 4);
        QCOMPARE(w->table()->item(0, 1)->text(), QString("send"));
        QCOMPARE(w->table()->item(3, 1)->text(), QString("revision"));
        // The newest revision against the one before it.
        w->table()->selectRow(3);
        w->CompareSelection();
        QVERIFY2(w->message() == "4 lines changed", qPrintable(w->message()));
        const QStringList left = w->old_view()->toPlainText().split('\n');
        const QStringList right = w->new_view()->toPlainText().split('\n');
        QCOMPARE(left.size(), right.size());
        QStringList removed;
        for (int i : w->marked_lines(false))
            removed << left.at(i);
        QStringList added;
        for (int i : w->marked_lines(true))
            added << right.at(i);
        QCOMPARE(removed, (QStringList{"N10 G90", "N20 G01 X10. F100"}));
        QCOMPARE(added, (QStringList{"N20 G01 X10. F120", "N35 X5."}));
    }

    // The windows' texts come from the language table, and a language loaded later
    // reaches the menu entries and the windows already made; the outcome filter still
    // filters by the values the journal keeps.
    void texts_follow_the_language() {
        const auto guard = qScopeGuard([] { set_default_texts(); });
        QWidget parent;
        QMenu menu;
        auto* journal_menu = new JournalMenu(&menu, &parent, data(), [] { return QString(); });
        QCOMPARE(journal_menu->history_action()->text(), QString("History..."));
        journal_menu->show_journal();
        auto* w = parent.findChild<TJournalWindow*>();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QString("Journal"));
        QCOMPARE(w->table()->horizontalHeaderItem(9)->text(), QString("Outcome"));

        QTemporaryDir lang;
        QVERIFY(write_file(lang.filePath("Deutsch.lang"),
                           "[Language]\nT_JOURNAL=Journal\nT_HISTORY=Verlauf\n"
                           "T_OUTCOME=Ergebnis\nT_CANCELLED=Abgebrochen\n"));
        load_language("Deutsch.lang", lang.path());
        journal_menu->set_language();
        QCOMPARE(journal_menu->history_action()->text(), QString("Verlauf..."));
        QCOMPARE(w->table()->horizontalHeaderItem(9)->text(), QString("Ergebnis"));
        w->outcome_box()->setCurrentText("Abgebrochen");
        w->RefreshButtonClick();
        QCOMPARE(w->table()->rowCount(), 1);
        QCOMPARE(w->table()->item(0, 9)->text(), QString("Cancelled"));
    }

    // Every failure is found under "Failed", whatever its own text.
    void failed_finds_every_failure() {
        TJournalWindow w(data());
        w.outcome_box()->setCurrentText("Failed");
        w.RefreshButtonClick();
        QCOMPARE(w.table()->rowCount(), 1);
        QCOMPARE(w.table()->item(0, 9)->text(), QString("Receive, not saved: disk full"));
    }
};

QTEST_MAIN(TestJournalWindows)
#include "test_journal_windows.moc"
