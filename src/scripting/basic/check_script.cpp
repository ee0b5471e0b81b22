/*
 * Checks a script by loading it into an engine without running it, and turns the outcome into one
 * line of text and an exit code.
 */
#include "scripting/basic/check_script.h"

#include "scripting/basic/engine.h"

#include <QFile>
#include <QStringList>

int check_script_file(const QString& path, QTextStream& out,
                      const std::function<void(basic::Engine&)>& prepare) {
    basic::Engine engine;
    if (prepare)
        prepare(engine);
    return check_script_with(engine, path, out);
}

int check_script_with(basic::Engine& engine, const QString& path, QTextStream& out) {
    if (path.isEmpty()) {
        out << "usage: varnel --check-script FILE\n";
        return 2;
    }
    // An unreadable file is caught here, before the engine opens the path again for itself.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out << path << ": cannot read: " << file.errorString() << "\n";
        return 2;
    }
    if (!engine.load_file(path)) {
        out << engine.error().message() << "\n";
        // An error without a line, such as running out of memory, is not a syntax error and yields
        // 2.
        return engine.error().line > 0 ? 1 : 2;
    }
    out << path << ": OK\n";
    return 0;
}

QString check_script_argument(const QStringList& arguments) {
    const qsizetype i = arguments.indexOf(QStringLiteral("--check-script"));
    if (i < 0)
        return {};
    return i + 1 < arguments.size() ? arguments[i + 1] : QStringLiteral("");
}
