#pragma once

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>

class WindowlessStation;

// A station on a thread of its own: the station is built on that thread and lives there
// with its own event loop, so a send's waits for the machine hold up only that thread.
// Other threads reach it through queued calls and hear from it through queued signals.
class StationThread : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<WindowlessStation>()>;

    // Starts the thread and builds the station on it with `make`; returns once it exists.
    explicit StationThread(const Factory& make, QObject* parent = nullptr);
    // Destroys the station on its thread, then ends the thread.
    ~StationThread() override;

    // The station, for connecting to its signals; call into it only through call().
    WindowlessStation& station() { return *station_; }
    QThread& thread() { return thread_; }

    // Runs `work` on the station's thread and returns when it has run (a blocking queued
    // call). Never from the station's own thread.
    void call(const std::function<void(WindowlessStation&)>& work);
    // Runs `work` on the station's thread without waiting for it.
    void post(const std::function<void(WindowlessStation&)>& work);

private:
    QThread thread_;
    QObject* context_ = nullptr; // lives on the thread: the target of the queued calls
    std::unique_ptr<WindowlessStation> station_;
};
