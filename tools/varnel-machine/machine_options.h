#pragma once

#include "line_format.h"

#include <QString>
#include <QStringList>

enum class MachineMode { Receive, Send, Request, Serve };

// What a send waits for before its first byte.
enum class SendWait { None, Open, Xon };

// Everything the command line sets. Defaults match a new machine profile in Varnel
// (4800 baud, 7 data bits, even parity, 2 stop bits, ASCII, CR/LF).
struct MachineOptions {
    MachineMode mode = MachineMode::Receive;
    QString device; // empty: open a pseudo-terminal pair
    LineFormat line;
    int code = 1; // FORMAT_ASCII, FORMAT_EIA or FORMAT_ISO
    int eob = 0;  // EOL_CRLF, EOL_LFCRCR, EOL_LF or EOL_CR
    bool verbose = false;
    int linger_ms = 500; // line kept open after the end so late bytes do not hit a closed line
    int timeout_ms = 0;  // 0: wait as long as it takes
    // The machine's end of the line goes away, as a pulled cable or adapter, once this many
    // bytes have crossed the line in either direction (0: never).
    long long drop_after = 0;

    // Receiving (receive mode, and the answer in request mode).
    int buffer = 4096;
    int high = 3072;
    int low = 1024;
    double exec_rate = 0; // 0: blocks execute at once, the buffer never fills
    bool exec_blocks = false;
    bool start_xon = false;
    int xon_delay_ms = 500;
    int xon_repeat_ms = 1000; // 0: one XON only
    bool end_dc4 = true;
    bool end_percent = false;
    int idle_timeout_ms = 0; // 0: silence never ends a reception
    QString out_file;
    QString raw_out_file;

    // Sending (send mode, and the request line in request mode).
    QString program_file;
    int leader = 0;
    bool dc2 = false;
    bool dc4 = false; // on by default in request mode
    SendWait wait = SendWait::Open;
    int start_delay_ms = 500;
    QStringList request_lines;
    int request_delay_ms = 500;

    // Serving (serve mode).
    QString link;           // a fixed path made a link to the line
    QString commands;       // a named pipe for commands; empty: standard input
    QString save_dir = "."; // where receptions and answers are saved
    int rest_ms = 1500;     // between two exchanges
};

// Parses the arguments after the program name. On failure returns false and a message
// for the user in `error`; `help` is set when the user asked for the usage text.
bool parse_machine_options(const QStringList& args, MachineOptions& options, QString& error,
                           bool& help);

QString machine_usage();
