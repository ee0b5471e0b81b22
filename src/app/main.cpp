#include "app/headless_console.h"
#include "app/termination_signals.h"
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
    return false;
}

} // namespace

// Without windows: the same server, its windows never shown on any screen, its status on
// standard output and its messages on standard error.
int run_headless(const QString& data_folder, const CommandLine& command_line) {
    // Installed first: a signal that comes while the window is being built waits in the
    // socket until the event loop runs, instead of killing the program half-way.
    TerminationSignals signals_;
    HeadlessConsole console;
    TPunch_d main_window(data_folder, command_line, &console);
    main_window.status_echo = [&console](const QString& text) { console.print_status(text); };
    main_window.ask_yes_no = [](const QString&, const QString&) { return false; };
    main_window.ask_save_path = [](const QString&, const QString&, const QString&) {
        return QString();
    };
    QObject::connect(&signals_, &TerminationSignals::termination_requested, &main_window,
                     [&main_window] {
                         main_window.close();
                         QCoreApplication::quit();
                     });
    console.print_status(QStringLiteral("Data folder: ") + data_folder);
    main_window.finish_start();
    console.print_status(main_window.status_text());
    // Other programs drive a screenless server on the session bus the same way; a
    // computer without one (a service started at boot) runs all the same.
    QString bus_error;
    if (!main_window.start_automation(&bus_error))
        console.print_status(QStringLiteral("Automation is not available: ") + bus_error);
    return QApplication::exec();
}

int main(int argc, char** argv) {
    if (int exit_code = 0; answered_without_display(argc, argv, &exit_code))
        return exit_code;
    // Nothing is drawn on a screen without windows: the offscreen platform needs no display.
    const bool headless = [&] {
        for (int i = 1; i < argc; ++i)
            if (qstrcmp(argv[i], "--headless") == 0)
                return true;
        return false;
    }();
    if (headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProductName));
    QApplication::setOrganizationName(QStringLiteral("Varnel developers"));
    QApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));
    TextTable::instance().set_default_texts();

    QStringList args = QApplication::arguments();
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
