/*
 * Turns the text of a utilities file into a fixed table of entries, and turns a click on one of
 * them into a plan. Reading splits each value into fields and fills the table slot of the same
 * number, less one. Planning settles the file first, then the command's path, then whether that
 * path is a script or a program. Nothing is started here: the caller gets the program, parameter
 * text and working folder and acts on them.
 */
#include "scripting/utilities.h"

#include "core/ini_file.h"

#include <QFileInfo>

namespace varnel {

namespace {

constexpr qsizetype max_commas = 98;

// An empty folder stays empty, so the name joined to it remains relative instead of landing under
// "/".
QString with_separator(const QString& folder) {
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

} // namespace

QStringList utility_fields(const QString& value) {
    if (value.count(QLatin1Char(',')) > max_commas)
        return {};
    QStringList fields = value.split(QLatin1Char(','));
    for (QString& field : fields) {
        field = field.trimmed();
        // Tested after the split and the trim, so the comma put in here can't divide a field and "
        // ' " counts too.
        if (field == QLatin1String("'"))
            field = QStringLiteral(",");
    }
    return fields;
}

UtilityTable read_utilities(const IniFile& ini) {
    UtilityTable table;
    for (int n = 1; n <= utility_count; ++n) {
        const QString value =
            ini.value(QStringLiteral("Utilities"), QStringLiteral("Utility%1").arg(n)).trimmed();
        UtilityEntry& entry = table[n - 1];
        entry.configured = !value.isEmpty();
        const QStringList fields = utility_fields(value);
        // value() gives an empty string past the end of the list, so short or empty field lists
        // need no check.
        entry.caption = fields.value(0);
        entry.command = fields.value(1);
        bool ok = false;
        const int option = fields.value(2).toInt(&ok);
        entry.file_option = ok ? option : 0;
    }
    return table;
}

UtilityTable read_utilities_file(const QString& path) {
    if (!QFileInfo::exists(path))
        return {};
    return read_utilities(IniFile::load(path));
}

QString quoted_parameter(const QString& text) {
    QString inner = text;
    inner.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

ProgramStart setup_sheet_start(const QString& bexlin_path, const QString& data_folder,
                               const QString& file, const QString& machine, bool print) {
    ProgramStart start;
    start.working_folder = bexlin_path.isEmpty() ? data_folder : bexlin_path;
    start.program = with_separator(start.working_folder) + QStringLiteral("bexlin.exe");
    QString name = machine;
    name.replace(QLatin1String("\""), QLatin1String("\"\""));
    // File "a.nc" and machine "M1" with print set give: /P "/Fa.nc" "/NM1
    start.parameter_text = (print ? QStringLiteral("/P ") : QString()) +
                           quoted_parameter(QStringLiteral("/F") + file) + QStringLiteral(" \"/N") +
                           name;
    return start;
}

UtilityPlan plan_utility(const UtilityEntry& entry, const UtilityContext& context) {
    UtilityPlan plan;
    QString file = context.editor_file;
    // With none or several entries selected, option 2 falls back to the editor's file.
    if (entry.file_option == 2 && context.selected_count == 1 && !context.selected_path.isEmpty())
        file = context.selected_path;
    if ((entry.file_option == 1 || entry.file_option == 2) && file.isEmpty()) {
        plan.step = UtilityPlan::NoFile;
        return plan;
    }

    const bool has_folder = entry.command.contains(QLatin1Char('/'));
    plan.path = has_folder ? entry.command : with_separator(context.program_folder) + entry.command;
    const QFileInfo info(plan.path);
    // An empty command would leave just the program folder as the path.
    if (entry.command.isEmpty() || !info.exists() || info.isDir()) {
        plan.step = UtilityPlan::NotFound;
        return plan;
    }
    if (plan.path.endsWith(QLatin1String(".pcu"))) {
        plan.step = UtilityPlan::RunScript;
        return plan;
    }

    // The prefix goes in before quoting, so it ends up inside the quotes with the file name.
    if (plan.path.toUpper().contains(QLatin1String("BEXLIN.EXE")))
        file.prepend(QStringLiteral("/F"));
    plan.step = UtilityPlan::StartProgram;
    plan.start.program = plan.path;
    plan.start.parameter_text = quoted_parameter(file);
    plan.start.working_folder = has_folder ? QFileInfo(entry.command).path() : QString();
    return plan;
}

} // namespace varnel
