/*
 * Lists a folder from the disk in two passes, folders and then files, into one list of page
 * entries.
 */
#include "remote/folder_entries.h"

#include <QDir>

QList<PageEntry> folder_entries(const QString& folder, const QString& pattern) {
    QDir dir(folder);
    QList<PageEntry> out;
    for (const QFileInfo& f :
         dir.entryInfoList(QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        out.append({f.fileName(), true, 0, f.lastModified(), {}});
    // QDir::AllDirs lists folders whatever the name filter, so a pattern narrows the files alone.
    if (!pattern.isEmpty())
        dir.setNameFilters({pattern});
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase))
        out.append({f.fileName(), false, f.size(), f.lastModified(), {}});
    return out;
}
