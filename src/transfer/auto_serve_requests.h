#pragma once

#include <QString>

struct MachineProfile;
class ProgramText;

// Auto Serve action codes.
enum ServeAction : int {
    SERVE_WAIT = 0,    // wait for the machine's next command
    SERVE_SEND = 1,    // send the target file
    SERVE_RECEIVE = 2, // receive the next transmission into the target file
    SERVE_RESET = 3,   // reset and wait
};

// What a received transmission asks for.
struct ServeRequest {
    int action = SERVE_WAIT;
    QString target;   // full path of the file asked for (get, save, log)
    QString refused;  // a get or save name that would leave its folder, as sent
    bool log = false; // the log command: the answer is the saved-files log
};

// Request recognition: the first ten lines of the text (fewer when it has fewer) are
// searched, line by line, for the get, save, log and reset commands in that order; the
// first match decides. The log request names "log.nc" in `data_folder`.
ServeRequest recognise_request(const ProgramText& text, const MachineProfile& profile,
                               const QString& data_folder);
