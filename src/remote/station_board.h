#pragma once

#include "journal/journal_row.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <mutex>
#include <optional>

class RemoteHandler;

// What a station shows of itself to the dashboard and the API, taken on its own thread each
// time it changes: requests that only read a station's state answer from this copy and
// never wait for the station.
struct StationSnapshot {
    QString name;      // the machine's name
    QString port;      // "COM1", or the device path
    QString state;     // the status text
    QString program;   // the program's file name, as the window's file-name box shows it
    QString transfer;  // "send", "receive" or empty
    int progress = -1; // percent of a send; -1 when no send runs
    bool port_lost = false;
    bool auto_serve = false;
    bool window = false; // the window's station (not a station of its own)
    // What a remote client may reach, and where a bare name is read and saved.
    QStringList program_folders;
    QString read_folder;
    QString save_folder;

    bool operator==(const StationSnapshot&) const = default;
};

// The last transfer of a machine, from the journal.
struct LastTransfer {
    QString direction; // "Send" or "Receive"
    QString program;
    QString outcome;
    QDateTime ended;
};

// Every station's latest snapshot, for any thread. Each station publishes on its own
// thread; a listener hears each change on the thread that made it.
class StationBoard {
public:
    struct Entry {
        StationSnapshot snapshot;
        std::optional<LastTransfer> last;
        RemoteHandler* handler = nullptr; // where the station's steps run
        quint64 version = 0;
    };
    using Listener = std::function<void(const Entry&)>;

    // The station behind `handler` now looks like `snapshot`; listeners hear it when that
    // changes anything. A station that changes its machine is the same station.
    void publish(RemoteHandler* handler, const StationSnapshot& snapshot);
    void remove(RemoteHandler* handler);
    void clear();
    // A journal row: the machine it names has a new last transfer.
    void note_row(const JournalRow& row);
    // The last transfer of each machine as the journal had it at the start.
    void set_last(const QString& machine, const LastTransfer& last);

    QList<Entry> entries() const; // in the order the stations first published
    std::optional<Entry> find(const QString& name) const;
    // Every program folder of every station (each once).
    QStringList program_folders() const;

    void set_listener(Listener listener);

private:
    void changed(const Entry& entry);

    mutable std::mutex mutex_;
    std::vector<std::pair<RemoteHandler*, Entry>> entries_;
    std::map<QString, LastTransfer> last_; // by machine
    quint64 version_ = 0;
    Listener listener_;
};

// A station as the API writes it.
QJsonObject station_json(const StationBoard::Entry& entry);
