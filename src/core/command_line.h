#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the command line asks for at start-up.
struct CommandLine {
    QString data_folder;           // --data DIR (not one of the four classic parameters)
    bool help = false;             // --help or -h: print the usage and leave
    bool version = false;          // --version: print the version and leave
    bool headless = false;         // --headless: the server without windows
    QStringList serve;             // --serve NAME, repeatable: machines served at all times
    QString add_user;              // --add-user NAME: add an account of the dashboard and leave
    QString role;                  // --role viewer|operator, for --add-user
    std::optional<int> http_port;  // "/P<port>"; 8081 when the rest is not a number
    bool minimized = false;        // "/M"
    bool load_from_editor = false; // "9"
    QString machine;               // text between "<" and ">"
    QString file;                  // a file to load, or a machine name when no such file
};

// Reads the program's arguments (without the program name). Up to four classic parameters
// are examined, each at most once; "--data DIR" may come anywhere and is taken out first.
CommandLine parse_command_line(const QStringList& arguments);

// The text `varnel --help` prints.
QString command_line_usage();
