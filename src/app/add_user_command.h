#pragma once

#include <cstdio>

struct CommandLine;
class QString;

// `varnel --add-user NAME [--role viewer|operator]`: asks for the password (on the
// terminal without echo, twice; or one line of standard input when that is not a
// terminal), writes the account to users.ini in the data folder and prints its API
// token, which is shown this once. The exit code: 0 done, 2 refused (the reason on `err`).
int run_add_user(const CommandLine& command_line, const QString& data_folder, std::FILE* in,
                 std::FILE* out, std::FILE* err);
