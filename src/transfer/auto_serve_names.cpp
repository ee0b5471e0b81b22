/*
 * Machine-sent names pass through one chain: name_after_command cuts the name from the line,
 * leaves_folder checks it, an extension may be added, and in_folder prefixes the configured
 * folder. The check must come before the folder is joined, because that folder may itself be
 * absolute. Get and save requests upper-case the name but not the folder, while Auto Save keeps
 * the case. find_any_case works against the disk instead and resolves such case differences.
 */
#include "transfer/auto_serve_names.h"

#include "core/evaluator.h"
#include "settings/machine_profile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

constexpr QChar kSep = QLatin1Char('/');

QString native_separators(QString name) {
    name.replace(QLatin1Char('\\'), kSep);
    return name;
}

bool has_folder_part(const QString& name) {
    return name.contains(kSep) || name.contains(QLatin1Char('\\'));
}

// "O" or ":" followed by the program number of the line's start, with at least four
// digits: "O12.7 (FACE)" gives "O0012".
QString program_number_line(const QString& line, QChar letter) {
    QString cut = line;
    const qsizetype paren = cut.indexOf(QLatin1Char('('));
    // Digits inside a trailing comment must not be taken for the program number.
    if (paren >= 0)
        cut.truncate(paren);
    cut = cut.trimmed();
    // Out-of-range numbers are clamped so that the conversion stays defined.
    const double number = std::clamp(std::trunc(number_after(letter, cut)), -1e9, 1e9);
    const auto whole = static_cast<long long>(number);
    // The sign is kept out of the padding: 12 gives "0012", -7 gives "-0007", and 12345 keeps its
    // five digits.
    const QString digits =
        QString::number(whole < 0 ? -whole : whole).rightJustified(4, QLatin1Char('0'));
    return QString(letter) + (whole < 0 ? QStringLiteral("-") : QString()) + digits;
}

} // namespace

QString name_after_command(const QString& line, const QString& command) {
    // indexOf finds an empty string at 0, so an empty command has to be ruled out here.
    const qsizetype at = command.isEmpty() ? -1 : line.indexOf(command);
    if (at < 0)
        return {};
    QString name = line.mid(at + command.size());
    // With the command "GET(", the line "GET(O12)" leaves "O12)", and this drops the closing
    // bracket.
    const qsizetype paren = name.indexOf(QLatin1Char(')'));
    if (paren >= 0)
        name.remove(paren, 1);
    return native_separators(name.trimmed());
}

bool leaves_folder(const QString& name) {
    const QString n = native_separators(name);
    if (n.startsWith(kSep) || QDir::isAbsolutePath(n))
        return true;
    // Whole parts are compared, so "A..B" passes while "A/../B" is refused.
    const QStringList parts = n.split(kSep);
    return parts.contains(QStringLiteral(".."));
}

bool has_extension(const QString& name) {
    const QString n = native_separators(name);
    return n.mid(n.lastIndexOf(kSep) + 1).contains(QLatin1Char('.'));
}

QString in_folder(const QString& folder, const QString& name) {
    if (folder.isEmpty())
        return name;
    if (folder.endsWith(kSep) || folder.endsWith(QLatin1Char('\\')))
        return folder + name;
    return folder + kSep + name;
}

MachineFileName get_request_name(const QString& line, const MachineProfile& profile) {
    QString name = name_after_command(line, profile.GetCommand);
    if (leaves_folder(name))
        return {{}, name};
    // A "." in a folder part counts too: "A.B/O12" gets no extension here, whereas has_extension
    // looks only at the last part.
    if (!name.contains(QLatin1Char('.')))
        name += profile.DefaultExt;
    return {in_folder(profile.DefaultDir, name.toUpper()), {}};
}

MachineFileName save_request_name(const QString& line, const MachineProfile& profile) {
    QString name = name_after_command(line, profile.SaveCommand);
    if (leaves_folder(name))
        return {{}, name};
    // The default goes through the same steps as a sent name: its "." keeps the extension off, and
    // it ends up as "TEMP.NC".
    if (name.isEmpty())
        name = QStringLiteral("temp.nc");
    if (!name.contains(QLatin1Char('.')))
        name += profile.DefaultExt;
    return {in_folder(profile.DefaultSaveDir, name.toUpper()), {}};
}

std::optional<QString> auto_save_name(const QString& line, const MachineProfile& profile,
                                      QString* refused) {
    const QString& command = profile.AutoSaveCommand;
    if (command.isEmpty())
        return std::nullopt;
    QString source = line;
    if (command == QLatin1String(":") || command == QLatin1String("O")) {
        if (!line.startsWith(command))
            return std::nullopt;
        // The rebuilt line still starts with the command, so name_after_command can strip it: "O12
        // (X)" becomes "O0012", then "0012".
        source = program_number_line(line, command.at(0));
    } else if (!line.contains(command)) {
        return std::nullopt;
    }

    QString name = name_after_command(source, command);
    if (leaves_folder(name)) {
        if (refused)
            *refused = name;
        return std::nullopt;
    }
    if (name.isEmpty())
        name = QStringLiteral("AutoSave");
    const QString& ext = profile.DefaultExt;
    if (!has_extension(name) && !ext.isEmpty() && !ext.contains(QLatin1Char('*')))
        name += ext;
    return in_folder(profile.DefaultSaveDir, name);
}

QString refused_name_text(const QString& name) {
    return QStringLiteral("File name refused, it leads outside the program folders: ") + name;
}

QString complete_file_name(const QString& name, const MachineProfile& profile) {
    QString result = name;
    const QString& ext = profile.DefaultExt;
    if (!ext.isEmpty() && !ext.contains(QLatin1Char('*')) && !has_extension(result))
        result += ext;
    if (!has_folder_part(result))
        result = in_folder(profile.DefaultSaveDir, result);
    return result;
}

QString find_any_case(const QString& path) {
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    QString current = path.startsWith(kSep) ? QString(kSep) : QString();
    for (const QString& part : path.split(kSep, Qt::SkipEmptyParts)) {
        const QString exact = in_folder(current, part);
        // An exact match wins, even where other entries differ from it only in case.
        if (QFileInfo::exists(exact)) {
            current = exact;
            continue;
        }
        // An empty `current` means a relative path, whose first part is looked up in the working
        // directory.
        const QDir dir(current.isEmpty() ? QStringLiteral(".") : current);
        QString match;
        int matches = 0;
        const QStringList entries =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                match = entry;
                ++matches;
            }
        }
        // No match or several, such as "a.nc" and "A.nc" for "A.NC", gives back the path as asked
        // rather than picking one.
        if (matches != 1)
            return path;
        current = in_folder(current, match);
    }
    return current;
}
