/*
 * Two windows over the local journal database, and the File menu actions that open them. The
 * journal window turns its filter boxes into a map, queries with it and either fills the table or
 * writes CSV. The history window lists the entries of one program, then loads two stored revisions
 * by their SHA-256, diffs them and shows them in two views padded to equal length. Both windows
 * keep only the path of the database and report results and errors in the label at the bottom.
 */
#include "journal/ui/journal_windows.h"

#include "journal/journal_csv.h"
#include "journal/journal_database.h"
#include "journal/journal_query.h"
#include "journal/line_diff.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

// Starts with no rows; fill() adds them. Cells are read-only and a click selects the whole row,
// which CompareSelection() relies on when it asks for selected rows.
QTableWidget* make_table(const QStringList& columns, QWidget* parent) {
    auto* t = new QTableWidget(0, int(columns.size()), parent);
    t->setHorizontalHeaderLabels(columns);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// Column c shows the value under keys[c], so the keys must come in the order of the headers given
// to make_table(). A key missing from a row gives an empty cell. Going through zero rows first
// deletes the old items and, with them, the old selection.
void fill(QTableWidget* t, const QList<QVariantMap>& rows, const QStringList& keys) {
    t->setRowCount(0);
    t->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < keys.size(); ++c)
            t->setItem(r, c, new QTableWidgetItem(rows[r].value(keys[c]).toString()));
}

QString journal_file(const QString& data_folder) {
    return QDir(data_folder).filePath(JournalDatabase::file_name());
}

} // namespace

// ---- Journal ------------------------------------------------------------------------------

TJournalWindow::TJournalWindow(const QString& data_folder, QWidget* parent)
    : QWidget(parent, Qt::Window), database_(journal_file(data_folder)) {
    setWindowTitle(QStringLiteral("Journal"));
    machine_ = new QLineEdit(this);
    program_ = new QLineEdit(this);
    from_ = new QLineEdit(this);
    to_ = new QLineEdit(this);
    from_->setPlaceholderText(QStringLiteral("from (YYYY-MM-DD)"));
    to_->setPlaceholderText(QStringLiteral("to (YYYY-MM-DD)"));
    machine_->setPlaceholderText(QStringLiteral("machine"));
    program_->setPlaceholderText(QStringLiteral("program"));
    outcome_ = new QComboBox(this);
    // The first, empty item stands for any outcome: filter() leaves empty values out.
    outcome_->addItems({QString(), QStringLiteral("Finished"), QStringLiteral("Cancelled"),
                        QStringLiteral("Abandoned"), QStringLiteral("Failed")});
    auto* refresh = new QPushButton(QStringLiteral("Refresh"), this);
    auto* export_button = new QPushButton(QStringLiteral("Export CSV..."), this);
    table_ = make_table(journal_columns(), this);
    message_ = new QLabel(this);

    auto* filters = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{machine_, program_, from_, to_, outcome_,
                                                      refresh, export_button})
        filters->addWidget(w);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(table_);
    layout->addWidget(message_);
    resize(900, 500);

    connect(refresh, &QPushButton::clicked, this, &TJournalWindow::RefreshButtonClick);
    connect(export_button, &QPushButton::clicked, this, &TJournalWindow::ExportButtonClick);
    // Return in any of the text boxes does the same as the Refresh button.
    for (QLineEdit* e : {machine_, program_, from_, to_})
        connect(e, &QLineEdit::returnPressed, this, &TJournalWindow::RefreshButtonClick);
    ask_export_path = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Export the journal"),
                                            QStringLiteral("journal.csv"),
                                            QStringLiteral("CSV (*.csv)"));
    };
}

QString TJournalWindow::message() const {
    return message_->text();
}

// Holds only the boxes that are filled in, trimmed. With " M1 " as machine and the rest empty, the
// map is just machine = "M1".
QVariantMap TJournalWindow::filter() const {
    QVariantMap f;
    const auto put = [&f](const char* key, const QString& value) {
        if (!value.trimmed().isEmpty())
            f.insert(QString::fromLatin1(key), value.trimmed());
    };
    put("machine", machine_->text());
    put("program", program_->text());
    put("from", from_->text());
    put("to", to_->text());
    put("outcome", outcome_->currentText());
    return f;
}

void TJournalWindow::RefreshButtonClick() {
    QString error;
    const QList<QVariantMap> rows = journal_rows(database_, filter(), &error);
    fill(table_, rows, journal_columns());
    // An error takes the place of the row count, so a failed query doesn't read as "0 rows".
    message_->setText(error.isEmpty() ? QStringLiteral("%1 rows").arg(rows.size()) : error);
}

void TJournalWindow::ExportButtonClick() {
    QString error;
    // Queries again with the boxes as they stand now, so the file can differ from the table if a
    // box was edited or rows were added since the last refresh. It comes before the path is asked
    // for: a failed query then opens no dialog.
    const QList<QVariantMap> rows = journal_rows(database_, filter(), &error);
    if (!error.isEmpty()) {
        message_->setText(error);
        return;
    }
    const QString path = ask_export_path ? ask_export_path() : QString();
    // An empty path means the dialog was cancelled; the old message stays.
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed export
    // leaves an existing file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(journal_csv(rows)) < 0 || !f.commit()) {
        message_->setText(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") +
                          f.errorString());
        return;
    }
    message_->setText(QStringLiteral("%1 rows written to %2").arg(rows.size()).arg(path));
}

// ---- History ------------------------------------------------------------------------------

namespace {

// Both the query keys and the headers of the history table. CompareSelection() reads "entry" at
// the fixed column 1, so that position must be kept; "sha256" is looked up by name.
const QStringList history_keys = {QStringLiteral("time"),    QStringLiteral("entry"),
                                  QStringLiteral("machine"), QStringLiteral("path"),
                                  QStringLiteral("outcome"), QStringLiteral("sha256")};

// Shows text in a view and marks the listed lines with a background.
void show_marked(QPlainTextEdit* view, const QStringList& lines, const QList<int>& marked,
                 const QColor& colour) {
    // The text has to be set before the marks, as they point into its blocks. Joining with one
    // line feed makes block n the entry n of `lines`, which is how `marked` counts.
    view->setPlainText(lines.join(QLatin1Char('\n')));
    QList<QTextEdit::ExtraSelection> marks;
    for (const int line : marked) {
        QTextEdit::ExtraSelection s;
        s.cursor = QTextCursor(view->document()->findBlockByNumber(line));
        s.format.setBackground(colour);
        // The cursor selects no text, so without the full width property nothing would be painted;
        // with it, an empty line is coloured too.
        s.format.setProperty(QTextFormat::FullWidthSelection, true);
        marks.append(s);
    }
    view->setExtraSelections(marks);
}

// A line for the view: its line end shown, so that a changed line end can be seen.
QString visible(QByteArrayView line) {
    // Latin-1 turns each byte into one character, so no byte is lost or merged. CR LF is tested
    // before LF because it also ends in LF. "G0\r\n" shows as "G0" with the CR LF mark, while
    // "G0\n" shows as plain "G0".
    QString s = QString::fromLatin1(line);
    if (s.endsWith(QLatin1String("\r\n")))
        s.chop(2), s += QStringLiteral(" \u21B5CR LF");
    else if (s.endsWith(QLatin1Char('\n')))
        s.chop(1);
    else if (s.endsWith(QLatin1Char('\r')))
        s.chop(1), s += QStringLiteral(" \u21B5CR");
    return s;
}

} // namespace

THistoryWindow::THistoryWindow(const QString& data_folder, QWidget* parent)
    : QWidget(parent, Qt::Window), database_(journal_file(data_folder)) {
    setWindowTitle(QStringLiteral("History"));
    program_ = new QLineEdit(this);
    program_->setPlaceholderText(QStringLiteral("program"));
    auto* show_button = new QPushButton(QStringLiteral("Show"), this);
    auto* compare = new QPushButton(QStringLiteral("Compare"), this);
    table_ = make_table(history_keys, this);
    // Lets two rows that aren't neighbours be picked for a comparison.
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    old_ = new QPlainTextEdit(this);
    new_ = new QPlainTextEdit(this);
    for (QPlainTextEdit* v : {old_, new_}) {
        v->setReadOnly(true);
        // Wrapping would give a long line several rows on one side only, and the two sides would
        // no longer line up.
        v->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    message_ = new QLabel(this);
    auto* top = new QHBoxLayout;
    top->addWidget(program_);
    top->addWidget(show_button);
    top->addWidget(compare);
    auto* sides = new QSplitter(Qt::Horizontal, this);
    sides->addWidget(old_);
    sides->addWidget(new_);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(table_);
    split->addWidget(sides);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split);
    layout->addWidget(message_);
    resize(1000, 700);
    connect(show_button, &QPushButton::clicked, this, &THistoryWindow::ShowButtonClick);
    connect(program_, &QLineEdit::returnPressed, this, &THistoryWindow::ShowButtonClick);
    connect(compare, &QPushButton::clicked, this, &THistoryWindow::CompareSelection);
}

QString THistoryWindow::message() const {
    return message_->text();
}

// The marks of the last comparison; both lists are empty before the first one.
QList<int> THistoryWindow::marked_lines(bool added) const {
    return added ? added_ : removed_;
}

// Takes a path or a bare name: only the file name goes into the box, and the query runs at once.
void THistoryWindow::show_program(const QString& program) {
    program_->setText(QFileInfo(program).fileName());
    ShowButtonClick();
}

void THistoryWindow::ShowButtonClick() {
    QString error;
    const QList<QVariantMap> rows = program_history(database_, program_->text(), &error);
    fill(table_, rows, history_keys);
    message_->setText(error.isEmpty() ? QStringLiteral("%1 entries").arg(rows.size()) : error);
}

void THistoryWindow::CompareSelection() {
    // The revisions selected, in the table's order (oldest first).
    QList<int> picked;
    // Selected rows that aren't revisions are passed over without a message.
    for (const QModelIndex& i : table_->selectionModel()->selectedRows())
        if (table_->item(i.row(), 1)->text() == QLatin1String("revision"))
            picked.append(i.row());
    // The selection model gives the rows in no promised order; sorted, the smallest row becomes
    // the old side.
    std::sort(picked.begin(), picked.end());
    if (picked.size() == 1) {
        // One revision: against the one before it.
        for (int r = picked.first() - 1; r >= 0; --r)
            if (table_->item(r, 1)->text() == QLatin1String("revision")) {
                // Entries of other kinds in between are stepped over. With revisions in rows 0 and
                // 2 and a send in row 1, picking row 2 compares it with row 0.
                picked.prepend(r);
                break;
            }
    }
    // Also reached when the single revision picked is the oldest, since there is none before it.
    if (picked.size() < 2) {
        message_->setText(QStringLiteral("Select two revisions to compare"));
        return;
    }
    const int sha = int(history_keys.indexOf(QStringLiteral("sha256")));
    JournalDatabase db(database_);
    if (!db.open()) {
        message_->setText(db.error_text());
        return;
    }
    // With more than two picked, the first and the last are compared and those between are left
    // out. Both arrays must stay alive and unchanged until the loop ends: la and lb are views into
    // their bytes.
    const QByteArray a = db.program_bytes(table_->item(picked.first(), sha)->text());
    const QByteArray b = db.program_bytes(table_->item(picked.last(), sha)->text());
    const QList<QByteArrayView> la = split_lines(a);
    const QList<QByteArrayView> lb = split_lines(b);
    // Both sides line up: a removed line leaves a gap on the right, an added one on the
    // left.
    QStringList left;
    QStringList right;
    removed_.clear();
    added_.clear();
    int changes = 0;
    // For old lines A, B, C and new lines A, X, C, with B given as removed and then X as added,
    // the left side becomes A, B, gap, C and the right A, gap, X, C. removed_ is then {1}, added_
    // is {2} and the count is 2: a replaced line counts once for each side.
    for (const DiffBlock& block : diff_lines(a, b)) {
        for (int i = 0; i < block.count; ++i) {
            switch (block.kind) {
            case DiffBlock::Same:
                left << visible(la[block.old_start + i]);
                right << visible(lb[block.new_start + i]);
                break;
            case DiffBlock::Removed:
                // Taken before the append, so it is the index in the view of the line about to be
                // added. Because of the gaps it can differ from the line's number in the program.
                removed_ << int(left.size());
                left << visible(la[block.old_start + i]);
                right << QString();
                ++changes;
                break;
            case DiffBlock::Added:
                added_ << int(right.size());
                left << QString();
                right << visible(lb[block.new_start + i]);
                ++changes;
                break;
            }
        }
    }
    show_marked(old_, left, removed_, QColor(255, 200, 200));
    show_marked(new_, right, added_, QColor(200, 255, 200));
    message_->setText(QStringLiteral("%1 lines changed").arg(changes));
}

// ---- the File menu --------------------------------------------------------------------------

void add_journal_actions(QMenu* file_menu, QWidget* parent, const QString& data_folder,
                         std::function<QString()> current_file) {
    // The lambdas hold copies of the shared pointer, so each action finds the window it made the
    // last time. The QPointer turns null when the window is deleted, and the next use makes a new
    // one.
    auto journal = std::make_shared<QPointer<TJournalWindow>>();
    auto history = std::make_shared<QPointer<THistoryWindow>>();
    file_menu->addAction(QStringLiteral("Journal..."), parent, [=] {
        if (!*journal)
            *journal = new TJournalWindow(data_folder, parent);
        (*journal)->RefreshButtonClick();
        (*journal)->show();
        (*journal)->raise();
    });
    file_menu->addAction(QStringLiteral("History..."), parent, [=] {
        if (!*history)
            *history = new THistoryWindow(data_folder, parent);
        // With no current file, the window opens with whatever it showed before.
        const QString file = current_file ? current_file() : QString();
        if (!file.isEmpty())
            (*history)->show_program(file);
        (*history)->show();
        (*history)->raise();
    });
}
