/*
 * Stands for one serial port whose real work is done by an inner device, picked from the address
 * at each open. Inner devices are made on first use and kept for later opens, and current_ points
 * at the one chosen last, even after a close. Calls go down to current_; its signals come back
 * through the connections made in attach() and are reported again as this port's own. Errors
 * travel up the same way: take_result() copies them, and follow_loss() closes this port when the
 * inner one was lost.
 */
#include "serial/switching_serial_device.h"

#include "serial/device_address.h"
#include "serial/posix_serial_device.h"
#include "serial/rfc2217_serial_device.h"
#include "serial/tcp_serial_device.h"

SwitchingSerialDevice::SwitchingSerialDevice(QObject* parent) : SerialDevice(parent) {}

// do_close() is pure virtual in the base class, so closing has to happen here, while this override
// still exists. The inner devices are children and outlive this body.
SwitchingSerialDevice::~SwitchingSerialDevice() {
    close();
}

bool SwitchingSerialDevice::paces_writes() const {
    return current_ && current_->paces_writes();
}

bool SwitchingSerialDevice::moves_data_without_events() const {
    return current_ && current_->moves_data_without_events();
}

bool SwitchingSerialDevice::shares_pacing() const {
    return current_ && current_->shares_pacing();
}

void SwitchingSerialDevice::pacer_queue(QByteArrayView bytes, qsizetype low_water) {
    if (current_)
        current_->pacer_queue(bytes, low_water);
}

LinePacer::Progress SwitchingSerialDevice::pacer_progress() {
    return current_ ? current_->pacer_progress() : LinePacer::Progress{};
}

void SwitchingSerialDevice::pacer_resume() {
    if (current_)
        current_->pacer_resume();
}

bool SwitchingSerialDevice::pacer_quiet() const {
    return current_ && current_->pacer_quiet();
}

qsizetype SwitchingSerialDevice::pacer_cancel() {
    return current_ ? current_->pacer_cancel() : 0;
}

// Each device is attached only once, when it is created; a second attach() would deliver every
// event twice.
SerialDevice* SwitchingSerialDevice::device_for(const QString& path) {
    switch (parse_device_address(path).kind) {
    case DeviceAddress::Kind::RawTcp:
        if (!raw_)
            attach(raw_ = new TcpSerialDevice(this));
        return raw_;
    case DeviceAddress::Kind::Rfc2217:
        if (!telnet_)
            attach(telnet_ = new Rfc2217SerialDevice(this));
        return telnet_;
    case DeviceAddress::Kind::Local:
        break;
    }
    if (!local_)
        attach(local_ = new PosixSerialDevice(this));
    return local_;
}

// The inner device reports everything; this port filters by its own monitored events and
// holds its own events back while one of its handlers runs.
void SwitchingSerialDevice::attach(SerialDevice* d) {
    d->set_monitored_events(SerialEvent::All);
    // Evaluated when a signal arrives, not when it is connected, so a late event from a device
    // that has since been switched away, or after this port closed, is dropped.
    const auto mine = [this, d] { return d == current_ && is_open(); };
    connect(d, &SerialDevice::characters_received, this, [this, mine](int count) {
        if (mine())
            report_received(count);
    });
    connect(d, &SerialDevice::event_character_received, this, [this, mine] {
        if (mine())
            report_event_character();
    });
    connect(d, &SerialDevice::cts_changed, this, [this, mine](bool on) {
        if (mine())
            report_cts(on);
    });
    connect(d, &SerialDevice::dsr_changed, this, [this, mine](bool on) {
        if (mine())
            report_dsr(on);
    });
    connect(d, &SerialDevice::line_error, this, [this, mine](int errors) {
        if (mine())
            report_line_error(errors);
    });
    connect(d, &SerialDevice::transmit_queue_empty, this, [this, mine] {
        if (mine())
            report_transmit_queue_empty();
    });
    connect(d, &SerialDevice::device_lost, this, [this, d] {
        if (d == current_)
            follow_loss();
    });
}

// True only when this call closed the port. A loss can be noticed twice, by a failing call and
// later by device_lost(); the second time is_open() is already false and nothing happens.
bool SwitchingSerialDevice::follow_loss() {
    if (!current_ || !current_->was_lost() || !is_open())
        return false;
    // Code and text are taken before report_lost(), which closes this port, and set again after it
    // because it carries only the code.
    const int code = current_->error_code();
    const QString text = current_->error_text();
    report_lost(code);
    set_error(code, text);
    return true;
}

bool SwitchingSerialDevice::take_result(bool ok) {
    if (!ok && !follow_loss())
        set_error(current_->error_code(), current_->error_text());
    return ok;
}

bool SwitchingSerialDevice::do_open() {
    SerialDevice* d = device_for(device_path());
    if (current_ && current_ != d)
        current_->close();
    // Set before the open is tried and kept if it fails.
    current_ = d;
    d->set_device_path(device_path());
    d->set_baud_rate(baud_rate());
    d->set_data_bits(data_bits());
    d->set_parity(parity());
    d->set_stop_bits(stop_bits());
    d->set_receive_queue_size(receive_queue_size());
    d->set_send_queue_size(send_queue_size());
    d->set_connect_timeout_ms(connect_timeout_ms());
    d->set_event_character(event_character());
    d->flow_ = flow_control();
    if (d->open())
        return true;
    set_error(d->error_code(), d->error_text());
    return false;
}

void SwitchingSerialDevice::do_close() {
    if (current_)
        current_->close();
}

bool SwitchingSerialDevice::do_apply_flow_control() {
    // Goes through update_flow() because the inner device keeps its own copy of the fields, which
    // must change too.
    return take_result(current_->update_flow(flow_control()));
}

bool SwitchingSerialDevice::do_purge(bool read, bool write) {
    return take_result(current_->do_purge(read, write));
}

bool SwitchingSerialDevice::do_set_dtr(bool on) {
    return take_result(current_->do_set_dtr(on));
}

bool SwitchingSerialDevice::do_set_rts(bool on) {
    return take_result(current_->do_set_rts(on));
}

bool SwitchingSerialDevice::do_act_as_if_xon_received() {
    return take_result(current_->do_act_as_if_xon_received());
}

bool SwitchingSerialDevice::do_reset_device() {
    return take_result(current_->do_reset_device());
}

qint64 SwitchingSerialDevice::do_write(const char* data, qint64 size) {
    // Wraps the caller's bytes without copying, so they must stay valid until the write returns.
    const QByteArray bytes = QByteArray::fromRawData(data, size);
    const WriteControl* control = write_control();
    const qint64 n = control ? current_->write(bytes, *control) : current_->write(bytes);
    // A short count is no error: if stop ends a 100-byte write after 40, 40 is returned and the
    // error stays untouched.
    if (n < 0)
        take_result(false);
    return n;
}

QByteArray SwitchingSerialDevice::do_read_all() {
    // The bytes are taken first, so that data read just before a hang-up still reaches the caller
    // although follow_loss() then closes the port.
    QByteArray bytes = current_->read_all();
    follow_loss();
    return bytes;
}

bool SwitchingSerialDevice::do_cts() const {
    return current_->do_cts();
}

bool SwitchingSerialDevice::do_drain_output() {
    // False means output is still queued, not that a call failed, so no error is copied.
    return current_->do_drain_output();
}

bool SwitchingSerialDevice::do_output_held_for_xoff() const {
    return current_->do_output_held_for_xoff();
}
