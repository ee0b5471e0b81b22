#include "app/ui/main_window.h"

#include "editing/program_file.h"
#include "editing/ui/nc_editor.h"
#include "i18n/text_table.h"
#include "settings/profile_store.h"
#include "transfer/auto_serve.h"
#include "transfer/transfer_events.h"

#include "browser/ui/file_list.h"
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>

// Loading programs into the editor and saving them.

// ---- loading -----------------------------------------------------------------------

bool TPunch_d::auto_serve_allows_load() {
    if (!state_.auto_serve)
        return true;
    if (!ask_operator(QStringLiteral("Load File"),
                      QStringLiteral("Must Turn off Auto Serve to Load File.\r\n"
                                     "Do You Want to Turn it Off?")))
        return false;
    serve_->set_auto_serve(false);
    stop_button();
    return true;
}

bool TPunch_d::load_into_editor(const QString& path) {
    QString error;
    auto loaded = load_program_file(path, &error);
    if (!loaded) {
        // The editor keeps what it had; the operator learns why.
        show_message(error, QString(), MT_INFO);
        return false;
    }
    Memo1->load_program(std::move(*loaded));
    state_.current_file = QFileInfo(path).absoluteFilePath();
    FilenameDisplayBox->setText(QFileInfo(path).fileName());
    return true;
}

void TPunch_d::GetButtonClick() {
    if (!auto_serve_allows_load())
        return;
    state_.direct_file = false;
    if (FileList->selected_count() != 1) {
        show_message(T("T_NO_FILE_SELECTED"), QString(), MT_INFO);
        return;
    }
    const QString path = FileList->selected_path();
    if (FileList->selected_is_dir()) {
        show_folder(QDir(path).absolutePath());
        return;
    }
    if (!QFileInfo::exists(path)) {
        note(T("T_CANT_FIND") + QLatin1Char(' ') + T("T_FILENAME"));
        return;
    }
    load_into_editor(path);
}

void TPunch_d::Load1Click() {
    if (state_.auto_serve) {
        show_message(T("T_MUST_TURN_OFF_AUTOSERVE_TO_LOAD_FILE"), QString(), MT_ALWAYS);
        return;
    }
    const QString path =
        QFileDialog::getOpenFileName(this, QString(), data_folder_, QString(load_filter));
    if (!path.isEmpty())
        load_into_editor(path);
}

void TPunch_d::Memo1FileDropped(const QString& path) {
    if (!auto_serve_allows_load())
        return;
    // A drop replaces the editor's text: unsaved edits are offered for saving first, and a
    // cancelled save dialog cancels the drop.
    if (check_if_file_saved() == 2)
        return;
    load_into_editor(path);
}

// ---- saving ------------------------------------------------------------------------

bool TPunch_d::save_file(const QString& file_name) {
    QString error;
    if (!Memo1->save_program(file_name, &error)) {
        // Nothing is lost: the editor keeps its text and its modified mark.
        show_message(error, QString(), MT_INFO);
        return false;
    }
    Memo1->set_modified(false);
    state_.current_file = QFileInfo(file_name).absoluteFilePath();
    events_->editor_saved(state_.current_file);
    FilenameDisplayBox->setText(QFileInfo(file_name).fileName());
    note(T("T_FILE_SAVED"));
    return true;
}

bool TPunch_d::save_editor_file() {
    const QString ext = profiles_->profile().DefaultExt;
    const QString folder = profiles_->profile().DefaultSaveDir;
    const QString bare = ext.startsWith(QLatin1Char('.')) ? ext.mid(1) : ext;
    const QString filter = bare.isEmpty()
                               ? QStringLiteral("CNC files (*);;All files (*)")
                               : QStringLiteral("CNC files (*%1);;All files (*)").arg(ext);
    const QString path = ask_save_path(folder, FilenameDisplayBox->text(), filter);
    if (path.isEmpty())
        return false;
    return save_file(path);
}

void TPunch_d::SaveButtonClick() {
    state_.sending = false;
    save_editor_file();
}

bool TPunch_d::ask_operator(const QString& caption, const QString& text) {
    // Under the remote control nobody may be at the screen: the question goes to the
    // status line and the answer is No, which changes nothing.
    if (messenger_.diverts(MT_QUESTION)) {
        messenger_.ask(caption, text, MT_QUESTION);
        return false;
    }
    return ask_yes_no(caption, text) == kAnswerYes;
}

int TPunch_d::check_if_file_saved() {
    if (!Memo1->modified())
        return 0;
    // Cancel (Escape, the frame's close button) keeps the text and whatever asked stops.
    const QString caption = QStringLiteral("Save Text");
    const QString text = QStringLiteral("Text Not Saved. Do You Want to Save it?");
    if (messenger_.diverts(MT_QUESTION)) {
        // Nobody answers, and a save would need a file name: the text is kept, and what
        // would have emptied the editor is called off.
        messenger_.ask(caption, text, MT_QUESTION);
        return 2;
    }
    const int answer = ask_yes_no(caption, text);
    if (answer == kAnswerCancel)
        return 2;
    if (answer != kAnswerYes)
        return QMessageBox::No;
    return save_editor_file() ? 0 : 2;
}
