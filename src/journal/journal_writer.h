#pragma once

#include "journal/journal_row.h"

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Writes the journal on a thread of its own, so that a transfer never waits for the
// database: submit() only queues the row. Rows that cannot be written (the disk is full,
// the file cannot be opened) stay queued and are tried again; the trouble is told once,
// and its end once.
class JournalWriter : public QObject {
    Q_OBJECT
public:
    // Rows kept in memory while the database refuses them; beyond this the oldest go.
    static constexpr std::size_t max_waiting = 100000;

    // `retry_ms`: how long a refused database rests before the next try. `shared_url`: a
    // PostgreSQL journal (postgresql://user@host:port/dbname) that every row also goes to,
    // from the local file, in order and once; empty, the local file is the journal.
    explicit JournalWriter(const QString& database_path, int keep_days = 3650, int retry_ms = 5000,
                           const QString& shared_url = {});
    ~JournalWriter() override;

    // The writer of the journal in `data_folder`, shared by every station of the process.
    static std::shared_ptr<JournalWriter>
    shared(const QString& data_folder, const QString& shared_url = {}, int keep_days = 3650);

    // From any thread; never touches the database.
    void submit(JournalRow row);
    // A program a machine sent and that was saved at `path`: kept as a revision. The file
    // is read here, just after its save (a later save over it cannot change what is kept);
    // hashing and storing are the writer's. A file that cannot be read keeps nothing.
    void keep_revision(const QString& machine, const QString& path);

    // Waits until every queued item is written (or the time is up). For tests and the end
    // of the process.
    bool wait_idle(int timeout_ms);
    // Waits until every row written so far has reached the shared journal as well.
    bool wait_forwarded(int timeout_ms);
    QString database_path() const { return path_; }
    bool behind() const;

    // Told on a writer's thread of every row once it is written, with that writer's
    // database (the dashboard's live journal). Keep it short: the writer waits for it.
    using RowListener = std::function<void(const QString& database_path, const JournalRow& row)>;
    static int listen_rows(RowListener listener);
    static void unlisten_rows(int id);

Q_SIGNALS:
    // Emitted on the writer's thread: connect with a context object to get it queued.
    void trouble(const QString& text);
    void recovered();

private:
    struct Item {
        JournalRow row;
        bool revision = false;
        QByteArray content; // a revision's bytes
    };
    void run();
    static void tell_rows(const QString& path, const std::deque<Item>& batch);
    bool write_batch(class JournalDatabase& db, const std::deque<Item>& batch);
    // Sends what the shared journal has not had yet; false when it cannot be reached.
    bool forward(class JournalDatabase& db, class RemoteJournal& remote);
    void set_state(bool& flag, bool on, const QString& text);

    QString path_;
    int keep_days_;
    int retry_ms_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Item> queue_;
    bool busy_ = false;
    bool stop_ = false;
    bool failing_ = false;
    QString shared_url_;
    bool remote_behind_ = false; // rows written locally that the shared journal lacks
    bool remote_failing_ = false;
    std::thread thread_;
};
