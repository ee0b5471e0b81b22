/*
 * Splits parameter text into arguments and starts programs detached. execute_file asks is_document
 * first, then tries start_program, and falls back to open_document when a file would not start.
 * Both routes end in start_detached, so neither waits for the started program to finish.
 */
#include "core/program_launcher.h"

#include <QFileInfo>
#include <QProcess>

namespace varnel {

QStringList split_parameter_text(const QString& parameter_text) {
    QStringList arguments;
    QString current;
    bool in_argument = false; // something (even an empty quoted pair) began an argument
    bool in_quotes = false;
    const qsizetype n = parameter_text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = parameter_text[i];
        if (c == QLatin1Char('"')) {
            in_argument = true;
            if (!in_quotes) {
                in_quotes = true;
            } else if (i + 1 < n && parameter_text[i + 1] == QLatin1Char('"')) {
                // Inside quotes a doubled quote yields one, and its second half is skipped so that
                // it does not close the group: "a""b" becomes a"b.
                current += QLatin1Char('"');
                ++i;
            } else {
                in_quotes = false;
            }
        } else if (!in_quotes && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            // Testing the flag rather than current lets a run of blanks add nothing while "" still
            // adds an empty argument.
            if (in_argument) {
                arguments << current;
                current.clear();
                in_argument = false;
            }
        } else {
            current += c;
            in_argument = true;
        }
    }
    if (in_argument)
        arguments << current;
    return arguments;
}

namespace {

bool start_detached(const QString& program, const QStringList& arguments, const QString& folder) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    // The started program must not inherit our terminal's input.
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace

bool start_program(const QString& program, const QString& parameter_text,
                   const QString& working_folder) {
    if (program.isEmpty())
        return false;
    const QString folder =
        working_folder.isEmpty() ? QFileInfo(program).absolutePath() : working_folder;
    return start_detached(program, split_parameter_text(parameter_text), folder);
}

bool is_document(const QString& path) {
    const QFileInfo info(path);
    // Folders usually carry the execute right too, so isDir is tested on its own.
    return !path.isEmpty() && info.exists() && (info.isDir() || !info.isExecutable());
}

bool open_document(const QString& path) {
    const QFileInfo info(path);
    return start_detached(QString::fromLatin1(kDesktopOpener), {info.absoluteFilePath()},
                          info.absolutePath());
}

bool execute_file(const QString& path, const QString& parameter_text,
                  const QString& working_folder) {
    if (is_document(path))
        return open_document(path);
    if (start_program(path, parameter_text, working_folder))
        return true;
    // The start failed, so path is missing or is marked executable; isFile keeps a missing path
    // from the opener.
    return QFileInfo(path).isFile() && open_document(path);
}

} // namespace varnel
