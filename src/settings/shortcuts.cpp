/*
 * Keeps the named folders of the settings file as "description,path" values and turns typed text
 * into a file filter. Reading splits each value and writing joins it again, so descriptions need
 * to pass shortcut_description_problem before they reach write_shortcuts, which does not check
 * them.
 */
#include "settings/shortcuts.h"

#include "core/ini_file.h"
#include "settings/folder_text.h"

#include <QDir>
#include <QFileInfo>

std::vector<DirectoryShortcut> read_shortcuts(const IniFile& ini, const QString& data_folder) {
    std::vector<DirectoryShortcut> out;
    const QString section = QStringLiteral("Dirs");
    for (const QString& key : ini.keys(section)) {
        const QString value = ini.value(section, key);
        // The first comma divides the value, so a folder may hold commas itself: "Parts,/nc/a,b/"
        // gives "Parts" and "/nc/a,b/".
        const int comma = value.indexOf(QLatin1Char(','));
        if (value.isEmpty() || comma < 0)
            continue;
        out.push_back({value.left(comma).trimmed(),
                       normalize_folder(value.mid(comma + 1).trimmed(), data_folder)});
    }
    return out;
}

int shortcut_for_folder(const std::vector<DirectoryShortcut>& shortcuts, const QString& folder) {
    // Cleaning drops a trailing slash, so "/nc/programs/" equals "/nc/programs". With duplicates
    // the first one wins.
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

bool write_shortcuts(const QString& ini_path, const std::vector<DirectoryShortcut>& shortcuts,
                     QString* error) {
    // Stays empty when there is no file yet; the save then creates one.
    IniFile ini;
    if (QFileInfo::exists(ini_path)) {
        QString why;
        ini = IniFile::load(ini_path, &why);
        if (!why.isEmpty()) {
            *error = why;
            return false;
        }
    }
    const QString section = QStringLiteral("Dirs");
    // Erasing first removes surplus keys: going from three shortcuts to two would otherwise leave
    // the old Dir3 behind.
    ini.erase_section(section);
    ini.add_section(section);
    for (size_t k = 0; k < shortcuts.size(); ++k)
        ini.set_value(section, QStringLiteral("Dir%1").arg(k + 1),
                      shortcuts[k].description + QLatin1Char(',') + shortcuts[k].path);
    return ini.save(ini_path, error);
}

QString shortcut_description_problem(const QString& description) {
    if (description.contains(QLatin1Char(',')))
        return QStringLiteral("A description cannot hold a comma: the settings file keeps "
                              "the description and the folder apart with one.");
    return {};
}
