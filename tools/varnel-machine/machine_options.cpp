/*
 * Turns the command line into a MachineOptions, or into an error text for the user. A table gives
 * each option its name, whether it takes a value, the modes it applies to and a handler that
 * checks the value and stores it. Parsing goes over the arguments once to collect options and find
 * the mode, and only then runs the handlers, so options may stand before or after the mode.
 * Defaults that depend on the mode or on other options are filled in last, and only where the user
 * gave no value.
 */
#include "machine_options.h"

#include "settings/machine_profile.h"

#include <functional>
#include <vector>

namespace {

// One bit for each mode, so that an option can name several: ALL is 1 + 2 + 4 + 8 = 15.
enum ModeMask : unsigned { RECEIVE = 1, SEND = 2, REQUEST = 4, SERVE = 8, ALL = 15 };

// The final return is reached only by a value outside the enumeration; its empty mask matches no
// option.
unsigned mask_of(MachineMode mode) {
    switch (mode) {
    case MachineMode::Receive:
        return RECEIVE;
    case MachineMode::Send:
        return SEND;
    case MachineMode::Request:
        return REQUEST;
    case MachineMode::Serve:
        return SERVE;
    }
    return 0;
}

QString mode_name(MachineMode mode) {
    switch (mode) {
    case MachineMode::Receive:
        return QStringLiteral("receive");
    case MachineMode::Send:
        return QStringLiteral("send");
    case MachineMode::Request:
        return QStringLiteral("request");
    case MachineMode::Serve:
        return QStringLiteral("serve");
    }
    return {};
}

// An option handler gets the value (empty for a flag) and returns an error or nothing.
using Handler = std::function<QString(const QString&)>;

// The handlers write through references into the options being filled, so a table must not outlive
// the objects it was built from.
struct OptionSpec {
    const char* name;
    bool takes_value;
    unsigned modes;
    Handler handle;
};

// Both bounds are allowed values. The target is written only after the check, so a refused value
// leaves it as it was.
Handler integer(int& target, int min, int max) {
    return [&target, min, max](const QString& value) -> QString {
        bool ok = false;
        // toInt() also fails on a number too large for int and on trailing text such as "4800x",
        // so neither gets as far as the range check.
        const int n = value.toInt(&ok);
        if (!ok || n < min || n > max)
            return QStringLiteral("expects a whole number from %1 to %2, not \"%3\"")
                .arg(min)
                .arg(max)
                .arg(value);
        target = n;
        return {};
    };
}

// The handler ignores its argument; what the option stores is fixed when the table is built.
Handler flag(bool& target, bool value) {
    return [&target, value](const QString&) -> QString {
        target = value;
        return {};
    };
}

// An empty value can come from "--out=" or from an empty argument in quotes; both are refused.
Handler text(QString& target) {
    return [&target](const QString& value) -> QString {
        if (value.isEmpty())
            return QStringLiteral("expects a value");
        target = value;
        return {};
    };
}

// The list is captured by copy because the braces in option_table() make a temporary that is gone
// before the handler runs; the target is captured by reference. Names match in any case, and the
// error lists them in table order.
Handler choice(int& target, const std::vector<std::pair<QString, int>>& choices) {
    return [&target, choices](const QString& value) -> QString {
        QStringList names;
        for (const auto& [name, number] : choices) {
            if (value.compare(name, Qt::CaseInsensitive) == 0) {
                target = number;
                return {};
            }
            names << name;
        }
        return QStringLiteral("expects one of %1, not \"%2\"").arg(names.join(", "), value);
    };
}

QString parse_exec_rate(const QString& value, MachineOptions& o) {
    QString number = value;
    o.exec_blocks = number.endsWith('b', Qt::CaseInsensitive);
    if (o.exec_blocks)
        number.chop(1);
    bool ok = false;
    const double rate = number.toDouble(&ok);
    if (!ok || rate < 0 || rate > 1e7)
        return QStringLiteral("expects characters per second, or blocks per second with a "
                              "\"b\" after the number (e.g. 400 or 20b), not \"%1\"")
            .arg(value);
    o.exec_rate = rate;
    return {};
}

// Both marks are cleared first, so the list replaces the defaults instead of adding to them:
// "percent" alone switches DC4 off. Spaces and case do not matter, as in "DC4, percent". The word
// none counts only by itself; inside a list it is an error, as is an empty item.
QString parse_end(const QString& value, MachineOptions& o) {
    o.end_dc4 = false;
    o.end_percent = false;
    if (value.compare("none", Qt::CaseInsensitive) == 0)
        return {};
    for (const QString& item : value.split(',')) {
        const QString name = item.trimmed().toLower();
        if (name == "dc4")
            o.end_dc4 = true;
        else if (name == "percent")
            o.end_percent = true;
        else
            return QStringLiteral("expects a list of dc4 and percent, or none, not \"%1\"")
                .arg(value);
    }
    return {};
}

// Builds the table around the caller's variables: `o`, `help` and `dc4_set` are all captured by
// reference and must live as long as the handlers are used.
std::vector<OptionSpec> option_table(MachineOptions& o, bool& help, bool& dc4_set) {
    // Request mode is in both masks, since it sends its lines and then receives the answer; serve
    // mode does both as well.
    const unsigned RX = RECEIVE | REQUEST | SERVE; // options of a reception
    const unsigned TX = SEND | REQUEST | SERVE;    // options of a transmission
    return {
        {"help", false, ALL, flag(help, true)},
        {"device", true, ALL, text(o.device)},
        {"baud", true, ALL, integer(o.line.baud, 50, 4000000)},
        {"code", true, ALL,
         choice(o.code, {{"ascii", FORMAT_ASCII}, {"eia", FORMAT_EIA}, {"iso", FORMAT_ISO}})},
        {"data-bits", true, ALL, choice(o.line.data_bits, {{"7", 7}, {"8", 8}})},
        {"parity", true, ALL,
         [&o](const QString& v) -> QString {
             // Lower case is accepted but stored as upper case, because make_raw() compares with
             // 'N' and 'O'.
             const QString p = v.toUpper();
             if (p != "E" && p != "O" && p != "N")
                 return QStringLiteral("expects E, O or N, not \"%1\"").arg(v);
             o.line.parity = p.at(0).toLatin1();
             return {};
         }},
        {"stop-bits", true, ALL, choice(o.line.stop_bits, {{"1", 1}, {"2", 2}})},
        {"eob", true, ALL,
         choice(o.eob,
                {{"crlf", EOL_CRLF}, {"lfcrcr", EOL_LFCRCR}, {"lf", EOL_LF}, {"cr", EOL_CR}})},
        {"verbose", false, ALL, flag(o.verbose, true)},
        {"linger", true, ALL, integer(o.linger_ms, 0, 3600000)},
        {"timeout", true, ALL, integer(o.timeout_ms, 0, 86400000)},
        {"drop-after", true, ALL,
         [&o](const QString& v) -> QString {
             // Zero is refused because MachineLoop reads a count of 0 as no limit; leaving the
             // option out is the way to get that.
             bool ok = false;
             const long long n = v.toLongLong(&ok);
             if (!ok || n < 1)
                 return QStringLiteral("expects a count of bytes above 0, not \"%1\"").arg(v);
             o.drop_after = n;
             return {};
         }},
        {"buffer", true, RX, integer(o.buffer, 2, 100000000)},
        {"high", true, RX, integer(o.high, 1, 100000000)},
        {"low", true, RX, integer(o.low, 0, 100000000)},
        {"exec-rate", true, RX, [&o](const QString& v) { return parse_exec_rate(v, o); }},
        {"start-xon", false, RECEIVE, flag(o.start_xon, true)},
        {"xon-delay", true, RX, integer(o.xon_delay_ms, 0, 3600000)},
        {"xon-repeat", true, RX, integer(o.xon_repeat_ms, 0, 3600000)},
        {"end", true, RX, [&o](const QString& v) { return parse_end(v, o); }},
        {"idle-timeout", true, RX, integer(o.idle_timeout_ms, 0, 86400000)},
        {"out", true, RX, text(o.out_file)},
        {"raw-out", true, RX, text(o.raw_out_file)},
        {"leader", true, TX, integer(o.leader, 0, 100000)},
        {"dc2", false, TX, flag(o.dc2, true)},
        {"dc4", false, TX,
         [&o, &dc4_set](const QString&) -> QString {
             // Records that the user chose, so the defaults of request and serve mode leave the
             // choice alone.
             o.dc4 = dc4_set = true;
             return {};
         }},
        {"no-dc4", false, TX,
         [&o, &dc4_set](const QString&) -> QString {
             // Without the record here, those two modes would switch DC4 on again after the
             // handlers have run.
             o.dc4 = false;
             dc4_set = true;
             return {};
         }},
        {"wait", true, SEND,
         [&o](const QString& v) -> QString {
             // On a wrong word `w` stays 0 and the wait becomes None, but the error goes back too
             // and parsing stops.
             int w = 0;
             const QString e = choice(w, {{"none", 0}, {"open", 1}, {"xon", 2}})(v);
             o.wait = w == 0 ? SendWait::None : w == 1 ? SendWait::Open : SendWait::Xon;
             return e;
         }},
        {"start-delay", true, SEND | SERVE, integer(o.start_delay_ms, 0, 3600000)},
        {"request", true, REQUEST,
         [&o](const QString& v) -> QString {
             // Each use adds a line in the order given, where most other options overwrite their
             // earlier value.
             o.request_lines << v;
             return {};
         }},
        {"request-delay", true, REQUEST | SERVE, integer(o.request_delay_ms, 0, 3600000)},
        {"link", true, SERVE, text(o.link)},
        {"commands", true, SERVE,
         [&o](const QString& v) -> QString {
             // Standard input is stored as an empty path, so an empty value from the user is
             // refused instead of quietly meaning the same.
             if (v.isEmpty())
                 return QStringLiteral("expects a path, or - for standard input");
             o.commands = v == "-" ? QString() : v;
             return {};
         }},
        {"save-dir", true, SERVE, text(o.save_dir)},
        {"rest", true, SERVE, integer(o.rest_ms, 0, 3600000)},
    };
}

} // namespace

// Returns false both for an error and for a call for help; `help` tells them apart, and `error` is
// not written in the second case. After false, `o` may be partly filled and should not be used.
bool parse_machine_options(const QStringList& args, MachineOptions& o, QString& error, bool& help) {
    help = false;
    bool dc4_set = false;
    bool high_set = false;
    bool low_set = false;
    bool idle_set = false;
    // Must stay unchanged from here on: the collected options point into it, and a reallocation
    // would leave those pointers dangling.
    const std::vector<OptionSpec> table = option_table(o, help, dc4_set);

    QStringList positional;
    // An option waits here with its value until the mode is known, because only then can its mask
    // be checked.
    struct Given {
        const OptionSpec* option_spec;
        QString value;
    };
    std::vector<Given> given;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Help ends the scan at once, even without a mode, but a mistake further left has already
        // been reported by then.
        if (arg == "-h") {
            help = true;
            return false;
        }
        // A lone "-" counts as a positional argument. "--" is no end-of-options mark here; it is
        // refused as an unknown option.
        if (!arg.startsWith("--") || arg == "--") {
            if (arg.startsWith('-') && arg.size() > 1) {
                error = QStringLiteral("unknown option \"%1\"").arg(arg);
                return false;
            }
            positional << arg;
            continue;
        }
        // The first equals sign divides name and value, so a value may hold more of them. In
        // "--baud=9600" it is at index 6: the name is the 4 characters from index 2, the value
        // starts at index 7. Without one, the name runs to the end.
        const qsizetype eq = arg.indexOf('=');
        const QString name = arg.mid(2, eq < 0 ? -1 : eq - 2);
        const OptionSpec* option_spec = nullptr;
        for (const OptionSpec& s : table)
            if (name == QLatin1String(s.name))
                option_spec = &s;
        if (!option_spec) {
            error = QStringLiteral("unknown option \"--%1\"").arg(name);
            return false;
        }
        QString value;
        if (option_spec->takes_value) {
            if (eq >= 0) {
                value = arg.mid(eq + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, which is what lets
                // "--commands -" work. Advancing `i` keeps it from being read again as an argument
                // of its own.
                value = args[++i];
            } else {
                error = QStringLiteral("option --%1 needs a value").arg(name);
                return false;
            }
        } else if (eq >= 0) {
            error = QStringLiteral("option --%1 takes no value").arg(name);
            return false;
        }
        given.push_back({option_spec, value});
        // Handled here because the handlers run only after a valid mode has been found, and help
        // must work without one.
        if (name == "help") {
            help = true;
            return false;
        }
    }

    if (positional.isEmpty()) {
        error = QStringLiteral("no mode given: receive, send, request or serve");
        return false;
    }
    // The first positional argument is the mode, wherever it stands among the options. Unlike most
    // option values, it must be in lower case.
    const QString mode = positional.takeFirst();
    if (mode == "receive")
        o.mode = MachineMode::Receive;
    else if (mode == "send")
        o.mode = MachineMode::Send;
    else if (mode == "request")
        o.mode = MachineMode::Request;
    else if (mode == "serve")
        o.mode = MachineMode::Serve;
    else {
        error =
            QStringLiteral("unknown mode \"%1\": use receive, send, request or serve").arg(mode);
        return false;
    }
    if (o.mode == MachineMode::Send) {
        if (positional.isEmpty()) {
            error = QStringLiteral("send mode needs the program file to send");
            return false;
        }
        o.program_file = positional.takeFirst();
    }
    // Send mode has taken its file by now, so whatever is left belongs to nothing: a second file,
    // or any extra word in the other modes.
    if (!positional.isEmpty()) {
        error = QStringLiteral("unexpected argument \"%1\"").arg(positional.first());
        return false;
    }

    // The handlers run in command-line order, so when an option that holds one value is repeated,
    // the last one wins.
    for (const Given& g : given) {
        // For example, start-xon carries only the bit 1, and serve is 8: 1 & 8 is 0, so the option
        // is refused before its value is looked at.
        if (!(g.option_spec->modes & mask_of(o.mode))) {
            error = QStringLiteral("option --%1 has no use in %2 mode")
                        .arg(QLatin1String(g.option_spec->name), mode_name(o.mode));
            return false;
        }
        const QString problem = g.option_spec->handle(g.value);
        if (!problem.isEmpty()) {
            error =
                QStringLiteral("option --%1 %2").arg(QLatin1String(g.option_spec->name), problem);
            return false;
        }
        // Notes that the option was given, whatever its value, so that a value equal to the
        // default is still respected.
        high_set = high_set || QLatin1String(g.option_spec->name) == "high";
        low_set = low_set || QLatin1String(g.option_spec->name) == "low";
        idle_set = idle_set || QLatin1String(g.option_spec->name) == "idle-timeout";
    }

    // Water marks follow the buffer unless given: hold at three quarters, go on at one.
    if (!high_set)
        o.high = o.buffer - o.buffer / 4;
    // A buffer of 4096 gives a high mark of 4096 - 1024 = 3072 and a low mark of 1024. Even the
    // smallest buffer, 2, gives 2 and 0, so two derived marks pass the check below.
    if (!low_set)
        o.low = o.buffer / 4;
    // Needed when a mark was given by hand, as it may clash with a derived one: with a buffer of
    // 100 and a low mark of 80, the high mark is 75 and the pair is refused.
    if (o.high > o.buffer || o.low >= o.high) {
        error = QStringLiteral("water marks must satisfy low < high <= buffer (low %1, high "
                               "%2, buffer %3)")
                    .arg(o.low)
                    .arg(o.high)
                    .arg(o.buffer);
        return false;
    }
    // Checked after the handlers, since they fill the list.
    if (o.mode == MachineMode::Request) {
        if (o.request_lines.isEmpty()) {
            error = QStringLiteral("request mode needs at least one --request line, "
                                   "e.g. --request \"(G* PART1)\"");
            return false;
        }
        if (!dc4_set)
            o.dc4 = true;
    }
    if (o.mode == MachineMode::Serve) {
        // Every transmission ends with DC4, and a reception that the server does not end
        // with one ends on three seconds of silence, so the next exchange can begin.
        if (!dc4_set)
            o.dc4 = true;
        // An explicit 0 counts as given, so the user can still switch the idle end off.
        if (!idle_set)
            o.idle_timeout_ms = 3000;
    }
    return true;
}

// The text is written by hand, not built from option_table(), so an option added, renamed or given
// other limits there must be changed here too. It is only returned; printing is up to the caller.
QString machine_usage() {
    return QStringLiteral(
        "Usage: varnel-machine MODE [options]\n"
        "A CNC control at the far end of a serial line, for trying Varnel without a machine.\n"
        "Without --device it opens a pseudo-terminal and prints \"PTY <path>\" first: put\n"
        "that path in the machine profile's CommDevice key.\n"
        "\n"
        "Modes:\n"
        "  receive            take a program into a buffer while executing it\n"
        "  send FILE          send a program file\n"
        "  request            send an Auto Serve request, send XON, collect the answer\n"
        "  serve              stay on the line and run commands, one a line: get NAME,\n"
        "                     request TEXT, tell TEXT, send FILE, read (XON, then\n"
        "                     receive), help, quit; what the server sends meanwhile is\n"
        "                     received\n"
        "\n"
        "Line:\n"
        "  --device PATH      use this serial device instead of a pseudo-terminal\n"
        "  --baud N           line rate (4800); output is paced and input timed by it\n"
        "  --code C           ascii, eia or iso (ascii)\n"
        "  --data-bits N      7 or 8 (7); 7 clears bit 7 of ASCII input\n"
        "  --parity P         E, O or N (E)\n"
        "  --stop-bits N      1 or 2 (2)\n"
        "  --eob E            end of line sent: crlf, lfcrcr, lf or cr (crlf)\n"
        "  --linger MS        keep the line open this long after the end (500)\n"
        "  --timeout MS       give up when the session has not ended by then (0: never)\n"
        "  --drop-after N     close the line after N bytes crossed it, either way, as a\n"
        "                     pulled cable: nothing more crosses; a pseudo-terminal closes\n"
        "                     once the far end has read the N (prints DROPPED, exit status 5)\n"
        "  --verbose          report line events on stderr\n"
        "\n"
        "Receiving (receive, and the answer in request mode):\n"
        "  --buffer N         buffer size in characters (4096)\n"
        "  --high N, --low N  send XOFF at N characters, XON at N (3/4 and 1/4 of buffer)\n"
        "  --exec-rate R      execution: characters/s, or blocks/s as Nb (0: instant)\n"
        "  --start-xon        (receive) send XON to start the transfer\n"
        "  --xon-delay MS     XON this long after the line opens or the request ends (500)\n"
        "  --xon-repeat MS    repeat XON until data arrives (1000; 0: once)\n"
        "  --end LIST         end on dc4, percent (the second %), both or none (dc4)\n"
        "  --idle-timeout MS  end after this much silence once data came (0: off)\n"
        "  --out FILE         decoded text: LF line ends, CR, NUL, DC2 and DC4 dropped\n"
        "  --raw-out FILE     the bytes exactly as received\n"
        "\n"
        "Sending (send, and the request in request mode):\n"
        "  --leader N         N NUL characters first (0)\n"
        "  --dc2              DC2 before the program\n"
        "  --dc4, --no-dc4    DC4 after the program (send: off; request: on)\n"
        "  --wait W           send: start at once (none), when the line opens (open), or on\n"
        "                     the peer's XON (xon) (open)\n"
        "  --start-delay MS   send: pause after the line opens (500)\n"
        "  --request TEXT     request: a line to send; repeat for more lines\n"
        "  --request-delay MS request: pause after the line opens (500)\n"
        "\n"
        "Serving (serve; the receiving and sending options apply to every transfer):\n"
        "  --link PATH        make PATH a link to the line, for the profile's CommDevice\n"
        "  --commands PATH    read commands from this named pipe (made when missing), or\n"
        "                     from standard input with - (the default)\n"
        "  --save-dir DIR     where receptions and answers are saved (.)\n"
        "  --rest MS          pause between two transfers; later commands wait (1500)\n"
        "  (serve ends its transmissions with DC4 and a reception after 3000 ms of\n"
        "  silence unless --no-dc4 or --idle-timeout say otherwise)\n"
        "\n"
        "Exit status: 0 done, 1 line or file error, 2 bad arguments, 3 peer hung up,\n"
        "4 timeout, 5 line dropped by --drop-after.\n");
}
