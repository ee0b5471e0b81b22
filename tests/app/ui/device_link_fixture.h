#pragma once

// The main window on a serial device that can go away and come back: the machine's
// device is a symbolic link (as udev makes for a USB adapter) in a temporary data folder,
// removed and made again to point at another pseudo-terminal.

#include "app/ui/main_window.h"
#include "core/memory_views.h"
#include "support/machine_harness.h"
#include "support/test_files.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

inline QByteArray long_program(int lines) {
    QByteArray p = "%\n";
    for (int i = 1; i <= lines; ++i)
        p += "N" + QByteArray::number(i * 10) + " G01 X" + QByteArray::number(i) + ".5 Y-2.\n";
    return p + "M30\n%\n";
}

// The simulator's line settings, as the window's profile has them.
inline const QStringList kLine = kFastLine;
inline const QString kIoError = "An I/O error occurred during communications with the device.";

class DeviceLinkFixture {
protected:
    std::unique_ptr<QTemporaryDir> dir_;
    MemoryMessageBox box_;
    QStringList notes_;

    // A new data folder, no boxes and no notes.
    void fresh() {
        dir_ = std::make_unique<QTemporaryDir>();
        notes_.clear();
        box_.shown.clear();
    }

    QString data() const { return dir_->path() + "/"; }
    // The configured device: a link to the simulator's pseudo-terminal.
    QString link() const { return data() + "ttyNC"; }

    // Empty `target`: the device is gone.
    bool point_link_at(const QString& target) {
        QFile::remove(link());
        return target.isEmpty() || QFile::link(target, link());
    }

    std::unique_ptr<TPunch_d> make(const QByteArray& extra = {}) {
        const QByteArray ini = "[Varnel]\r\n[SIM]\r\nCommDevice=" + link().toUtf8() +
                               "\r\nCommBaudRate=115200\r\nCommDataBits=8\r\nCommParity=N\r\n"
                               "CommStopBits=1\r\nEOB=2\r\nPunchType=1\r\nCommHandshake=0\r\n"
                               "DefaultDir=" +
                               data().toUtf8() + "\r\n" + extra;
        if (!write_file(data() + "DNC.ini", ini))
            return nullptr;
        auto w = std::make_unique<TPunch_d>(data(), parse_command_line({}), &box_);
        w->ask_yes_no = [](const QString&, const QString&) { return false; };
        w->status_echo = [this](const QString& text) { notes_ << text; };
        w->finish_start();
        return w;
    }
};
