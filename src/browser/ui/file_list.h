#pragma once

#include <QTreeView>

class FolderModel;
class QMenu;
class QStandardItemModel;

// The main window's file list: one folder of the file system with the columns Name, Size,
// Type and Modified (FolderModel: read in the background, the first screenful at once), or
// the "drives" view (the mounted file systems). Whole rows are selected; entries can be
// dragged onto the editor. The name filter matches without regard to case (shops name the
// same program O1000.NC and o1000.nc) and never hides folders.
class FileListView : public QTreeView {
    Q_OBJECT
public:
    // The list's colours: the default light green, the system's window colour (WindowColor),
    // or the program's palette (the dark look).
    enum class Look { Default, SystemWindow, Palette };
    void set_look(Look look);
    Look look() const { return look_; }
    // The Modified column's width: never narrower than its dates.
    int modified_column_width() const;

    explicit FileListView(QWidget* parent = nullptr);
    ~FileListView() override;

    // The folder shown, with a trailing separator; empty in the drives view.
    QString folder() const;
    // Shows `path` (a folder that exists); false, and nothing changes, otherwise.
    bool set_folder(const QString& path);
    void show_drives();
    bool drives_view() const { return drives_; }
    // The folder is still being read (its entries, or their sizes and times).
    bool loading() const;
    // The parent folder; from the root of the file system, the drives view.
    void go_up();

    // "*" patterns; empty shows every file.
    void set_filter(const QString& pattern);
    QString filter() const { return pattern_; }

    int selected_count() const;
    QString selected_path() const; // of the one selected entry, else empty
    bool selected_is_dir() const;
    // Selects the entry of `path` in the folder shown; false when the list does not show it
    // (an entry not read yet is selected once the folder has been read).
    bool select_path(const QString& path);
    // Entries of the folder shown, as the list shows them (after the filter).
    int shown_count() const;
    QStringList shown_names() const;
    // Where each shown entry leads, in the same order (a mount point's root in the drives
    // view).
    QStringList shown_paths() const;

    // Widths 150, 70, 4, 150; headings from the text table, columns 1 to 3 empty in the
    // drives view.
    void set_file_list_columns();

    // The menu of the entry at `index` (the right mouse button): for a file, "History".
    // Null for a folder, a drive or no entry. The caller owns it.
    QMenu* entry_menu(const QModelIndex& index);

Q_SIGNALS:
    void pathChanged(const QString& folder); // FileListPathChanged
    // The program history of the file at `path` is asked for.
    void historyRequested(const QString& path);
    void entryActivated();                   // double-click or Enter on an entry
    // The folder's entries have been read (the list fills in the background).
    void folderLoaded(const QString& folder);

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    FolderModel* files_ = nullptr;
    QStandardItemModel* drives_model_ = nullptr;
    QString pending_select_;
    bool drives_ = false;
    QString pattern_;
    Look look_ = Look::Default;
};
