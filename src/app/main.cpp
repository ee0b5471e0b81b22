#include "app/add_user.h"
#include "app/headless_server.h"
#include "app/ui/main_window.h"
#include "core/command_line.h"
#include "core/data_folder.h"
#include "core/product.h"
#include "i18n/text_table.h"
#include "scripting/basic/check_script.h"
#include "scripting/hook_script_check.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

// --help, --version and a script check answer before anything needs a display.
bool answered_without_display(int argc, char** argv, int* exit_code) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    *exit_code = 0;
    if (const QString script = check_script_argument(args); !script.isNull()) {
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
    if (!command_line.add_user.isEmpty()) {
        QCoreApplication core(argc, argv);
        *exit_code = run_add_user(choose_data_folder(data_folder_sources(command_line.data_folder)),
                                  command_line.add_user, command_line.role);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (int exit_code = 0; answered_without_display(argc, argv, &exit_code))
        return exit_code;
    // Without windows there is nothing to draw: no display, no widgets, no platform plugin.
    const bool headless = [&] {
        for (int i = 1; i < argc; ++i)
            if (qstrcmp(argv[i], "--headless") == 0)
                return true;
        return false;
    }();
    std::unique_ptr<QCoreApplication> app = headless
                                                ? std::make_unique<QCoreApplication>(argc, argv)
                                                : std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(kProductName));
    QCoreApplication::setOrganizationName(QStringLiteral("Varnel developers"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));
    TextTable::instance().set_default_texts();

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    const CommandLine command_line = parse_command_line(args);
    const QString data_folder = choose_data_folder(data_folder_sources(command_line.data_folder));

    if (command_line.headless)
        return run_headless(data_folder, command_line);
    TPunch_d main_window(data_folder, command_line);
    main_window.finish_start();
    // Other programs find Varnel on the session bus; without one it runs all the same.
    QString bus_error;
    if (!main_window.start_automation(&bus_error))
        qWarning("Automation is not available: %s", qPrintable(bus_error));
    main_window.show();
    // A first start: once the window is up, offer machines to start with.
    QTimer::singleShot(0, &main_window, [&main_window] { main_window.offer_first_machines(); });
    return QApplication::exec();
}
