/*
 * Shows the bundled help in a QTextBrowser under Back, Forward and Contents buttons. The browser
 * keeps the page and its history, and the buttons and the window title follow its signals.
 * show_help_page loads a page here, while open_in_viewer hands a local file to the desktop.
 */
#include "app/ui/help_window.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

// The pages live in the windows library's resources; a static library's resources are
// linked only when something asks for them by name.
static void init_help_resources() {
    // The macro declares a function, so it must stand outside any namespace, unlike the helper
    // below.
    Q_INIT_RESOURCE(varnel);
}

namespace {
QToolButton* tool_button(QWidget* parent, QStyle::StandardPixmap icon, const QString& tip) {
    auto* button = new QToolButton(parent);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}
} // namespace

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    init_help_resources();
    setObjectName(QStringLiteral("HelpWindow"));
    resize(720, 560);

    BackButton = tool_button(this, QStyle::SP_ArrowBack, QStringLiteral("Back"));
    ForwardButton = tool_button(this, QStyle::SP_ArrowForward, QStringLiteral("Forward"));
    HomeButton = tool_button(this, QStyle::SP_DirHomeIcon, QStringLiteral("Contents"));
    // There is no history yet; the browser's two availability signals enable these later.
    BackButton->setEnabled(false);
    ForwardButton->setEnabled(false);

    Browser = new QTextBrowser(this);
    Browser->setObjectName(QStringLiteral("Browser"));
    Browser->setOpenExternalLinks(true);

    auto* bar = new QHBoxLayout;
    bar->addWidget(BackButton);
    bar->addWidget(ForwardButton);
    bar->addWidget(HomeButton);
    bar->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);
    layout->addWidget(Browser);

    connect(BackButton, &QToolButton::clicked, Browser, &QTextBrowser::backward);
    connect(ForwardButton, &QToolButton::clicked, Browser, &QTextBrowser::forward);
    // A normal page change, so Back returns to the page that was left.
    connect(HomeButton, &QToolButton::clicked, this,
            [this] { Browser->setSource(bundled_help_page(kIndexTopic)); });
    connect(Browser, &QTextBrowser::backwardAvailable, BackButton, &QToolButton::setEnabled);
    connect(Browser, &QTextBrowser::forwardAvailable, ForwardButton, &QToolButton::setEnabled);
    connect(Browser, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle(Browser->documentTitle()); });
}

void HelpWindow::show_help_page(const QUrl& url) {
    Browser->setSource(url);
    // show() alone would leave an already open window behind others.
    show();
    raise();
    activateWindow();
}

void HelpWindow::open_in_viewer(const QString& path) {
    // fromLocalFile escapes the path: in "a#1.pdf" the "#1.pdf" stays part of the name instead of
    // becoming a fragment.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
