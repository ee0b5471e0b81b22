#include "app/ui/main_window.h"
#include "core/command_line.h"
#include "core/data_folder.h"
#include "core/product.h"
#include "i18n/text_table.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProductName));
    QApplication::setOrganizationName(QStringLiteral("Varnel developers"));
    QApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));
    TextTable::instance().set_default_texts();

    QStringList args = QApplication::arguments();
    args.removeFirst();
    const CommandLine command_line = parse_command_line(args);
    const QString data_folder = choose_data_folder(data_folder_sources(command_line.data_folder));

    TPunch_d main_window(data_folder, command_line);
    main_window.finish_start();
    // Other programs find Varnel on the session bus; without one it runs all the same.
    QString bus_error;
    if (!main_window.start_automation(&bus_error))
        qWarning("Automation is not available: %s", qPrintable(bus_error));
    main_window.show();
    return QApplication::exec();
}
