/*
 * Builds the About window once and replays its two-stage animation on every showing. Showing it
 * resets both labels and starts the product text; when that label reports it has finished, the
 * version panel is placed below the first and its own letters start. Hiding it stops both labels,
 * so no late signal brings the second panel up.
 */
#include "app/ui/about_box.h"

#include "app/ui/appearing_label.h"
#include "app/ui/star_field.h"
#include "core/product.h"
#include "i18n/text_table.h"

#include <QFrame>
#include <QPushButton>
#include <QScreen>

namespace {
constexpr int kClientWidth = 269;
constexpr int kClientHeight = 218;
constexpr int kPanel1Top = 28;
constexpr int kPanelGap = 14;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

QFrame* black_panel(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::black);
    panel->setPalette(palette);
    return panel;
}

// The labels keep their own colours and sizes whatever style the program wears.
AppearingLabel* label_in(QFrame* panel, const QColor& color, int pixel_size, bool bold) {
    auto* label = new AppearingLabel(panel);
    QFont font = label->font();
    font.setPixelSize(pixel_size);
    font.setBold(bold);
    label->setFont(font);
    label->setColor(color);
    return label;
}
} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setFixedSize(kClientWidth, kClientHeight);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);

    // Made before the panels and the button, so these siblings are stacked above the stars.
    Stars = new StarField(this);
    Stars->setGeometry(rect());

    Panel1 = black_panel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    ProductLabel = label_in(Panel1, Qt::red, 16, true);
    ProductLabel->setObjectName(QStringLiteral("ProductLabel"));

    Panel2 = black_panel(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    VersionLabel = label_in(Panel2, Qt::cyan, 11, false);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // Centred at x = (269 - 75) / 2 = 97, with 12 pixels left below the button.
    OKButton->setGeometry((kClientWidth - kButtonWidth) / 2, kClientHeight - kButtonHeight - 12,
                          kButtonWidth, kButtonHeight);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    // This connection is what starts the second stage; nothing else fills or shows the version
    // label.
    connect(ProductLabel, &AppearingLabel::finished, this, &TAboutBox::ProductLabelFinished);
}

void TAboutBox::showEvent(QShowEvent* event) {
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    // Runs before the base class handles the event, so the panels are already reset and placed.
    FormActivate();
    QDialog::showEvent(event);
}

void TAboutBox::FormActivate() {
    setWindowTitle(T("T_ABOUT"));

    VersionLabel->setText(QString());
    VersionLabel->hide();
    Panel2->hide();

    ProductLabel->setText(about_title_text());
    // setText() has sized the label to its whole text, so the panel can be placed before any
    // letter is in view.
    const int width = ProductLabel->width();
    ProductLabel->move(0, 2);
    // A label 200 wide puts the panel at x = 134 - 100 = 34, with a width of 205.
    Panel1->setGeometry(kClientWidth / 2 - width / 2, kPanel1Top, width + 5,
                        ProductLabel->height() + 4);
    ProductLabel->show();
    Panel1->show();
    // Has to come last: an empty text finishes at once, and ProductLabelFinished() then reads the
    // geometry of Panel1 from inside this call.
    ProductLabel->start();
}

void TAboutBox::ProductLabelFinished() {
    VersionLabel->setText(about_version_text());
    const int width = VersionLabel->width();
    VersionLabel->move(10, 2);
    // The extra 10 to the left makes up for the label's offset in the panel. A label 100 wide puts
    // the panel at 74 and the text at 84, which centres the text itself.
    Panel2->setGeometry(kClientWidth / 2 - width / 2 - 10, Panel1->geometry().bottom() + kPanelGap,
                        width + 10, VersionLabel->height() + 4);
    VersionLabel->show();
    Panel2->show();
    VersionLabel->start();
}

void TAboutBox::finish_animations() {
    // The order matters: finishing the product label runs ProductLabelFinished() within this call,
    // which gives the version label the text that the next line completes.
    ProductLabel->finish();
    VersionLabel->finish();
}

void TAboutBox::hideEvent(QHideEvent* event) {
    // The star field stops by itself when hidden; the labels are put away so that the
    // next opening starts from nothing.
    ProductLabel->stop();
    // Stopping emits no finished signal, unlike finish(), so the second stage is not set off while
    // the window hides.
    VersionLabel->stop();
    ProductLabel->hide();
    VersionLabel->hide();
    QDialog::hideEvent(event);
}
