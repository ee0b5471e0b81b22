/*
 * Lists a folder and moves a selection through its files. Each query or step calls read() again
 * and finds its place by comparing paths with selected_, so no index is kept that a change on disk
 * could make wrong.
 */
#include "scripting/folder_listing.h"

#include <QDir>
#include <QRegularExpression>

QList<FolderListing::Entry> FolderListing::read() const {
    QList<Entry> out;
    // QDir takes an empty path as the current directory, which would list an unrelated folder.
    if (folder_.isEmpty())
        return out;
    const QDir dir(folder_);
    for (const QFileInfo& fi :
         dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        out.append({fi.absoluteFilePath(), true});
    QList<QRegularExpression> patterns;
    for (const QString& p : pattern_.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        patterns.append(
            QRegularExpression(QRegularExpression::wildcardToRegularExpression(p.trimmed()),
                               QRegularExpression::CaseInsensitiveOption));
    // Hidden files stay hidden, as in the window's list: a script walks what the operator sees.
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        // Without patterns each file passes; otherwise one match is enough, so "*.nc;*.txt" takes
        // both sorts.
        bool pass = patterns.isEmpty();
        for (const QRegularExpression& re : patterns)
            pass = pass || re.match(fi.fileName()).hasMatch();
        if (pass)
            out.append({fi.absoluteFilePath(), false});
    }
    return out;
}

int FolderListing::count() const {
    return int(read().size());
}

void FolderListing::first_file() {
    // No file in the folder: nothing is selected.
    selected_.clear();
    for (const Entry& e : read())
        if (!e.folder) {
            selected_ = e.path;
            return;
        }
}

void FolderListing::next_file() {
    const QList<Entry> entries = read();
    qsizetype i = 0;
    while (i < entries.size() && entries[i].path != selected_)
        ++i;
    // Starts after the selected entry and skips folders. If the selection is not in the list, i is
    // already past the end, and the selection stays as it is, just as it does after the last file.
    for (++i; i < entries.size(); ++i)
        if (!entries[i].folder) {
            selected_ = entries[i].path;
            return;
        }
}

bool FolderListing::is_last() const {
    const QList<Entry> entries = read();
    // An empty list counts as finished, so a script that tests this before each step does not wait
    // for an entry that never comes.
    return entries.isEmpty() || entries.last().path == selected_;
}
