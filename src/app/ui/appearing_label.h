#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A label whose letters come into view one after another. It is always as large as its
// whole text, so that the window can place it before the letters appear.
class AppearingLabel : public QWidget {
    Q_OBJECT
public:
    explicit AppearingLabel(QWidget* parent = nullptr);

    void setText(const QString& text); // sizes the label to the text; no letter in view
    QString text() const { return text_; }
    void setColor(const QColor& color);

    void start();  // from no letter, one more every tick
    void finish(); // every letter at once
    void stop();   // halts where it is
    bool is_finished() const { return shown_ >= letter_count(); }
    QString shown_text() const; // the text as far as it is in view

    QSize sizeHint() const override;

Q_SIGNALS:
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void step();
    int letter_count() const;

    QString text_;
    QColor color_ = Qt::white;
    int shown_ = 0; // letters in view, line breaks not counted
    QTimer timer_;
};
