#include "app/ui/main_window.h"

#include "browser/ui/directories_window.h"
#include "browser/ui/file_list.h"
#include "i18n/text_table.h"
#include "settings/folder_text.h"
#include "settings/profile_store.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

// The file browser of the left panel and its directory shortcuts. The shortcut guard is
// set around every change the program itself makes to the folder or the selector, so that
// the two change handlers do not answer it.

namespace {

// Folders are compared as the settings write them, in capitals.
// Folders are compared cleaned ("//" and "/./" gone), with one trailing separator and in
// capitals, so that a shortcut written "/nc//mill/" still names the folder "/nc/mill/".
QString comparable(const QString& folder, const QString& data_folder) {
    QString clean = QDir::cleanPath(normalize_folder(folder, data_folder));
    if (!clean.endsWith(QLatin1Char('/')))
        clean += QLatin1Char('/');
    return clean.toUpper();
}

} // namespace

void TPunch_d::show_folder(const QString& folder) {
    if (!FileList->set_folder(folder))
        note(T("T_CANT_FIND") + QLatin1Char(' ') + folder);
    update_caption();
}

bool TPunch_d::Check_Shortcut(const QString& s) {
    if (s.isEmpty())
        return false;
    if (!directories_)
        return true;
    const QString wanted = normalize_folder(s, data_folder_);
    const std::vector<DirectoryShortcut> rows = directories_->rows();
    int found = -1;
    for (size_t k = 0; k < rows.size() && found < 0; ++k)
        if (comparable(rows[k].path, data_folder_) == comparable(wanted, data_folder_))
            found = int(k) + 1;
    if (found > 0) {
        shortcut_guard_ = true;
        if (found < ShortcutDropdown->count())
            ShortcutDropdown->setCurrentIndex(found);
        if (QFileInfo(wanted).isDir())
            FileList->set_folder(wanted);
    }
    if (profiles_->profile().Theme)
        FileList->viewport()->update();
    shortcut_guard_ = false;
    return found > 0;
}

void TPunch_d::FileListPathChanged() {
    if (shortcut_guard_)
        return;
    if (!Check_Shortcut(FileList->folder())) {
        shortcut_guard_ = true;
        ShortcutDropdown->setCurrentIndex(0);
        shortcut_guard_ = false;
    }
    update_caption();
}

void TPunch_d::ShortcutDropdownChange(int) {
    // A selection made by the program (the shortcuts refilled after a Save, a folder matched
    // to its shortcut) is not the operator's pick: the list stays where it is.
    if (shortcut_guard_)
        return;
    validate_directory();
    update_caption();
    if (profiles_->profile().Theme)
        FileList->viewport()->update();
}

void TPunch_d::validate_directory() {
    if (shortcut_guard_)
        return;
    const int k = ShortcutDropdown->currentIndex();
    if (ShortcutDropdown->count() < 2 || k < 0)
        return;
    if (k == 0) {
        FileList->show_drives();
        return;
    }
    const std::vector<DirectoryShortcut> rows = directories_->rows();
    const QString path = size_t(k) <= rows.size() ? rows[size_t(k - 1)].path : QString();
    if (path.isEmpty()) {
        FileList->show_drives();
        return;
    }
    if (!FileList->set_folder(path) ||
        comparable(FileList->folder(), data_folder_) != comparable(path, data_folder_)) {
        // The shortcut's folder is gone: say so, and let the selector name what is shown
        // rather than a shortcut the list could not reach.
        note(T("T_CANT_FIND") + QLatin1Char(' ') + path);
        shortcut_guard_ = true;
        ShortcutDropdown->setCurrentIndex(0);
        shortcut_guard_ = false;
        Check_Shortcut(FileList->folder());
    }
}

void TPunch_d::FilterEditChange() {
    FileList->set_filter(file_filter_pattern(FilterEdit->text()));
}

void TPunch_d::ClearFilterButtonClick() {
    FilterEdit->clear();
    FileList->set_filter(QString());
}

void TPunch_d::LevelUpButtonClick() {
    FileList->go_up();
    shortcut_guard_ = false;
    update_caption();
}

void TPunch_d::Directories1Click() {
    directories_->exec();
}
