#pragma once

#include <QDialog>

class QGroupBox;
class QPushButton;
class QRadioButton;

// The "Print Columns" dialog: the operator picks one to four columns and starts the print.
// It does not block: "Print" hides it and asks for the print through printRequested.
class TPrint_Columns : public QDialog {
    Q_OBJECT
public:
    explicit TPrint_Columns(QWidget* parent = nullptr);

    // The number of the selected button; 1 when none is selected.
    int get_columns() const;
    // Selects the button for 1..4; other values change nothing.
    void set_columns(int columns);
    void set_language();

    QGroupBox* GroupBox1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QRadioButton* RadioButton4 = nullptr;
    QPushButton* BitBtn1 = nullptr; // Print
    QPushButton* BitBtn2 = nullptr; // Cancel

Q_SIGNALS:
    void printRequested(int columns);

private:
    void BitBtn1Click();
    QRadioButton* button(int columns) const;
};
