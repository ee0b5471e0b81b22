/*
 * Builds the configuration dialog, the machines window and the directory shortcuts as children of
 * the main window, and wires each to it through hooks, callbacks that let a window read or change
 * the main window's state. A menu action is connected and enabled only once its window exists, and
 * the two click handlers here run their dialogs without a null test, so create_setup_windows has
 * to come first. A change of language refreshes the same objects instead of building new ones.
 */
#include "app/ui/main_window.h"

#include "app/ui/help_window.h"
#include "browser/ui/directories_window.h"
#include "browser/ui/file_list.h"
#include "core/help.h"
#include "scripting/script_host.h"
#include "serial/comm_port.h"
#include "settings/profile_store.h"
#include "settings/ui/machines_window.h"
#include "settings/ui/settings_dialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>

// The windows that set the program up: the configuration dialog, the machines window and
// the directory shortcuts. They live as long as the main window.

void TPunch_d::create_setup_windows() {
    settings_ = new TSettingsDialog(*profiles_, state_, messenger_, data_folder_, this);
    settings_->hooks.current_machine = [this] { return MachineDropdown->currentText(); };
    // Tag 1 clears the mark of the input hook; every other tag clears that of the output hook.
    settings_->hooks.script_chosen = [this](int tag) {
        scripts().clear_mark(tag == 1 ? HookSlot::Input : HookSlot::Output);
    };
    // ClearButtonClick is reached only while the button carries its cancel property, so with
    // nothing armed this hook does nothing.
    settings_->hooks.cancel_armed_transfer = [this] {
        if (ClearButton->property("cancel").toBool())
            ClearButtonClick();
    };
    settings_->hooks.reopen_port = [this] {
        comm_->comm_close();
        comm_->comm_open();
    };
    settings_->hooks.show_script_help = [this] {
        open_help(default_help_file(data_folder_), kScriptsHelpTag, messenger_, help_window());
    };
    connect(ConfigurationMenu, &QAction::triggered, this, &TPunch_d::ConfigurationMenuClick);
    ConfigurationMenu->setEnabled(true);

    machines_ = new TMachines(profiles_->ini_path(), messenger_, this);
    machines_->hooks.selector_items = [this] {
        QStringList items;
        for (int i = 0; i < MachineDropdown->count(); ++i)
            items << MachineDropdown->itemText(i);
        return items;
    };
    machines_->hooks.set_machine_dropdown = [this] { set_machine_dropdown(); };
    // Signals are blocked because refilling the dropdown would report changed selections although
    // the user chose no machine. indexOf gives -1 when the current machine is not in the new list,
    // which leaves the dropdown with no selection.
    machines_->hooks.set_selector_items = [this](const QStringList& items) {
        MachineDropdown->blockSignals(true);
        MachineDropdown->clear();
        MachineDropdown->addItems(items);
        MachineDropdown->setCurrentIndex(items.indexOf(state_.current_machine));
        MachineDropdown->blockSignals(false);
    };
    // The current machine follows its own rename: the profile in force is the same one,
    // under its new name, so Save and LastMachine write to the renamed section.
    machines_->hooks.machine_renamed = [this](const QString& old_name, const QString& new_name) {
        if (state_.current_machine != old_name)
            return;
        state_.current_machine = new_name;
        QApplication::setApplicationDisplayName(new_name + QStringLiteral(" DNC"));
    };
    connect(Machines1, &QAction::triggered, this, &TPunch_d::Machines1Click);
    Machines1->setEnabled(true);

    directories_ = new TDirectories(profiles_->ini_path(), data_folder_, messenger_, this);
    directories_->hooks.selector = ShortcutDropdown;
    directories_->hooks.set_guard = [this](bool on) { shortcut_guard_ = on; };
    directories_->hooks.check_shortcut = [this](const QString& s) { return Check_Shortcut(s); };
    directories_->hooks.read_folder = [this] { return profiles_->profile().DefaultDir; };
    directories_->hooks.shown_folder = [this] { return FileList->folder(); };
    directories_->hooks.update_caption = [this] { update_caption(); };
    // Loading comes after the hooks are assigned, so that it can already use the selector, the
    // guard and the folder callbacks.
    directories_->LoadDirectories();
    connect(Directories1, &QAction::triggered, this, &TPunch_d::Directories1Click);
    Directories1->setEnabled(true);
}

void TPunch_d::retranslate_setup_windows() {
    // These tests let the method run before create_setup_windows; the file list has no such test
    // and must already exist.
    if (settings_)
        settings_->set_settings_form_language();
    if (machines_)
        machines_->set_machines_language();
    if (directories_)
        directories_->set_directories_language();
    FileList->set_file_list_columns();
}

void TPunch_d::ConfigurationMenuClick() {
    settings_->exec();
}

void TPunch_d::Machines1Click() {
    machines_->exec();
}
