/*
 * Tests the undo history together with a real LineStore. The helper Text makes each change on the
 * store and records it with the caret before and after; undo and redo then go through the history,
 * which changes the store itself. The tests compare the text, the number of steps, the modified
 * mark and the bytes held, also where limits force steps to be forgotten. Changes have to reach
 * the store and the history in step, because recorded positions refer to the text as it was at
 * that moment.
 */
#include "editing/edit_history.h"

#include <QtTest>

// An editor in miniature: makes each change on the text and records it, as NcEditor does.
struct Text {
    LineStore store;
    EditHistory history;
    TextPos caret;

    // The history can be passed in so that a test can set its limits. Clearing it after set_text
    // makes the first text the clean starting point.
    explicit Text(const QString& text, EditHistory h = EditHistory()) : history(std::move(h)) {
        store.set_text(text);
        history.clear();
    }
    void replace(TextRange r, const QString& text, bool typing = false) {
        const Selection before{caret, caret};
        // Must be read before the replace: afterwards the range covers other text, and undo would
        // put the wrong characters back.
        const QString removed = store.text(r);
        caret = store.replace(r, text);
        history.record(r.begin, removed, text, before, {caret, caret}, typing);
    }
    void type(const QString& chars) {
        // Each character is a change of its own at the caret, which the previous one moved on. The
        // typing flag lets the history join them into one step.
        for (QChar c : chars)
            replace({caret, caret}, QString(c), true);
    }
    QString text() const { return store.text(); }
    void undo() {
        // With nothing to undo there is no selection, and the caret stays where it is.
        if (const auto sel = history.undo(store))
            caret = sel->caret;
    }
    void redo() {
        if (const auto sel = history.redo(store))
            caret = sel->caret;
    }
    // Rewrites every line that starts with "N" to `with`, as renumbering does.
    void rewrite(const QString& with) {
        struct All : LineRewriter {
            QByteArray to;
            bool rewrite(QByteArrayView line, bool, std::string& out) override {
                // Returning false leaves the line alone. That includes a line that already reads
                // as wanted, so it does not count as changed.
                if (!line.startsWith('N') || line == to)
                    return false;
                out = to.toStdString();
                return true;
            }
            bool stop() override { return false; }
        } r;
        r.to = with.toUtf8();
        const Selection before{caret, caret};
        // The store hands back the old lines, which are moved into the history. If it returns
        // nothing, no step is recorded.
        if (auto old = store.rewrite(r))
            history.record_lines(std::move(*old), before, {caret, caret});
    }
};

class TestEditHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void undo_and_redo_walk_the_whole_way() {
        Text t("%\nO1000\nM30\n%");
        QStringList states{t.text()};
        t.replace({{1, 0}, {1, 0}}, "(PART)\n");
        states << t.text();
        // Deletes across lines: "%", "(PART)" and the first three characters of "O1000" go, which
        // leaves "00" as the first line.
        t.replace({{0, 0}, {2, 3}}, "");
        states << t.text();
        t.replace({{0, 0}, {0, 0}}, "N10 G01\r\nN20 X1.\n");
        states << t.text();
        t.replace({{3, 0}, {3, 3}}, "M02");
        states << t.text();
        // Four edits give five states. The last is the current text, so the way back starts at
        // index 3 and ends at 0.
        for (int i = states.size() - 2; i >= 0; --i) {
            t.undo();
            QCOMPARE(t.text(), states[i]);
        }
        QVERIFY(!t.history.can_undo());
        for (int i = 1; i < states.size(); ++i) {
            t.redo();
            QCOMPARE(t.text(), states[i]);
        }
        QVERIFY(!t.history.can_redo());
    }

    void typing_is_undone_a_word_at_a_time() {
        Text t("");
        t.type("G01 X1.");
        // The blank starts a new step: "G01" is the first and " X1." the second, so one undo
        // leaves "G01" with the caret behind it.
        QCOMPARE(t.history.undo_steps(), 2);
        t.undo();
        QCOMPARE(t.text(), QString("G01"));
        QCOMPARE(t.caret, (TextPos{0, 3}));
        t.undo();
        QCOMPARE(t.text(), QString());
    }

    void a_caret_move_or_other_edit_ends_a_typing_run() {
        Text t("");
        t.type("AB");
        // Stands for the caret move. AB, C, the deletion and D then make four steps; the deletion
        // ends the run without such a call.
        t.history.break_typing();
        t.type("C");
        QCOMPARE(t.history.undo_steps(), 2);
        t.replace({{0, 0}, {0, 1}}, "");
        t.type("D");
        QCOMPARE(t.history.undo_steps(), 4);
    }

    void a_new_edit_drops_the_redo_steps() {
        Text t("A");
        t.replace({{0, 1}, {0, 1}}, "B");
        t.undo();
        QVERIFY(t.history.can_redo());
        t.replace({{0, 1}, {0, 1}}, "C");
        QVERIFY(!t.history.can_redo());
        QCOMPARE(t.text(), QString("AC"));
    }

    void a_group_is_one_step() {
        Text t("X1\nX1\nX1");
        t.history.begin_group({});
        t.history.begin_group({}); // nested: still one step
        for (int n = 0; n < 3; ++n)
            t.replace({{n, 0}, {n, 2}}, "X2");
        t.history.end_group({});
        // The inner end leaves the group open, so no step is counted yet. Only the outer end turns
        // the three replacements into one.
        QCOMPARE(t.history.undo_steps(), 0);
        t.history.end_group({});
        QCOMPARE(t.history.undo_steps(), 1);
        t.undo();
        QCOMPARE(t.text(), QString("X1\nX1\nX1"));
        t.redo();
        QCOMPARE(t.text(), QString("X2\nX2\nX2"));
    }

    void modified_mark_data() {
        QTest::addColumn<QString>("script"); // e (edit), u (undo), r (redo), s (save), m (mark)
        QTest::addColumn<bool>("modified");
        QTest::newRow("fresh") << "" << false;
        QTest::newRow("edited") << "e" << true;
        QTest::newRow("undone to the saved state") << "eu" << false;
        QTest::newRow("redone") << "eur" << true;
        QTest::newRow("saved") << "es" << false;
        QTest::newRow("undone past the save") << "eseu" << false;
        // Undo goes back beyond the saved state, so the text differs from what was saved and
        // counts as modified.
        QTest::newRow("undone before the save") << "esu" << true;
        QTest::newRow("marked without edits") << "m" << true;
        // The second edit replaces the undone first one. The save comes after it, and the last
        // undo returns to exactly that state.
        QTest::newRow("redo branch lost after save") << "eueseu" << false;
    }
    void modified_mark() {
        QFETCH(QString, script);
        QFETCH(bool, modified);
        Text t("A");
        for (QChar c : script) {
            if (c == 'e')
                t.replace({{0, 0}, {0, 0}}, "N");
            else if (c == 'u')
                t.undo();
            else if (c == 'r')
                t.redo();
            else if (c == 's')
                t.history.set_modified(false);
            else if (c == 'm')
                t.history.set_modified(true);
        }
        QCOMPARE(t.history.modified(), modified);
    }

    void typing_after_a_save_is_a_change() {
        Text t("");
        t.type("G0");
        t.history.set_modified(false);
        // Without a break at the save the 1 would join the step of "G0", and one undo would take
        // back both and miss the saved text.
        t.type("1");
        QVERIFY(t.history.modified());
        t.undo();
        QVERIFY(!t.history.modified());
        QCOMPARE(t.text(), QString("G0"));
    }

    void steps_beyond_the_limit_are_forgotten() {
        Text t("", EditHistory(5));
        for (int i = 0; i < 10; ++i)
            t.replace({t.caret, t.caret}, QString::number(i));
        QCOMPARE(t.history.undo_steps(), 5);
        while (t.history.can_undo())
            t.undo();
        // Ten digits were inserted one step each and the oldest five steps were dropped. Undoing
        // the other five removes 5 to 9 and can go no further.
        QCOMPARE(t.text(), QString("01234"));
        QVERIFY(t.history.modified()); // the clean state went with the dropped steps
    }

    void the_history_stays_within_its_bytes() {
        const qsizetype limit = 64 * 1024;
        Text t("", EditHistory(1000, limit));
        const QString block(10000, QChar('X'));
        for (int i = 0; i < 20; ++i) {
            t.replace({t.caret, t.caret}, block);
            QVERIFY(t.history.held_bytes() <= limit);
        }
        QVERIFY(t.history.undo_steps() > 0);
        t.undo();
        // Twenty blocks were inserted and the newest step was kept, so one undo leaves 19 times
        // 10000 characters.
        QCOMPARE(t.text().size(), 19 * block.size());

        // One change bigger than the whole budget cannot be kept, and the text stays.
        t.replace({{0, 0}, t.store.end()}, QString(limit, QChar('Y')));
        // The earlier steps must be gone too: their positions refer to a text that can no longer
        // be brought back.
        QVERIFY(!t.history.can_undo());
        QCOMPARE(t.text().size(), limit);
        QVERIFY(t.history.held_bytes() <= limit);
    }

    void a_group_too_big_to_keep_leaves_no_half_step() {
        // A step holds the text it removed: four lines of 400 characters are too many.
        const QString a400(400, QChar('A'));
        Text t(QStringList{a400, a400, a400, a400}.join(u'\n'), EditHistory(100, 1024));
        t.replace({{0, 0}, {0, 0}}, "1");
        t.history.begin_group({});
        // Two removed lines, 800 characters, fit into 1024 bytes, but the third breaks the limit
        // in the middle of the group. The rest of the group must then not become a step of its
        // own.
        for (int n = 0; n < 4; ++n)
            t.replace({{n, 0}, {n, t.store.line_length(n)}}, QStringLiteral("B"));
        t.history.end_group({});
        // Even the small step before the group is gone, while the edits themselves stay in the
        // text.
        QVERIFY(!t.history.can_undo());
        QVERIFY(t.history.modified());
        QCOMPARE(t.store.line(3), QStringLiteral("B"));
    }

    // A rewrite of whole lines is one step among the others: undo and redo walk through it
    // and the modified mark follows, also inside a group.
    void a_rewrite_of_lines_is_one_step() {
        Text t("%\nN1 G0\nN2 G1\nM30");
        t.history.set_modified(false);
        t.rewrite(QStringLiteral("N5"));
        QCOMPARE(t.text(), QStringLiteral("%\nN5\nN5\nM30"));
        QVERIFY(t.history.modified());
        t.replace({{3, 0}, {3, 3}}, "M02");
        t.undo();
        t.undo();
        QCOMPARE(t.text(), QStringLiteral("%\nN1 G0\nN2 G1\nM30"));
        QVERIFY(!t.history.modified());
        t.redo();
        QCOMPARE(t.text(), QStringLiteral("%\nN5\nN5\nM30"));
        t.redo();
        QCOMPARE(t.text(), QStringLiteral("%\nN5\nN5\nM02"));

        t.history.begin_group({});
        // Mixes both kinds of record in one group. The replacement adds the line "N9 X", so the
        // rewrite then changes three lines, and undo has to take back the rewrite first.
        t.replace({{0, 0}, {0, 1}}, "O1\nN9 X");
        t.rewrite(QStringLiteral("N7"));
        t.history.end_group({});
        QCOMPARE(t.text(), QStringLiteral("O1\nN7\nN7\nN7\nM02"));
        t.undo();
        QCOMPARE(t.text(), QStringLiteral("%\nN5\nN5\nM02"));
        t.redo();
        QCOMPARE(t.text(), QStringLiteral("O1\nN7\nN7\nN7\nM02"));
        // A new edit after an undo drops the redo of a rewrite as of any step.
        t.undo();
        t.replace({{0, 0}, {0, 0}}, "(A)");
        QVERIFY(!t.history.can_redo());
        QCOMPARE(t.text(), QStringLiteral("(A)%\nN5\nN5\nM02"));
    }

    void a_large_change_keeps_only_the_old_text() {
        // A whole program rewritten at once (renumbering): the new text is in the document,
        // so the step holds the old one only, and still undoes and redoes both ways.
        QString before;
        QString after;
        for (int i = 0; i < 20000; ++i) {
            before += QStringLiteral("N%1G01X1.\n").arg(i);
            after += QStringLiteral("N%1 G01 X1.\n").arg(i * 5);
        }
        Text t(before);
        t.replace({{0, 0}, t.store.end()}, after);
        // The old text is 248890 characters and the new one 297778. The 4096 allow for
        // bookkeeping, so a step that held both texts would be far over the bound.
        QVERIFY(t.history.held_bytes() < before.size() + 4096);
        // The second round shows that a redo brings the step back to a form that can be undone
        // again.
        for (int round = 0; round < 2; ++round) {
            t.undo();
            QCOMPARE(t.text(), before);
            t.redo();
            QCOMPARE(t.text(), after);
        }
        QVERIFY(t.history.held_bytes() < before.size() + 4096);

        // Undone, the step needs both texts to be redone; beyond the bound it is dropped.
        Text small(before, EditHistory(100, before.size() + 4096));
        small.replace({{0, 0}, small.store.end()}, after);
        QVERIFY(small.history.can_undo());
        // The undo itself succeeds and restores the text. Only the redo is given up, because with
        // the new text added the step would exceed the budget.
        small.undo();
        QCOMPARE(small.text(), before);
        QVERIFY(!small.history.can_redo());
        QVERIFY(small.history.held_bytes() <= before.size() + 4096);
    }
};

QTEST_GUILESS_MAIN(TestEditHistory)
#include "test_edit_history.moc"
