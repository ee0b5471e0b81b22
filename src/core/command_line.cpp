/*
 * Sorts the arguments into a CommandLine in two stages. The first loop takes out the named options
 * with their values and leaves the rest, in order, in params. Four loops then claim these by
 * position: ports, then /M and 9, then a machine in angle brackets, then the file. A parameter
 * marked in used is closed to the later loops, so their order decides what it means.
 */
#include "core/command_line.h"

namespace {

// On this platform file paths start with "/", so "/P" anywhere in a parameter would take
// /home/Programs/x.nc for a port. A port option is a parameter that starts with "/P" and
// has no further folder separator.
bool is_port_option(const QString& p) {
    // The search starts at 1 to pass over the leading slash: "/P8090" qualifies, "/Programs/x.nc"
    // does not.
    return p.startsWith(QLatin1String("/P")) && p.indexOf(QLatin1Char('/'), 1) < 0;
}

int port_of(const QString& p) {
    bool ok = false;
    const int port = p.mid(2).toInt(&ok, 10);
    // "/P8090" gives 8090; a missing, non-numeric or out-of-range number, as in "/P", "/Pabc" or
    // "/P70000", gives 8081.
    return ok && port > 0 && port < 65536 ? port : 8081;
}

} // namespace

CommandLine parse_command_line(const QStringList& arguments) {
    CommandLine cl;
    QStringList params;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // The value is taken whatever it looks like: "--data --help" sets the folder to "--help".
        // As the last argument, --data has no value and falls through to params.
        if (a == QLatin1String("--data") && i + 1 < arguments.size()) {
            cl.data_folder = arguments[++i];
        } else if (a.startsWith(QLatin1String("--data="))) {
            cl.data_folder = a.mid(7);
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            cl.help = true;
        } else if (a == QLatin1String("--version")) {
            cl.version = true;
        } else if (a == QLatin1String("--headless")) {
            cl.headless = true;
        } else if (a == QLatin1String("--serve") && i + 1 < arguments.size()) {
            // Each --serve adds a name, where a repeated --data, --add-user or --role replaces the
            // earlier value.
            cl.serve.append(arguments[++i]);
        } else if (a.startsWith(QLatin1String("--serve="))) {
            cl.serve.append(a.mid(8));
        } else if (a == QLatin1String("--add-user") && i + 1 < arguments.size()) {
            cl.add_user = arguments[++i];
        } else if (a == QLatin1String("--role") && i + 1 < arguments.size()) {
            cl.role = arguments[++i];
        } else {
            params.append(a);
        }
    }

    std::vector<bool> used(params.size(), false);
    // Ports are looked for in the first four parameters, the other kinds in the first three.
    for (int i = 0; i < params.size() && i < 4; ++i) {
        if (is_port_option(params[i])) {
            cl.http_port = port_of(params[i]); // the last one wins
            // A port that a later one overrides is marked too, so it cannot be taken for the file.
            used[i] = true;
        }
    }
    for (int i = 0; i < params.size() && i < 3; ++i) {
        if (used[i])
            continue;
        // Each switch is claimed once: with "9 9" the first sets load_from_editor and the second
        // is left to become the file.
        if (!cl.minimized && params[i].compare(QLatin1String("/M"), Qt::CaseInsensitive) == 0) {
            cl.minimized = true;
            used[i] = true;
        } else if (!cl.load_from_editor && params[i] == QLatin1String("9")) {
            cl.load_from_editor = true;
            used[i] = true;
        }
    }
    for (int i = 0; i < params.size() && i < 3; ++i) {
        if (used[i] || !params[i].contains(QLatin1Char('<')))
            continue;
        const QString& p = params[i];
        const int open = p.indexOf(QLatin1Char('<'));
        const int close = p.indexOf(QLatin1Char('>'), open + 1);
        // "<Mill 2>" has open 0 and close 7, so mid(1, 6) gives "Mill 2"; without a ">" the name
        // runs to the end.
        cl.machine = close < 0 ? p.mid(open + 1) : p.mid(open + 1, close - open - 1);
        used[i] = true;
        break;
    }
    for (int i = 0; i < params.size() && i < 3; ++i) {
        if (!used[i]) {
            cl.file = params[i];
            break;
        }
    }
    return cl;
}

QString command_line_usage() {
    // Nothing ties this text to the parser above, so a change to an option there has to be
    // repeated here by hand.
    return QStringLiteral(
        "Usage: varnel [OPTION]... [\"<MACHINE>\"] [FILE] [/P<port>] [/M]\n"
        "DNC communication server: sends CNC part programs to machine tools over serial\n"
        "lines and receives them, by hand or answering the machine's own requests.\n"
        "\n"
        "  --data DIR     use DIR as the data folder (DNC.ini, languages, log.nc)\n"
        "  --headless     run the server without windows; status lines go to standard\n"
        "                 output, messages to standard error\n"
        "  --serve NAME   serve the machine NAME at all times, on a station of its own\n"
        "                 under Auto Serve (repeat it for more; as Serve=1 in DNC.ini)\n"
        "  --add-user NAME --role viewer|operator\n"
        "                 add (or renew) an account of the dashboard and the API in\n"
        "                 users.ini: asks for the password and prints the account's API\n"
        "                 token once\n"
        "  --help, -h     show this text and leave\n"
        "  --version      show the version and leave\n"
        "  --check-script FILE\n"
        "                 check a Basic script for syntax errors and leave\n"
        "  \"<MACHINE>\"    start on the machine profile MACHINE (quote it in a shell)\n"
        "  FILE           load FILE into the editor\n"
        "  /P<port>       serve the remote page on this TCP port\n"
        "  /M             start minimised\n"
        "  9              load the editor from the external editor\n"
        "\n"
        "Without --data the data folder is $VARNEL_DATA_DIR, else\n"
        "$XDG_DATA_HOME/varnel/Varnel when it exists, else the program's own folder.\n");
}
