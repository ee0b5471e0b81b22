#include "app/program_start.h"
#include "app/ui/main_window.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    if (int exit_code = 0; answered_without_display(argc, argv, &exit_code))
        return exit_code;
    // Without windows there is nothing to draw: the server program, which maps no window
    // library, takes over this process. Where it is missing, this program serves alone.
    if (headless_requested(argc, argv)) {
        exec_headless_program(argv);
        return headless_main(argc, argv);
    }
    QApplication app(argc, argv);
    const StartUp s = start_up();
    TPunch_d main_window(s.data_folder, s.command_line);
    main_window.finish_start();
    main_window.start_served_machines();
    // Other programs find Varnel on the session bus; without one it runs all the same.
    QString bus_error;
    if (!main_window.start_automation(&bus_error))
        qWarning("Automation is not available: %s", qPrintable(bus_error));
    main_window.show();
    // A first start: once the window is up, offer machines to start with.
    QTimer::singleShot(0, &main_window, [&main_window] { main_window.offer_first_machines(); });
    return QApplication::exec();
}
