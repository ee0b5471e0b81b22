/*
 * Finds a translation file from its configured name, loads it and looks up texts by key. An empty
 * path from path_for means the built-in English, for which open() reads no file. A file that is
 * not open answers each lookup with the caller's fallback.
 */
#include "i18n/language_file.h"

#include "i18n/text_table.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString language_section() {
    return QStringLiteral("Language");
}

// Only one pair is removed, and both ends must be the same character. The size check keeps a lone
// quote from counting as its own pair.
QString without_quotes(const QString& text) {
    if (text.size() >= 2) {
        const QChar first = text.front();
        if ((first == u'"' || first == u'\'') && text.back() == first)
            return text.mid(1, text.size() - 2);
    }
    return text;
}

} // namespace

QString LanguageFile::path_for(const QString& name, const QString& data_folder) {
    if (name.isEmpty() || name == QLatin1String(default_language_name))
        return QString();
    // Settings written on another system may hold "\" paths; both separators mean a folder.
    if (name.contains(u'/') || name.contains(u'\\'))
        return QDir::cleanPath(QString(name).replace(u'\\', u'/'));
    return QDir(data_folder).filePath(name);
}

LanguageFile LanguageFile::open(const QString& name, const QString& data_folder) {
    const QString path = path_for(name, data_folder);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return LanguageFile();
    LanguageFile file;
    QString error;
    file.ini_ = IniFile::load(path, &error);
    // After a reported load error the file counts as not open, even if part of it was read.
    file.open_ = error.isEmpty();
    return file;
}

LanguageFile LanguageFile::from_bytes(const QByteArray& data) {
    LanguageFile file;
    file.ini_ = IniFile::from_bytes(data);
    file.open_ = true;
    return file;
}

QString LanguageFile::text(const QString& key, const QString& fallback) const {
    if (!open_ || !ini_.has_key(language_section(), key))
        return fallback;
    // Trimming comes before the quotes are removed, so blanks inside quotes survive.
    return without_quotes(ini_.value(language_section(), key).trimmed());
}
