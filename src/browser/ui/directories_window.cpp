/*
 * Lets the operator edit the list of directory shortcuts and keeps the main window's selector in
 * step with it. The grid is the working copy: adding, editing, removing and moving rows change it
 * alone and set changed_. Save writes the grid to the ini file and reads it back, while Cancel
 * rereads the file if anything was changed. Both end in LoadDirectories, which also refills the
 * selector through the hooks. The constructor does not fill the grid, so the owner sets the hooks
 * and then calls LoadDirectories before showing the window.
 */
#include "browser/ui/directories_window.h"

#include "core/ini_file.h"
#include "core/messenger.h"
#include "i18n/text_table.h"
#include "settings/folder_text.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

// ---- shortcut editing window ---------------------------------------------------------

TNewDirectory::TNewDirectory(const QString& data_folder, Messenger& messenger, QWidget* parent)
    : QDialog(parent), data_folder_(data_folder), messenger_(messenger) {
    setFixedSize(362, 146);
    TeThemeLabel1 = new QLabel(T("T_DESCRIPTION"));
    tntEdit1 = new QLineEdit;
    TeThemeLabel2 = new QLabel(T("T_PATH"));
    tntEdit2 = new QLineEdit;
    tntBitBtn2 = new QPushButton(T("T_BROWSE"));
    // Without this, a focused Browse or Cancel button would become the default and Enter would
    // press it instead of OK.
    tntBitBtn2->setAutoDefault(false);
    tethemeButton1 = new QPushButton(QStringLiteral("OK"));
    tethemeButton1->setDefault(true);
    tntBitBtn1 = new QPushButton(T("T_CANCEL"));
    tntBitBtn1->setAutoDefault(false);
    auto* grid = new QGridLayout(this);
    grid->addWidget(TeThemeLabel1, 0, 0);
    grid->addWidget(tntEdit1, 0, 1, 1, 2);
    grid->addWidget(TeThemeLabel2, 1, 0);
    grid->addWidget(tntEdit2, 1, 1);
    grid->addWidget(tntBitBtn2, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(tethemeButton1);
    buttons->addWidget(tntBitBtn1);
    grid->addLayout(buttons, 2, 0, 1, 3);
    // The folder question is a replaceable function, so a caller can supply the answer without
    // opening a dialog.
    ask_folder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, QString(), start);
    };
    connect(tntBitBtn2, &QPushButton::clicked, this, &TNewDirectory::tntBitBtn2Click);
    connect(tethemeButton1, &QPushButton::clicked, this, &TNewDirectory::tethemeButton1Click);
    connect(tntBitBtn1, &QPushButton::clicked, this, &QDialog::reject);
}

void TNewDirectory::tntBitBtn2Click() {
    // An empty answer means that the question was cancelled, or that no function is set; the path
    // typed so far then stays.
    const QString chosen = ask_folder ? ask_folder(tntEdit2->text()) : QString();
    if (!chosen.isEmpty())
        tntEdit2->setText(normalize_folder(chosen, data_folder_));
}

void TNewDirectory::tethemeButton1Click() {
    // A comma would split the description when the file is read back: refuse it here, so
    // that what the operator sees is what is stored.
    if (const QString why = shortcut_description_problem(tntEdit1->text()); !why.isEmpty()) {
        messenger_.show_message(why, QString(), MT_INFO);
        // The dialog stays open with both fields untouched, so the description can be corrected.
        return;
    }
    // A typed path gets the same normalizing as a browsed one. The result is put back in the field
    // because run_editor reads it from there after the dialog has closed.
    tntEdit2->setText(normalize_folder(tntEdit2->text().trimmed(), data_folder_));
    accept();
}

// ---- directory shortcuts window ------------------------------------------------------

TDirectories::TDirectories(const QString& ini_path, const QString& data_folder,
                           Messenger& messenger, QWidget* parent)
    : QDialog(parent), ini_path_(ini_path), data_folder_(data_folder), messenger_(messenger) {
    setFixedSize(529, 227);
    Label1 =
        new QLabel(QStringLiteral("These Directories show in the Directory Shortcut Dropdown"));
    ListView1 = new QTableWidget(0, 2);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->verticalHeader()->hide();
    ListView1->setColumnWidth(0, 150);
    ListView1->setColumnWidth(1, 319);
    ListView1->horizontalHeader()->setStretchLastSection(true);
    SpinUp = new QToolButton;
    SpinUp->setArrowType(Qt::UpArrow);
    SpinDown = new QToolButton;
    SpinDown->setArrowType(Qt::DownArrow);
    tntBitBtn1 = new QPushButton;
    tntBitBtn2 = new QPushButton;
    tntBitBtn3 = new QPushButton;
    tntBitBtn5 = new QPushButton;
    tntBitBtn4 = new QPushButton;
    for (QPushButton* b : {tntBitBtn1, tntBitBtn2, tntBitBtn3, tntBitBtn4})
        b->setAutoDefault(false);
    tntBitBtn5->setDefault(true);

    auto* spin = new QVBoxLayout;
    spin->setSpacing(0);
    spin->addStretch();
    spin->addWidget(SpinUp);
    spin->addWidget(SpinDown);
    spin->addStretch();
    auto* grid_row = new QHBoxLayout;
    grid_row->addWidget(ListView1, 1);
    grid_row->addLayout(spin);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {tntBitBtn1, tntBitBtn2, tntBitBtn3})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(tntBitBtn5);
    buttons->addWidget(tntBitBtn4);
    // The widgets were made without a parent. Installing this layout on the window and adding the
    // others to it makes the window their owner, which deletes them with itself.
    auto* main = new QVBoxLayout(this);
    main->addWidget(Label1);
    main->addLayout(grid_row, 1);
    main->addLayout(buttons);

    // One dialog serves both adding and editing and lives as long as this window, so its fields
    // keep their contents between uses.
    NewDirectory = new TNewDirectory(data_folder_, messenger_, this);

    connect(tntBitBtn1, &QPushButton::clicked, this, &TDirectories::tntBitBtn1Click);
    connect(tntBitBtn2, &QPushButton::clicked, this, &TDirectories::tntBitBtn2Click);
    // The first press of a double click selects the row, so the Edit slot finds it without needing
    // the row and column of the signal.
    connect(ListView1, &QTableWidget::cellDoubleClicked, this, &TDirectories::tntBitBtn2Click);
    connect(tntBitBtn3, &QPushButton::clicked, this, &TDirectories::tntBitBtn3Click);
    connect(SpinUp, &QToolButton::clicked, this, &TDirectories::SpinButton1UpClick);
    connect(SpinDown, &QToolButton::clicked, this, &TDirectories::SpinButton1DownClick);
    connect(tntBitBtn5, &QPushButton::clicked, this, &TDirectories::tntBitBtn5Click);
    connect(tntBitBtn4, &QPushButton::clicked, this, &TDirectories::tntBitBtn4Click);
    // Needs all the buttons and the grid to exist. It can be called again later to change the
    // texts.
    set_directories_language();
}

void TDirectories::set_directories_language() {
    setWindowTitle(QStringLiteral("Directory Shortcuts"));
    ListView1->setHorizontalHeaderLabels({T("T_DESCRIPTION"), T("T_PATH")});
    tntBitBtn1->setText(T("T_ADD"));
    tntBitBtn2->setText(T("T_EDIT"));
    tntBitBtn3->setText(T("T_REMOVE"));
    tntBitBtn4->setText(T("T_CANCEL"));
    tntBitBtn5->setText(T("T_SAVE"));
}

// Reads both cells without a null check: a row added to the grid must be filled through set_row
// before this runs.
std::vector<DirectoryShortcut> TDirectories::rows() const {
    std::vector<DirectoryShortcut> out;
    for (int r = 0; r < ListView1->rowCount(); ++r)
        out.push_back({ListView1->item(r, 0)->text(), ListView1->item(r, 1)->text()});
    return out;
}

// Goes by the selection, not by the grid's current cell, which can remain after the selection has
// been cleared.
int TDirectories::selected_row() const {
    const auto rows = ListView1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// A row outside the grid, such as -1, just clears the selection.
void TDirectories::select_row(int row) {
    ListView1->clearSelection();
    if (row >= 0 && row < ListView1->rowCount())
        ListView1->selectRow(row);
}

// The table owns the new items and deletes the ones they replace, so a pointer to an old item must
// not be kept across this call.
void TDirectories::set_row(int row, const DirectoryShortcut& s) {
    ListView1->setItem(row, 0, new QTableWidgetItem(s.description));
    ListView1->setItem(row, 1, new QTableWidgetItem(s.path));
}

// The guard is raised before the selector is touched and lowered as the last step, so the main
// window can tell these index changes from the operator's. An early return added in between would
// leave it raised. Each hook may be unset, and its step is then skipped.
void TDirectories::LoadDirectories() {
    if (hooks.set_guard)
        hooks.set_guard(true);
    QComboBox* selector = hooks.selector;
    const int remembered = selector ? selector->currentIndex() : 0;
    const IniFile ini = IniFile::load(ini_path_);
    const std::vector<DirectoryShortcut> shortcuts = read_shortcuts(ini, data_folder_);
    // Going through zero rows discards the old items and the selection with them.
    ListView1->setRowCount(0);
    ListView1->setRowCount(int(shortcuts.size()));
    for (size_t k = 0; k < shortcuts.size(); ++k)
        set_row(int(k), shortcuts[k]);
    if (selector) {
        selector->clear();
        // The empty entry takes index 0, so the shortcut in grid row k has index k + 1 in the
        // selector.
        selector->addItem(QString());
        for (const DirectoryShortcut& s : shortcuts)
            selector->addItem(s.description.toUpper());
        // The drop-down shows at most 10 entries at once: 3 shortcuts give 4 entries, all visible,
        // while 12 give 13 and a scroll.
        selector->setMaxVisibleItems(std::min(selector->count(), 10));
        // With 4 entries, a remembered index of 2 is kept, but 4, or -1 for no choice, falls back
        // to the empty entry.
        selector->setCurrentIndex(remembered < selector->count() && remembered > 0 ? remembered
                                                                                   : 0);
    }
    // The selector then names what the list shows: the read folder's shortcut moves the
    // list there; otherwise the shortcut of the folder shown, or the empty entry. An index
    // remembered from before the edit may now belong to another shortcut.
    const bool read_folder_shown =
        hooks.check_shortcut && hooks.read_folder && hooks.check_shortcut(hooks.read_folder());
    // The folder shown is tried only if the read folder has no shortcut. Without the shown_folder
    // hook the index set above stands.
    if (!read_folder_shown && selector && hooks.shown_folder &&
        !(hooks.check_shortcut && hooks.check_shortcut(hooks.shown_folder())))
        selector->setCurrentIndex(0);
    if (hooks.update_caption)
        hooks.update_caption();
    if (hooks.set_guard)
        hooks.set_guard(false);
}

// The caller sets edit_mode and fills the fields beforehand. Leaving the dialog by Cancel returns
// early, so neither the grid nor changed_ is touched.
void TDirectories::run_editor() {
    NewDirectory->setWindowTitle(NewDirectory->edit_mode == 1 ? QStringLiteral("Edit Shortcut")
                                                              : QStringLiteral("Add Shortcut"));
    if (NewDirectory->exec() != QDialog::Accepted)
        return;
    const DirectoryShortcut s{NewDirectory->tntEdit1->text(), NewDirectory->tntEdit2->text()};
    if (NewDirectory->edit_mode == 1) {
        const int row = selected_row();
        if (row < 0)
            return;
        set_row(row, s);
    } else {
        // The old row count is the index of the new last row. It is filled straight after the
        // insertion, since rows() expects both cells to exist.
        const int row = ListView1->rowCount();
        ListView1->insertRow(row);
        set_row(row, s);
    }
    changed_ = true;
}

void TDirectories::tntBitBtn1Click() {
    NewDirectory->edit_mode = 2;
    // Only the description is cleared; the path field opens with what it last held.
    NewDirectory->tntEdit1->clear();
    run_editor();
}

void TDirectories::tntBitBtn2Click() {
    const int row = selected_row();
    if (row < 0)
        return;
    // The row stays selected while the modal dialog is open, and run_editor looks it up again to
    // know where to store the result.
    NewDirectory->edit_mode = 1;
    NewDirectory->tntEdit1->setText(ListView1->item(row, 0)->text());
    NewDirectory->tntEdit2->setText(ListView1->item(row, 1)->text());
    run_editor();
}

void TDirectories::tntBitBtn3Click() {
    const int row = selected_row();
    if (row < 0)
        return;
    // Takes the shortcut out of the grid only; the file still has it until Save.
    ListView1->removeRow(row);
    changed_ = true;
}

void TDirectories::swap_rows(int a, int b) {
    // A copy of the texts is taken first, because the first set_row below already overwrites row
    // a.
    const std::vector<DirectoryShortcut> all = rows();
    set_row(a, all[size_t(b)]);
    set_row(b, all[size_t(a)]);
    // The selection follows the moved shortcut, so repeated clicks carry the same one further.
    select_row(b);
    changed_ = true;
}

void TDirectories::SpinButton1UpClick() {
    const int row = selected_row();
    // The top row cannot go up, and a row with an empty description is not moved. The neighbour it
    // changes places with is not tested.
    if (row >= 1 && !ListView1->item(row, 0)->text().isEmpty())
        swap_rows(row, row - 1);
}

void TDirectories::SpinButton1DownClick() {
    const int row = selected_row();
    // With 3 rows only rows 0 and 1 can go down, as row 2 is the last.
    if (row >= 0 && row < ListView1->rowCount() - 1 && !ListView1->item(row, 0)->text().isEmpty())
        swap_rows(row, row + 1);
}

void TDirectories::tntBitBtn5Click() {
    QString error;
    if (!write_shortcuts(ini_path_, rows(), &error)) {
        // The grid keeps the operator's work; the window stays open.
        messenger_.show_message(error, QString(), MT_INFO);
        return;
    }
    // Reading the file back makes the grid and the selector show what was really stored, not what
    // was typed.
    LoadDirectories();
    // The window object can be shown again, so the mark is cleared here; otherwise the next Cancel
    // would reload for edits already saved.
    changed_ = false;
    accept();
}

void TDirectories::tntBitBtn4Click() {
    reject();
}

// Rereading the file is what undoes the edits, in the grid and the selector alike. With nothing
// changed the file is not read. LoadDirectories does not reset changed_, so each caller does.
void TDirectories::reject() {
    if (changed_)
        LoadDirectories();
    changed_ = false;
    QDialog::reject();
}
