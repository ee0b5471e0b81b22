/*
 * Builds the dialog and passes its clicks to the BinaryTransfer, which reports back through the
 * view methods for the status text, the Start button and closing. The dialog is registered as the
 * view from the end of its constructor until its destructor, so the transfer has to outlive it.
 * Each way of closing first asks whether a receive is running, because the transfer must then be
 * told.
 */
#include "transfer/ui/binary_receive_form.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TBinaryReceiveForm::TBinaryReceiveForm(BinaryTransfer& transfer, QWidget* parent)
    : QDialog(parent), transfer_(transfer) {
    setWindowTitle(QStringLiteral("Receive Binary File"));

    ReceiveBinaryStatus = new QLabel(QStringLiteral("---"), this);
    ReceiveBinaryStatus->setAlignment(Qt::AlignCenter);
    // The layout fixes the dialog to its size hint, so this width keeps it from shrinking around a
    // short text such as "---".
    ReceiveBinaryStatus->setMinimumWidth(360);
    QFont big = ReceiveBinaryStatus->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    ReceiveBinaryStatus->setFont(big);

    GetBinaryFilenameButton = new QPushButton(QStringLiteral("Filename to Save"), this);
    BinaryFilenameEdit = new QLineEdit(this);
    StartBinaryRecieveButton = new QPushButton(QStringLiteral("Start Receiving"), this);
    ReceiveBinaryCloseButton = new QPushButton(QStringLiteral("Close"), this);
    // Enter in the file-name field must not press a button by itself.
    for (QPushButton* b :
         {GetBinaryFilenameButton, StartBinaryRecieveButton, ReceiveBinaryCloseButton})
        b->setAutoDefault(false);

    auto* file_row = new QHBoxLayout;
    file_row->addWidget(GetBinaryFilenameButton);
    file_row->addWidget(BinaryFilenameEdit, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(StartBinaryRecieveButton);
    buttons->addStretch(1);
    buttons->addWidget(ReceiveBinaryCloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ReceiveBinaryStatus);
    layout->addLayout(file_row);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize); // a fixed dialog border

    connect(GetBinaryFilenameButton, &QPushButton::clicked, this,
            &TBinaryReceiveForm::GetBinaryFilenameButtonClick);
    connect(StartBinaryRecieveButton, &QPushButton::clicked, this,
            &TBinaryReceiveForm::StartBinaryRecieveButtonClick);
    // clicked comes when the button is released over it.
    connect(ReceiveBinaryCloseButton, &QPushButton::clicked, this,
            &TBinaryReceiveForm::ReceiveBinaryCloseButtonMouseUp);

    // Registered last, so the label and buttons exist before the transfer can report to them.
    transfer_.set_receive_view(this);
}

TBinaryReceiveForm::~TBinaryReceiveForm() {
    // Without this the transfer would keep a pointer to a destroyed dialog.
    transfer_.set_receive_view(nullptr);
}

int TBinaryReceiveForm::run_modal() {
    // The same dialog can be shown again, and an earlier receive may have left the button off
    // through set_start_enabled.
    StartBinaryRecieveButton->setEnabled(true);
    return exec();
}

void TBinaryReceiveForm::set_receive_status(const QString& text) {
    ReceiveBinaryStatus->setText(text);
}

void TBinaryReceiveForm::set_start_enabled(bool on) {
    StartBinaryRecieveButton->setEnabled(on);
}

void TBinaryReceiveForm::close_dialog() {
    // Calls done, not reject: the override below would stop a running receive and leave the dialog
    // open.
    QDialog::done(QDialog::Rejected);
}

void TBinaryReceiveForm::GetBinaryFilenameButtonClick() {
    const QString current = BinaryFilenameEdit->text();
    const QString path = ask_save_path ? ask_save_path(current)
                                       : QFileDialog::getSaveFileName(this, QString(), current);
    // An empty path means the choice was cancelled, so the name already in the field stays.
    if (!path.isEmpty())
        BinaryFilenameEdit->setText(path);
}

void TBinaryReceiveForm::StartBinaryRecieveButtonClick() {
    transfer_.StartBinaryRecieveButtonClick(BinaryFilenameEdit->text());
}

void TBinaryReceiveForm::ReceiveBinaryCloseButtonMouseUp() {
    transfer_.ReceiveBinaryCloseButtonMouseUp();
}

void TBinaryReceiveForm::reject() {
    if (transfer_.receiving()) {
        transfer_.stop_receive();
        return;
    }
    QDialog::reject();
}

void TBinaryReceiveForm::closeEvent(QCloseEvent* event) {
    if (transfer_.receiving()) {
        transfer_.ReceiveBinaryCloseButtonMouseUp();
        // Keeps the window open for now; the transfer can still close it through close_dialog.
        event->ignore();
        return;
    }
    // The base class calls reject() for a visible dialog, which finds no receive running and
    // closes it.
    QDialog::closeEvent(event);
}
