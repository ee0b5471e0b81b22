#pragma once

#include <QString>

// Where the simulator talks: results (the line path, summaries) on stdout, one line each,
// flushed at once so that a test or script reading the pipe sees them; errors and, with
// --verbose, line events on stderr.
class Console {
public:
    explicit Console(bool verbose) : verbose_(verbose) {}

    void result(const QString& line) const;
    void error(const QString& message) const;
    void event(const QString& message) const;

private:
    bool verbose_;
};
