#include "settings/shortcuts.h"

#include "settings/folder_text.h"
#include "settings/ini_file.h"

#include <QDir>

std::vector<DirectoryShortcut> read_shortcuts(const IniFile& ini, const QString& data_folder) {
    std::vector<DirectoryShortcut> out;
    const QString section = QStringLiteral("Dirs");
    for (const QString& key : ini.keys(section)) {
        const QString value = ini.value(section, key);
        const int comma = value.indexOf(QLatin1Char(','));
        if (value.isEmpty() || comma < 0)
            continue;
        out.push_back({value.left(comma).trimmed(),
                       normalize_folder(value.mid(comma + 1).trimmed(), data_folder)});
    }
    return out;
}

int shortcut_for_folder(const std::vector<DirectoryShortcut>& shortcuts, const QString& folder) {
    const QString wanted = QDir::cleanPath(folder);
    for (size_t i = 0; i < shortcuts.size(); ++i)
        if (QDir::cleanPath(shortcuts[i].path) == wanted)
            return int(i);
    return -1;
}

QString file_filter_pattern(const QString& typed) {
    if (typed.isEmpty())
        return {};
    if (typed.contains(QLatin1Char('*')))
        return typed;
    return QLatin1Char('*') + typed + QLatin1Char('*');
}
