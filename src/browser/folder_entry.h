#pragma once

#include <QCollatorSortKey>
#include <QString>

#include <optional>

// One entry of a folder as the file list shows it.
struct FolderEntry {
    QString name;
    QString key; // as the name filter matches it (NameFilter::key_of)
    bool dir = false;
    bool detailed = false; // size and time known (they may come after the name)
    qint64 size = 0;
    qint64 modified_ms = 0; // since the epoch
    int id = -1;            // its number in the read that found it
    // How the name sorts: numbers by their value ("O2" before "O10"), letters without
    // regard to case, as the system's file dialogs sort.
    std::optional<QCollatorSortKey> order;
};

// The size and time of an entry, found after its name.
struct EntryDetails {
    int id = -1; // FolderEntry::id
    qint64 size = 0;
    qint64 modified_ms = 0;
};

// Folders first, then by name.
inline bool comes_before(const FolderEntry& a, const FolderEntry& b) {
    if (a.dir != b.dir)
        return a.dir;
    if (a.order && b.order) {
        if (const int c = a.order->compare(*b.order); c != 0)
            return c < 0;
    }
    return a.name < b.name;
}
