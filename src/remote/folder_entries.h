#pragma once

#include "remote/web_page.h"

#include <QList>
#include <QString>

// The entries of `folder` as the file list shows them: its folders first, then its files
// matching the name filter `pattern` (every file when empty), each group by name without
// regard to case. Read from the disk, so a reply never depends on how far the window's
// list has loaded.
QList<PageEntry> folder_entries(const QString& folder, const QString& pattern);
