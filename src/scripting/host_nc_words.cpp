// Host functions: word-address editing of NC lines, as text functions (the "_S" forms)
// and as selection forms on the editor's selected lines.
#include "core/views.h"
#include "editing/program_text.h"
#include "scripting/host_args.h"
#include "scripting/nc_words.h"
#include "scripting/script_host.h"
#include "transfer/transfer_context.h"

using basic::Variant;
using namespace host_args;
namespace nc = varnel::nc_words;

namespace {

// The editor as the selection form sees it: the program text and its selection (the caret
// line when the window offers no selection).
class HostSelectionEditor : public nc::SelectionEditor {
public:
    // The program text is borrowed by reference and the selection by pointer, which may be null,
    // so both must outlive this object. on_selection builds one for each call and drops it when
    // the call ends.
    HostSelectionEditor(ProgramText& text, EditorSelection* selection)
        : text_(text), selection_(selection) {}
    // Without a selection both ends are the caret line. The range is then a single line, which
    // apply_to_selection edits but does not select again.
    int selection_first_line() const override {
        return selection_ ? selection_->selection_first_line() : text_.caret_line();
    }
    int selection_last_line() const override {
        return selection_ ? selection_->selection_last_line() : text_.caret_line();
    }
    QString line(int n) const override { return text_.line(n); }
    void set_line(int n, const QString& t) override {
        // Only a line that differs is written, so an operation that leaves a line alone never
        // reaches the program text's setter.
        if (text_.line(n) != t)
            text_.set_line(n, t);
    }
    void select_lines(int first, int last) override {
        if (selection_)
            selection_->select_lines(first, last);
    }

private:
    ProgramText& text_;
    EditorSelection* selection_;
};

} // namespace

// The functions defined here keep a pointer to the host and a reference to its program text after
// this returns, so both must live as long as scripts can call them.
void install_nc_word_functions(ScriptHost& host) {
    basic::Engine& e = host.engine();
    ProgramText& t = host.context().text;
    ScriptHost* h = &host;
    // The line is read when a script calls, not at installation. An empty program gives "", for
    // which GetValue answers -9999.9999 and HasAddress false.
    const auto caret_line = [&t] {
        return t.line_count() == 0 ? QString() : t.line(t.caret_line());
    };
    // The selection form: the operation on every selected line; nothing is returned.
    const auto on_selection = [h, &t](const std::function<QString(const QString&)>& op) {
        // The selection is looked up on each call, so a change of the service after installation
        // is followed.
        HostSelectionEditor editor(t, h->services().selection);
        // An empty program has no caret line to fall back on, so nothing is read or written.
        if (t.line_count() > 0)
            nc::apply_to_selection(editor, op);
        return Variant();
    };

    // ---- text functions ----
    e.define_function("GetComment_S", 1, 1,
                      [](basic::Engine&, Args a) { return Variant(nc::get_comment(text(a, 0))); });
    e.define_function("GetComment", 0, 0, [caret_line](basic::Engine&, Args) {
        return Variant(nc::get_comment(caret_line()));
    });
    e.define_function("StripComment_S", 1, 1, [](basic::Engine&, Args a) {
        return Variant(nc::strip_comment(text(a, 0)));
    });
    e.define_function("StripSpaces_S", 1, 1,
                      [](basic::Engine&, Args a) { return Variant(nc::strip_spaces(text(a, 0))); });
    // Only a capital right after a digit, a point or "]" gets a space: "G1X10Y5" becomes "G1 X10
    // Y5".
    e.define_function("AddSpaces_S", 1, 1,
                      [](basic::Engine&, Args a) { return Variant(nc::add_spaces(text(a, 0))); });
    e.define_function("Front_S", 2, 2, [](basic::Engine&, Args a) {
        return Variant(nc::front(text(a, 0), text(a, 1)));
    });
    e.define_function("Rear_S", 2, 2, [](basic::Engine&, Args a) {
        return Variant(nc::rear(text(a, 0), text(a, 1)));
    });
    // The address is upper-cased but the line is not, so a lower-case word in the line is not
    // found. "O" is not found in "GOTO 10", since each O there touches another letter.
    e.define_function("HasAddress_S", 2, 2, [](basic::Engine&, Args a) {
        return Variant(nc::has_address(text(a, 0), text(a, 1)));
    });
    e.define_function("HasAddress", 1, 1, [caret_line](basic::Engine&, Args a) {
        return Variant(nc::has_address(text(a, 0), caret_line()));
    });
    e.define_function("GetValue_S", 2, 2, [](basic::Engine&, Args a) {
        return Variant(nc::get_value(text(a, 0), text(a, 1)));
    });
    e.define_function("GetValue", 1, 1, [caret_line](basic::Engine&, Args a) {
        return Variant(nc::get_value(text(a, 0), caret_line()));
    });
    // FormatNumber(Value) is the NC form; with more arguments (decimals) it is the
    // language's own, which the NC form would otherwise hide.
    const basic::Engine::Function library_format = e.function("FormatNumber");
    // The earlier function has to be fetched before this definition takes its name. Two arguments
    // are accepted only when there was one to pass them to.
    e.define_function("FormatNumber", 1, library_format ? 2 : 1,
                      [library_format](basic::Engine& eng, Args a) {
                          if (a.size() > 1 && library_format)
                              return library_format(eng, a);
                          return Variant(nc::format_number(number(a, 0)));
                      });
    // "X" and 2.5 turn "G1 X10 Y5" into "G1 X2.5 Y5". An address without a number gets one
    // inserted.
    e.define_function("ReplaceValue_S", 3, 3, [](basic::Engine&, Args a) {
        return Variant(nc::replace_value(text(a, 0), number(a, 1), text(a, 2)));
    });
    // The fourth argument packs decimals and mode: 302 means three decimals and mode 2, change
    // when the current value is below the old one. With old 5 and new 1.5, "X1.0" becomes "X1500".
    // Mode 0 wants equality, 3 wants greater, 1 and 4 always change, and 5 rewrites the current
    // value in the new form.
    e.define_function("ChangeV_S", 5, 5, [](basic::Engine&, Args a) {
        return Variant(
            nc::change_value(text(a, 0), number(a, 1), number(a, 2), integer(a, 3), text(a, 4)));
    });
    // "X1.5" offset by 0.5 becomes "X2.". A value that is an expression, such as "1.5*2", leaves
    // the line as it was.
    e.define_function("Offset_S", 3, 3, [](basic::Engine&, Args a) {
        return Variant(nc::offset(text(a, 0), number(a, 1), text(a, 2)));
    });
    // The product is rounded to four decimals. A factor of 0 or an old value of 0 changes nothing.
    e.define_function("Scale_S", 3, 3, [](basic::Engine&, Args a) {
        return Variant(nc::scale(text(a, 0), number(a, 1), text(a, 2)));
    });
    // An absent X or Y counts as 0 and is added when the other is there: "G1 X10" turned by 90
    // becomes "G1 X0.0Y10.0".
    e.define_function("Rotate_S", 2, 2, [](basic::Engine&, Args a) {
        return Variant(nc::rotate(number(a, 0), text(a, 1)));
    });
    // "X" turns "G1 X10 Y5" into "G1 Y5", and "(" as the address removes the comment instead.
    e.define_function("Remove_S", 2, 2, [](basic::Engine&, Args a) {
        return Variant(nc::remove(text(a, 0), text(a, 1)));
    });

    // ---- selection forms ----
    e.define_function("StripComment", 0, 0, [on_selection](basic::Engine&, Args) {
        return on_selection([](const QString& l) { return nc::strip_comment(l); });
    });
    e.define_function("StripSpaces", 0, 0, [on_selection](basic::Engine&, Args) {
        return on_selection([](const QString& l) { return nc::strip_spaces(l); });
    });
    e.define_function("AddSpaces", 0, 0, [on_selection](basic::Engine&, Args) {
        return on_selection([](const QString& l) { return nc::add_spaces(l); });
    });
    e.define_function("Front", 1, 1, [on_selection](basic::Engine&, Args a) {
        // The argument is converted once, before the loop, and the operation holds its own copy
        // for all selected lines.
        const QString f = text(a, 0);
        return on_selection([f](const QString& l) { return nc::front(f, l); });
    });
    e.define_function("Rear", 1, 1, [on_selection](basic::Engine&, Args a) {
        const QString r = text(a, 0);
        return on_selection([r](const QString& l) { return nc::rear(r, l); });
    });
    e.define_function("Remove", 1, 1, [on_selection](basic::Engine&, Args a) {
        const QString address = text(a, 0);
        return on_selection([address](const QString& l) { return nc::remove(address, l); });
    });
    e.define_function("ReplaceValue", 2, 2, [on_selection](basic::Engine&, Args a) {
        const QString address = text(a, 0);
        const double v = number(a, 1);
        on_selection([address, v](const QString& l) { return nc::replace_value(address, v, l); });
        // The script gets an empty string here, not the empty Variant that on_selection returns.
        return Variant(QString());
    });
    e.define_function("ChangeV", 4, 4, [on_selection](basic::Engine&, Args a) {
        const QString address = text(a, 0);
        const double old_value = number(a, 1);
        const double new_value = number(a, 2);
        const int format = integer(a, 3);
        return on_selection([=](const QString& l) {
            return nc::change_value(address, old_value, new_value, format, l);
        });
    });
    // Each run adds to the values now in the lines, so running it twice with 0.5 moves them by 1.
    e.define_function("Offset", 2, 2, [on_selection](basic::Engine&, Args a) {
        const QString address = text(a, 0);
        const double v = number(a, 1);
        return on_selection([address, v](const QString& l) { return nc::offset(address, v, l); });
    });
    e.define_function("Scale", 2, 2, [on_selection](basic::Engine&, Args a) {
        const QString address = text(a, 0);
        const double v = number(a, 1);
        return on_selection([address, v](const QString& l) { return nc::scale(address, v, l); });
    });
    e.define_function("Rotate", 1, 1, [on_selection](basic::Engine&, Args a) {
        const double angle = number(a, 0);
        return on_selection([angle](const QString& l) { return nc::rotate(angle, l); });
    });
}
