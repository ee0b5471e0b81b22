// varnel-machine: a CNC control at the far end of a serial line. It receives programs into
// a buffer that executes at a set rate, sends programs, or asks an Auto Serve server for
// one, or stays on the line and takes commands, over a pseudo-terminal (or a real serial
// device) at a simulated line rate.

#include "command_input.h"
#include "console.h"
#include "line_link.h"
#include "line_port.h"
#include "machine_loop.h"
#include "machine_options.h"
#include "paced_output.h"
#include "program_encoder.h"
#include "receive_session.h"
#include "request_session.h"
#include "send_session.h"
#include "serve_session.h"
#include "wire_input.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

QStringList arguments(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

} // namespace

int main(int argc, char** argv) {
    // A reader of the results that went away (a closed pipe) must not kill the simulator
    // before it has tidied up; the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    MachineOptions options;
    QString error;
    bool help = false;
    if (!parse_machine_options(arguments(argc, argv), options, error, help)) {
        if (help) {
            std::fputs(machine_usage().toLocal8Bit().constData(), stdout);
            return EXIT_DONE;
        }
        std::fprintf(stderr, "varnel-machine: %s\nTry 'varnel-machine --help'.\n",
                     error.toLocal8Bit().constData());
        return EXIT_BAD_ARGUMENTS;
    }
    const Console console(options.verbose);

    // What to send is prepared before the line opens, so a missing file fails at once.
    QByteArray to_send;
    if (options.mode == MachineMode::Send) {
        QFile file(options.program_file);
        if (!file.open(QIODevice::ReadOnly)) {
            console.error(QStringLiteral("cannot read the program %1: %2")
                              .arg(options.program_file, file.errorString()));
            return EXIT_LINE_ERROR;
        }
        to_send = frame_transmission(encode_program(file.readAll(), options.code, options.eob),
                                     options.leader, options.dc2, options.dc4);
    } else if (options.mode == MachineMode::Request) {
        const QByteArray lines = options.request_lines.join('\n').toLatin1() + '\n';
        to_send = frame_transmission(encode_program(lines, options.code, options.eob),
                                     options.leader, options.dc2, options.dc4);
    }

    std::unique_ptr<CommandInput> commands;
    if (options.mode == MachineMode::Serve) {
        commands = options.commands.isEmpty() ? CommandInput::standard_input()
                                              : CommandInput::named_pipe(options.commands, error);
        if (!commands) {
            console.error(error);
            return EXIT_LINE_ERROR;
        }
        if (!QDir().mkpath(options.save_dir)) {
            console.error(QStringLiteral("cannot create the folder %1").arg(options.save_dir));
            return EXIT_LINE_ERROR;
        }
    }

    std::unique_ptr<LinePort> port =
        options.device.isEmpty() ? LinePort::open_pty(options.line, error)
                                 : LinePort::open_device(options.device, options.line, error);
    if (!port) {
        console.error(error);
        return EXIT_LINE_ERROR;
    }
    console.result(QStringLiteral("%1 %2").arg(port->is_pty() ? "PTY" : "DEVICE", port->path()));
    std::unique_ptr<LineLink> link;
    if (!options.link.isEmpty()) {
        link = LineLink::create(options.link, port->path(), error);
        if (!link) {
            console.error(error);
            return EXIT_LINE_ERROR;
        }
        console.result(QStringLiteral("LINK %1").arg(options.link));
    }
    const auto char_time = options.line.char_time();
    PacedOutput out(*port, char_time);
    WireInput wire(char_time);
    std::unique_ptr<Session> session;
    switch (options.mode) {
    case MachineMode::Receive:
        session = std::make_unique<ReceiveSession>(options, out, console,
                                                   QStringLiteral("RECEIVED"), options.start_xon);
        break;
    case MachineMode::Send:
        session = std::make_unique<SendSession>(options, to_send, out, console);
        break;
    case MachineMode::Request:
        session = std::make_unique<RequestSession>(options, to_send, out, console);
        break;
    case MachineMode::Serve:
        session = std::make_unique<ServeSession>(options, out, console);
        break;
    }
    MachineLoop loop(*port, wire, out, *session, console, options.linger_ms, options.timeout_ms,
                     options.drop_after, commands.get());
    const int status = loop.run();
    // Whatever the end, the far end still gets the bytes already sent.
    port->drop();
    return status;
}
