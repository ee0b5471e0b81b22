#pragma once

#include "line_format.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <poll.h>
#include <vector>

// The simulator's end of the serial line: the master side of a pseudo-terminal pair whose
// slave the DNC server opens, or a serial device. Non-blocking; the caller polls the
// descriptors this class names and then lets it service them.
//
// On a pseudo-terminal the master reports a hang-up while no process holds the slave
// open. That is normal between two openings (the server closes and reopens its port before
// every send), so the master stays open; while the slave is closed the master is left out
// of the poll set (a hang-up is reported level-triggered and would wake poll forever) and
// an inotify watch on the slave's path wakes us when the next process opens it.
class LinePort {
public:
    ~LinePort();
    LinePort(const LinePort&) = delete;
    LinePort& operator=(const LinePort&) = delete;

    static std::unique_ptr<LinePort> open_pty(const LineFormat& format, QString& error);
    static std::unique_ptr<LinePort> open_device(const QString& path, const LineFormat& format,
                                                 QString& error);

    // The slave path of the pseudo-terminal, or the device path.
    QString path() const { return path_; }
    bool is_pty() const { return inotify_fd_ >= 0; }
    // A process has the far end open (always true for a device until it hangs up).
    bool peer_present() const { return present_; }

    struct Events {
        QByteArray input;
        bool opened = false; // the far end was (re)opened
        bool closed = false; // the far end hung up; for a device this is final
        bool writable = false;
        QString error; // a read error other than a hang-up
    };

    // Adds the descriptors to watch; `want_write` when a write is waiting for room.
    void add_poll_fds(std::vector<pollfd>& fds, bool want_write) const;
    // Reads what arrived and notes openings and hang-ups; `fds` is the polled set.
    Events service(const std::vector<pollfd>& fds);
    // Closes the machine's end for good, as a pulled cable: the far end of a
    // pseudo-terminal then reads a hang-up. On a pseudo-terminal the close comes once the
    // far end has read what was already sent (at most half a second later), as the bytes
    // on a wire would still arrive.
    void drop();
    // Writes as much as the line takes now: the count written, or -1 with errno set.
    long write_some(const char* data, long size);

private:
    LinePort() = default;
    bool master_hung_up() const;
    void wait_until_peer_has_read() const;
    void read_all(Events& events);
    void drain_inotify(Events& events);

    int fd_ = -1;
    int inotify_fd_ = -1;
    QString path_;
    bool present_ = true;
};
