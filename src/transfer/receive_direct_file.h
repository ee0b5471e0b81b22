#pragma once

#include <QString>

#include <memory>

class QSaveFile;

// The file "Receive Text" writes: each line with CR LF, one byte a character. The lines go
// to a work file beside the chosen one, which takes its place when the receive closes it,
// so a receive that fails (a full disk, a lost folder) never leaves an older file of that
// name half overwritten.
class ReceiveDirectFile {
public:
    ReceiveDirectFile();
    ~ReceiveDirectFile();

    // False, with the reason in `error`, when the file cannot be created.
    bool open(const QString& path, QString* error);
    bool is_open() const { return file_ != nullptr; }
    QString path() const { return path_; }

    // False when the line could not be written; the first failure is kept for close().
    bool write_line(const QString& line);
    // A write has failed since the file was opened.
    bool failed() const { return !write_error_.isEmpty(); }

    // Puts the received text in place of the file. False, with the reason, when a write
    // or the replacement failed; an older file of that name is then left as it was.
    bool close(QString* error);

private:
    std::unique_ptr<QSaveFile> file_;
    QString path_;
    QString write_error_;
};
