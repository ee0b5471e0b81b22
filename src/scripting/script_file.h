#pragma once

#include <QFile>
#include <QString>

#include <memory>

// The one text file that scripts write through CreateFile / OpenFile, WriteToFile and
// CloseFile. Failures raise a run-time error of the calling script.
class ScriptFile {
public:
    void create(const QString& path); // creates or empties it; writable
    void open(const QString& path);   // an existing file, read only
    void write_line(const QString& text);
    void close();
    bool is_open() const { return file_ != nullptr; }
    QString path() const { return file_ ? file_->fileName() : QString(); }

private:
    std::unique_ptr<QFile> file_;
};
