#pragma once

#include <QString>
#include <QStringList>

// The file list as scripts walk it: the entries of one folder that pass the name filter
// (folders always pass), folders first, each group by name without regard to case, and
// the entry selected. Read afresh from the disk whenever asked, so it never goes stale.
class FolderListing {
public:
    // Another folder drops the selection: it named a file of the folder before.
    void set_folder(const QString& folder) {
        if (folder != folder_)
            selected_.clear();
        folder_ = folder;
    }
    QString folder() const { return folder_; }
    // "*" patterns separated by ";", matched without regard to case; empty for all.
    void set_filter(const QString& pattern) { pattern_ = pattern; }

    int count() const;
    void first_file();
    void next_file();
    bool is_last() const;
    QString selected_path() const { return selected_; }
    // Takes the selection from the window's list.
    void select(const QString& path) { selected_ = path; }

private:
    struct Entry {
        QString path;
        bool folder;
    };
    QList<Entry> read() const;

    QString folder_;
    QString pattern_;
    QString selected_;
};
