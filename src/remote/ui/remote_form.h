#pragma once

#include "remote/local_addresses.h"
#include "remote/remote_settings.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The Remote dialog: switches the HTTP remote control on and off and chooses the address
// and port it listens on. It is kept for the program's life, so what was typed stays in
// its controls; only OK hands the values on.
class TRemoteForm : public QDialog {
    Q_OBJECT
public:
    explicit TRemoteForm(QWidget* parent = nullptr);

    // Where the address list comes from; tests give a fixed list.
    std::function<QList<AdapterInfo>()> adapters = workstation_adapters;
    // Run by OK with the values entered, before the dialog closes.
    std::function<void(const RemoteSettings&)> on_ok;

    // Shows the settings in the controls.
    void FormCreate(const RemoteSettings& settings);
    void enable_items(bool on);
    void display_ip_address();
    RemoteSettings entered() const;

    QCheckBox* UseInternetServer = nullptr;
    QComboBox* IPAddressCombo = nullptr;
    QComboBox* PortCombo = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

public Q_SLOTS:
    void UseInternetServerClick();
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;
};
