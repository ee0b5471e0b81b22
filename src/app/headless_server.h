#pragma once

#include "core/command_line.h"

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class HeadlessConsole;

// The server without windows. Each machine served at all times (Serve=1 in its profile,
// or --serve NAME) gets a station of its own, on a thread of its own, under Auto Serve;
// without any, one station serves the start machine as the window would. The first
// station is the main one: the remote page and /Varnelx drive it, and a page request that
// names another served machine goes to that machine's station. Each served station is on
// the session bus as /Stations/<name>. Status lines go to the console as they are shown,
// with the machine's name in brackets when several machines are served; the main thread
// only waits for the end.
class HeadlessServer : public QObject {
    Q_OBJECT
public:
    HeadlessServer(const QString& data_folder, const CommandLine& command_line,
                   HeadlessConsole& console, QObject* parent = nullptr);
    ~HeadlessServer() override;

    // Closes in order (the remote page stops; each station stops its transfer, empties
    // its port, and the main one writes the last machine; the automation objects go), then
    // leaves the event loop. Only the first call counts.
    void shut_down();

private:
    struct Unit;
    void start_unit(Unit& unit, const QString& data_folder, const CommandLine& command_line);
    void start_main_services(const std::vector<QString>& paths);
    void close_units();

    HeadlessConsole& console_;
    std::vector<std::unique_ptr<Unit>> units_; // the main station first
    bool closed_ = false;
};

// Runs the server without windows until SIGTERM or SIGINT (or a close asked by another
// program); the exit code.
int run_headless(const QString& data_folder, const CommandLine& command_line);
