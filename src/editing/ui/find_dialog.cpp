/*
 * Builds one widget tree for two dialogs and turns button clicks into signals; the search itself
 * is left to whoever connects to them. The mode decides which controls exist: the replace box with
 * its two buttons, or the direction buttons, stay null in the other mode, so code shared by both
 * modes tests the pointer first. Changes to the search text and to the permission to replace both
 * end in update_buttons(), which settles what can be pressed.
 */
#include "editing/ui/find_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

FindDialog::FindDialog(Mode mode, QWidget* parent) : QDialog(parent), mode_(mode) {
    const bool replace = mode == Mode::Replace;
    setWindowTitle(replace ? tr("Replace") : tr("Find"));
    setModal(false);

    auto* fields = new QGridLayout;
    FindEdit = new QLineEdit(this);
    // Each label names its box: Alt and the marked letter go to the box, and the "&" is
    // shown as the underline it means.
    auto* find_label = new QLabel(tr("Fi&nd what:"), this);
    find_label->setBuddy(FindEdit);
    fields->addWidget(find_label, 0, 0);
    fields->addWidget(FindEdit, 0, 1);
    if (replace) {
        ReplaceEdit = new QLineEdit(this);
        auto* replace_label = new QLabel(tr("Re&place with:"), this);
        replace_label->setBuddy(ReplaceEdit);
        fields->addWidget(replace_label, 1, 0);
        fields->addWidget(ReplaceEdit, 1, 1);
    }
    WholeWordBox = new QCheckBox(tr("Match &whole word only"), this);
    MatchCaseBox = new QCheckBox(tr("Match &case"), this);
    auto* checks = new QVBoxLayout;
    checks->addWidget(WholeWordBox);
    checks->addWidget(MatchCaseBox);
    auto* below = new QHBoxLayout;
    below->addLayout(checks);
    // Replace has no direction: UpButton stays null there, and options() then reports a forward
    // search.
    if (!replace) {
        auto* direction = new QGroupBox(tr("Direction"), this);
        UpButton = new QRadioButton(tr("&Up"), direction);
        DownButton = new QRadioButton(tr("&Down"), direction);
        DownButton->setChecked(true);
        auto* dl = new QHBoxLayout(direction);
        dl->addWidget(UpButton);
        dl->addWidget(DownButton);
        below->addWidget(direction);
    }
    auto* left = new QVBoxLayout;
    left->addLayout(fields);
    left->addLayout(below);
    left->addStretch();

    auto* buttons = new QVBoxLayout;
    FindNextButton = new QPushButton(tr("&Find Next"), this);
    // The default button answers Enter in the text boxes, so Enter repeats the search.
    FindNextButton->setDefault(true);
    buttons->addWidget(FindNextButton);
    if (replace) {
        ReplaceButton = new QPushButton(tr("&Replace"), this);
        ReplaceAllButton = new QPushButton(tr("Replace &All"), this);
        buttons->addWidget(ReplaceButton);
        buttons->addWidget(ReplaceAllButton);
    }
    CancelButton = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(CancelButton);
    buttons->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);

    connect(FindEdit, &QLineEdit::textChanged, this, &FindDialog::update_buttons);
    // The texts and options are read at the click, not when the dialog opens, so a request carries
    // what the boxes show at that moment.
    connect(FindNextButton, &QPushButton::clicked, this,
            [this] { Q_EMIT findNext(find_text(), options()); });
    if (replace) {
        connect(ReplaceButton, &QPushButton::clicked, this,
                [this] { Q_EMIT replaceNext(find_text(), replace_text(), options()); });
        connect(ReplaceAllButton, &QPushButton::clicked, this,
                [this] { Q_EMIT replaceAll(find_text(), replace_text(), options()); });
    }
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // The search box starts empty and has sent no textChanged yet, so the buttons are disabled
    // here by hand.
    update_buttons();
}

QString FindDialog::find_text() const {
    return FindEdit->text();
}

QString FindDialog::replace_text() const {
    return ReplaceEdit ? ReplaceEdit->text() : QString();
}

FindOptions FindDialog::options() const {
    FindOptions o;
    o.case_sensitive = MatchCaseBox->isChecked();
    o.whole_word = WholeWordBox->isChecked();
    o.backward = UpButton && UpButton->isChecked();
    return o;
}

void FindDialog::set_find_text(const QString& text) {
    // A different text sends textChanged, which updates the buttons. Selecting it lets the first
    // key typed replace the offered text.
    FindEdit->setText(text);
    FindEdit->selectAll();
}

void FindDialog::set_replace_enabled(bool enabled) {
    replace_enabled_ = enabled;
    update_buttons();
}

void FindDialog::update_buttons() {
    const bool any = !FindEdit->text().isEmpty();
    FindNextButton->setEnabled(any);
    // ReplaceAllButton is created together with ReplaceButton, so one null test covers both.
    if (ReplaceButton) {
        ReplaceButton->setEnabled(any && replace_enabled_);
        ReplaceAllButton->setEnabled(any && replace_enabled_);
    }
}
