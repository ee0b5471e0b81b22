#pragma once

#include <QString>

#include <memory>

class QSaveFile;

// The file "Receive Text" writes: each line with CR LF, one byte a character. The lines go
// to a work file beside the chosen one, which takes its place when the receive closes it,
// so a receive that fails (a full disk, a lost folder) never leaves an older file of that
// name half overwritten. The lines written are also kept in memory until the file is
// closed, so that a receive whose file fails can hand them on instead of losing them.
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
    // The first failed write's reason.
    QString error() const { return write_error_; }
    // The lines written whole so far, joined by "\n" (one byte a character), and the
    // number of them; the copy is given up.
    QString take_written_lines(int* count);

    // Puts the received text in place of the file. False, with the reason, when a write
    // or the replacement failed; an older file of that name is then left as it was, and
    // take_written_lines() still gives what was written.
    bool close(QString* error);

private:
    std::unique_ptr<QSaveFile> file_;
    QString path_;
    QString write_error_;
    QByteArray written_; // every line written whole, with CR LF
    int written_lines_ = 0;
};
