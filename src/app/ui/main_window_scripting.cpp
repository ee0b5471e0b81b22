#include "app/ui/main_window_scripting.h"

#include "app/ui/main_window.h"
#include "browser/ui/file_list.h"
#include "core/program_launcher.h"
#include "editing/program_file.h"
#include "editing/ui/nc_editor.h"
#include "scripting/script_host.h"
#include "station/station.h"
#include "transfer/receive_engine.h"
#include "transfer/send_engine.h"
#include "transfer/transfer_context.h"

#include <QApplication>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

// Scripts: the hooks of the transfers, the host library's reach into the window, and the
// utility scripts of the menu.

void TPunch_d::attach_scripting() {
    scripting_ = new MainWindowScripting(*this);
    // The station sets the script hooks on its transfers.
    ScriptHost& host = scripting_->host();
    // Stop halts a running script as well as the transfer.
    connect(ClearButton, &QPushButton::clicked, &host, [&host] { host.request_stop(); });
}

ScriptHost& TPunch_d::scripts() {
    return scripting_->host();
}

void TPunch_d::run_utility_script(const QString& path) {
    scripting_->host().run_utility_script(path);
}

MainWindowScripting::MainWindowScripting(TPunch_d& window) : QObject(&window), w_(window) {
    ScriptServices s;
    s.selection = this;
    s.folder_list = this;
    // The sends, Stop, starting a program and Global9 are the station's; the window shows
    // the save name, loads into its editor and asks for input.
    TPunch_d* w = &window;
    s.set_target_file = [w](const QString& path) {
        ReceiveState& rs = w->receive_engine().state();
        rs.target_file_name = path;
        if (path.isEmpty())
            return;
        w->FilenameDisplayBox->setText(QFileInfo(path).fileName());
        if (w->state().auto_serve)
            rs.autosave_pending = true;
    };
    s.load_file = [w](const QString& path, QString* error) {
        auto loaded = load_program_file(path, error);
        if (!loaded)
            return false;
        // The editor shows the file and receptions are saved under its name; the file the
        // editor saves to stays as it was.
        w->editor()->load_program(std::move(*loaded));
        w->receive_engine().state().target_file_name = QFileInfo(path).absoluteFilePath();
        w->FilenameDisplayBox->setText(QFileInfo(path).fileName());
        return true;
    };
    s.ask_input = [w](const QString& prompt, const QString& title, const QString& initial) {
        bool ok = false;
        const QString text =
            QInputDialog::getText(w, title, prompt, QLineEdit::Normal, initial, &ok);
        return ok ? text : QString();
    };
    host_ = &window.station().attach_scripts(std::move(s));
    qApp->installEventFilter(this);
}

MainWindowScripting::~MainWindowScripting() {
    qApp->removeEventFilter(this);
}

bool MainWindowScripting::eventFilter(QObject* watched, QEvent* event) {
    if (!host_ || !host_->running())
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Boxes and dialogs a script opens take their input as usual.
    if (!widget || widget->window() != &w_)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            host_->request_stop();
            return false; // a send that the script runs hears it too
        }
        return true;
    case QEvent::ShortcutOverride:
        // Taken as the widget's own key, so no menu shortcut fires; the key press that
        // follows is held back above.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return false;
        event->accept();
        return true;
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        // The Cancel button stops the script and the transfer; everything else waits.
        QPushButton* stop = w_.ClearButton;
        const bool on_stop = watched == stop && stop->property("cancel").toBool();
        return !on_stop;
    }
    case QEvent::Close:
        if (watched == &w_)
            host_->request_stop();
        return false;
    default:
        return false;
    }
}

// ---- the editor's selection --------------------------------------------------------

int MainWindowScripting::selection_first_line() const {
    return w_.editor()->selection_first_line();
}

int MainWindowScripting::selection_last_line() const {
    return w_.editor()->selection_last_line();
}

void MainWindowScripting::select_lines(int first, int last) {
    w_.editor()->select_lines(first, last);
}

void MainWindowScripting::select_all() {
    w_.editor()->selectAll();
}

// ---- the file list -------------------------------------------------------------------

QString MainWindowScripting::list_folder() const {
    return w_.file_list()->folder();
}

bool MainWindowScripting::show_list_folder(const QString& folder) {
    if (!QFileInfo(folder).isDir())
        return false;
    w_.show_folder(folder);
    return true;
}

void MainWindowScripting::set_list_filter(const QString& filter) {
    w_.set_file_filter(filter);
}

void MainWindowScripting::select_list_entry(const QString& path) {
    w_.file_list()->select_path(path);
}

QString MainWindowScripting::selected_list_entry() const {
    return w_.file_list()->selected_path();
}
