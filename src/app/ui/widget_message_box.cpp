#include "app/ui/widget_message_box.h"

#include "app/ui/message_box.h"

int WidgetMessageBox::run_box(const QString& title, const QString& body, int message_type) {
    // Held by a guarded pointer: if the parent window goes away while the box runs, it
    // takes the box with it and nothing is deleted twice.
    QPointer<TMy> box = new TMy(parent_);
    const int result = box->Mess(title, body, message_type);
    delete box;
    return result;
}
