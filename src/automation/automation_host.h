#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

struct MainState;
struct MachineProfile;
class ProgramText;

// What the automation objects act on: the one main window and its live profile. Every
// member of the automation interfaces is one call here, so the D-Bus objects hold no
// state of their own. The main window implements it (app/); a failure is reported by
// returning its text, and then nothing was changed.
class AutomationHost {
public:
    virtual ~AutomationHost() = default;

    virtual MainState& state() = 0;
    virtual MachineProfile& profile() = 0;
    virtual ProgramText& text() = 0;

    // The editor gets the file's text; the current file stays as it was.
    virtual QString load_file(const QString& path) = 0;
    // Writes the editor's text to `path` (the current file stays as it was).
    virtual QString save_file(const QString& path) = 0;

    // The Send, Receive and Save buttons.
    virtual void send() = 0;
    virtual void receive() = 0;
    virtual void save() = 0;
    // Stop request, port closed and opened again, controls idle.
    virtual void abort() = 0;
    // The Renumber command; false when this build has none.
    virtual bool renumber() = 0;
    // Cuts the editor's selection to the clipboard, then empties the editor, the current
    // file and the file-name box.
    virtual void clear() = 0;
    // Closes the main window (after the reply has gone out).
    virtual void close() = 0;

    // One line through the send engine's line entry (output script, preparation, writing
    // by the profile's send mode); a LineResult.
    virtual int send_line(const QByteArray& line) = 0;

    virtual QString status_text() const = 0;
    virtual void note(const QString& text) = 0;
    // From now on `changed` is told every new status text as it is shown, on the host's
    // thread (an empty function: no longer). The automation answers reads of the status
    // line from what it was told, without waiting for the host's thread.
    virtual void watch_status(std::function<void(const QString& text)> changed) = 0;

    // The machine selector: its entries, its text, and a machine change to `name`.
    virtual QStringList machine_entries() const = 0;
    virtual void set_machine_entries(const QStringList& names) = 0;
    virtual QString machine_text() const = 0;
    // Selects `name` and runs the machine change; false (nothing done) when the selector
    // has no such entry.
    virtual bool select_machine(const QString& name) = 0;

    // The current file, and the file-name box that shows it.
    virtual void set_current_file(const QString& path) = 0;

    virtual qint64 window_handle() = 0;

    // Messages from other programs: the window comes up when minimised; the editor is
    // cleared as by the Clear button before a file is loaded into it (the loaded file
    // becomes the current file).
    virtual void restore_window() = 0;
    virtual QString clear_and_load(const QString& path) = 0;

    // The data folder, where the transfer journal is kept; empty, there is none.
    virtual QString data_folder() const { return {}; }

    // The object paths of the stations that serve machines at all times.
    virtual QStringList stations() const { return {}; }
};
