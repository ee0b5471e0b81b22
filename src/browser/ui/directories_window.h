#pragma once

#include "settings/shortcuts.h"

#include <QDialog>

#include <functional>

class Messenger;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolButton;

// Adds or edits one directory shortcut: a description and a folder.
class TNewDirectory : public QDialog {
    Q_OBJECT
public:
    TNewDirectory(const QString& data_folder, Messenger& messenger, QWidget* parent = nullptr);

    int edit_mode = 2; // 1 edit the selected row, 2 add a row
    std::function<QString(const QString& start)> ask_folder;

    QLabel* TeThemeLabel1 = nullptr;
    QLineEdit* tntEdit1 = nullptr; // description
    QLabel* TeThemeLabel2 = nullptr;
    QLineEdit* tntEdit2 = nullptr;         // path
    QPushButton* tntBitBtn2 = nullptr;     // Browse
    QPushButton* tethemeButton1 = nullptr; // OK
    QPushButton* tntBitBtn1 = nullptr;     // Cancel

public Q_SLOTS:
    void tntBitBtn2Click();
    void tethemeButton1Click();

private:
    QString data_folder_;
    Messenger& messenger_;
};

// The directory shortcuts window: the grid of shortcuts that the main window's shortcut
// selector offers, edited here and written to the section "Dirs" of DNC.ini by Save.
class TDirectories : public QDialog {
    Q_OBJECT
public:
    TDirectories(const QString& ini_path, const QString& data_folder, Messenger& messenger,
                 QWidget* parent = nullptr);

    // The main window's side of LoadDirectories.
    struct Hooks {
        QComboBox* selector = nullptr;
        std::function<void(bool)> set_guard;
        std::function<bool(const QString&)> check_shortcut;
        std::function<QString()> read_folder;  // the profile's DefaultDir
        std::function<QString()> shown_folder; // the file list's folder
        std::function<void()> update_caption;
    } hooks;

    void LoadDirectories();
    void set_directories_language();
    // The grid's shortcuts, row 1 first.
    std::vector<DirectoryShortcut> rows() const;
    int selected_row() const; // 0-based, -1 for none
    void select_row(int row);
    bool changed() const { return changed_; }

    QLabel* Label1 = nullptr;
    QTableWidget* ListView1 = nullptr;
    QToolButton* SpinUp = nullptr;     // upper half of SpinButton1
    QToolButton* SpinDown = nullptr;   // lower half
    QPushButton* tntBitBtn1 = nullptr; // Add
    QPushButton* tntBitBtn2 = nullptr; // Edit
    QPushButton* tntBitBtn3 = nullptr; // Remove
    QPushButton* tntBitBtn5 = nullptr; // Save
    QPushButton* tntBitBtn4 = nullptr; // Cancel
    TNewDirectory* NewDirectory = nullptr;

public Q_SLOTS:
    void tntBitBtn1Click();
    void tntBitBtn2Click();
    void tntBitBtn3Click();
    void SpinButton1UpClick();
    void SpinButton1DownClick();
    void tntBitBtn5Click();
    void tntBitBtn4Click();
    void reject() override; // Esc and the frame act as Cancel

private:
    void set_row(int row, const DirectoryShortcut& s);
    void swap_rows(int a, int b);
    void run_editor();

    QString ini_path_;
    QString data_folder_;
    Messenger& messenger_;
    bool changed_ = false;
};
