#include "scripting/script_file.h"

#include "core/file_writing.h"
#include "scripting/basic/script_error.h"

namespace {

constexpr int kErrFileNotFound = 53;
constexpr int kErrBadFileMode = 54;
constexpr int kErrPathAccess = 75;

[[noreturn]] void fail(int number, const QString& what, const QFile& file) {
    basic::raise(number, what + QStringLiteral(" '") + file.fileName() + QStringLiteral("': ") +
                             file.errorString());
}

} // namespace

void ScriptFile::create(const QString& path) {
    close();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        fail(kErrPathAccess, QStringLiteral("Cannot create"), *file);
    file_ = std::move(file);
    whole_lines_size_ = 0;
    write_error_.clear();
}

void ScriptFile::open(const QString& path) {
    close();
    auto file = std::make_unique<QFile>(path);
    if (!file->exists())
        basic::raise(kErrFileNotFound,
                     QStringLiteral("File not found '") + path + QStringLiteral("'"));
    if (!file->open(QIODevice::ReadOnly))
        fail(kErrPathAccess, QStringLiteral("Cannot open"), *file);
    file_ = std::move(file);
    write_error_.clear();
}

void ScriptFile::append(const QString& path) {
    close();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        fail(kErrPathAccess, QStringLiteral("Cannot open"), *file);
    // A line that does not fit is taken back to here, the end of what was there.
    whole_lines_size_ = file->size();
    file_ = std::move(file);
    write_error_.clear();
}

void ScriptFile::write_line(const QString& text) {
    if (!file_)
        basic::raise(kErrBadFileMode, QStringLiteral("No script file is open"));
    if (!file_->isWritable())
        basic::raise(kErrBadFileMode,
                     QStringLiteral("The script file is open for reading: ") + file_->fileName());
    if (!write_error_.isEmpty())
        fail_write(write_error_ + QStringLiteral(" (an earlier line was not written)"));
    const QByteArray bytes = text.toLatin1() + "\r\n";
    QString reason;
    if (write_all(*file_, bytes, &reason)) {
        whole_lines_size_ += bytes.size();
        return;
    }
    write_error_ = reason;
    // The part of the line that went in is taken out again.
    file_->resize(whole_lines_size_);
    fail_write(reason);
}

void ScriptFile::fail_write(const QString& reason) {
    basic::raise(kErrPathAccess, QStringLiteral("Cannot write '") + file_->fileName() +
                                     QStringLiteral("': ") + reason);
}

void ScriptFile::close() {
    if (!file_)
        return;
    // Every line went to the system as it was written, and a failed one was reported
    // then: closing has nothing left to lose.
    std::unique_ptr<QFile> file = std::move(file_);
    write_error_.clear();
    file->close();
}
