#pragma once

#include "serial/serial_device.h"

#include <memory>

class PosixSerialDevice;
class TcpSerialDevice;
class Rfc2217SerialDevice;

// The program's port as a profile names it: each opening looks at the device text and
// opens a local terminal device, a raw TCP port of a device server ("socket://HOST:PORT")
// or a Telnet COM port ("rfc2217://HOST:PORT"). The engines hold this one object for the
// whole run and never learn which kind of device is behind it; every operation and every
// event goes through to the device of the current opening.
class SwitchingSerialDevice : public SerialDevice {
    Q_OBJECT
public:
    explicit SwitchingSerialDevice(QObject* parent = nullptr);
    ~SwitchingSerialDevice() override;

    bool paces_writes() const override;
    bool moves_data_without_events() const override;
    bool shares_pacing() const override;
    void pacer_queue(QByteArrayView bytes, qsizetype low_water) override;
    LinePacer::Progress pacer_progress() override;
    void pacer_resume() override;
    bool pacer_quiet() const override;
    qsizetype pacer_cancel() override;
    // The device of the current (or last) opening; null before the first.
    SerialDevice* current() const { return current_; }

protected:
    bool do_open() override;
    void do_close() override;
    bool do_apply_flow_control() override;
    bool do_purge(bool read, bool write) override;
    bool do_set_dtr(bool on) override;
    bool do_set_rts(bool on) override;
    bool do_act_as_if_xon_received() override;
    bool do_reset_device() override;
    qint64 do_write(const char* data, qint64 size) override;
    QByteArray do_read_all() override;
    bool do_cts() const override;
    bool do_output_held_for_xoff() const override;
    bool do_drain_output() override;

private:
    SerialDevice* device_for(const QString& path);
    void attach(SerialDevice* device);
    // The inner device went away under an operation: this port goes with it.
    bool follow_loss();
    bool take_result(bool ok);

    PosixSerialDevice* local_ = nullptr;
    TcpSerialDevice* raw_ = nullptr;
    Rfc2217SerialDevice* telnet_ = nullptr;
    SerialDevice* current_ = nullptr;
};
