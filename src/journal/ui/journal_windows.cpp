/*
 * Builds the journal and history windows and the menu entries that open them. Both windows hold
 * only the path of the journal file: each button press queries it afresh, refills a table whose
 * columns are named by row keys, and puts either a count or the error text in a label. The history
 * window also loads the bytes of two stored revisions, diffs them and shows them as two views of
 * equal height. Texts are set apart from construction, so that a change of language can run the
 * same code again on open windows.
 */
#include "journal/ui/journal_windows.h"

#include "journal/journal_csv.h"
#include "journal/journal_database.h"
#include "journal/journal_query.h"
#include "journal/line_diff.h"
#include "i18n/text_table.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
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

// The columns given here are row keys and serve as headings only until set_headings() replaces
// them. Cells are read-only and a click selects the whole row, which CompareSelection() relies on
// when it asks for the selected rows.
QTableWidget* make_table(const QStringList& columns, QWidget* parent) {
    auto* t = new QTableWidget(0, int(columns.size()), parent);
    t->setHorizontalHeaderLabels(columns);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

void fill(QTableWidget* t, const QList<QVariantMap>& rows, const QStringList& keys) {
    // Going through zero rows drops the old items and the selection with them, so nothing of the
    // previous query stays behind.
    t->setRowCount(0);
    t->setRowCount(int(rows.size()));
    // Every cell gets an item, with empty text when the row lacks the key; CompareSelection() can
    // therefore read item(r, c)->text() without a null check. The table owns the items.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < keys.size(); ++c)
            t->setItem(r, c, new QTableWidgetItem(rows[r].value(keys[c]).toString()));
}

QString journal_file(const QString& data_folder) {
    return QDir(data_folder).filePath(JournalDatabase::file_name());
}

} // namespace

// ---- Journal ------------------------------------------------------------------------------

namespace {

// The heading of each column of journal_columns(), by its key.
QString heading(const QString& column) {
    static const QHash<QString, const char*> keys = {
        {QStringLiteral("started"), "T_STARTED"},   {QStringLiteral("ended"), "T_ENDED"},
        {QStringLiteral("machine"), "T_MACHINE"},   {QStringLiteral("direction"), "T_DIRECTION"},
        {QStringLiteral("kind"), "T_KIND"},         {QStringLiteral("path"), "T_PATH"},
        {QStringLiteral("bytes"), "T_BYTES"},       {QStringLiteral("lines"), "T_LINES"},
        {QStringLiteral("sha256"), "T_SHA256"},     {QStringLiteral("outcome"), "T_OUTCOME"},
        {QStringLiteral("initiator"), "T_STARTED_BY"},
        {QStringLiteral("xoff_holds"), "T_XOFF_HOLDS"}, {QStringLiteral("time"), "T_TIME"},
        {QStringLiteral("entry"), "T_ENTRY"}};
    // An unlisted column gives a null pointer here and is then shown under its own key, so a new
    // journal column still has a heading before it has a text.
    const char* key = keys.value(column);
    return key ? T(key) : column;
}

// Texts go in by position, so the columns must be the same list, in the same order, that the table
// was made with.
void set_headings(QTableWidget* t, const QStringList& columns) {
    QStringList texts;
    for (const QString& c : columns)
        texts << heading(c);
    t->setHorizontalHeaderLabels(texts);
}

// The outcomes the filter offers: the values the journal keeps, and their text keys.
const std::pair<const char*, const char*> outcomes[] = {{"", nullptr},
                                                        {"Finished", "T_FINISHED"},
                                                        {"Cancelled", "T_CANCELLED"},
                                                        {"Abandoned", "T_ABANDONED"},
                                                        {"Failed", "T_FAILED"}};

} // namespace

TJournalWindow::TJournalWindow(const QString& data_folder, QWidget* parent)
    : QWidget(parent, Qt::Window), database_(journal_file(data_folder)) {
    machine_ = new QLineEdit(this);
    program_ = new QLineEdit(this);
    from_ = new QLineEdit(this);
    to_ = new QLineEdit(this);
    outcome_ = new QComboBox(this);
    // Items are added in the order of the outcomes array, and set_language() depends on that: item
    // i takes its text from outcomes[i]. The journal's own value is kept as item data, so the
    // filter does not change with the language.
    for (const auto& [value, key] : outcomes)
        outcome_->addItem(QString(), QString::fromLatin1(value));
    refresh_ = new QPushButton(this);
    export_ = new QPushButton(this);
    table_ = make_table(journal_columns(), this);
    message_ = new QLabel(this);

    auto* filters = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{machine_, program_, from_, to_, outcome_,
                                                      refresh_, export_})
        filters->addWidget(w);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(table_);
    layout->addWidget(message_);
    resize(900, 500);

    connect(refresh_, &QPushButton::clicked, this, &TJournalWindow::RefreshButtonClick);
    connect(export_, &QPushButton::clicked, this, &TJournalWindow::ExportButtonClick);
    for (QLineEdit* e : {machine_, program_, from_, to_})
        connect(e, &QLineEdit::returnPressed, this, &TJournalWindow::RefreshButtonClick);
    // Set as a replaceable function so that the export can run without a dialog; the title is
    // looked up at each call and so follows the current language.
    ask_export_path = [this] {
        return QFileDialog::getSaveFileName(this, T("T_EXPORT_JOURNAL"),
                                            QStringLiteral("journal.csv"),
                                            QStringLiteral("CSV (*.csv)"));
    };
    // Must come after all widgets exist, since it writes to each of them; until then the buttons
    // and the outcome items have no text.
    set_language();
}

void TJournalWindow::set_language() {
    setWindowTitle(T("T_JOURNAL"));
    machine_->setPlaceholderText(T("T_MACHINE"));
    program_->setPlaceholderText(T("T_PROGRAM"));
    from_->setPlaceholderText(T("T_FROM_DATE"));
    to_->setPlaceholderText(T("T_TO_DATE"));
    for (int i = 0; i < outcome_->count(); ++i) {
        // The first outcome has a null key and stays blank: it stands for any outcome.
        const char* key = outcomes[i].second;
        outcome_->setItemText(i, key ? T(key) : QString());
    }
    refresh_->setText(T("T_REFRESH"));
    export_->setText(T("T_EXPORT_CSV"));
    set_headings(table_, journal_columns());
}

QString TJournalWindow::message() const {
    return message_->text();
}

// Collects only the fields that hold something. With " M1 " as the machine and blanks elsewhere
// the result is just machine = "M1"; the blank outcome has an empty value and is left out in the
// same way.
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
    put("outcome", outcome_->currentData().toString());
    return f;
}

// Runs the query with the fields as they are now. The table is refilled on an error too, and the
// label then shows the error in place of the row count.
void TJournalWindow::RefreshButtonClick() {
    QString error;
    const QList<QVariantMap> rows = journal_rows(database_, filter(), &error);
    fill(table_, rows, journal_columns());
    message_->setText(error.isEmpty() ? QString::number(rows.size()) + QLatin1Char(' ') + T("T_ROWS")
                                      : error);
}

void TJournalWindow::ExportButtonClick() {
    QString error;
    // The export queries again instead of reading the table, so it follows the filter fields as
    // they stand now, even when they were edited after the last refresh.
    const QList<QVariantMap> rows = journal_rows(database_, filter(), &error);
    if (!error.isEmpty()) {
        message_->setText(error);
        return;
    }
    // Asked only after the query has succeeded, so a failing journal never brings up the dialog.
    // An empty path means the user cancelled, and the message is left alone.
    const QString path = ask_export_path ? ask_export_path() : QString();
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed export
    // leaves an existing file of that name as it was. The steps are chained: the first to fail
    // skips the rest, and errorString() then tells its reason.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(journal_csv(rows)) < 0 || !f.commit()) {
        message_->setText(T("T_CANNOT_WRITE") + QLatin1Char(' ') + path + QStringLiteral(": ") +
                          f.errorString());
        return;
    }
    message_->setText(QString::number(rows.size()) + QLatin1Char(' ') + T("T_ROWS_WRITTEN_TO") +
                      QLatin1Char(' ') + path);
}

// ---- History ------------------------------------------------------------------------------

namespace {

// These are both the row keys and the table's columns. "entry" must stay at index 1, because
// CompareSelection() reads that column by number; "sha256" is looked up by name and may move.
const QStringList history_keys = {QStringLiteral("time"),    QStringLiteral("entry"),
                                  QStringLiteral("machine"), QStringLiteral("path"),
                                  QStringLiteral("outcome"), QStringLiteral("sha256")};

// Shows text in a view and marks the listed lines with a background.
void show_marked(QPlainTextEdit* view, const QStringList& lines, const QList<int>& marked,
                 const QColor& colour) {
    // One list element becomes one text block, so an index in the list is also a block number.
    // This holds only while no element contains a line break, which is why visible() cuts line
    // ends off. The text must be set before the cursors below are made, as they point into the
    // document.
    view->setPlainText(lines.join(QLatin1Char('\n')));
    QList<QTextEdit::ExtraSelection> marks;
    for (const int line : marked) {
        QTextEdit::ExtraSelection s;
        s.cursor = QTextCursor(view->document()->findBlockByNumber(line));
        s.format.setBackground(colour);
        // Colours the full width of the view, so a short or empty line is still seen as marked.
        s.format.setProperty(QTextFormat::FullWidthSelection, true);
        marks.append(s);
    }
    // Replaces the marks of the previous comparison; an empty list clears them.
    view->setExtraSelections(marks);
}

// A line for the view: its line end shown, so that a changed line end can be seen.
QString visible(QByteArrayView line) {
    // Latin-1 gives each byte exactly one character, so no byte of a program is lost or rejected.
    // CR LF has to be tested before LF, since it ends in LF as well. A plain LF is the usual case
    // and gets no sign: "G1\n" shows as "G1", while "G1\r\n" shows as "G1" followed by the arrow
    // and "CR LF".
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
    program_ = new QLineEdit(this);
    show_ = new QPushButton(this);
    compare_ = new QPushButton(this);
    table_ = make_table(history_keys, this);
    // Lets the user pick several rows, as comparing two revisions needs.
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    old_ = new QPlainTextEdit(this);
    new_ = new QPlainTextEdit(this);
    for (QPlainTextEdit* v : {old_, new_}) {
        v->setReadOnly(true);
        v->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    message_ = new QLabel(this);
    auto* top = new QHBoxLayout;
    top->addWidget(program_);
    top->addWidget(show_);
    top->addWidget(compare_);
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
    connect(show_, &QPushButton::clicked, this, &THistoryWindow::ShowButtonClick);
    connect(program_, &QLineEdit::returnPressed, this, &THistoryWindow::ShowButtonClick);
    connect(compare_, &QPushButton::clicked, this, &THistoryWindow::CompareSelection);
    set_language();
}

void THistoryWindow::set_language() {
    setWindowTitle(T("T_HISTORY"));
    program_->setPlaceholderText(T("T_PROGRAM"));
    show_->setText(T("T_SHOW"));
    compare_->setText(T("T_COMPARE"));
    set_headings(table_, history_keys);
}

QString THistoryWindow::message() const {
    return message_->text();
}

QList<int> THistoryWindow::marked_lines(bool added) const {
    return added ? added_ : removed_;
}

// Only the file name is searched for: "/jobs/part1.nc" puts "part1.nc" in the box. The box keeps
// it, so the user can edit it and search again.
void THistoryWindow::show_program(const QString& program) {
    program_->setText(QFileInfo(program).fileName());
    ShowButtonClick();
}

// Refills the table only; the two views and their marked lines keep the last comparison.
void THistoryWindow::ShowButtonClick() {
    QString error;
    const QList<QVariantMap> rows = program_history(database_, program_->text(), &error);
    fill(table_, rows, history_keys);
    message_->setText(error.isEmpty()
                          ? QString::number(rows.size()) + QLatin1Char(' ') + T("T_ENTRIES")
                          : error);
}

void THistoryWindow::CompareSelection() {
    // The revisions selected, in the table's order (oldest first).
    QList<int> picked;
    // Rows that are not revisions, such as sends, are skipped even when selected. The selection
    // model gives no promise about row order, hence the sort below: the first picked row has to be
    // the older one.
    for (const QModelIndex& i : table_->selectionModel()->selectedRows())
        if (table_->item(i.row(), 1)->text() == QLatin1String("revision"))
            picked.append(i.row());
    std::sort(picked.begin(), picked.end());
    if (picked.size() == 1) {
        // One revision: against the one before it.
        for (int r = picked.first() - 1; r >= 0; --r)
            if (table_->item(r, 1)->text() == QLatin1String("revision")) {
                // Put in front to keep the order ascending. With revisions at rows 0, 3 and 5 and
                // row 5 selected, the search passes row 4, stops at row 3 and compares 3 with 5.
                picked.prepend(r);
                break;
            }
    }
    // Reached when no revision is selected, or when the only one selected is the first in the
    // table. With more than two selected, the topmost and the lowest are compared and those
    // between are ignored.
    if (picked.size() < 2) {
        message_->setText(T("T_SELECT_TWO_REVISIONS"));
        return;
    }
    const int sha = int(history_keys.indexOf(QStringLiteral("sha256")));
    JournalDatabase db(database_);
    if (!db.open()) {
        message_->setText(db.error_text());
        return;
    }
    // The line lists below are views into these two arrays and own no bytes, so a and b must live,
    // unchanged, until the loop is done.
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
    // Each step adds one entry to both lists, so left and right stay equally long and a row number
    // means the same in both views. Two equal lines, then one removed and one added, give removed_
    // = {2} and added_ = {3}, with a blank opposite each. A replaced line thus counts as two
    // changes.
    for (const DiffBlock& block : diff_lines(a, b)) {
        for (int i = 0; i < block.count; ++i) {
            switch (block.kind) {
            case DiffBlock::Same:
                left << visible(la[block.old_start + i]);
                right << visible(lb[block.new_start + i]);
                break;
            case DiffBlock::Removed:
                // The size before the append is the row the line is about to take. It counts the
                // gaps too, so it is a row of the view and not a line number of the program.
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
    message_->setText(QString::number(changes) + QLatin1Char(' ') + T("T_LINES_CHANGED"));
}

// ---- the File menu --------------------------------------------------------------------------

JournalMenu::JournalMenu(QMenu* file_menu, QWidget* parent, const QString& data_folder,
                         std::function<QString()> current_file)
    : QObject(parent), parent_(parent), data_folder_(data_folder),
      current_file_(std::move(current_file)) {
    journal_action_ = file_menu->addAction(QString(), this, &JournalMenu::show_journal);
    // The current file is asked for at each click, not once at construction, so the entry follows
    // whatever is open at that moment.
    history_action_ = file_menu->addAction(QString(), this, [this] {
        show_history(current_file_ ? current_file_() : QString());
    });
    set_language();
}

void JournalMenu::show_journal() {
    // The pointer turns null by itself if the window is destroyed, and the next call makes a new
    // one. Otherwise the same window returns with its filter fields kept and its rows queried
    // again.
    if (!journal_)
        journal_ = new TJournalWindow(data_folder_, parent_);
    journal_->RefreshButtonClick();
    journal_->show();
    journal_->raise();
}

void JournalMenu::show_history(const QString& path) {
    if (!history_)
        history_ = new THistoryWindow(data_folder_, parent_);
    // Without a path nothing is queried, so an open window keeps its rows and comparison.
    if (!path.isEmpty())
        history_->show_program(path);
    history_->show();
    history_->raise();
}

void JournalMenu::set_language() {
    journal_action_->setText(T("T_JOURNAL") + QStringLiteral("..."));
    history_action_->setText(T("T_HISTORY") + QStringLiteral("..."));
    // A window not made yet needs nothing here: its constructor reads the texts in the language of
    // that time.
    if (journal_)
        journal_->set_language();
    if (history_)
        history_->set_language();
}
