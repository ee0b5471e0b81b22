#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Small file helpers the tests share: writing a fixture and reading back what a run saved.

// Writes `bytes` to `path`, replacing it; false when it could not be written whole.
inline bool write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The file's bytes, or "<missing>" when it cannot be read, so a comparison shows why.
inline QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
