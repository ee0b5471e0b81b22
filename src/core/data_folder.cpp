/*
 * Picks the data folder: data_folder_sources gathers the candidates from the process, and
 * choose_data_folder takes the first that applies and gives it a closing slash.
 */
#include "core/data_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace {

// cleanPath removes a trailing slash except on the root, so "/srv//dnc/" becomes "/srv/dnc/" and
// "/" stays "/".
QString with_separator(QString folder) {
    folder = QDir::cleanPath(folder);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

QString choose_data_folder(const DataFolderSources& s) {
    if (!s.option.isEmpty())
        return with_separator(QFileInfo(s.option).absoluteFilePath());
    if (!s.environment.isEmpty())
        return with_separator(QFileInfo(s.environment).absoluteFilePath());
    if (!s.xdg_home.isEmpty()) {
        const QString xdg = s.xdg_home + QStringLiteral("/varnel/Varnel");
        // The option and the variable win even when their folder does not exist; this candidate
        // must exist.
        if (QFileInfo(xdg).isDir())
            return with_separator(xdg);
    }
    return with_separator(s.exe_folder);
}

DataFolderSources data_folder_sources(const QString& option) {
    const auto env = QProcessEnvironment::systemEnvironment();
    DataFolderSources s;
    s.option = option;
    s.environment = env.value(QStringLiteral("VARNEL_DATA_DIR"));
    s.xdg_home = env.value(QStringLiteral("XDG_DATA_HOME"));
    if (s.xdg_home.isEmpty())
        s.xdg_home = QDir::homePath() + QStringLiteral("/.local/share");
    s.exe_folder = QCoreApplication::applicationDirPath();
    return s;
}
