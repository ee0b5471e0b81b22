// Host functions: the editor's lines, caret and selection, and loading a file into it.
#include "core/views.h"
#include "editing/program_text.h"
#include "scripting/host_args.h"
#include "scripting/script_host.h"
#include "transfer/transfer_context.h"

#include <algorithm>

using basic::Variant;
using namespace host_args;

namespace {

// Not part of ErrorCode, so error_text() has no wording for it and the raise below brings its own.
constexpr int kErrFileNotFound = 53;

} // namespace

// The functions keep a reference to the text and a pointer to the host, so both must outlive any
// script call. They ask for services() at each call rather than here, so a service that is set or
// removed later is noticed.
void install_editor_functions(ScriptHost& host) {
    basic::Engine& e = host.engine();
    ProgramText& t = host.context().text;
    ScriptHost* h = &host;

    e.define_function("CurrentLine", 0, 0, [&t](basic::Engine&, Args) {
        // An empty text has no caret line to read, so the answer is an empty string.
        return Variant(t.line_count() == 0 ? QString() : t.line(t.caret_line()));
    });
    e.define_function("SetCurrentLine", 1, 1, [&t](basic::Engine&, Args a) {
        if (t.line_count() == 0)
            t.append_line(text(a, 0));
        else
            t.set_line(t.caret_line(), text(a, 0));
        return Variant();
    });
    e.define_function("CurrentLineNum", 0, 0,
                      [&t](basic::Engine&, Args) { return Variant(t.caret_line()); });
    e.define_function("GetLine", 1, 1,
                      [&t](basic::Engine&, Args a) { return Variant(t.line(integer(a, 0))); });
    e.define_function("SetLine", 2, 2, [&t](basic::Engine&, Args a) {
        t.set_line(integer(a, 0), text(a, 1));
        return Variant();
    });
    e.define_function("InsertLine", 1, 1, [&t](basic::Engine&, Args a) {
        const int n = t.caret_line();
        // Without a valid caret line there is nothing to insert before, so the text goes to the
        // end.
        if (t.line_count() == 0 || n < 1 || n > t.line_count()) {
            t.append_line(text(a, 0));
            return Variant();
        }
        t.replace_lines(n, n, text(a, 0) + QLatin1Char('\n') + t.line(n));
        t.set_caret_line(n + 1); // the caret stays on the line it was on
        return Variant();
    });
    e.define_function("AddLine", 1, 1, [&t](basic::Engine&, Args a) {
        t.append_line(text(a, 0));
        return Variant();
    });
    e.define_function("LineCount", 0, 0,
                      [&t](basic::Engine&, Args) { return Variant(t.line_count()); });
    e.define_function("GotoLine", 1, 1, [&t](basic::Engine&, Args a) {
        if (t.line_count() > 0)
            t.set_caret_line(std::clamp(integer(a, 0), 1, t.line_count()));
        return Variant();
    });
    e.define_function("SelectStart", 0, 0, [h, &t](basic::Engine&, Args) {
        EditorSelection* s = h->services().selection;
        // Without a selection service the caret line serves as both start and end, so scripts see
        // a selection of one line.
        return Variant(s ? s->selection_first_line() : t.caret_line());
    });
    e.define_function("SelectEnd", 0, 0, [h, &t](basic::Engine&, Args) {
        EditorSelection* s = h->services().selection;
        return Variant(s ? s->selection_last_line() : t.caret_line());
    });
    e.define_function("SelectLines", 2, 2, [h](basic::Engine&, Args a) {
        if (EditorSelection* s = h->services().selection)
            s->select_lines(integer(a, 0), integer(a, 1));
        return Variant();
    });
    e.define_function("SelectAll", 0, 0, [h](basic::Engine&, Args) {
        if (EditorSelection* s = h->services().selection)
            s->select_all();
        return Variant();
    });
    e.define_function("LoadFile", 1, 1, [h](basic::Engine&, Args a) {
        const QString path = text(a, 0);
        QString error;
        // Without a loader the call does nothing and raises no error. Both values go into one
        // arg() call, so a "%2" inside the path is not mistaken for a placeholder.
        if (h->services().load_file && !h->services().load_file(path, &error))
            basic::raise(kErrFileNotFound, QStringLiteral("Cannot load '%1': %2").arg(path, error));
        return Variant();
    });
}
