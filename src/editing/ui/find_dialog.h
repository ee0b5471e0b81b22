#pragma once

#include "editing/line_store.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The editor's Find and Replace dialogs: modeless, they stay open while the operator works
// in the editor, and hand each request to the editor through a signal.
class FindDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Find, Replace };

    explicit FindDialog(Mode mode, QWidget* parent = nullptr);

    Mode mode() const { return mode_; }
    QString find_text() const;
    QString replace_text() const;
    FindOptions options() const;
    void set_find_text(const QString& text);
    // Replacing is offered only while the editor may be changed.
    void set_replace_enabled(bool enabled);

    QLineEdit* FindEdit = nullptr;
    QLineEdit* ReplaceEdit = nullptr; // Replace only
    QCheckBox* WholeWordBox = nullptr;
    QCheckBox* MatchCaseBox = nullptr;
    QRadioButton* UpButton = nullptr; // Find only
    QRadioButton* DownButton = nullptr;
    QPushButton* FindNextButton = nullptr;
    QPushButton* ReplaceButton = nullptr; // Replace only
    QPushButton* ReplaceAllButton = nullptr;
    QPushButton* CancelButton = nullptr;

Q_SIGNALS:
    void findNext(const QString& text, FindOptions options);
    void replaceNext(const QString& text, const QString& replacement, FindOptions options);
    void replaceAll(const QString& text, const QString& replacement, FindOptions options);

private:
    void update_buttons();

    Mode mode_;
    bool replace_enabled_ = true;
};

// What the dialogs say when the text is not there.
inline const char* const kFindNotFoundText =
    "Finished searching the document. The search item was not found.";
inline const char* const kReplaceNotFoundText = "Text not found";
