// Takes the pictures of the README: the main window, the configuration dialog and the
// machines window on the demo data. Run by scripts/screenshots.sh under a virtual display.
#include "app/ui/main_window.h"
#include "core/command_line.h"
#include "settings/ui/machines_window.h"
#include "settings/ui/settings_dialog.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QTimer>
#include <QTreeWidget>

namespace {

bool save(QWidget* w, const QString& path) {
    // Lets pending show, layout and paint events run first, so that the grab has the window's
    // current state.
    QApplication::processEvents();
    const bool ok = w->grab().save(path);
    qInfo("%s %s", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

} // namespace

// Returns 0 when every picture was written, 1 when a save failed and 2 when a folder argument is
// missing.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        qWarning("usage: varnel-screenshots DATA_FOLDER OUTPUT_FOLDER");
        return 2;
    }
    // Absolute, with a closing slash, because file names are simply appended.
    const QString data = QDir(args[1]).absolutePath() + QLatin1Char('/');
    const QString out = QDir(args[2]).absolutePath() + QLatin1Char('/');
    TPunch_d w(data, parse_command_line({}));
    w.finish_start();
    w.load_into_editor(data + QStringLiteral("programs/O1000.nc"));
    w.resize(980, 640);
    w.show();
    bool ok = true;
    // Runs from inside app.exec(), after the main window has had 1.5 seconds to settle. Capturing
    // by reference works because main's locals outlive the loop.
    QTimer::singleShot(1500, &app, [&] {
        // With &= the save runs whatever ok holds, so one failed picture does not stop the others.
        ok &= save(&w, out + "main-window.png");
        TSettingsDialog* settings = w.settings_dialog();
        settings->show();
        settings->select_tree_entry(0);
        ok &= save(settings, out + "configuration.png");
        settings->hide();
        TMachines* machines = w.machines_window();
        machines->show();
        machines->TntListBox1->setCurrentRow(0);
        ok &= save(machines, out + "machines.png");
        machines->hide();
        app.quit();
    });
    app.exec();
    return ok ? 0 : 1;
}
