#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// How a program file was written, so that saving it back unedited gives the same bytes.
struct ProgramFileFormat {
    bool latin1 = false;     // not valid UTF-8 when read: kept as Latin-1
    QByteArray eol = "\r\n"; // the line end found first (CR LF for a new file)
    bool final_eol = true;   // the last line had a line end
};

// A program file as read: its bytes untouched (the editor splits them into lines without
// copying) and the format to write it back with.
struct LoadedProgram {
    QByteArray bytes;
    ProgramFileFormat format;

    // The lines joined by "\n" (line ends of any kind split lines; the final one closes
    // the last line).
    QString text() const;
    // Replaces the program by `text` (lines joined by "\n"), written in this format.
    void set_text(const QString& text);
};

// Programs beyond this size are refused rather than risk the editor's memory.
constexpr qint64 kMaxProgramFileSize = 256LL * 1024 * 1024;

// Reads a program file for the editor. Refuses (nullopt, with a message for the operator
// in `error`) a folder, a missing or unreadable file, binary content and a huge file.
std::optional<LoadedProgram> load_program_file(const QString& path, QString* error);

// Finds the format of raw bytes the way load_program_file does (for tests and direct use).
LoadedProgram decode_program(QByteArray bytes);
// The bytes of `text` (lines joined by "\n") in `format`. A text that Latin-1 cannot hold
// is written as UTF-8 rather than lose characters.
QByteArray encode_program(const QString& text, const ProgramFileFormat& format);

// True when the bytes are valid UTF-8 (overlong forms, surrogates and values beyond
// U+10FFFF are not).
bool is_valid_utf8(const QByteArray& bytes);

// True when the bytes look like a binary file rather than NC text. Tape leaders (runs of
// NUL at either end) and the DC1 to DC4 control characters are normal in NC files.
bool looks_binary(const QByteArray& bytes);

// Writes atomically: on failure (missing folder, full disk, read-only) the old file is left
// as it was and `error` says why.
bool save_program_file(const QString& path, const QString& text, const ProgramFileFormat& format,
                       QString* error);
bool save_program_bytes(const QString& path, const QByteArray& bytes, QString* error);
