#pragma once

#include "browser/folder_entry.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// Reads the entries of a folder on a thread of its own, so that the window never waits for
// a large folder or a slow share. The names come first, as the folder lists them (the
// first screenful at once, the rest in batches, each sorted by comes_before); the sizes and
// times, which take a look at each file, follow in batches of their own. Entries are what
// the file list shows: folders and files, neither hidden (a name that starts with ".") nor
// anything else (devices, sockets, links that lead nowhere). Everything is handed over on
// the thread that owns the reader.
class FolderReader : public QObject {
    Q_OBJECT
public:
    struct Receiver {
        // A batch of entries, sorted; `last` with the last one.
        std::function<void(std::vector<FolderEntry> batch, bool last)> entries;
        // Sizes and times of entries handed over before; `done` ends the read.
        std::function<void(std::vector<EntryDetails> batch, bool done)> details;
    };

    explicit FolderReader(Receiver receiver, QObject* parent = nullptr);
    ~FolderReader() override; // ends a read under way and waits for its thread

    // Starts reading `folder`; a read under way is dropped, and its batches not yet handed
    // over with it. `all_at_once`: every entry with its details in one batch at the end (to
    // read a folder shown again without the list emptying first).
    void read(const QString& folder, bool all_at_once);
    void stop();
    bool reading() const { return reading_; }

    // The first batch of a read in pieces: about a screenful.
    static constexpr size_t kFirstBatch = 64;

private:
    void run(const QString& folder, bool all_at_once, const std::atomic<bool>& cancelled,
             quint64 generation);
    void hand_over(std::vector<FolderEntry> batch, bool last, quint64 generation);
    void hand_over(std::vector<EntryDetails> batch, bool done, quint64 generation);

    Receiver receiver_;
    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    quint64 generation_ = 0; // of the read under way; older batches are dropped
    bool reading_ = false;
};
