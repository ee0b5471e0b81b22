/*
 * Takes load requests from other programs over D-Bus, cuts the file and machine names out of the
 * message text, and passes them to the host. The window is restored first, then the file is
 * loaded, then the machine is chosen, and a load error is answered last.
 */
#include "automation/window_messages.h"

#include "automation/automation_host.h"
#include "automation/automation_names.h"
#include "core/main_state.h"

// Unquoted text comes back whole, including any <machine> part, so a message that names both needs
// the quotes.
QString copydata_file_name(const QString& data) {
    const qsizetype first = data.indexOf(QLatin1Char('"'));
    if (first < 0)
        return data;
    const qsizetype second = data.indexOf(QLatin1Char('"'), first + 1);
    return second < 0 ? data.mid(first + 1) : data.mid(first + 1, second - first - 1);
}

QString copydata_machine_name(const QString& data) {
    const qsizetype open = data.indexOf(QLatin1Char('<'));
    if (open < 0)
        return {};
    const qsizetype close = data.indexOf(QLatin1Char('>'), open + 1);
    // An unclosed "<" counts as no name, unlike an unclosed quote, which takes the rest of the
    // text.
    return close < 0 ? QString() : data.mid(open + 1, close - open - 1);
}

WindowMessages::WindowMessages(AutomationHost& host, QObject* parent)
    : QObject(parent), host_(host) {}

void WindowMessages::CopyData(int kind, const QString& data) {
    if (kind != COPYDATA_LOAD && kind != COPYDATA_LOAD_FOR_MACHINE)
        return;
    host_.restore_window();
    const QString error = host_.clear_and_load(copydata_file_name(data));
    // The machine is chosen even when the file could not be loaded: the sender meant both.
    if (kind == COPYDATA_LOAD_FOR_MACHINE) {
        const QString machine = copydata_machine_name(data);
        if (!machine.isEmpty())
            host_.select_machine(machine);
    }
    if (!error.isEmpty() && calledFromDBus())
        sendErrorReply(QString::fromLatin1(automation_names::error_file), error);
}

QString WindowMessages::CurrentMachine() {
    return host_.state().current_machine;
}
