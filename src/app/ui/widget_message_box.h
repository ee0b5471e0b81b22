#pragma once

#include "core/views.h"

#include <QPointer>
#include <QWidget>

// The message box seen by the core: a fresh TMy over the parent window for every message.
class WidgetMessageBox : public MessageBoxView {
public:
    explicit WidgetMessageBox(QWidget* parent) : parent_(parent) {}

    int run_box(const QString& title, const QString& body, int message_type) override;

private:
    QPointer<QWidget> parent_;
};
