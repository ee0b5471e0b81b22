#pragma once

#include "core/views.h"

#include <QObject>

#include <memory>

class TPunch_d;
class ScriptHost;

// The scripts' side of the main window: the script host with its services wired to the
// window and the engines, the editor selection and file list as scripts see them, and the
// input guard of a running script. A script runs on this thread; while it runs, the
// window's keyboard and mouse input is held back, except Escape (which halts the script)
// and the Cancel button, so that nothing starts a transfer in the middle of it.
class MainWindowScripting : public QObject, public EditorSelection, public FolderListView {
    Q_OBJECT
public:
    explicit MainWindowScripting(TPunch_d& window);
    ~MainWindowScripting() override;

    ScriptHost& host() { return *host_; }

    int selection_first_line() const override;
    int selection_last_line() const override;
    void select_lines(int first, int last) override;
    void select_all() override;

    QString list_folder() const override;
    bool show_list_folder(const QString& folder) override;
    void set_list_filter(const QString& filter) override;
    void select_list_entry(const QString& path) override;
    QString selected_list_entry() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TPunch_d& w_;
    ScriptHost* host_ = nullptr; // the station's
};
