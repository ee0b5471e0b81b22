/*
 * Presents one folder to a Qt view as a two-level tree: a single folder item with the shown
 * entries under it. set_folder starts a read, and its batches come back through the two receive
 * overloads, one bringing entries, the other sizes and times. A row leads through shown_ to a
 * position in entries_, and a detail's id leads there through place_of_id_; relayout rebuilds both
 * tables when entries or a new filter arrive. A change on disk goes through changed_ back to
 * set_folder.
 */
#include "browser/ui/folder_model.h"

#include "core/huge_pages.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QMimeData>
#include <QUrl>

#include <QHash>

#include <algorithm>

namespace {

// The folder item's internal id; entries carry their row + 1.
constexpr quintptr kFolderId = 0;

QString type_of(const FolderEntry& e) {
    if (e.dir)
        return QStringLiteral("Folder");
    // The dot counts only with text on both sides: "part.nc" gives "NC File", while "README",
    // ".profile" and "part." give "File".
    const qsizetype dot = e.name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 || dot == e.name.size() - 1
               ? QStringLiteral("File")
               : e.name.mid(dot + 1).toUpper() + QStringLiteral(" File");
}

} // namespace

FolderModel::FolderModel(const QIcon& file_icon, const QIcon& folder_icon, QObject* parent)
    : QAbstractItemModel(parent), file_icon_(file_icon), folder_icon_(folder_icon),
      reader_(
          {[this](std::vector<FolderEntry> batch, bool last) { receive(std::move(batch), last); },
           [this](std::vector<EntryDetails> batch, bool) { receive(std::move(batch)); }}) {
    changed_.setSingleShot(true);
    changed_.setInterval(200);
    connect(&changed_, &QTimer::timeout, this, [this] {
        if (!folder_.isEmpty())
            set_folder(folder_);
    });
    // Starting a running timer begins its 200 ms afresh, so notices at 0, 50 and 120 ms lead to
    // one reread at about 320 ms.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { changed_.start(); });
}

void FolderModel::set_folder(const QString& folder) {
    changed_.stop();
    if (folder != folder_) {
        if (!folder_.isEmpty())
            watcher_.removePath(folder_);
        // folder_ changes inside the reset because rowCount() and index() answer from it at the
        // top level. The reset also invalidates the view's indexes, which must not carry over to
        // another folder's rows.
        beginResetModel();
        folder_ = folder;
        entries_.clear();
        shown_.clear();
        endResetModel();
        watcher_.addPath(folder_);
        reread_ = false;
    } else {
        reread_ = true;
    }
    reader_.read(folder_, reread_);
}

void FolderModel::receive(std::vector<FolderEntry> batch, bool last) {
    if (reread_) {
        relayout([&] { entries_ = std::move(batch); }); // the whole folder, at the end
    } else {
        std::vector<FolderEntry> merged;
        reserve_in_huge_pages(merged, entries_.size() + batch.size());
        std::merge(std::make_move_iterator(entries_.begin()),
                   std::make_move_iterator(entries_.end()), std::make_move_iterator(batch.begin()),
                   std::make_move_iterator(batch.end()), std::back_inserter(merged), comes_before);
        relayout([&] { entries_ = std::move(merged); });
    }
    if (last)
        Q_EMIT loaded(folder_);
}

void FolderModel::receive(std::vector<EntryDetails> batch) {
    if (batch.empty())
        return;
    for (const EntryDetails& d : batch) {
        // Details are matched by id, as positions in entries_ shift when batches are merged. An id
        // without an entry is passed over.
        if (d.id < 0 || size_t(d.id) >= place_of_id_.size() || place_of_id_[size_t(d.id)] < 0)
            continue;
        FolderEntry& e = entries_[size_t(place_of_id_[size_t(d.id)])];
        e.size = d.size;
        e.modified_ms = d.modified_ms;
        e.detailed = true;
    }
    // One range covers columns 1 to 3 of all the rows, whichever entries changed. With no rows the
    // last row would be -1, which gives no valid index.
    if (!shown_.empty())
        Q_EMIT dataChanged(index(0, 1, folder_index()),
                           index(int(shown_.size()) - 1, 3, folder_index()), {Qt::DisplayRole});
}

std::vector<int> FolderModel::shown_rows() const {
    std::vector<int> rows;
    rows.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        const FolderEntry& e = entries_[i];
        if (e.dir || filter_.matches(e.name, e.key))
            rows.push_back(int(i));
    }
    return rows;
}

void FolderModel::relayout(const std::function<void()>& change) {
    // The view's persistent indexes (selection, current row) follow their entries by name.
    Q_EMIT layoutAboutToBeChanged({folder_index()});
    const QModelIndexList before = persistentIndexList();
    // Names have to be taken before change(), while shown_ still fits entries_; entry() must not
    // be used again until shown_ is rebuilt.
    QStringList names;
    names.reserve(before.size());
    // The folder item has no entry, and entry() would take its row 0 for the first one. Its empty
    // string keeps names in step with before.
    for (const QModelIndex& i : before)
        names.append(i.internalId() == kFolderId ? QString() : entry(i).name);

    change();
    shown_ = shown_rows();
    // Ids may run past the number of entries, so the table grows on demand: three entries with ids
    // 0, 1 and 7 give eight places, with 2 to 6 left at -1.
    place_of_id_.assign(entries_.size(), -1);
    for (size_t i = 0; i < entries_.size(); ++i)
        if (const int id = entries_[i].id; id >= 0) {
            if (size_t(id) >= place_of_id_.size())
                place_of_id_.resize(size_t(id) + 1, -1);
            place_of_id_[size_t(id)] = int(i);
        }

    QModelIndexList after;
    after.reserve(before.size());
    QHash<QString, int> row_of; // built only for many indexes
    // index_of() walks the rows for each name; above 16 indexes a single pass into a hash is used
    // instead.
    const bool many = before.size() > 16;
    if (many)
        for (size_t r = 0; r < shown_.size(); ++r)
            row_of.insert(entries_[size_t(shown_[r])].name, int(r));
    for (qsizetype k = 0; k < before.size(); ++k) {
        const QModelIndex& old = before[k];
        if (old.internalId() == kFolderId) {
            after.append(folder_index());
            continue;
        }
        int row = -1;
        if (many) {
            row = row_of.value(names[k], -1);
        } else {
            const QModelIndex now = index_of(names[k]);
            row = now.isValid() ? now.row() : -1;
        }
        // An entry no longer shown gets an invalid index. One element is added for every old
        // index, since Qt pairs the two lists by position.
        after.append(row < 0 ? QModelIndex() : index(row, old.column(), folder_index()));
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({folder_index()});
}

void FolderModel::set_filter(const NameFilter& filter) {
    relayout([&] { filter_ = filter; });
}

void FolderModel::set_headings(const QStringList& headings) {
    headings_ = headings;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

QModelIndex FolderModel::folder_index() const {
    return createIndex(0, 0, kFolderId);
}

// Takes only an index under the folder item whose row is within shown_; callers rule out the
// folder item first.
const FolderEntry& FolderModel::entry(const QModelIndex& index) const {
    return entries_[size_t(shown_[size_t(index.row())])];
}

QString FolderModel::path_of(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() == kFolderId)
        return {};
    return QDir(folder_).filePath(entry(index).name);
}

bool FolderModel::is_dir(const QModelIndex& index) const {
    return index.isValid() && index.internalId() != kFolderId && entry(index).dir;
}

QModelIndex FolderModel::index_of(const QString& name) const {
    for (size_t r = 0; r < shown_.size(); ++r)
        if (entries_[size_t(shown_[r])].name == name)
            return index(int(r), 0, folder_index());
    return {};
}

QModelIndex FolderModel::index(int row, int column, const QModelIndex& parent) const {
    if (column < 0 || column >= 4 || row < 0)
        return {};
    if (!parent.isValid())
        return row == 0 && !folder_.isEmpty() ? createIndex(0, column, kFolderId) : QModelIndex();
    if (parent.internalId() != kFolderId || size_t(row) >= shown_.size())
        return {};
    // Every entry index carries the id 1. It only tells an entry from the folder item; the row
    // alone says which entry it is.
    return createIndex(row, column, quintptr(1));
}

QModelIndex FolderModel::parent(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() == kFolderId)
        return {};
    return folder_index();
}

int FolderModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return folder_.isEmpty() ? 0 : 1;
    if (parent.internalId() == kFolderId && parent.column() == 0)
        return int(shown_.size());
    return 0;
}

int FolderModel::columnCount(const QModelIndex&) const {
    return 4;
}

QVariant FolderModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (index.internalId() == kFolderId)
        return role == Qt::DisplayRole && index.column() == 0 ? folder_ : QVariant();
    const FolderEntry& e = entry(index);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            return e.name;
        case 1:
            // Folders show no size; a file's stays blank until its details have come, so that an
            // unread size does not look like a real one.
            return e.dir || !e.detailed ? QString() : QLocale::system().formattedDataSize(e.size);
        case 2:
            return type_of(e);
        case 3:
            return !e.detailed
                       ? QString()
                       : QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(e.modified_ms),
                                                    QLocale::ShortFormat);
        }
        return {};
    case Qt::DecorationRole:
        return index.column() == 0 ? (e.dir ? folder_icon_ : file_icon_) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == 1 ? QVariant(Qt::AlignTrailing | Qt::AlignVCenter) : QVariant();
    case Qt::EditRole:
        return index.column() == 0 ? QVariant(e.name) : QVariant();
    }
    return {};
}

QVariant FolderModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // A section without a heading falls back to Qt's own numbering: with three headings, section 3
    // is shown as "4".
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headings_.size())
        return headings_[section];
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags FolderModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.internalId() != kFolderId)
        f |= Qt::ItemNeverHasChildren;
    return f;
}

QStringList FolderModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

QMimeData* FolderModel::mimeData(const QModelIndexList& indexes) const {
    QList<QUrl> urls;
    // A selected row brings an index for each column, so taking column 0 alone lists a file once:
    // three full rows give twelve indexes but three URLs.
    for (const QModelIndex& i : indexes)
        if (i.column() == 0 && i.internalId() != kFolderId)
            urls.append(QUrl::fromLocalFile(path_of(i)));
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}
