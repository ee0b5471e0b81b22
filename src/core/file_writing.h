#pragma once

#include <QByteArray>
#include <QString>

class QFileDevice;

// Writing files so that a full disk can never pass for a success. A write to a file
// opened with QIODevice::Unbuffered goes straight to the system; a short count (the disk
// filled part-way) is followed by another write, which then fails with the system's
// reason. Buffered writes would hide the short count until the buffer is flushed on close,
// where the tail of the data can be dropped while the file still looks written.

// Writes every byte of `bytes` to `file` (open, preferably unbuffered). False when not all
// of it was written; `reason` then says why, in the system's words where it gave any.
bool write_all(QFileDevice& file, const QByteArray& bytes, QString* reason);

// Replaces `path` with `bytes` atomically: a temporary file beside it is written whole and
// renamed over it, so the file on disk is always the old one or the new one, even when the
// disk fills or the process is killed half-way. Empty on success, else the reason.
QString save_file_atomically(const QString& path, const QByteArray& bytes);
