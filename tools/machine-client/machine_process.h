#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

// varnel-machine as a child process, for the tests and benchmarks that play the server
// against it: starts it, learns the line it opened, collects what it prints, and reads
// its summary lines. The destructor kills a simulator that is still running.
class MachineProcess {
public:
    MachineProcess() = default;
    MachineProcess(const MachineProcess&) = delete;
    MachineProcess& operator=(const MachineProcess&) = delete;
    ~MachineProcess();

    // Starts the simulator and waits for its "PTY <path>" (or "DEVICE <path>") line.
    bool start(const QStringList& args);
    QString line_path() const { return path_; }

    bool running() const { return process_.state() == QProcess::Running; }
    int exit_code() const { return process_.exitCode(); }
    qint64 pid() const { return process_.processId(); }
    // Blocks until the process ends or the time is up; true when it ended.
    bool wait_for_finished(int timeout_ms);
    // The same, running the event loop meanwhile (for a server side in this process).
    bool run_until_finished(int timeout_ms);
    // Ended by itself with status 0.
    bool succeeded() const;
    // Takes in what the process printed so far.
    void collect();
    // Waits until `text` appears in what the process printed (standard output or error);
    // false when the time is up or the process ended without it.
    bool wait_for_text(const QString& text, int timeout_ms);

    QString stdout_text() const { return out_; }
    QString stderr_text() const { return err_; }
    // The fields of the stdout line that starts with `tag` ("RECEIVED k=v ...").
    QMap<QString, QString> summary(const QString& tag) const;
    // With --verbose: the overshoot of every XOFF that an XON ended, in order.
    QList<int> overshoots() const;

private:
    QProcess process_;
    QString path_;
    QString out_;
    QString err_;
};
