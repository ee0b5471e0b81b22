#include "scripting/script_file.h"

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
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(kErrPathAccess, QStringLiteral("Cannot create"), *file);
    file_ = std::move(file);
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
}

void ScriptFile::write_line(const QString& text) {
    if (!file_)
        basic::raise(kErrBadFileMode, QStringLiteral("No script file is open"));
    if (!file_->isWritable())
        basic::raise(kErrBadFileMode,
                     QStringLiteral("The script file is open for reading: ") + file_->fileName());
    const QByteArray bytes = text.toLatin1() + "\r\n";
    if (file_->write(bytes) != bytes.size() || !file_->flush())
        fail(kErrPathAccess, QStringLiteral("Cannot write"), *file_);
}

void ScriptFile::close() {
    if (!file_)
        return;
    std::unique_ptr<QFile> file = std::move(file_);
    const bool writable = file->isWritable();
    const bool ok = !writable || file->flush();
    file->close();
    if (!ok)
        fail(kErrPathAccess, QStringLiteral("Cannot write"), *file);
}
