/*
 * Pushes bytes to a file in a loop that copes with partial writes, and builds atomic replacement
 * on that loop, committing only once it reports success.
 */
#include "core/file_writing.h"

#include <QFileDevice>
#include <QSaveFile>

bool write_all(QFileDevice& file, const QByteArray& bytes, QString* reason) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        // Zero counts as failure as well as -1: `done` would not advance, and the loop could
        // repeat forever.
        if (n <= 0) {
            if (reason) {
                *reason = file.error() != QFileDevice::NoError
                              ? file.errorString()
                              : QStringLiteral("the disk is full or the file cannot grow");
            }
            return false;
        }
        done += n;
    }
    return true;
}

QString save_file_atomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    QString reason;
    if (!write_all(file, bytes, &reason)) {
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}
