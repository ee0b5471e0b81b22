#include "app/ui/main_window.h"
#include "core/command_line.h"
#include "core/data_folder.h"
#include "core/product.h"
#include "i18n/text_table.h"
#include "scripting/basic/check_script.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char** argv) {
    // A script check needs no window: answer it before the application starts.
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    if (const QString script = check_script_argument(raw); !script.isNull()) {
        QCoreApplication core(argc, argv);
        QTextStream out(stdout);
        return check_script_file(script, out);
    }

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
    main_window.show();
    return QApplication::exec();
}
