#pragma once

#include <QString>

// Small interfaces through which the core reaches the windows. The main window implements
// them over its widgets; tests and headless mode implement them in memory (memory_views.h).

enum class StatusColor { Red, Blue };

// The status line, the lamp and the serial settings line of the main window.
class StatusView {
public:
    virtual ~StatusView() = default;
    virtual void note(const QString& text) = 0;
    virtual void note_color(StatusColor color) = 0;
    virtual void led(bool on) = 0;
    virtual void set_settings_line(const QString& text) = 0;
};

// The program's modal message box. Returns 1 for OK, 2 for Cancel or a closed frame.
class MessageBoxView {
public:
    virtual ~MessageBoxView() = default;
    virtual int run_box(const QString& title, const QString& body, int message_type) = 0;
};

// The editor's selection, for scripts. Lines are 1-based.
class EditorSelection {
public:
    virtual ~EditorSelection() = default;
    virtual int selection_first_line() const = 0; // the caret line when nothing is selected
    virtual int selection_last_line() const = 0;
    virtual void select_lines(int first, int last) = 0; // start of first to end of last
    virtual void select_all() = 0;
};

// The main window's file list as scripts drive it: the folder and filter it shows and the
// entry it selects. The scripts keep their own listing of the same folder and filter.
class FolderListView {
public:
    virtual ~FolderListView() = default;
    virtual QString list_folder() const = 0; // with a trailing separator; empty for none
    virtual bool show_list_folder(const QString& folder) = 0;
    virtual void set_list_filter(const QString& filter) = 0;
    virtual void select_list_entry(const QString& path) = 0;
    // Full path of the one entry the operator (or a script) selected; empty for none.
    virtual QString selected_list_entry() const = 0;
};
