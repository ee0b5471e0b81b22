/*
 * Builds a fixed-size modal box in the constructor and fills it in Mess, which sets the texts,
 * picks buttons and a picture by message type and runs the dialog. Each button keeps its result
 * code in a dynamic property; a click passes that code to done, which ends exec, and so Mess
 * returns it. Closing the box by other means goes through reject and gives the cancel code.
 */
#include "app/ui/message_box.h"

#include "core/messenger.h"
#include "core/product.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace {
constexpr int kClientWidth = 397;
constexpr int kClientHeight = 149;
constexpr int kPictureSize = 60;
constexpr int kPictureLeft = 18;
constexpr int kPictureTop = 18;
constexpr int kTextLeft = 90;
constexpr int kTextWidth = 297;
constexpr int kTitleHeight = 37;
constexpr int kBodyHeight = 45;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
// Measured up from the bottom edge: 149 - 25 - 12 puts the buttons at y 112, below the body text,
// which ends at 18 + 37 + 45 = 100.
constexpr int kButtonTop = kClientHeight - kButtonHeight - 12;
constexpr char kResultProperty[] = "messageResult";
} // namespace

TMy::TMy(QWidget* parent) : QDialog(parent) {
    setFixedSize(kClientWidth, kClientHeight);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);

    ImageWarning = make_picture("ImageWarning", QStyle::SP_MessageBoxWarning);
    ImageStop = make_picture("ImageStop", QStyle::SP_MessageBoxCritical);
    ImageQuestion = make_picture("ImageQuestion", QStyle::SP_MessageBoxQuestion);

    TitleLabel = new QLabel(this);
    TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
    TitleLabel->setGeometry(kTextLeft, kPictureTop, kTextWidth, kTitleHeight);
    QFont title_font = TitleLabel->font();
    title_font.setBold(true);
    title_font.setPixelSize(15);
    TitleLabel->setFont(title_font);

    BodyLabel = new QLabel(this);
    BodyLabel->setObjectName(QStringLiteral("BodyLabel"));
    BodyLabel->setGeometry(kTextLeft, kPictureTop + kTitleHeight, kTextWidth, kBodyHeight);

    // Messages carry file names and machine texts: never read them as markup.
    for (QLabel* label : {TitleLabel, BodyLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    // Ctrl+C copies the message as it was given (the label holds break opportunities).
    auto* copy = new QAction(this);
    copy->setShortcut(QKeySequence::Copy);
    connect(copy, &QAction::triggered, this, [this] {
        QGuiApplication::clipboard()->setText(
            shown_body_.isEmpty() ? shown_title_ : shown_title_ + QLatin1Char('\n') + shown_body_);
    });
    addAction(copy);

    // Three columns 142 pixels apart; the last ends at 303 + 75 = 378, which leaves the same 19
    // pixels on the right of the 397 wide box as on the left.
    Button1 = make_button("Button1", 19);
    Button2 = make_button("Button2", 161);
    Button3 = make_button("Button3", 303);

    FormCreate();
}

QLabel* TMy::make_picture(const char* name, int standard_pixmap) {
    auto* picture = new QLabel(this);
    picture->setObjectName(QString::fromLatin1(name));
    picture->setGeometry(kPictureLeft, kPictureTop, kPictureSize, kPictureSize);
    picture->setAlignment(Qt::AlignCenter);
    const QIcon icon =
        style()->standardIcon(QStyle::StandardPixmap(standard_pixmap), nullptr, this);
    // The picture is asked for at 48 pixels, so that it sits centred in the 60 pixel label with 6
    // to spare on each side.
    picture->setPixmap(icon.pixmap(kPictureSize - 12, kPictureSize - 12));
    return picture;
}

QPushButton* TMy::make_button(const char* name, int x) {
    auto* button = new QPushButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, kButtonTop, kButtonWidth, kButtonHeight);
    // Push buttons in a dialog are auto-default, so a change of focus would move the default mark;
    // with this off, the mark stays where Mess puts it.
    button->setAutoDefault(false);
    // The code is read at click time, so this one connection serves whatever set_up_button stores
    // later.
    connect(button, &QPushButton::clicked, this,
            [this, button] { done(button->property(kResultProperty).toInt()); });
    return button;
}

void TMy::FormCreate() {
    ImageStop->hide();
    ImageQuestion->hide();
    ImageStop->move(ImageWarning->pos());
    ImageQuestion->move(ImageWarning->pos());
    setWindowTitle(QString());
}

void TMy::set_up_button(QPushButton* button, const QString& caption, int result) {
    button->setText(caption);
    button->setProperty(kResultProperty, result);
    button->show();
}

int TMy::Mess(const QString& Title, const QString& Body, int MessageType) {
    setWindowTitle(QString::fromLatin1(kProductName));
    shown_title_ = Title;
    shown_body_ = Body;
    TitleLabel->setText(Title);
    BodyLabel->setText(message_body_text(Body));

    // Everything is hidden and the default mark dropped first, so each case below only has to show
    // what its type needs.
    for (QPushButton* button : {Button1, Button2, Button3}) {
        button->hide();
        button->setDefault(false);
    }
    for (QLabel* picture : {ImageWarning, ImageStop, ImageQuestion})
        picture->hide();

    QPushButton* ok_button = nullptr;
    switch (MessageType) {
    case MT_INFO:
    case MT_ALWAYS:
        set_up_button(Button3, QStringLiteral("OK"), MR_OK);
        ok_button = Button3;
        ImageWarning->show();
        break;
    case MT_QUESTION:
        set_up_button(Button2, QStringLiteral("OK"), MR_OK);
        set_up_button(Button3, QStringLiteral("Cancel"), MR_CANCEL);
        ok_button = Button2;
        ImageStop->show();
        break;
    default:
        break; // the program uses no other types; such a box can only be closed
    }
    // Enter presses OK in a question too, so Cancel has to be chosen on purpose.
    if (ok_button) {
        ok_button->setDefault(true);
        ok_button->setFocus();
    }
    return exec();
}

// QDialog sends Escape and the frame's close button here. Its own reject would end exec with 0,
// which is neither of the button codes.
void TMy::reject() {
    done(MR_CANCEL);
}
