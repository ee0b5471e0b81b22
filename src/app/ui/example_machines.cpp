/*
 * Fills a data folder from the demo files built into the program. An existing DNC.ini ends the
 * attempt before anything is touched; otherwise the folders come first, then the programs, and
 * DNC.ini last. A failure on the way therefore leaves no DNC.ini, and a later call can carry on.
 */
#include "app/ui/example_machines.h"

#include "core/file_writing.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

// A resource that cannot be opened gives the same empty result as an empty one.
QByteArray resource(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

bool install_example_machines(const QString& data_folder, QString* error) {
    QString folder = data_folder;
    // The paths below are joined without a separator, so "/data" has to become "/data/".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString ini_path = folder + QStringLiteral("DNC.ini");
    if (QFileInfo::exists(ini_path)) {
        *error = QStringLiteral("%1 is there already").arg(QDir::toNativeSeparators(ini_path));
        return false;
    }
    QByteArray ini = resource(QStringLiteral(":/demo/DNC.ini"));
    if (ini.isEmpty()) {
        *error = QStringLiteral("The example machines are missing from this build");
        return false;
    }
    for (const char* sub : {"programs", "received"}) {
        if (!QDir(folder).mkpath(QLatin1String(sub))) {
            *error = QStringLiteral("Cannot make the folder %1%2").arg(folder, QLatin1String(sub));
            return false;
        }
    }
    QDirIterator programs(QStringLiteral(":/demo/programs"), QDir::Files);
    while (programs.hasNext()) {
        const QString from = programs.next();
        const QString to = folder + QStringLiteral("programs/") + QFileInfo(from).fileName();
        // Keeps a program of the same name, whether the operator's own or copied by an earlier
        // attempt.
        if (QFileInfo::exists(to))
            continue;
        const QString why = save_file_atomically(to, resource(from));
        if (!why.isEmpty()) {
            *error = QStringLiteral("Cannot write %1: %2").arg(to, why);
            return false;
        }
    }
    // The folder goes in with its closing slash, as UTF-8.
    ini.replace("@DATA@", folder.toUtf8());
    const QString why = save_file_atomically(ini_path, ini);
    if (!why.isEmpty()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(ini_path), why);
        return false;
    }
    return true;
}
