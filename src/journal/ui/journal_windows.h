#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// The "Journal" window: the transfer journal's rows, filtered by machine, program, dates
// and outcome, and exported as CSV.
class TJournalWindow : public QWidget {
    Q_OBJECT
public:
    TJournalWindow(const QString& data_folder, QWidget* parent = nullptr);

    // Where the export goes; a dialog unless a test sets it. Empty: nothing is written.
    std::function<QString()> ask_export_path;

    QLineEdit* machine_box() const { return machine_; }
    QLineEdit* program_box() const { return program_; }
    QLineEdit* from_box() const { return from_; }
    QLineEdit* to_box() const { return to_; }
    // Any outcome, then "Finished", "Cancelled", "Abandoned", "Failed" (every failure,
    // whatever its text); shown in the language's words.
    QComboBox* outcome_box() const { return outcome_; }
    QTableWidget* table() const { return table_; }
    QString message() const;
    // Title, buttons, hints and headings from the language table.
    void set_language();

public Q_SLOTS:
    void RefreshButtonClick();
    void ExportButtonClick();

private:
    QVariantMap filter() const;

    QString database_;
    QLineEdit* machine_;
    QLineEdit* program_;
    QLineEdit* from_;
    QLineEdit* to_;
    QComboBox* outcome_;
    QPushButton* refresh_;
    QPushButton* export_;
    QTableWidget* table_;
    QLabel* message_;
};

// The "History" window: a program's revisions and sends; two revisions shown side by side
// with the changed lines marked.
class THistoryWindow : public QWidget {
    Q_OBJECT
public:
    THistoryWindow(const QString& data_folder, QWidget* parent = nullptr);

    void show_program(const QString& program);
    QLineEdit* program_box() const { return program_; }
    QTableWidget* table() const { return table_; }
    QPlainTextEdit* old_view() const { return old_; }
    QPlainTextEdit* new_view() const { return new_; }
    // Lines (0-based, in the views) marked as removed, or as added.
    QList<int> marked_lines(bool added) const;
    QString message() const;
    void set_language();

public Q_SLOTS:
    void ShowButtonClick();
    // The two revisions selected (or the one selected and the one before it) side by side.
    void CompareSelection();

private:
    QString database_;
    QLineEdit* program_;
    QPushButton* show_;
    QPushButton* compare_;
    QTableWidget* table_;
    QPlainTextEdit* old_;
    QPlainTextEdit* new_;
    QLabel* message_;
    QList<int> removed_;
    QList<int> added_;
};

// The File menu's "Journal..." and "History..." and the windows they open (made on first
// use, children of `parent`). "History..." opens at `current_file`'s program; the file
// list's "History" opens at the file it names (show_history).
class JournalMenu : public QObject {
    Q_OBJECT
public:
    JournalMenu(QMenu* file_menu, QWidget* parent, const QString& data_folder,
                std::function<QString()> current_file);

    void show_journal();
    // `path` empty: the window as it was left.
    void show_history(const QString& path);
    // The texts of the entries and of the windows made so far, from the language table.
    void set_language();

    QAction* journal_action() const { return journal_action_; }
    QAction* history_action() const { return history_action_; }

private:
    QWidget* parent_;
    QString data_folder_;
    std::function<QString()> current_file_;
    QAction* journal_action_;
    QAction* history_action_;
    QPointer<TJournalWindow> journal_;
    QPointer<THistoryWindow> history_;
};
