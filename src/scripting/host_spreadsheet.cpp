// Host functions: the spreadsheet link. No spreadsheet application can be reached on this
// platform: every cell function tries to attach first, says so on the status label and
// does nothing (ExcelGet gives "").
#include "core/views.h"
#include "scripting/host_args.h"
#include "scripting/script_host.h"
#include "transfer/transfer_context.h"

using basic::Variant;
using host_args::Args;

void install_spreadsheet_functions(ScriptHost& host) {
    basic::Engine& e = host.engine();
    StatusView& status = host.context().status;
    const auto not_found = [&status] { status.note(QStringLiteral("Cannot Find Excel")); };

    e.define_function("ExcelAdd", 3, 3, [not_found](basic::Engine&, Args) {
        not_found();
        return Variant();
    });
    e.define_function("ExcelGet", 2, 2, [not_found](basic::Engine&, Args) {
        not_found();
        return Variant(QString());
    });
    e.define_function("ExcelColor", 3, 3, [not_found](basic::Engine&, Args) {
        not_found();
        return Variant();
    });
    e.define_function("release_excel", 0, 0, [](basic::Engine&, Args) { return Variant(); });
}
