/*
 * Builds a small modal dialog with radio buttons 1 to 4 and passes the chosen number on as a
 * signal. The constructor gives each radio button an object name, and button() finds it again by
 * that name for both reading and setting the choice. The texts are filled in separately by
 * set_language, which can run again after the language changes.
 */
#include "editing/ui/print_columns.h"

#include "i18n/text_table.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

TPrint_Columns::TPrint_Columns(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Print_Columns"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);

    GroupBox1 = new QGroupBox(this);
    auto* radios = new QHBoxLayout(GroupBox1);
    auto* group = new QButtonGroup(this);
    for (int i = 1; i <= 4; ++i) {
        auto* b = new QRadioButton(QString::number(i), GroupBox1);
        b->setObjectName(QStringLiteral("RadioButton%1").arg(i));
        group->addButton(b, i);
        radios->addWidget(b);
    }
    // The names given in the loop must match the pattern in button(). A mismatch would give a null
    // pointer here and crash on setChecked below.
    RadioButton1 = button(1);
    RadioButton2 = button(2);
    RadioButton3 = button(3);
    RadioButton4 = button(4);
    RadioButton1->setChecked(true);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QString(), this);
    BitBtn1->setDefault(true);
    BitBtn2 =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QString(), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(BitBtn1, &QPushButton::clicked, this, &TPrint_Columns::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because set_language writes to the group box and both push buttons, which must
    // exist by then.
    set_language();
}

QRadioButton* TPrint_Columns::button(int columns) const {
    return GroupBox1->findChild<QRadioButton*>(QStringLiteral("RadioButton%1").arg(columns));
}

int TPrint_Columns::get_columns() const {
    for (int i = 1; i <= 4; ++i)
        if (button(i)->isChecked())
            return i;
    return 1;
}

void TPrint_Columns::set_columns(int columns) {
    if (columns >= 1 && columns <= 4)
        button(columns)->setChecked(true);
}

void TPrint_Columns::set_language() {
    setWindowTitle(T("T_PRINT_COLUMNS"));
    GroupBox1->setTitle(T("T_NUMBER_OF_COLUMNS") + QLatin1Char(':'));
    BitBtn1->setText(T("T_PRINT"));
    BitBtn2->setText(T("T_CANCEL"));
}

void TPrint_Columns::BitBtn1Click() {
    // Hiding comes first, so a directly connected slot runs with the dialog already closed. The
    // radio buttons keep their state, so get_columns still reads the choice.
    accept();
    Q_EMIT printRequested(get_columns());
}
