/*
 * Keeps the live machine profile and the global settings, and carries them between DNC.ini, the
 * transfer state and the screen. Loading a machine fills the profile, passes Auto Serve through
 * its guard and then brings the host into line. Saving checks the control strings, reads the file
 * afresh, corrects and writes the profile, and touches the transfer state and the host only after
 * the file is saved. Select Start and the last machine are written as single keys, apart from that
 * full save. Call read_global_settings before the first save, since it records the language in
 * use.
 */
#include "settings/profile_store.h"

#include "core/ini_file.h"
#include "core/main_state.h"
#include "core/messenger.h"
#include "core/remote_settings.h"
#include "settings/auto_serve_switch.h"
#include "settings/profile_host.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Title shared by the refusals in set_settings: a malformed control string, an unreadable file and
// a failed write.
const QString kNotSaved = QStringLiteral("Settings not saved");

// A missing file is simply empty (every key takes its default). A file that is there but
// cannot be read is an error: writing over it would lose every other machine.
bool read_ini(const QString& path, IniFile* ini, QString* error) {
    // Both pointers must be valid. For a missing file the error text is left as it was, so callers
    // go by the return value.
    if (!QFileInfo::exists(path)) {
        *ini = IniFile();
        return true;
    }
    // An empty text is the sign of success below, so a message left over from before would make a
    // good load look failed.
    error->clear();
    *ini = IniFile::load(path, error);
    return error->isEmpty();
}

// Gives "*.nc" for the extension ".nc", and an empty string, meaning every file, when filtering is
// off or there is no extension.
QString filter_for(const MachineProfile& p) {
    return p.FilterFiles && !p.DefaultExt.isEmpty() ? QLatin1Char('*') + p.DefaultExt : QString();
}

} // namespace

// Loads nothing itself: globals_ and profile_ hold file values only after read_global_settings and
// read_setting_values have run.
ProfileStore::ProfileStore(const QString& data_folder, MainState& state, Messenger& messenger,
                           const RemoteSettings& remote, ProfileHost& host)
    : data_folder_(data_folder), state_(state), messenger_(messenger), remote_(remote),
      host_(host) {}

QString ProfileStore::ini_path() const {
    return QDir(data_folder_).filePath(QStringLiteral("DNC.ini"));
}

void ProfileStore::report(const QString& title, const QString& detail) {
    messenger_.show_message(title, detail, MT_INFO);
}

void ProfileStore::read_global_settings() {
    IniFile ini;
    QString error;
    if (!read_ini(ini_path(), &ini, &error))
        report(QStringLiteral("Cannot read the settings"), error);
    // The leading :: picks the free function; without it the name would find this member. After a
    // read error the load goes on with whatever ini holds.
    globals_ = ::read_global_settings(ini, data_folder_);
    // Starting point for the comparison in set_settings, which reloads the language only when the
    // choice differs from this one.
    language_in_use_ = globals_.LanguageFile;
}

// The guard is on when the internet server is in use, unless auto_serve_beside_remote_ lifts it.
// set_settings does not come through here.
void ProfileStore::switch_auto_serve(bool on) {
    ::switch_auto_serve(on, remote_.use_internet_server && !auto_serve_beside_remote_, state_,
                        profile_, messenger_);
}

void ProfileStore::set_auto_serve(bool on) {
    switch_auto_serve(on);
    host_.show_profile(profile_);
}

void ProfileStore::read_setting_values(const QString& appname) {
    IniFile ini;
    QString error;
    if (!read_ini(ini_path(), &ini, &error))
        report(QStringLiteral("Cannot read the settings"), error);

    QString strip_error;
    profile_ = read_machine_profile(ini, appname, data_folder_, &strip_error);
    // Only BexlinPath and WindowColor are taken over from this copy. The other fields of globals_
    // stay, so changing machines does not discard a language chosen but not yet saved.
    const GlobalSettings file_globals = ::read_global_settings(ini, data_folder_);

    // Has to run before the last step of this method, which branches on state_.auto_serve and not
    // on the profile's own flag.
    switch_auto_serve(profile_.AutoServe);
    host_.set_select_start(profile_.SelectStart);
    globals_.BexlinPath = file_globals.BexlinPath;
    host_.apply_editor_font(profile_.FontSize, profile_.EditorBold);
    host_.apply_file_list_font(profile_.FileFontSize, profile_.FileBold);
    if (!strip_error.isEmpty())
        report(QStringLiteral("Strip Characters ignored"), strip_error);
    host_.rebuild_highlight_table(profile_);
    host_.apply_theme(profile_.Theme);
    globals_.WindowColor = file_globals.WindowColor;
    host_.apply_window_color(globals_.WindowColor);
    host_.show_profile(profile_);
    host_.set_file_filter(filter_for(profile_));

    if (state_.auto_serve) {
        host_.set_status_color(StatusColor::Blue);
        host_.start_auto_serve_receive();
    } else {
        host_.set_status_color(StatusColor::Red);
        host_.stop_button();
    }
}

bool ProfileStore::set_settings(const QString& machine, bool take_auto_serve) {
    // Checked before anything is changed, so a refusal here leaves the file, the live profile and
    // the transfer state as they were.
    const QString problem = profile_control_string_error(profile_);
    if (!problem.isEmpty()) {
        report(kNotSaved, problem);
        return false;
    }
    IniFile ini;
    QString error;
    // The file is read again so that the sections of the other machines are saved back with it. If
    // it cannot be read, saving stops instead of replacing it.
    if (!read_ini(ini_path(), &ini, &error)) {
        report(kNotSaved, error);
        return false;
    }

    const QString section =
        machine.isEmpty() ? QString::fromLatin1(default_machine_section) : machine;
    // Corrects the live profile itself, so the host calls below show the same values that went to
    // the file.
    apply_save_corrections(profile_, data_folder_);
    // Of the global settings only the language is set here; the other global keys keep the values
    // just read from the file.
    ini.set_value(QLatin1String(global_section), QStringLiteral("LanguageFile"),
                  globals_.LanguageFile);
    write_machine_profile(ini, section, profile_);
    if (!ini.save(ini_path(), &error)) {
        // Nothing of the refused settings comes into force: what runs is what the file
        // says, and the caller puts its values back.
        report(kNotSaved, error);
        return false;
    }

    // Saving takes Auto Serve straight from its tick, without the remote guard.
    if (take_auto_serve)
        state_.auto_serve = profile_.AutoServe;
    // Compared with the language in use, so that saving other settings does not retranslate the
    // windows.
    if (globals_.LanguageFile != language_in_use_) {
        language_in_use_ = globals_.LanguageFile;
        host_.reload_language(language_in_use_);
    }
    host_.apply_editor_font(profile_.FontSize, profile_.EditorBold);
    host_.apply_file_list_font(profile_.FileFontSize, profile_.FileBold);
    host_.set_file_filter(filter_for(profile_));
    host_.apply_theme(profile_.Theme);
    host_.show_profile(profile_);
    host_.rebuild_highlight_table(profile_);
    if (state_.auto_serve) {
        host_.set_status_color(StatusColor::Blue);
        host_.clear_cancel_action();
    } else {
        host_.set_status_color(StatusColor::Red);
        host_.stop_button();
    }
    return true;
}

// The live profile takes the new value first and keeps it even if writing fails. With no machine
// selected nothing is written, and that counts as success. The key is written here because
// write_machine_profile leaves it out.
bool ProfileStore::write_select_start(const QString& machine, bool on) {
    profile_.SelectStart = on;
    if (machine.isEmpty())
        return true;
    QString error;
    if (write_profile_string(ini_path(), machine, QStringLiteral("SelectStart"),
                             on ? QStringLiteral("1") : QStringLiteral("0"), &error))
        return true;
    report(QStringLiteral("Select Start not saved"), error);
    return false;
}

// Unlike write_select_start it shows no message: the caller gets the reason through error and
// decides what to do. The name in globals_ is updated whether or not the write succeeds.
bool ProfileStore::write_last_machine(const QString& machine, QString* error) {
    globals_.LastMachine = machine;
    return write_profile_string(ini_path(), QLatin1String(global_section),
                                QStringLiteral("LastMachine"), machine, error);
}
