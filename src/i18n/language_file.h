#pragma once

#include "core/ini_file.h"

#include <QString>

// A translation file: the section "Language" of an INI file, one key per replaced text.
class LanguageFile {
public:
    // The file for a LanguageFile setting: none for an empty name or the built-in English;
    // a bare name lives in `data_folder`; a name with "/" or "\" is a path. A file that does
    // not exist gives a LanguageFile that is not open.
    static LanguageFile open(const QString& name, const QString& data_folder);
    static LanguageFile from_bytes(const QByteArray& data);

    // Where `name` is looked for; empty for the built-in English.
    static QString path_for(const QString& name, const QString& data_folder);

    bool is_open() const { return open_; }

    // The text given for `key` (any letter case), without the blanks around it and without
    // one pair of enclosing quotes; `fallback` when the key is absent.
    QString text(const QString& key, const QString& fallback) const;

private:
    IniFile ini_;
    bool open_ = false;
};
