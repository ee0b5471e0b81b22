#pragma once

#include "transfer/binary_transfer.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// The "Receive Binary File" dialog: a file to write, Start and Close, and a large label for
// the receive's progress. The receive itself runs in BinaryTransfer; the dialog only hands
// it the operator's clicks and shows what it reports.
class TBinaryReceiveForm : public QDialog, public BinaryReceiveView {
    Q_OBJECT
public:
    explicit TBinaryReceiveForm(BinaryTransfer& transfer, QWidget* parent = nullptr);
    ~TBinaryReceiveForm() override;

    // Menu "Receive Binary": enables "Start Receiving" and shows the dialog modally.
    int run_modal();

    // The save dialog for the file to write; `current` is the name in the field. Returns
    // the chosen path or an empty text. The main window sets its program save dialog here.
    std::function<QString(const QString& current)> ask_save_path;

    void set_receive_status(const QString& text) override;
    void set_start_enabled(bool on) override;
    void close_dialog() override;

    QLabel* ReceiveBinaryStatus = nullptr;
    QPushButton* GetBinaryFilenameButton = nullptr;
    QLineEdit* BinaryFilenameEdit = nullptr;
    QPushButton* StartBinaryRecieveButton = nullptr;
    QPushButton* ReceiveBinaryCloseButton = nullptr;

public Q_SLOTS:
    void GetBinaryFilenameButtonClick();
    void StartBinaryRecieveButtonClick();
    void ReceiveBinaryCloseButtonMouseUp();
    // Esc: ends a running receive and leaves the dialog open; otherwise closes it.
    void reject() override;

protected:
    // Closing by the window frame during a receive acts as the Close button.
    void closeEvent(QCloseEvent* event) override;

private:
    BinaryTransfer& transfer_;
};
