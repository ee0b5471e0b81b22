#pragma once

// What both programs do before anything else: the window's (varnel) and the server's
// without windows (varnel-headless, which `varnel --headless` becomes).

// --help, --version and a script check answer before anything needs a display. True when
// one of them answered, with the exit code in `exit_code`.
bool answered_without_display(int argc, char** argv, int* exit_code);

// `--headless` is among the arguments.
bool headless_requested(int argc, char** argv);

#include "core/command_line.h"

#include <QString>

// What both programs take in once their application object exists: the program's names,
// the default texts, the command line and the data folder.
struct StartUp {
    CommandLine command_line;
    QString data_folder;
};
StartUp start_up();

// The server without windows: the application object (no display, no widgets), the text
// table, the data folder, and the stations' event loop until the end. The exit code.
int headless_main(int argc, char** argv);

// Replaces this process with the program without windows beside it (its process number,
// arguments, environment and open files stay): a server then never maps the window's
// libraries. Returns only when that program is not there or cannot start.
void exec_headless_program(char** argv);
