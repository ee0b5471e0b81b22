/*
 * Answers the one-shot command-line requests, detects a headless start and collects the start-up
 * data. The one-shot requests work on the raw argv, before an application object exists, and build
 * a short-lived QCoreApplication only for the branches that do more than print. start_up() takes
 * its arguments from the application object instead, so that object has to exist before the call,
 * as in headless_main.
 */
#include "app/program_start.h"

#include "app/add_user_command.h"
#include "app/headless_server.h"
#include "core/command_line.h"
#include "core/data_folder.h"
#include "core/product.h"
#include "i18n/text_table.h"
#include "scripting/basic/check_script.h"
#include "scripting/hook_script_check.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#ifndef VARNEL_PRIVATE_LIBDIR_FROM_BINDIR
// Relative to the program's own folder: from /usr/bin it leads to /usr/lib/varnel. The build can
// define another value.
#define VARNEL_PRIVATE_LIBDIR_FROM_BINDIR "../lib/varnel"
#endif

bool answered_without_display(int argc, char** argv, int* exit_code) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    *exit_code = 0;
    // Looked for before the general parse, so a script check wins over --help and --version.
    // Testing isNull lets an empty but non-null name through to the check.
    if (const QString script = check_script_argument(args); !script.isNull()) {
        // Local to this branch: Qt allows one application object at a time, and this one is gone
        // before the caller could create its own.
        QCoreApplication core(argc, argv);
        QTextStream out(stdout);
        *exit_code = check_hook_script(script, out);
        return true;
    }
    const CommandLine command_line = parse_command_line(args);
    if (command_line.help) {
        std::fputs(command_line_usage().toLocal8Bit().constData(), stdout);
        return true;
    }
    if (command_line.version) {
        std::printf("%s %s\n", kProductName, VARNEL_VERSION);
        return true;
    }
    if (!command_line.add_user.isNull()) {
        QCoreApplication core(argc, argv);
        const QString data_folder =
            choose_data_folder(data_folder_sources(command_line.data_folder));
        *exit_code = run_add_user(command_line, data_folder, stdin, stdout, stderr);
        return true;
    }
    return false;
}

bool headless_requested(int argc, char** argv) {
    // Starts past the program name and wants the exact word: "--headless=1" does not count.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--headless") == 0)
            return true;
    return false;
}

StartUp start_up() {
    QCoreApplication::setApplicationName(QString::fromLatin1(kProductName));
    QCoreApplication::setOrganizationName(QStringLiteral("Varnel developers"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));
    TextTable::instance().set_default_texts();
    QStringList args = QCoreApplication::arguments();
    // Drops the program name, so the parser sees the same form of list as in
    // answered_without_display.
    args.removeFirst();
    StartUp s;
    s.command_line = parse_command_line(args);
    s.data_folder = choose_data_folder(data_folder_sources(s.command_line.data_folder));
    return s;
}

int headless_main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const StartUp s = start_up();
    return run_headless(s.data_folder, s.command_line);
}

namespace {

// The folder of the running program, from the kernel (not argv[0], which a caller sets).
std::string program_folder() {
    char path[PATH_MAX];
    // readlink writes no terminating NUL, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    std::string folder(path, size_t(n));
    const auto slash = folder.rfind('/');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

} // namespace

void exec_headless_program(char** argv) {
    const std::string folder = program_folder();
    if (folder.empty())
        return;
    // Beside the program in a build tree; in the private library folder once installed.
    for (const std::string& candidate :
         {folder + "/varnel-headless",
          folder + "/" VARNEL_PRIVATE_LIBDIR_FROM_BINDIR "/varnel-headless"}) {
        // On success execv does not return, so the second place is tried only when the first
        // fails.
        if (::access(candidate.c_str(), X_OK) == 0)
            ::execv(candidate.c_str(), argv);
        // A failed exec leaves this process as it was: the next place, or the server in
        // this program.
    }
}
