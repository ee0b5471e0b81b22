#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The program's modal message box: a picture, a bold title, a body and up to three
// buttons. One box lives for one message (see WidgetMessageBox).
class TMy : public QDialog {
    Q_OBJECT
public:
    explicit TMy(QWidget* parent = nullptr);

    // Shows the message modally and returns the result of the button pressed: 1 OK,
    // 2 Cancel; 2 as well when the box is closed by its frame or by Escape.
    int Mess(const QString& Title, const QString& Body, int MessageType);

    QLabel* ImageWarning = nullptr;
    QLabel* ImageStop = nullptr;
    QLabel* ImageQuestion = nullptr;
    QLabel* TitleLabel = nullptr;
    QLabel* BodyLabel = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;

public Q_SLOTS:
    void reject() override;

private:
    void FormCreate();
    void set_up_button(QPushButton* button, const QString& caption, int result);
    QLabel* make_picture(const char* name, int standard_pixmap);
    QPushButton* make_button(const char* name, int x);

    QString shown_title_; // as given, for Ctrl+C
    QString shown_body_;
};
