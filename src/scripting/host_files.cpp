// Host functions: the script file, the print buffer and starting other programs.
#include "core/file_writing.h"
#include "core/views.h"
#include "scripting/host_args.h"
#include "scripting/script_host.h"
#include "transfer/transfer_context.h"

#include <QDir>
#include <QFileInfo>

using basic::Variant;
using namespace host_args;

namespace {

constexpr int kErrPathAccess = 75;

// A name without a folder is put in the data folder.
QString in_data_folder(const QString& name, const QString& folder) {
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        QDir::isAbsolutePath(name))
        return QDir::fromNativeSeparators(name);
    return QDir(folder).filePath(name);
}

} // namespace

void install_file_functions(ScriptHost& host) {
    basic::Engine& e = host.engine();
    ScriptHost* h = &host;

    e.define_function("CreateFile", 1, 1, [h](basic::Engine&, Args a) {
        h->script_file.create(text(a, 0));
        return Variant();
    });
    e.define_function("OpenFile", 1, 1, [h](basic::Engine&, Args a) {
        h->script_file.open(text(a, 0));
        return Variant();
    });
    e.define_function("AppendFile", 1, 1, [h](basic::Engine&, Args a) {
        h->script_file.append(text(a, 0));
        return Variant();
    });
    e.define_function("WriteToFile", 1, 1, [h](basic::Engine&, Args a) {
        h->script_file.write_line(text(a, 0));
        return Variant();
    });
    e.define_function("CloseFile", 0, 0, [h](basic::Engine&, Args) {
        h->script_file.close();
        return Variant();
    });
    e.define_function("Print", 1, 1, [h](basic::Engine& eng, Args a) {
        const QString line = text(a, 0);
        eng.check_length(line.size());
        h->print_buffer.append(line);
        return Variant();
    });
    e.define_function("ClearPrint", 0, 0, [h](basic::Engine&, Args) {
        h->print_buffer.clear();
        return Variant();
    });
    e.define_function("SavePrint", 1, 1, [h](basic::Engine&, Args a) {
        const QString name = text(a, 0);
        if (name.isEmpty())
            basic::raise(kErrPathAccess, QStringLiteral("SavePrint needs a file name"));
        const QString path = in_data_folder(name, h->data_folder());
        QByteArray bytes;
        for (const QString& line : h->print_buffer)
            bytes += line.toLatin1() + "\r\n";
        const QString error = save_file_atomically(path, bytes);
        if (!error.isEmpty())
            basic::raise(kErrPathAccess, QStringLiteral("Cannot write '%1': %2").arg(path, error));
        return Variant();
    });
    e.define_function("ExecuteFile", 1, 2, [h](basic::Engine&, Args a) {
        // A program is started directly, never through a shell, and a document is opened
        // by the desktop. The parameter is handed over in double quotes, so it reaches a
        // program as one argument: an empty one too, and a quote inside it is doubled so
        // that it stays part of the argument (as the utilities quote a file name).
        const QString program = text(a, 0);
        QString param = text(a, 1);
        param.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        const QString parameters = QLatin1Char('"') + param + QLatin1Char('"');
        const bool started =
            h->services().start_program && h->services().start_program(program, parameters, {});
        if (!started)
            h->context().status.note(QStringLiteral("Cannot start ") + program);
        return Variant();
    });
}
