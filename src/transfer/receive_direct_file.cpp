#include "transfer/receive_direct_file.h"

#include "core/file_writing.h"

#include <QSaveFile>

ReceiveDirectFile::ReceiveDirectFile() = default;

// Closing without close() (the program ends) throws the work file away: an unfinished
// receive does not replace a complete older file.
ReceiveDirectFile::~ReceiveDirectFile() = default;

bool ReceiveDirectFile::open(const QString& path, QString* error) {
    auto file = std::make_unique<QSaveFile>(path);
    // Unbuffered, so that a disk that fills is noticed at the line it happens, not lost in
    // a buffer flushed at the end.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file->errorString();
        return false;
    }
    file_ = std::move(file);
    path_ = path;
    write_error_.clear();
    written_.clear();
    written_lines_ = 0;
    return true;
}

bool ReceiveDirectFile::write_line(const QString& line) {
    if (!file_)
        return false;
    QByteArray bytes = line.toLatin1();
    bytes.append("\r\n", 2);
    QString reason;
    if (write_all(*file_, bytes, &reason)) {
        written_ += bytes;
        ++written_lines_;
        return true;
    }
    if (write_error_.isEmpty())
        write_error_ = reason;
    return false;
}

QString ReceiveDirectFile::take_written_lines(int* count) {
    if (count)
        *count = written_lines_;
    QString text = QString::fromLatin1(written_);
    written_.clear();
    written_lines_ = 0;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

bool ReceiveDirectFile::close(QString* error) {
    if (!file_)
        return true;
    const bool written = write_error_.isEmpty();
    const bool committed = written && file_->commit();
    QString reason = written ? file_->errorString() : write_error_;
    if (!written)
        file_->cancelWriting();
    file_.reset();
    if (committed) {
        written_.clear();
        written_lines_ = 0;
        return true;
    }
    if (error)
        *error = reason;
    return false;
}
