#include "core/command_line.h"

namespace {

// On this platform file paths start with "/", so "/P" anywhere in a parameter would take
// /home/Programs/x.nc for a port. A port option is a parameter that starts with "/P" and
// has no further folder separator.
bool is_port_option(const QString& p) {
    return p.startsWith(QLatin1String("/P")) && p.indexOf(QLatin1Char('/'), 1) < 0;
}

int port_of(const QString& p) {
    bool ok = false;
    const int port = p.mid(2).toInt(&ok, 10);
    return ok && port > 0 && port < 65536 ? port : 8081;
}

} // namespace

CommandLine parse_command_line(const QStringList& arguments) {
    CommandLine cl;
    QStringList params;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--data") && i + 1 < arguments.size()) {
            cl.data_folder = arguments[++i];
        } else if (a.startsWith(QLatin1String("--data="))) {
            cl.data_folder = a.mid(7);
        } else {
            params.append(a);
        }
    }

    std::vector<bool> used(params.size(), false);
    for (int i = 0; i < params.size() && i < 4; ++i) {
        if (is_port_option(params[i])) {
            cl.http_port = port_of(params[i]); // the last one wins
            used[i] = true;
        }
    }
    for (int i = 0; i < params.size() && i < 3; ++i) {
        if (used[i])
            continue;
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
