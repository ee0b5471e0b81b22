#pragma once

#include "machine_process.h"

#include <QByteArray>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// The simulator's settings for a fast line, as the tests' profiles have them: 115200 baud,
// 8 data bits, no parity, 1 stop bit, LF line ends.
inline const QStringList kFastLine = {"--baud", "115200",      "--data-bits", "8",     "--parity",
                                      "N",      "--stop-bits", "1",           "--eob", "lf"};

// Runs varnel-machine as a child process and plays the DNC server on the far end of its
// pseudo-terminal, with plain POSIX calls. Every wait has a time limit; the destructor
// closes the line and kills the process.
class MachineHarness {
public:
    MachineHarness();
    ~MachineHarness();

    // Starts the simulator and waits for its "PTY <path>" (or "DEVICE <path>") line.
    bool start(const QStringList& args) { return machine_.start(args); }
    QString line_path() const { return machine_.line_path(); }

    bool open_line() { return open_line(line_path()); }
    // Opens the line by another name for it (a link to it).
    bool open_line(const QString& path);
    void close_line();
    bool write(const QByteArray& bytes);
    // Reads until `done` accepts what came so far, or the time is up.
    QByteArray read_until(const std::function<bool(const QByteArray&)>& done, int timeout_ms);
    QByteArray read_until_byte(char byte, int timeout_ms);
    QByteArray read_count(int count, int timeout_ms);
    // Everything that arrives within `ms`.
    QByteArray read_for(int ms);

    // Waits for the process to end; false when it did not within the time.
    bool wait_for_exit(int timeout_ms = 10000) { return machine_.wait_for_finished(timeout_ms); }
    bool running() const { return machine_.running(); }
    int exit_code() const { return machine_.exit_code(); }
    // Stops or resumes the simulator process (SIGSTOP, SIGCONT), to make it wake late.
    bool pause(bool paused);
    QString stdout_text() const { return machine_.stdout_text(); }
    QString stderr_text() const { return machine_.stderr_text(); }
    // Waits until the simulator has printed `text` (on standard output or error).
    bool wait_for_text(const QString& text, int timeout_ms = 10000) {
        return machine_.wait_for_text(text, timeout_ms);
    }
    // The fields of the stdout line that starts with `tag` ("RECEIVED k=v ...").
    QMap<QString, QString> summary(const QString& tag) const { return machine_.summary(tag); }

    QString temp_file(const QString& name) const { return dir_.filePath(name); }
    QByteArray read_file(const QString& name) const;
    bool write_file(const QString& name, const QByteArray& data) const;

private:
    MachineProcess machine_;
    QTemporaryDir dir_;
    int fd_ = -1;
};
