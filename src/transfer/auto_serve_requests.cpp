/*
 * Turns the opening lines of a received text into one action and its target, leaving the path
 * rules to the naming helpers and carrying nothing out itself.
 */
#include "transfer/auto_serve_requests.h"

#include "editing/program_text.h"
#include "settings/machine_profile.h"
#include "transfer/auto_serve_names.h"

#include <algorithm>

namespace {

constexpr int kRequestLines = 10;

bool occurs(const QString& line, const QString& command) {
    // Every string contains the empty string, so without the first test an unset command would
    // match any line.
    return !command.isEmpty() && line.contains(command);
}

// A refused name keeps its action code but has an empty target, so check `refused` before using
// `target`.
ServeRequest from_name(int action, const MachineFileName& name) {
    ServeRequest r;
    r.action = action;
    r.target = name.path;
    r.refused = name.refused;
    return r;
}

} // namespace

ServeRequest recognise_request(const ProgramText& text, const MachineProfile& profile,
                               const QString& data_folder) {
    const int last = std::min(text.line_count(), kRequestLines);
    for (int n = 1; n <= last; ++n) {
        const QString line = text.line(n);
        if (occurs(line, profile.GetCommand))
            return from_name(SERVE_SEND, get_request_name(line, profile));
        if (occurs(line, profile.SaveCommand))
            return from_name(SERVE_RECEIVE, save_request_name(line, profile));
        if (occurs(line, profile.LogCommand))
            return {SERVE_SEND, in_folder(data_folder, QStringLiteral("log.nc")), {}, true};
        if (occurs(line, profile.ResetCommand))
            return {SERVE_RESET, {}, {}};
    }
    return {};
}
