#pragma once

#include <QDateTime>
#include <QString>

// One transfer, as the journal keeps it: written once, when the transfer has ended.
struct JournalRow {
    QDateTime started;       // UTC
    QDateTime ended;         // UTC
    QString machine;         // the machine's section name
    QString direction;       // "Send" or "Receive"
    QString kind;            // "send", "receive", "Auto Serve answer", "Auto Serve save", ...
    QString path;            // the program's full path, when there is one
    qint64 bytes = 0;        // bytes that crossed the line
    qint64 lines = 0;        // line ends among them
    QString sha256;          // lower-case hex SHA-256 of those bytes
    QString outcome;         // "Finished", "Cancelled", "Abandoned" or the error's text
    QString initiator;       // "operator", "machine", "remote page", "script", "external editor"
    int xoff_holds = 0;      // times the machine held the send with XOFF
    QString program() const; // the file name of `path`
};

// Which rows a reader wants; empty fields match everything.
struct JournalFilter {
    QString machine;
    QString program; // file name, compared without regard to case
    QDateTime from;  // ended at or after (UTC)
    QDateTime to;    // ended before (UTC)
    QString outcome; // "Failed": every outcome but "Finished", "Cancelled" and "Abandoned"
    int limit = 10000;
    bool newest_first = false; // the newest rows (up to the limit), newest first
};

// A program as a machine sent it back, stored once by its hash.
struct ProgramRevision {
    QDateTime saved;
    QString machine;
    QString path;
    QString sha256;
    qint64 size = 0;
};
