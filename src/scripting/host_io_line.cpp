// Host functions: the IO line, the transfer flags, the machine, the status label, waiting
// and stopping.
#include "core/main_state.h"
#include "core/messenger.h"
#include "core/views.h"
#include "scripting/host_args.h"
#include "scripting/script_host.h"
#include "transfer/transfer_context.h"

using basic::Variant;
using namespace host_args;

void install_io_line_functions(ScriptHost& host) {
    basic::Engine& e = host.engine();
    TransferContext& ctx = host.context();
    ScriptHost* h = &host;

    e.define_function("GetIOLine", 0, 0, [h](basic::Engine&, Args) { return Variant(h->io_line); });
    e.define_function("SetIOLine", 1, 1, [h](basic::Engine&, Args a) {
        h->io_line = text(a, 0);
        return Variant();
    });
    e.define_function("IsFirstLine", 0, 0,
                      [&ctx](basic::Engine&, Args) { return Variant(ctx.state.first_line); });
    e.define_function("IsLastLine", 0, 0, [h, &ctx](basic::Engine&, Args) {
        const bool last = ctx.state.last_line;
        if (last)
            h->show_box(QStringLiteral("end"), QStringLiteral("end"), MT_INFO);
        return Variant(last);
    });
    e.define_function("GetMachineName", 0, 0,
                      [&ctx](basic::Engine&, Args) { return Variant(ctx.state.current_machine); });
    e.define_function("Note", 1, 1, [&ctx](basic::Engine&, Args a) {
        ctx.status.note(text(a, 0));
        return Variant();
    });
    e.define_function("Wait", 1, 1, [h](basic::Engine&, Args a) {
        h->wait_ms(integer(a, 0));
        return Variant();
    });
    e.define_function("Cancel", 0, 0, [h, &ctx](basic::Engine&, Args) {
        if (h->services().cancel)
            h->services().cancel();
        else
            ctx.state.stop_request = true;
        return Variant();
    });
    e.define_function("Stop", 0, 1, [h, &ctx](basic::Engine&, Args a) {
        // The box offers OK (go on, "Ignore") and Cancel ("Abort"); either way the
        // transfer is asked to stop.
        const int r = h->show_box(QStringLiteral("Warning"), text(a, 0), MT_QUESTION);
        ctx.state.stop_request = true;
        if (r == MR_CANCEL)
            h->abort_run();
        return Variant();
    });
    e.define_function("ScriptReset", 0, 0, [h](basic::Engine&, Args) {
        // The script ends itself: a normal end of the run, not a failure.
        h->end_run();
        h->script_file.close();
        return Variant();
    });
}
