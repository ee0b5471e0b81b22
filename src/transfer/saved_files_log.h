#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The log of files Auto Serve (or the remote control) saved, as a small NC program that a
// machine can ask for: "%", the log's program number, "(SAVED FILES LOG)", one comment line
// per file with the newest first, "M30", "%". It lives in memory for the run; every entry
// rewrites the log file whole, so a run starts a new log.
class SavedFilesLog {
public:
    SavedFilesLog();

    const QStringList& lines() const { return lines_; }

    // Puts the entry for `file` (its name in capitals, the date and time, its size in bytes,
    // -1 when it is missing) first, keeps at most `max_log` - 1 entries (`max_log` below 2
    // counts as 2), and writes the log to `log_path`. False, with the reason in `error`,
    // when the file could not be written; the log in memory has the entry all the same.
    bool add(const QString& file, const QString& log_prog_number, int max_log,
             const QString& log_path, QString* error = nullptr,
             const QDateTime& now = QDateTime::currentDateTime());

    // The entry line for a file, as add() puts it in.
    static QString entry(const QString& file, const QDateTime& now);

private:
    QStringList lines_;
};
