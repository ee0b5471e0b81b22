/*
 * Completes folder, file and extension texts by looking at the text alone; the disk is never
 * consulted, so a dot in the last part decides between file and folder.
 */
#include "settings/folder_text.h"

namespace {

const QChar kSeparator = QLatin1Char('/');

QString folder_with_separator(const QString& folder) {
    // An empty folder gets no separator, otherwise "NC" would turn into "/NC" at the root.
    if (folder.isEmpty() || folder.endsWith(kSeparator))
        return folder;
    return folder + kSeparator;
}

// An extension is a dot in the last part of the path.
bool has_extension(const QString& text) {
    // Without a separator lastIndexOf gives -1, so the search starts at 0.
    const qsizetype name_start = text.lastIndexOf(kSeparator) + 1;
    return text.indexOf(QLatin1Char('.'), name_start) >= 0;
}

} // namespace

QString normalize_folder(const QString& text, const QString& data_folder) {
    if (text.isEmpty())
        return text;
    if (!text.contains(kSeparator))
        return folder_with_separator(data_folder) + text;
    if (has_extension(text) || text.endsWith(kSeparator))
        return text;
    return text + kSeparator;
}

QString in_data_folder_unless_folder_given(const QString& path, const QString& data_folder) {
    if (path.isEmpty() || path.contains(kSeparator))
        return path;
    return folder_with_separator(data_folder) + path;
}

QString with_leading_dot(const QString& extension) {
    const QString ext = extension.trimmed();
    if (ext.isEmpty() || ext.startsWith(QLatin1Char('.')))
        return ext;
    return QLatin1Char('.') + ext;
}
