#include "automation/varnele_object.h"

TVarnelE::TVarnelE(QObject* parent) : QObject(parent) {
    new VarnelEAdaptor(this);
    new VarnelEEventsAdaptor(this);
}

VarnelEAdaptor::VarnelEAdaptor(TVarnelE* object) : QDBusAbstractAdaptor(object), object_(object) {}

void VarnelEAdaptor::OnGetFile() {
    object_->raise_on_get_file();
}

QString VarnelEAdaptor::OnBeforeSendLine(const QString& Line) {
    object_->raise_on_before_send_line(Line);
    return Line;
}

VarnelEEventsAdaptor::VarnelEEventsAdaptor(TVarnelE* object) : QDBusAbstractAdaptor(object) {
    // The adaptor relays its object's signals; the bus sees them on this interface.
    setAutoRelaySignals(true);
}
