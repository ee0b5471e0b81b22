#pragma once

#include <QString>

#include <memory>

// A fixed name for the simulator's line: a symbolic link to the pseudo-terminal, whose
// own name changes with every start, so that a machine profile can name the link once
// (CommDevice=/path/to/line). A lock beside it (PATH.lock) keeps a second simulator from
// taking the name over; the link is removed at the end when it still points to this line.
class LineLink {
public:
    ~LineLink();
    LineLink(const LineLink&) = delete;
    LineLink& operator=(const LineLink&) = delete;

    // Points `path` at `target`, replacing an older link (never a file or folder).
    static std::unique_ptr<LineLink> create(const QString& path, const QString& target,
                                            QString& error);
    QString path() const { return path_; }

private:
    LineLink() = default;

    QString path_;
    QString target_;
    int lock_fd_ = -1;
};
