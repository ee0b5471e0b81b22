#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <poll.h>
#include <vector>

// Where a serving simulator takes its commands from, one a line: standard input, or a
// named pipe that any process can write to (`echo "get O1000" > PATH`). The pipe is opened
// for reading and writing, so a writer closing it is no end of input and never wakes the
// loop for nothing; standard input is read until its end.
class CommandInput {
public:
    ~CommandInput();
    CommandInput(const CommandInput&) = delete;
    CommandInput& operator=(const CommandInput&) = delete;

    static std::unique_ptr<CommandInput> standard_input();
    // Creates the pipe when it does not exist; a path that is something else is refused.
    static std::unique_ptr<CommandInput> named_pipe(const QString& path, QString& error);

    void add_poll_fds(std::vector<pollfd>& fds) const;
    // The complete lines that arrived, without their line ends; blank lines are skipped.
    QList<QByteArray> service(const std::vector<pollfd>& fds);

private:
    CommandInput() = default;

    int fd_ = -1;
    bool owned_ = false;
    bool ended_ = false;
    QByteArray pending_;
};
