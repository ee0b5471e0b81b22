#pragma once

#include <QByteArray>
#include <QString>

// A pseudo-terminal standing in for a serial line: the program opens slave_path() as its
// port, the test plays the machine on the master side.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0; }
    QString slave_path() const { return slave_path_; }
    int master() const { return master_; }

    // The machine sends.
    bool send(const QByteArray& bytes);
    // What the machine has received so far (does not wait).
    QByteArray take();
    // Waits (blocking, up to timeout_ms) until `count` bytes have come; returns them all.
    QByteArray take(int count, int timeout_ms = 10000);
    // The machine's end goes away, as when a cable or adapter is pulled.
    void hang_up();

private:
    int master_ = -1;
    QString slave_path_;
};
