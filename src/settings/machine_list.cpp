/*
 * Lists, checks and edits the machine sections of the settings file. Each editing function loads
 * the file into a local IniFile, changes that copy and saves it as the last step, so an early
 * return leaves the disk untouched. No state is kept between calls. Names are compared without
 * case, and the two reserved sections are kept out of the machine list.
 */
#include "settings/machine_list.h"

#include "core/ini_file.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kGlobal = QStringLiteral("Varnel");
const QString kDirs = QStringLiteral("Dirs");

bool is_reserved(const QString& name) {
    return name.compare(kGlobal, Qt::CaseInsensitive) == 0 ||
           name.compare(kDirs, Qt::CaseInsensitive) == 0;
}

// The machines window changes a file that must be there: a missing or unreadable DNC.ini
// is an error, never a reason to start an empty one over the shop's settings.
bool read_existing(const QString& path, IniFile* ini, QString* error) {
    QString why;
    *ini = IniFile::load(path, &why);
    // An empty message is the sign of success; `error` is written without a null check, so callers
    // must supply it.
    if (!why.isEmpty()) {
        *error = why;
        return false;
    }
    return true;
}

void copy_section(const IniFile& from, IniFile& to, const QString& section,
                  const QString& as = QString()) {
    const QString target = as.isEmpty() ? section : as;
    to.add_section(target);
    for (const QString& key : from.keys(section))
        to.set_value(target, key, from.value(section, key));
}

} // namespace

QStringList machine_sections(const IniFile& ini) {
    QStringList names;
    for (const QString& s : ini.sections())
        if (!is_reserved(s))
            names.append(s);
    return names;
}

QString machine_name_problem(const QString& name, const QStringList& machines,
                             const QString& renaming) {
    // The checks see the trimmed name, but add_machine and rename_machine use the name exactly as
    // given, so trimming it for them is up to the caller.
    const QString n = name.trimmed();
    if (n.isEmpty())
        return QStringLiteral("A machine needs a name.");
    if (is_reserved(n))
        return QStringLiteral("\"%1\" is a name the settings file keeps for itself.").arg(n);
    if (n.contains(QLatin1Char('[')) || n.contains(QLatin1Char(']')))
        return QStringLiteral("A machine name cannot hold \"[\" or \"]\".");
    for (const QString& m : machines) {
        // This match is exact: when "Mill" is being renamed, "MILL" passes because the entry
        // "Mill" is skipped. A null `renaming` means a new machine, and nothing is skipped.
        if (!renaming.isNull() && m == renaming)
            continue;
        if (m.compare(n, Qt::CaseInsensitive) == 0)
            return QStringLiteral("There is already a machine named \"%1\".").arg(m);
    }
    return {};
}

QString new_machine_folder(const QString& ini_path) {
    const QString programs = QFileInfo(ini_path).absolutePath() + QStringLiteral("/programs/");
    return QFileInfo(programs).isDir() ? programs : QDir::rootPath();
}

bool add_machine(const QString& ini_path, const QString& name, const QString& copy_from,
                 QString* error) {
    IniFile ini;
    const QFileInfo file(ini_path);
    // exists() follows links and is false for a link whose target is gone. The isSymLink test
    // sends that case to read_existing instead of treating the folder as fresh.
    const bool fresh = !file.exists() && !file.isSymLink() && file.dir().exists();
    if (!fresh && !read_existing(ini_path, &ini, error))
        return false;
    if (ini.has_section(name)) {
        // Never merge into a profile that is already there.
        *error = QStringLiteral("There is already a section [%1] in %2.")
                     .arg(name, QDir::toNativeSeparators(ini_path));
        return false;
    }
    // Keys are read from a temporary copy, so adding the new section cannot disturb the source
    // during the loop. A `copy_from` that names no section falls through to the DefaultDir case.
    if (!copy_from.isEmpty() && ini.has_section(copy_from))
        copy_section(IniFile(ini), ini, copy_from, name);
    else
        ini.set_value(name, QStringLiteral("DefaultDir"), new_machine_folder(ini_path));
    return ini.save(ini_path, error);
}

bool delete_machine(const QString& ini_path, const QString& name, QString* error) {
    IniFile ini;
    if (!read_existing(ini_path, &ini, error))
        return false;
    ini.erase_section(name);
    return ini.save(ini_path, error);
}

bool rename_machine(const QString& ini_path, const QString& old_name, const QString& new_name,
                    bool* renamed, QString* error) {
    *renamed = false;
    IniFile ini;
    if (!read_existing(ini_path, &ini, error))
        return false;
    // A section the selector does not show ([Default] left by a save) still counts: two
    // sections of one name would be erased together by a later Delete.
    for (const QString& section : ini.sections()) {
        // A section that matches both names is the one being renamed, so a change of spelling such
        // as "Mill" to "MILL" gets through.
        if (section.compare(new_name, Qt::CaseInsensitive) == 0 &&
            section.compare(old_name, Qt::CaseInsensitive) != 0) {
            *error = QStringLiteral("There is already a section [%1] in %2.")
                         .arg(section, QDir::toNativeSeparators(ini_path));
            return false;
        }
    }
    if (!ini.rename_section(old_name, new_name)) {
        *error = QStringLiteral("There is no section [%1] in %2; nothing was renamed.")
                     .arg(old_name, QDir::toNativeSeparators(ini_path));
        return true;
    }
    // `renamed` turns true only after the save, so a failed write never reports a rename.
    if (!ini.save(ini_path, error))
        return false;
    *renamed = true;
    return true;
}

bool rebuild_in_order(const QString& ini_path, const QStringList& order, QString* error) {
    IniFile ini;
    if (!read_existing(ini_path, &ini, error))
        return false;
    // The reserved sections go in front here, so `order` needs to hold only machines.
    ini.reorder_sections(QStringList{kGlobal, kDirs} + order);
    return ini.save(ini_path, error);
}
