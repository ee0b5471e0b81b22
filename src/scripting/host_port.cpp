// Host functions: sending through the serial port (the program, a file, bytes, leaders)
// and naming the file a reception is saved under.
#include "core/main_state.h"
#include "core/messenger.h"
#include "scripting/host_args.h"
#include "scripting/script_host.h"
#include "serial/comm_port.h"
#include "serial/serial_device.h"
#include "settings/machine_profile.h"
#include "transfer/auto_serve_names.h"
#include "transfer/transfer_context.h"

#include <QFile>

using basic::Variant;
using namespace host_args;

namespace {

constexpr char XON = 0x11;
constexpr char XOFF = 0x13;

// SendFile: every line of the file through the send engine's line sender, by character.
bool send_file(ScriptHost& h, const QString& name) {
    TransferContext& ctx = h.context();
    if (name.isEmpty())
        return false;
    const QString path = complete_file_name(name, ctx.profile);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (h.show_box(QStringLiteral("Cant Open file:"), path, MT_QUESTION) == MR_CANCEL)
            ctx.state.stop_request = true;
        return false;
    }
    if (!h.services().send_line_by_char)
        return true;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (h.services().send_line_by_char(line) != 0)
            break; // cancelled or the port failed: the rest would not arrive either
    }
    return true;
}

} // namespace

void install_port_functions(ScriptHost& host) {
    basic::Engine& e = host.engine();
    TransferContext& ctx = host.context();
    ScriptHost* h = &host;
    const auto write = [&ctx](const QByteArray& bytes) { ctx.comm.device().write(bytes); };

    e.define_function("Punch", 0, 0, [h](basic::Engine&, Args) {
        if (h->services().punch)
            h->services().punch();
        return Variant();
    });
    e.define_function("SendFile", 1, 1,
                      [h](basic::Engine&, Args a) { return Variant(send_file(*h, text(a, 0))); });
    e.define_function("Output", 1, 1, [write](basic::Engine&, Args a) {
        const QString s = text(a, 0);
        QByteArray bytes(s.size(), '\0');
        for (qsizetype i = 0; i < s.size(); ++i)
            bytes[i] = s[i].unicode() > 0xFF ? '?' : char(s[i].unicode());
        if (!bytes.isEmpty())
            write(bytes);
        return Variant();
    });
    e.define_function("SendXon", 0, 0, [write](basic::Engine&, Args) {
        write(QByteArray(1, XON));
        return Variant();
    });
    e.define_function("SendXoff", 0, 0, [write](basic::Engine&, Args) {
        write(QByteArray(1, XOFF));
        return Variant();
    });
    e.define_function("PunchLeader", 1, 1, [h](basic::Engine&, Args a) {
        if (h->services().punch_leader)
            h->services().punch_leader(integer(a, 0));
        return Variant();
    });
    e.define_function("PunchManRead", 1, 1, [h](basic::Engine&, Args a) {
        if (h->services().punch_readable)
            h->services().punch_readable(text(a, 0).toLatin1());
        return Variant();
    });
    e.define_function("TriggerAutoSave", 1, 1, [h, &ctx](basic::Engine&, Args a) {
        // The name as a machine's Auto Save command would give it: "AutoSave" when empty,
        // the default extension when it has none, the save folder when it has no folder.
        QString name = text(a, 0).trimmed();
        if (name.isEmpty())
            name = QStringLiteral("AutoSave");
        const QString path = complete_file_name(name, ctx.profile);
        if (h->services().set_target_file)
            h->services().set_target_file(path);
        return Variant();
    });
}
