// Host functions: walking the main window's file list.
#include "core/views.h"
#include "scripting/folder_listing.h"
#include "scripting/host_args.h"
#include "scripting/script_host.h"
#include "settings/shortcuts.h"

#include <memory>

using basic::Variant;
using namespace host_args;

void install_file_list_functions(ScriptHost& host) {
    basic::Engine& e = host.engine();
    ScriptHost* h = &host;
    auto listing = std::make_shared<FolderListing>();
    // The window's selection as last seen: when the operator has chosen another entry
    // since, the walk goes on from theirs. (A script's own choice may not show in the
    // list yet while it is still reading the folder, so an unchanged window selection
    // leaves the script's.)
    auto seen = std::make_shared<QString>();
    // The folder the window shows, unless a script chose one.
    const auto current = [h, listing, seen]() -> FolderListing& {
        if (FolderListView* v = h->services().folder_list) {
            listing->set_folder(v->list_folder());
            const QString chosen = v->selected_list_entry();
            if (chosen != *seen) {
                *seen = chosen;
                listing->select(chosen);
            }
        }
        return *listing;
    };
    const auto show_selected = [h, listing] {
        if (FolderListView* v = h->services().folder_list; v && !listing->selected_path().isEmpty())
            v->select_list_entry(listing->selected_path());
    };

    e.define_function("SetListFolder", 1, 1, [h, listing](basic::Engine&, Args a) {
        const QString folder = text(a, 0);
        if (FolderListView* v = h->services().folder_list)
            v->show_list_folder(folder);
        else
            listing->set_folder(folder);
        return Variant();
    });
    e.define_function("ListFileFilter", 1, 1, [h, listing](basic::Engine&, Args a) {
        const QString filter = text(a, 0);
        listing->set_filter(file_filter_pattern(filter));
        if (FolderListView* v = h->services().folder_list)
            v->set_list_filter(filter);
        return Variant();
    });
    e.define_function("ListFileCount", 0, 0,
                      [current](basic::Engine&, Args) { return Variant(current().count()); });
    e.define_function("FirstListFile", 0, 0, [current, show_selected](basic::Engine&, Args) {
        current().first_file();
        show_selected();
        return Variant();
    });
    e.define_function("NextListFile", 0, 0, [current, show_selected](basic::Engine&, Args) {
        current().next_file();
        show_selected();
        return Variant();
    });
    e.define_function("IsLastListFile", 0, 0,
                      [current](basic::Engine&, Args) { return Variant(current().is_last()); });
    e.define_function("FileNameFromList", 0, 0, [current](basic::Engine&, Args) {
        return Variant(current().selected_path());
    });
}
