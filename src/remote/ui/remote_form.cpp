/*
 * Builds the Remote dialog and moves settings between a RemoteSettings value and its controls.
 * FormCreate fills the controls, showing the dialog or clicking the check box refreshes the
 * enabled state and the address list, and OK passes the entered values to on_ok. The address list
 * is rebuilt from adapters each time, while the text in the address box is carried over.
 */
#include "remote/ui/remote_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TRemoteForm::TRemoteForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("DNC Remote"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    UseInternetServer = new QCheckBox(QStringLiteral("Use Remote"));
    Label3 = new QLabel(QStringLiteral("IP Address:"));
    Label1 = new QLabel(QStringLiteral("Port:"));
    IPAddressCombo = new QComboBox;
    IPAddressCombo->setEditable(true);
    IPAddressCombo->setMinimumContentsLength(15);
    PortCombo = new QComboBox;
    PortCombo->setEditable(true);
    PortCombo->addItems({QStringLiteral("8081"), QStringLiteral("8080"), QStringLiteral("80")});
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), tr("OK"));
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), tr("Cancel"));
    BitBtn1->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(Label3, 0, 0);
    grid->addWidget(IPAddressCombo, 0, 1);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(PortCombo, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(UseInternetServer);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // Ties the dialog to the layout's size hint, so the user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // clicked fires only on user action, so setChecked in FormCreate doesn't reach the slot;
    // showEvent brings the controls up to date instead.
    connect(UseInternetServer, &QCheckBox::clicked, this, &TRemoteForm::UseInternetServerClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TRemoteForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    UseInternetServer->setText(QStringLiteral("Use Internet Server"));
}

void TRemoteForm::FormCreate(const RemoteSettings& s) {
    UseInternetServer->setChecked(s.use_internet_server);
    const int port = PortCombo->findText(s.ip_port);
    if (port >= 0)
        PortCombo->setCurrentIndex(port);
    // Set after the index, which would replace the text; a port outside the list, such as 9000, is
    // still shown.
    PortCombo->setEditText(s.ip_port);
    IPAddressCombo->setEditText(s.ip_address);
}

void TRemoteForm::showEvent(QShowEvent* event) {
    enable_items(UseInternetServer->isChecked());
    QDialog::showEvent(event);
}

void TRemoteForm::UseInternetServerClick() {
    enable_items(UseInternetServer->isChecked());
}

// Pass the check box's own state: display_ip_address reads the box itself, not this argument.
void TRemoteForm::enable_items(bool on) {
    Label3->setEnabled(on);
    Label1->setEnabled(on);
    PortCombo->setEnabled(on);
    display_ip_address();
}

void TRemoteForm::display_ip_address() {
    // Taken before clear(), which also empties the edit text.
    const QString remembered = IPAddressCombo->currentText();
    IPAddressCombo->clear();
    if (UseInternetServer->isChecked())
        IPAddressCombo->addItems(local_address_list(adapters()));
    // Restored after the items are added, because filling an empty combo box selects its first
    // entry. With nothing remembered, the first local address is chosen.
    if (!remembered.isEmpty())
        IPAddressCombo->setEditText(remembered);
    else if (IPAddressCombo->count() > 0)
        IPAddressCombo->setCurrentIndex(0);
    if (PortCombo->currentText().isEmpty())
        PortCombo->setCurrentIndex(PortCombo->findText(QStringLiteral("8081")));
}

RemoteSettings TRemoteForm::entered() const {
    // Filled by position: port before address. Both are strings, so a swap would still compile.
    return {UseInternetServer->isChecked(), PortCombo->currentText(),
            IPAddressCombo->currentText()};
}

void TRemoteForm::BitBtn1Click() {
    // The values are read before display_ip_address runs, so an address left blank is handed on
    // blank even though the box is then filled.
    if (on_ok)
        on_ok(entered());
    display_ip_address();
    accept();
}
