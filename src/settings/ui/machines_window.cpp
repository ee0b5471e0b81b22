/*
 * Lets the operator add, delete, rename and reorder the machines of the settings file. Adding,
 * deleting and renaming write to the file at once and touch the list box only after that has
 * succeeded. The arrows work the other way round: they move rows in the list box and set moved_,
 * and the new order is written when the dialog closes. The owner supplies the names and hears of
 * changes through the hooks, which may be unset. A successful add or delete closes the window,
 * while a rename leaves it open.
 */
#include "settings/ui/machines_window.h"

#include "core/messenger.h"
#include "i18n/text_table.h"
#include "settings/machine_list.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

TMachines::TMachines(const QString& ini_path, Messenger& messenger, QWidget* parent)
    : QDialog(parent), ini_path_(ini_path), messenger_(messenger) {
    Label3 = new QLabel;
    TntListBox1 = new QListWidget;
    UpButton = new QToolButton;
    UpButton->setArrowType(Qt::UpArrow);
    DownButton = new QToolButton;
    DownButton->setArrowType(Qt::DownArrow);
    NgGroupBox1 = new QGroupBox;
    TntEdit1 = new QLineEdit;
    AddButton = new QPushButton;
    AddButton->setDefault(true);
    TeGroupBox1 = new QGroupBox;
    DeleteButton = new QPushButton;
    // With auto-default off, a button that has the focus does not take over Enter, so Add stays
    // the default button.
    DeleteButton->setAutoDefault(false);
    TeGroupBox2 = new QGroupBox;
    TeEdit1 = new QLineEdit;
    RenameButton = new QPushButton(QStringLiteral("Rename"));
    RenameButton->setAutoDefault(false);
    CloseButton = new QPushButton;
    CloseButton->setAutoDefault(false);
    for (QLineEdit* e : {TntEdit1, TeEdit1})
        e->setMaxLength(255);

    auto* arrows = new QVBoxLayout;
    arrows->addStretch();
    arrows->addWidget(UpButton);
    arrows->addWidget(DownButton);
    arrows->addStretch();
    auto* list_row = new QHBoxLayout;
    list_row->addWidget(TntListBox1, 1);
    list_row->addLayout(arrows);
    auto* left = new QVBoxLayout;
    left->addWidget(Label3);
    left->addLayout(list_row, 1);

    auto* add_box = new QVBoxLayout(NgGroupBox1);
    add_box->addWidget(TntEdit1);
    add_box->addWidget(AddButton);
    auto* delete_box = new QVBoxLayout(TeGroupBox1);
    delete_box->addWidget(DeleteButton);
    auto* rename_box = new QVBoxLayout(TeGroupBox2);
    rename_box->addWidget(TeEdit1);
    rename_box->addWidget(RenameButton);
    auto* right = new QVBoxLayout;
    right->addWidget(NgGroupBox1);
    right->addWidget(TeGroupBox1);
    right->addWidget(TeGroupBox2);
    right->addStretch();
    right->addWidget(CloseButton);

    auto* main = new QHBoxLayout(this);
    main->addLayout(left, 1);
    main->addLayout(right, 1);

    connect(TntListBox1, &QListWidget::itemClicked, this, &TMachines::TntListBox1Click);
    // Both signals are needed: this one follows the arrow keys, while itemClicked also fires for a
    // click on the row that is already current and so refills the rename box.
    connect(TntListBox1, &QListWidget::currentRowChanged, this, &TMachines::TntListBox1Click);
    connect(AddButton, &QPushButton::clicked, this, &TMachines::AddButtonClick);
    connect(DeleteButton, &QPushButton::clicked, this, &TMachines::DeleteButtonClick);
    connect(RenameButton, &QPushButton::clicked, this, &TMachines::RenameButtonClick);
    connect(UpButton, &QToolButton::clicked, this, &TMachines::UpButtonClick);
    connect(DownButton, &QToolButton::clicked, this, &TMachines::DownButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &TMachines::CloseButtonClick);
    TeEdit1->installEventFilter(this);
    // The captions must be in place before the sizes are worked out below, because their widths
    // count towards the layout's minimum.
    set_machines_language();
    // At least the designed size, and as large as the controls need: names of 255 characters
    // and translated captions must never be squashed to a few pixels.
    for (QLineEdit* e : {TntEdit1, TeEdit1})
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 14);
    // Brings the layout up to date before its minimum is read. expandedTo takes the larger value
    // for each direction: a need of 400 by 240 gives 400 by 262.
    layout()->activate();
    setMinimumSize(QSize(351, 262).expandedTo(layout()->totalMinimumSize()));
    resize(QSize(351, 262).expandedTo(sizeHint()));
}

void TMachines::set_machines_language() {
    setWindowTitle(T("T_MACHINES"));
    NgGroupBox1->setTitle(T("T_ADD_MACHINE_NAME"));
    AddButton->setText(T("T_ADD"));
    TeGroupBox1->setTitle(T("T_DELETE_MACHINE"));
    DeleteButton->setText(T("T_DELETE"));
    CloseButton->setText(T("T_CLOSE"));
    Label3->setText(T("T_MACHINE_FORMATS"));
    TeGroupBox2->setTitle(T("T_EDIT_NAME"));
}

// Returns the names in row order, which is the order FormClose writes to the file.
QStringList TMachines::listed() const {
    QStringList out;
    for (int i = 0; i < TntListBox1->count(); ++i)
        out << TntListBox1->item(i)->text();
    return out;
}

// The fields and the list are filled on showing, not in the constructor, so the hooks can be set
// in between and a reused dialog starts afresh.
void TMachines::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

bool TMachines::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the rename box renames; it must not press Add, the default button, which
    // would close the window.
    if (watched == TeEdit1 && event->type() == QEvent::KeyPress) {
        // Key_Return is the main key and Key_Enter the one on the keypad. Returning true ends the
        // event here, so the dialog does not see it.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            RenameButtonClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TMachines::FormActivate() {
    TntEdit1->clear();
    TeEdit1->clear();
    // Filling the list would otherwise emit row changes, and TntListBox1Click would put a name in
    // the rename box just cleared.
    TntListBox1->blockSignals(true);
    TntListBox1->clear();
    TntListBox1->addItems(hooks.selector_items ? hooks.selector_items() : QStringList());
    TntListBox1->setCurrentRow(-1);
    TntListBox1->clearSelection();
    TntListBox1->blockSignals(false);
    moved_ = false;
    TntEdit1->setFocus();
}

void TMachines::TntListBox1Click() {
    // There is no current item when the list has just become empty; the rename box then keeps its
    // text.
    if (QListWidgetItem* item = TntListBox1->currentItem())
        TeEdit1->setText(item->text());
}

void TMachines::refuse(const QString& why) {
    messenger_.show_message(why, QString(), MT_INFO);
}

void TMachines::AddButtonClick() {
    const QString name = TntEdit1->text().trimmed();
    // An empty name means there is nothing to add, so Add, or Enter in the empty box, simply
    // closes the window. A pending reorder is still written, because accept() goes through done().
    if (name.isEmpty()) {
        accept();
        return;
    }
    if (const QString why = machine_name_problem(name, listed()); !why.isEmpty()) {
        // The window stays open so that the operator can correct the name.
        refuse(why);
        return;
    }
    // The selected machine is handed to add_machine as the model. A row can be current without
    // being selected, so both are tested; without a selection the model is empty.
    QListWidgetItem* selected = TntListBox1->currentItem();
    const QString model = selected && selected->isSelected() ? selected->text() : QString();
    QString error;
    if (!add_machine(ini_path_, name, model, &error)) {
        refuse(error);
        return;
    }
    // The new name must be in the list before accept(), since a pending reorder makes FormClose
    // write exactly the names listed.
    TntListBox1->addItem(name);
    // After a move this hook is left out, because FormClose passes the complete new order to
    // set_selector_items once it is written.
    if (hooks.set_machine_dropdown && !moved_)
        hooks.set_machine_dropdown();
    TntEdit1->clear();
    accept();
}

void TMachines::DeleteButtonClick() {
    QListWidgetItem* selected = TntListBox1->currentItem();
    if (TntListBox1->count() == 0 || !selected || !selected->isSelected())
        return;
    const QString name = selected->text();
    QString error;
    if (!delete_machine(ini_path_, name, &error)) {
        refuse(error);
        return;
    }
    // takeItem gives up ownership, so the item must be deleted here; its name was copied above for
    // that reason. It leaves the list before accept(), so a pending reorder no longer names it.
    delete TntListBox1->takeItem(TntListBox1->row(selected));
    if (TntListBox1->count() > 0)
        TntListBox1->setCurrentRow(0);
    // Comes after setCurrentRow(0), whose signal may have just put the first machine's name in the
    // rename box.
    TntEdit1->clear();
    TeEdit1->clear();
    if (hooks.set_machine_dropdown)
        hooks.set_machine_dropdown();
    accept();
}

void TMachines::RenameButtonClick() {
    const QString name = TeEdit1->text().trimmed();
    QListWidgetItem* selected = TntListBox1->currentItem();
    if (name.isEmpty() || TntListBox1->count() == 0 || !selected || !selected->isSelected())
        return;
    const QString old_name = selected->text();
    // An unchanged name ends quietly, without a message or a write to the file.
    if (name == old_name)
        return;
    if (const QString why = machine_name_problem(name, listed(), old_name); !why.isEmpty()) {
        refuse(why);
        return;
    }
    bool renamed = false;
    QString error;
    if (!rename_machine(ini_path_, old_name, name, &renamed, &error) || !renamed) {
        // The list keeps the file's name, so that a later reorder cannot lose the section.
        refuse(error);
        return;
    }
    selected->setText(name);
    if (renamed && hooks.machine_renamed)
        hooks.machine_renamed(old_name, name);
    if (hooks.set_machine_dropdown)
        hooks.set_machine_dropdown();
}

// Works for neighbouring rows. Going from 1 to 2, the lower item slips up to 1 once the row is
// taken out, and inserting at 2 puts the moved one below it. setCurrentRow selects the moved row
// again, so repeated presses carry the same machine along.
void TMachines::swap_rows(int from, int to) {
    QListWidgetItem* item = TntListBox1->takeItem(from);
    TntListBox1->insertItem(to, item);
    TntListBox1->setCurrentRow(to);
    moved_ = true;
}

void TMachines::UpButtonClick() {
    const int row = TntListBox1->currentRow();
    // Row 0 is already at the top, and -1 means there is no current row.
    if (row > 0 && TntListBox1->currentItem()->isSelected())
        swap_rows(row, row - 1);
}

void TMachines::DownButtonClick() {
    const int row = TntListBox1->currentRow();
    // With three machines the last row is 2, which is not below 3 - 1, so it stays put.
    if (row >= 0 && row < TntListBox1->count() - 1 && TntListBox1->currentItem()->isSelected())
        swap_rows(row, row + 1);
}

void TMachines::CloseButtonClick() {
    accept();
}

// accept() and reject() both arrive here, so a changed order is also written when the window is
// left with Escape.
void TMachines::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TMachines::FormClose() {
    if (moved_) {
        const QStringList order = listed();
        QString error;
        if (rebuild_in_order(ini_path_, order, &error)) {
            // The owner gets the new order only once the file holds it; after a failure the
            // selector keeps the old one.
            if (hooks.set_selector_items)
                hooks.set_selector_items(order);
        } else {
            refuse(error);
        }
    }
    // Cleared after a failure too, so the unsaved order is dropped and a second close does not try
    // again.
    moved_ = false;
}
