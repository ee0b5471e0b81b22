#pragma once

#include <QFile>
#include <QString>

#include <memory>

// The one text file that scripts write through CreateFile / OpenFile, WriteToFile and
// CloseFile. Failures raise a run-time error of the calling script.
//
// Each line reaches the system as it is written (no buffer that a full disk could empty
// later, unnoticed). A line that does not fit is taken back out, so the file ends with
// the last whole line, and the error names the file and the reason. From then on every
// WriteToFile to that file fails the same way: a line that fits after one that did not
// would leave a gap nobody sees.
class ScriptFile {
public:
    void create(const QString& path); // creates or empties it; writable
    void open(const QString& path);   // an existing file, read only
    // Writable at its end: what the file holds stays (it is made when missing), so a
    // script can add to a log run after run.
    void append(const QString& path);
    void write_line(const QString& text);
    void close();
    bool is_open() const { return file_ != nullptr; }
    QString path() const { return file_ ? file_->fileName() : QString(); }

private:
    [[noreturn]] void fail_write(const QString& reason);

    std::unique_ptr<QFile> file_;
    qint64 whole_lines_size_ = 0; // bytes of the lines written whole
    QString write_error_;         // the first failed write's reason, until closed
};
