#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// How a program file was written, so that saving it back unedited gives the same bytes.
struct ProgramFileFormat {
    bool latin1 = false;            // not valid UTF-8 when read: kept as Latin-1
    QByteArray eol = "\r\n";        // the line end found first (CR LF for a new file)
    bool final_eol = true;          // the last line had a line end
};

struct LoadedProgram {
    QString text; // lines joined by "\n"
    ProgramFileFormat format;
};

// Programs beyond this size are refused rather than risk the editor's memory.
constexpr qint64 kMaxProgramFileSize = 256LL * 1024 * 1024;

// Reads a program file for the editor. Refuses (nullopt, with a message for the operator
// in `error`) a folder, a missing or unreadable file, binary content and a huge file.
std::optional<LoadedProgram> load_program_file(const QString& path, QString* error);

// Splits raw bytes the way load_program_file does (exposed for tests and direct use).
LoadedProgram decode_program(const QByteArray& bytes);
QByteArray encode_program(const QString& text, const ProgramFileFormat& format);

// True when the bytes look like a binary file rather than NC text. Tape leaders (runs of
// NUL at either end) and the DC1 to DC4 control characters are normal in NC files.
bool looks_binary(const QByteArray& bytes);

// Writes atomically: on failure (missing folder, full disk, read-only) the old file is left
// as it was and `error` says why.
bool save_program_file(const QString& path, const QString& text, const ProgramFileFormat& format,
                       QString* error);
