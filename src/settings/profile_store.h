#pragma once

#include "settings/machine_profile.h"

#include <QString>

class Messenger;
class ProfileHost;
struct MainState;
struct RemoteSettings;

// Loads the current machine's profile from DNC.ini into the live profile and applies it,
// and saves the live profile back. The file is opened for every load and save; nothing
// keeps it open. Saves change only the keys they write and replace the file atomically.
class ProfileStore {
public:
    ProfileStore(const QString& data_folder, MainState& state, Messenger& messenger,
                 const RemoteSettings& remote, ProfileHost& host);

    QString ini_path() const; // the data folder's DNC.ini

    // Auto Serve and the remote page exclude each other on a station that the page drives
    // (the window's). A machine served at all times has its own station, which the page
    // reaches only for that machine: there they go together.
    void set_auto_serve_beside_remote(bool allowed) { auto_serve_beside_remote_ = allowed; }

    MachineProfile& profile() { return profile_; }
    const MachineProfile& profile() const { return profile_; }
    GlobalSettings& globals() { return globals_; }
    const GlobalSettings& globals() const { return globals_; }
    // The language whose texts are loaded; set_settings reloads when LanguageFile differs.
    const QString& language_in_use() const { return language_in_use_; }
    void set_language_in_use(const QString& language) { language_in_use_ = language; }

    // Reads the global section; the language in use becomes its LanguageFile.
    void read_global_settings();

    // Loads section `appname` (no such section gives the defaults) and applies it.
    void read_setting_values(const QString& appname);

    // Writes the live profile to the section of `machine` ("Default" when empty) and
    // LanguageFile to the global section, then applies the result. Refuses a malformed
    // control string, and reports a file that cannot be read or written; the old DNC.ini
    // then stays as it was and the result is false. With `take_auto_serve` false the
    // running Auto Serve is left as it is (the operator did not touch its box).
    bool set_settings(const QString& machine, bool take_auto_serve = true);

    // The Auto Serve switch: refused while the HTTP remote control is on (Auto Serve and
    // Wait for Signal both go off); switching on also turns Wait for Signal on.
    void set_auto_serve(bool on);

    // The "Select Start" menu item: one key in the machine's section; nothing is written
    // when no machine is selected.
    bool write_select_start(const QString& machine, bool on);

    // LastMachine, written when the program closes; `error` says why it failed.
    bool write_last_machine(const QString& machine, QString* error);

private:
    void report(const QString& title, const QString& detail);
    void switch_auto_serve(bool on);

    QString data_folder_;
    MainState& state_;
    Messenger& messenger_;
    const RemoteSettings& remote_;
    bool auto_serve_beside_remote_ = false;
    ProfileHost& host_;

    MachineProfile profile_;
    GlobalSettings globals_;
    QString language_in_use_;
};
