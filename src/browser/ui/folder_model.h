#pragma once

#include "browser/folder_entry.h"
#include "browser/folder_reader.h"
#include "browser/name_filter.h"

#include <QAbstractItemModel>
#include <QFileSystemWatcher>
#include <QIcon>
#include <QTimer>

#include <functional>
#include <vector>

// The entries of one folder for the file list: Name, Size, Type and Modified, folders first,
// then by name. The folder is the one item at the top, its entries the rows under it (the
// list shows it as its root). Entries are read in the background (FolderReader), so that the
// first screenful shows at once; the name filter hides files, never folders, and is matched
// on keys prepared when the entries were read. Changes in the folder are read again, and the
// selection stays on the entries it was on.
class FolderModel : public QAbstractItemModel {
    Q_OBJECT
public:
    FolderModel(const QIcon& file_icon, const QIcon& folder_icon, QObject* parent = nullptr);

    // Reads `folder` (an absolute path); the same folder again is read anew without the
    // rows it has emptying first.
    void set_folder(const QString& folder);
    QString folder() const { return folder_; }
    QModelIndex folder_index() const; // the root item
    // Until every entry's size and time have been read.
    bool loading() const { return reader_.reading(); }

    void set_filter(const NameFilter& filter);
    void set_headings(const QStringList& headings);

    // The entry of a row under the folder item.
    QString path_of(const QModelIndex& index) const;
    bool is_dir(const QModelIndex& index) const;
    // The row of `name` (the folder's entry of that name) shown now, else invalid.
    QModelIndex index_of(const QString& name) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

Q_SIGNALS:
    // Every entry of the folder is listed (their sizes and times may follow).
    void loaded(const QString& folder);

private:
    void receive(std::vector<FolderEntry> batch, bool last);
    void receive(std::vector<EntryDetails> batch);
    // Makes `change` to the entries or the filter and shows the result, the persistent
    // indexes (the view's selection and current row) kept on their entries.
    void relayout(const std::function<void()>& change);
    std::vector<int> shown_rows() const;
    const FolderEntry& entry(const QModelIndex& index) const;

    QIcon file_icon_;
    QIcon folder_icon_;
    QString folder_;
    std::vector<FolderEntry> entries_; // sorted
    std::vector<int> shown_;           // rows: indexes into entries_
    std::vector<int> place_of_id_;     // FolderEntry::id to its index in entries_, or -1
    NameFilter filter_;
    QStringList headings_;
    FolderReader reader_;
    bool reread_ = false; // the read under way replaces the entries at its end
    QFileSystemWatcher watcher_;
    QTimer changed_; // gathers a burst of changes into one reread
};
