#pragma once

#include <QDialog>

class AppearingLabel;
class QFrame;
class QPushButton;
class StarField;

// Help → About: product, company and version over a flying star field. Created once and
// reused; every opening starts the animations from the beginning. Open it with exec().
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // Brings both labels fully into view at once, as if the animations had run.
    void finish_animations();

    StarField* Stars = nullptr;
    QFrame* Panel1 = nullptr;
    AppearingLabel* ProductLabel = nullptr; // name, company, trademarks
    QFrame* Panel2 = nullptr;
    AppearingLabel* VersionLabel = nullptr; // "Ver. " + version, after the first
    QPushButton* OKButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormActivate();
    void ProductLabelFinished();
};
