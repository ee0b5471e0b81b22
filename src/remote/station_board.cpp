/*
 * Holds one entry for each station, keyed by its handler pointer, and apart from them the last
 * transfers by machine name, all under one mutex. Publishing a snapshot or noting a journal row
 * changes the entries under the lock, stamps them from one shared counter and hands copies to the
 * listener once the lock is released. Readers get copies too, so no reference into the board
 * outlives the lock.
 */
#include "remote/station_board.h"

#include <QFileInfo>
#include <QJsonValue>

void StationBoard::publish(RemoteHandler* handler, const StationSnapshot& snapshot) {
    Entry copy;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const auto& e) { return e.first == handler; });
        if (it == entries_.end()) {
            entries_.push_back({handler, Entry{}});
            it = entries_.end() - 1;
            it->second.handler = handler;
        } else if (it->second.snapshot == snapshot) {
            // An unchanged snapshot gets no new version and is not announced. A new entry skips
            // this test, so a first publish is announced even when its snapshot equals a default
            // one.
            return;
        }
        it->second.snapshot = snapshot;
        // Looked up by the new name on each change: a station that moved to another machine must
        // not keep showing the former machine's transfer.
        const auto last = last_.find(snapshot.name);
        it->second.last = last == last_.end() ? std::nullopt : std::optional(last->second);
        // The counter belongs to the board, not to the entry: if one station's change gets 7, the
        // next change of another gets 8.
        it->second.version = ++version_;
        copy = it->second;
    }
    // Called after the lock is released, because changed() takes the same mutex, which is not
    // recursive, and a listener may read the board.
    changed(copy);
}

void StationBoard::remove(RemoteHandler* handler) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const auto& e) { return e.first == handler; });
}

void StationBoard::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

void StationBoard::note_row(const JournalRow& row) {
    std::vector<Entry> touched;
    {
        std::lock_guard lock(mutex_);
        const LastTransfer last{row.direction, row.program(), row.outcome, row.ended};
        // Kept even when no entry bears this name yet; publish() finds it when a station takes the
        // machine later.
        last_[row.machine] = last;
        for (auto& [handler, entry] : entries_)
            if (entry.snapshot.name == row.machine) {
                entry.last = last;
                entry.version = ++version_;
                touched.push_back(entry);
            }
    }
    for (const Entry& e : touched)
        changed(e);
}

void StationBoard::set_last(const QString& machine, const LastTransfer& last) {
    std::lock_guard lock(mutex_);
    // A transfer that note_row() has already stored wins over the one from the start. Nothing is
    // announced here and versions stay as they are.
    if (!last_.count(machine))
        last_[machine] = last;
    for (auto& [handler, entry] : entries_)
        if (entry.snapshot.name == machine && !entry.last)
            entry.last = last_[machine];
}

QList<StationBoard::Entry> StationBoard::entries() const {
    std::lock_guard lock(mutex_);
    QList<Entry> out;
    for (const auto& [handler, entry] : entries_)
        out.append(entry);
    return out;
}

std::optional<StationBoard::Entry> StationBoard::find(const QString& name) const {
    std::lock_guard lock(mutex_);
    for (const auto& [handler, entry] : entries_)
        if (entry.snapshot.name == name)
            return entry;
    return std::nullopt;
}

QStringList StationBoard::program_folders() const {
    std::lock_guard lock(mutex_);
    QStringList out;
    for (const auto& [handler, entry] : entries_)
        for (const QString& f : entry.snapshot.program_folders)
            if (!f.isEmpty() && !out.contains(f))
                out.append(f);
    return out;
}

void StationBoard::set_listener(Listener listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void StationBoard::changed(const Entry& entry) {
    Listener listener;
    {
        std::lock_guard lock(mutex_);
        // The copy lets the listener be replaced during a call; the former one may therefore still
        // run once after set_listener() returns.
        listener = listener_;
    }
    if (listener)
        listener(entry);
}

QJsonObject station_json(const StationBoard::Entry& entry) {
    const StationSnapshot& s = entry.snapshot;
    // What is absent is written as null: progress 0 stays the number 0, while -1 becomes null.
    QJsonObject o{{"name", s.name},
                  {"port", s.port},
                  {"state", s.state},
                  {"program", s.program},
                  {"transfer", s.transfer.isEmpty() ? QJsonValue() : QJsonValue(s.transfer)},
                  {"progress", s.progress < 0 ? QJsonValue() : QJsonValue(s.progress)},
                  {"port_lost", s.port_lost},
                  {"auto_serve", s.auto_serve},
                  {"window", s.window},
                  {"read_folder", s.read_folder},
                  {"save_folder", s.save_folder},
                  {"version", double(entry.version)}};
    if (entry.last)
        o.insert("last",
                 QJsonObject{{"direction", entry.last->direction},
                             {"program", entry.last->program},
                             {"outcome", entry.last->outcome},
                             {"ended", entry.last->ended.toUTC().toString(Qt::ISODateWithMs)}});
    else
        o.insert("last", QJsonValue());
    return o;
}
