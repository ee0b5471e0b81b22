#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// An INI text file with the semantics of the classic profile functions: section and key
// names match without regard to case, the first match wins, values are taken as written.
// Updates change only the lines they touch; comments, blank lines and order stay as they
// were. Saving replaces the file atomically (temporary file in the same folder, rename).
class IniFile {
public:
    // Reads `path`. A missing or unreadable file gives an empty IniFile; `error` (if given)
    // then says why. The text is taken as UTF-8 when valid, else Latin-1, and written back
    // the same way.
    static IniFile load(const QString& path, QString* error = nullptr);
    static IniFile from_bytes(const QByteArray& data);

    // Where a section name appears more than once, only its first occurrence counts for
    // lookups and updates, as with the classic profile functions.
    QStringList sections() const; // in file order, first spelling of each
    bool has_section(const QString& section) const;
    QStringList keys(const QString& section) const; // in order, first occurrence of each
    bool has_key(const QString& section, const QString& key) const;

    QString value(const QString& section, const QString& key,
                  const QString& default_value = QString()) const;
    // A missing key or a value that is not a decimal integer gives the default.
    int int_value(const QString& section, const QString& key, int default_value) const;
    // True for any non-zero number; a missing or non-numeric value gives the default.
    bool bool_value(const QString& section, const QString& key, bool default_value) const;

    // Updates the first line of the key, or adds it after the last key line of the section,
    // or adds the section at the end of the file. Line breaks in the value become blanks,
    // since they would split it into lines of their own.
    void set_value(const QString& section, const QString& key, const QString& value);
    void set_int(const QString& section, const QString& key, int value);
    void set_bool(const QString& section, const QString& key, bool value); // "1" / "0"
    // Removes the first line of the key (nothing when it is absent).
    void remove_key(const QString& section, const QString& key);
    // Removes every section of that name with all its lines, so that an erased machine
    // cannot come back from a duplicate further down.
    void erase_section(const QString& section);
    // Appends an empty section at the end unless the section is there already.
    void add_section(const QString& section);
    // Renames every header of the section, matched as lookups match it (without regard to
    // case or the blanks inside the brackets), so that no copy of it comes back under the
    // old name; every other line stays as it is. False when there is no such header.
    bool rename_section(const QString& old_name, const QString& new_name);
    // Moves whole sections, each with the comment lines written just above its header, so
    // that the sections named in `order` stand in that order after the lines before the
    // first section; every other section follows in its old order. No line is dropped:
    // keys, comments, blank lines and sections that are not named all stay.
    void reorder_sections(const QStringList& order);

    QByteArray to_bytes() const;
    // Atomic replace; on failure the old file is left intact and `error` says why.
    bool save(const QString& path, QString* error = nullptr) const;

private:
    struct Line {
        QString text;    // the line as read (without its end of line)
        QString eol;     // its end of line as read: "\r\n", "\n" or "" for a last line
        QString section; // for a section header: its name
        QString key;     // for a key line: its name (trimmed)
        enum Kind { Other, Section, Key } kind = Other;
    };
    static Line parse_line(const QString& text, const QString& eol);
    qsizetype find_section(const QString& section) const;
    qsizetype section_end(qsizetype header) const;
    qsizetype find_key(qsizetype header, const QString& key) const;
    void insert_line(qsizetype at, const QString& text);

    QList<Line> lines_;
    bool latin1_ = false;
    bool bom_ = false;
    QString eol_ = QStringLiteral("\r\n"); // for new lines: the file's first line end
    friend class IniFileAccess;
};

// Read-modify-write of one key, the way a single profile-string write works. A file that
// exists but cannot be read is left alone (the write fails) rather than replaced.
bool write_profile_string(const QString& path, const QString& section, const QString& key,
                          const QString& value, QString* error = nullptr);
