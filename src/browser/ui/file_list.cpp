/*
 * Shows either a folder or the mounted volumes in one tree view by switching between two models,
 * with drives_ telling which one is set. Paths, the selection and the context menu all go by that
 * flag, so it is changed before setModel() and before the columns are laid out. A folder fills in
 * the background: set_folder() starts it, and the model's loaded signal completes a selection that
 * came too early and then announces the folder.
 */
#include "browser/ui/file_list.h"

#include <QApplication>
#include <QDateTime>

#include "i18n/text_table.h"

#include "browser/name_filter.h"
#include "browser/ui/folder_model.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QStandardItemModel>
#include <QStorageInfo>

#include <memory>

FileListView::FileListView(QWidget* parent) : QTreeView(parent) {
    // One folder icon and one file icon: looking every file's type up would cost seconds in
    // a folder of 20,000 programs.
    files_ = new FolderModel(style()->standardIcon(QStyle::SP_FileIcon),
                             style()->standardIcon(QStyle::SP_DirIcon), this);
    drives_model_ = new QStandardItemModel(this);
    setModel(files_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setMinimumSectionSize(0); // the Type column is 4 pixels: practically hidden
    header()->setStretchLastSection(false);
    set_look(Look::Default);
    connect(this, &QTreeView::activated, this, &FileListView::entryActivated);
    // The signal can arrive after the user has gone to the drives view, where a file selection or
    // a folder announcement would be wrong. The waiting path is cleared after one try, so an entry
    // that turned out not to exist is not looked for again.
    connect(files_, &FolderModel::loaded, this, [this] {
        if (drives_)
            return;
        if (!pending_select_.isEmpty()) {
            select_path(pending_select_);
            pending_select_.clear();
        }
        Q_EMIT folderLoaded(folder());
    });
    set_file_list_columns();
}

FileListView::~FileListView() = default;

QString FileListView::folder() const {
    if (drives_)
        return {};
    // The root "/" already ends in a separator and stays as it is; "/srv/nc" becomes "/srv/nc/".
    QString f = files_->folder();
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f;
}

bool FileListView::loading() const {
    return !drives_ && files_->loading();
}

bool FileListView::set_folder(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir())
        return false;
    // The cleaned form ("/srv/nc/../tap/" gives "/srv/tap") is what select_path() later compares
    // with, so both must be cleaned alike.
    const QString target = QDir::cleanPath(info.absoluteFilePath());
    // Taken before drives_ is reset: coming back from the drives view counts as a change even when
    // the folder model still holds this folder.
    const bool same = !drives_ && files_->folder() == target;
    if (drives_) {
        drives_ = false;
        setModel(files_);
    }
    // A selection still waiting belongs to the folder being left.
    pending_select_.clear();
    files_->set_folder(target);
    setRootIndex(files_->folder_index());
    set_file_list_columns();
    if (!same)
        Q_EMIT pathChanged(folder());
    return true;
}

void FileListView::show_drives() {
    drives_model_->clear();
    // clear() drops the columns too. Without four of them set_file_list_columns() would return
    // early when no volume is listed.
    drives_model_->setColumnCount(4);
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        const QString fs = QString::fromLatin1(volume.fileSystemType());
        // Kernel and memory file systems hold no programs.
        if (fs == QLatin1String("proc") || fs == QLatin1String("sysfs") ||
            fs == QLatin1String("devpts") || fs == QLatin1String("cgroup2") ||
            fs == QLatin1String("tmpfs") || fs == QLatin1String("devtmpfs") ||
            fs == QLatin1String("mqueue"))
            continue;
        auto* name = new QStandardItem(volume.rootPath());
        // selected_path() and shown_paths() read the path from this role in column 0, not from the
        // text shown.
        name->setData(volume.rootPath(), Qt::UserRole);
        name->setIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));
        drives_model_->appendRow({name, new QStandardItem(volume.displayName()),
                                  new QStandardItem(fs), new QStandardItem()});
    }
    const bool changed = !drives_;
    drives_ = true;
    setModel(drives_model_);
    set_file_list_columns();
    if (changed)
        Q_EMIT pathChanged(QString());
}

void FileListView::go_up() {
    if (drives_)
        return;
    QDir d(files_->folder());
    // From "/srv" this goes to "/", and from "/" to the drives. A parent that no longer exists
    // also ends in the drives view.
    if (d.isRoot() || !d.cdUp())
        show_drives();
    else
        set_folder(d.absolutePath());
}

void FileListView::set_filter(const QString& pattern) {
    pattern_ = pattern;
    files_->set_filter(NameFilter(pattern));
}

int FileListView::selected_count() const {
    return selectionModel() ? int(selectionModel()->selectedRows().size()) : 0;
}

QString FileListView::selected_path() const {
    // With none or several rows selected there is no single path to give.
    if (selected_count() != 1)
        return {};
    const QModelIndex index = selectionModel()->selectedRows().first();
    if (drives_)
        return index.data(Qt::UserRole).toString();
    return files_->path_of(index);
}

// The menu is built apart from its display, and the view is its parent, so it goes with the view
// at the latest. The right click may land in any column, hence the step to column 0 for the path.
QMenu* FileListView::entry_menu(const QModelIndex& index) {
    if (drives_ || !index.isValid())
        return nullptr;
    const QString path = files_->path_of(index.siblingAtColumn(0));
    if (path.isEmpty() || QFileInfo(path).isDir())
        return nullptr;
    auto* menu = new QMenu(this);
    menu->addAction(T("T_HISTORY"), this, [this, path] { Q_EMIT historyRequested(path); });
    return menu;
}

void FileListView::contextMenuEvent(QContextMenuEvent* e) {
    // indexAt() expects viewport coordinates, which leave out the header.
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(e->globalPos()));
    std::unique_ptr<QMenu> menu(entry_menu(index));
    if (!menu)
        return;
    setCurrentIndex(index);
    menu->exec(e->globalPos());
}

bool FileListView::select_path(const QString& path) {
    if (drives_)
        return false;
    const QFileInfo info(path);
    // Only direct children of the folder shown can be selected; a path deeper down or elsewhere is
    // refused and not remembered.
    if (QDir::cleanPath(info.absolutePath()) != files_->folder())
        return false;
    const QModelIndex index = files_->index_of(info.fileName());
    if (!index.isValid()) {
        // Not read yet: selected when the folder has been read.
        if (files_->loading())
            pending_select_ = path;
        return false;
    }
    setCurrentIndex(index);
    scrollTo(index);
    return true;
}

bool FileListView::selected_is_dir() const {
    const QString path = selected_path();
    return !path.isEmpty() && QFileInfo(path).isDir();
}

int FileListView::shown_count() const {
    return model()->rowCount(rootIndex());
}

QStringList FileListView::shown_names() const {
    QStringList out;
    for (int r = 0; r < shown_count(); ++r)
        out << model()->index(r, 0, rootIndex()).data().toString();
    return out;
}

QStringList FileListView::shown_paths() const {
    QStringList out;
    for (int r = 0; r < shown_count(); ++r) {
        const QModelIndex index = model()->index(r, 0, rootIndex());
        out << (drives_ ? index.data(Qt::UserRole).toString() : files_->path_of(index));
    }
    return out;
}

void FileListView::set_file_list_columns() {
    // Headings and widths are set for four columns, so a model with fewer is left alone.
    if (model()->columnCount() < 4)
        return;
    QStringList headings{T("T_NAME"), T("T_Size"), T("T_TYPE"), T("T_MODIFIED")};
    if (drives_) {
        drives_model_->setHorizontalHeaderLabels({headings[0], QString(), QString(), QString()});
    } else {
        files_->set_headings(headings);
    }
    const int widths[] = {150, 70, 4, modified_column_width()};
    for (int c = 0; c < 4; ++c)
        setColumnWidth(c, widths[c]);
}

// Two-digit day, month and hour make the sample long. The three "M" widths are room around the
// text: a sample of 200 pixels with an "M" of 12 gives 236, while 90 and 10 give 120 and the
// column stays at 150.
int FileListView::modified_column_width() const {
    // 150 pixels, or what the widest date and time of the list's font and locale need.
    const QDateTime widest(QDate(2026, 12, 28), QTime(22, 58, 58));
    const QString sample = locale().toString(widest, QLocale::ShortFormat);
    return std::max(150, fontMetrics().horizontalAdvance(sample) +
                             3 * fontMetrics().horizontalAdvance(QLatin1Char('M')));
}

void FileListView::set_look(Look look) {
    // The default look has the light green of the editor; the dark look and the system's
    // window colour come from the program's palette, which the list then follows.
    if (look == Look::Default) {
        // Starts from the application's palette, not the list's current one, so colours of an
        // earlier look do not carry over.
        QPalette p = QApplication::palette(this);
        p.setColor(QPalette::Base, QColor(233, 255, 242));
        setPalette(p);
    } else if (look == Look::SystemWindow) {
        QPalette p = QApplication::palette(this);
        p.setColor(QPalette::Base, p.color(QPalette::Window));
        // Text changes together with the background, so that the pair stays the one the palette
        // intends for windows.
        p.setColor(QPalette::Text, p.color(QPalette::WindowText));
        setPalette(p);
    } else {
        setPalette(QApplication::palette());
    }
    look_ = look;
}
