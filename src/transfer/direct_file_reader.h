#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The text file of a direct-file send ("Send Text"), read a line at a time so that a file
// of any length streams without being loaded. Lines are the file's own bytes (the serial
// line carries single bytes, so nothing is decoded), without their line ends. It also
// keeps the count of characters read for the progress text.
class DirectFileReader {
public:
    // Opens `path` for reading; false with the system's reason in error_text() when it
    // cannot be opened. Counters start at 0.
    bool open(const QString& path);
    void close();
    bool is_open() const { return file_.isOpen(); }
    QString path() const { return file_.fileName(); }

    // No line is left to read (also true when the file is not open).
    bool at_end() const;
    // The next line without its LF or CR/LF into `line`; false at the end or when the file
    // could not be read (then failed() is true).
    bool read_line(QByteArray& line);
    bool failed() const { return failed_; }
    QString error_text() const { return file_.errorString(); }

    // Characters of line text read so far (line ends not counted).
    qint64 characters() const { return characters_; }
    // True, once, each time the count has gone more than `step` past the last report.
    bool progress_due(int step);

private:
    QFile file_;
    qint64 characters_ = 0;
    qint64 progress_mark_ = 0;
    bool failed_ = false;
};
