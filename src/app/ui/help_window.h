#pragma once

#include "core/help.h"

#include <QWidget>

class QTextBrowser;
class QToolButton;

// The help pages in a window of their own, beside the main window (not modal): the
// operator can read while working.
class HelpWindow : public QWidget, public HelpView {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    void show_help_page(const QUrl& url) override;
    void open_in_viewer(const QString& path) override;

    QTextBrowser* Browser = nullptr;
    QToolButton* BackButton = nullptr;
    QToolButton* ForwardButton = nullptr;
    QToolButton* HomeButton = nullptr;
};
