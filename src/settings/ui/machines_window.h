#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class Messenger;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

// The machines window: adds, deletes, renames and reorders the machine profiles of DNC.ini.
// Add, Delete and Rename write the file at once; a new order is written when the window
// closes, whichever way it closes. Every write replaces the file atomically.
class TMachines : public QDialog {
    Q_OBJECT
public:
    TMachines(const QString& ini_path, Messenger& messenger, QWidget* parent = nullptr);

    // What the window needs of the main window's machine selector.
    struct Hooks {
        std::function<QStringList()> selector_items;
        std::function<void()> set_machine_dropdown; // refill from DNC.ini
        std::function<void(const QStringList&)> set_selector_items;
        // A machine was renamed in the file (the main window's current machine follows).
        std::function<void(const QString& old_name, const QString& new_name)> machine_renamed;
    } hooks;

    void set_machines_language();
    QStringList listed() const;

    QLabel* Label3 = nullptr;
    QListWidget* TntListBox1 = nullptr;
    QToolButton* UpButton = nullptr;
    QToolButton* DownButton = nullptr;
    QGroupBox* NgGroupBox1 = nullptr;
    QLineEdit* TntEdit1 = nullptr;
    QPushButton* AddButton = nullptr;
    QGroupBox* TeGroupBox1 = nullptr;
    QPushButton* DeleteButton = nullptr;
    QGroupBox* TeGroupBox2 = nullptr;
    QLineEdit* TeEdit1 = nullptr;
    QPushButton* RenameButton = nullptr;
    QPushButton* CloseButton = nullptr;

public Q_SLOTS:
    void FormActivate();
    void TntListBox1Click();
    void AddButtonClick();
    void DeleteButtonClick();
    void RenameButtonClick();
    void UpButtonClick();
    void DownButtonClick();
    void CloseButtonClick();
    // Every way of closing (Close, Esc, the frame, Add, Delete) comes here.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormClose();
    void refuse(const QString& why);
    void swap_rows(int from, int to);

    QString ini_path_;
    Messenger& messenger_;
    bool moved_ = false;
};
