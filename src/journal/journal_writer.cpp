/*
 * Queues finished transfers and saved programs in memory and lets one thread per writer put them
 * in the local journal, then copy them from there to the shared journal when one is configured.
 * The thread takes a batch under mutex_, drops the lock for the database work and takes it again
 * to remove what was written. The flags guarded by that mutex decide whether it works, rests or
 * stops. Row listeners belong to the whole process, have a lock of their own and hear of rows only
 * after the local commit.
 */
#include "journal/journal_writer.h"

#include "journal/journal_database.h"
#include "journal/remote_journal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <chrono>
#include <map>

namespace {

// Rows written in one transaction at most.
constexpr std::size_t batch_size = 500;
// Revisions sent to a shared journal in one transaction at most.
constexpr std::size_t revision_batch_size = 50;

} // namespace

JournalWriter::JournalWriter(const QString& database_path, int keep_days, int retry_ms,
                             const QString& shared_url)
    : path_(database_path), keep_days_(keep_days), retry_ms_(retry_ms),
      shared_url_(shared_url.trimmed()) {
    // Started in the body, once every member is initialised, because run() uses the mutex, the
    // queue and the flags at once.
    thread_ = std::thread([this] { run(); });
}

JournalWriter::~JournalWriter() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so that the thread cannot test stop_, miss the notification and
        // then sleep on.
        stop_ = true;
    }
    wake_.notify_all();
    // run() still writes what is queued as long as the database takes it; once a write is refused
    // it returns, and the remaining items go with the queue.
    thread_.join();
}

namespace {

std::mutex row_listeners_mutex;
std::map<int, JournalWriter::RowListener> row_listeners;
int next_row_listener = 0;

} // namespace

int JournalWriter::listen_rows(RowListener listener) {
    std::lock_guard lock(row_listeners_mutex);
    row_listeners.emplace(++next_row_listener, std::move(listener));
    return next_row_listener;
}

// tell_rows() holds the same mutex while it calls listeners, so after this returns the listener is
// neither running nor called again. For the same reason a listener must not call this or
// listen_rows(): the mutex is not recursive.
void JournalWriter::unlisten_rows(int id) {
    std::lock_guard lock(row_listeners_mutex);
    row_listeners.erase(id);
}

void JournalWriter::tell_rows(const QString& path, const std::deque<Item>& batch) {
    std::lock_guard lock(row_listeners_mutex);
    if (row_listeners.empty())
        return;
    for (const Item& item : batch)
        if (!item.revision)
            for (const auto& [id, listener] : row_listeners)
                listener(path, item.row);
}

std::shared_ptr<JournalWriter> JournalWriter::shared(const QString& data_folder,
                                                     const QString& shared_url, int keep_days) {
    // Weak pointers let a writer end with its last holder; the next call then finds an expired
    // entry and makes a new one.
    static std::mutex m;
    static std::map<QString, std::weak_ptr<JournalWriter>> writers;
    const QString path = QDir(data_folder).filePath(JournalDatabase::file_name());
    // A different shared address or number of days gives a writer of its own, even on the same
    // file.
    const QString key = path + QLatin1Char('\n') + shared_url.trimmed() + QLatin1Char('\n') +
                        QString::number(keep_days);
    std::lock_guard lock(m);
    std::shared_ptr<JournalWriter> w = writers[key].lock();
    if (!w) {
        w = std::make_shared<JournalWriter>(path, keep_days, 5000, shared_url);
        writers[key] = w;
    }
    return w;
}

void JournalWriter::submit(JournalRow row) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= max_waiting)
            queue_.pop_front();
        // With the queue full, the oldest item, row or revision, has just made room for this one.
        queue_.push_back({std::move(row), false, {}});
    }
    wake_.notify_one();
}

void JournalWriter::keep_revision(const QString& machine, const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    Item item;
    item.content = f.readAll();
    // readAll() returns what it got even when reading broke off, so the error is checked before a
    // cut-off program can be kept as a revision.
    if (f.error() != QFileDevice::NoError)
        return;
    item.revision = true;
    item.row.machine = machine;
    item.row.path = path;
    // For a revision this is the time of the save; write_batch() stores it as such.
    item.row.ended = QDateTime::currentDateTimeUtc();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(item));
    }
    wake_.notify_one();
}

// busy_ stays set through the forwarding that follows a batch, so a slow shared journal can
// prolong this wait too.
bool JournalWriter::wait_idle(int timeout_ms) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [this] { return queue_.empty() && !busy_; });
}

bool JournalWriter::wait_forwarded(int timeout_ms) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [this] { return queue_.empty() && !busy_ && !remote_behind_; });
}

bool JournalWriter::behind() const {
    std::lock_guard lock(mutex_);
    return failing_ || remote_failing_;
}

bool JournalWriter::forward(JournalDatabase& db, RemoteJournal& remote) {
    // Rows are named in the shared journal by this host and this file, and their id here.
    const QString origin = QSysInfo::machineHostName() + QLatin1Char(':') + path_;
    for (;;) {
        // The mark is read afresh each round and moves only after the remote commit, so a failed
        // send resumes at the same row. With 1200 rows waiting, rounds of 500, 500 and 200 go out
        // and a fourth finds nothing.
        const qint64 last = db.forwarded(shared_url_);
        const auto rows = db.transfers_after(last, int(batch_size));
        if (rows.isEmpty())
            break;
        if (!remote.add(origin, rows))
            return false;
        // Had the mark below failed, the rows would go again and be ignored there.
        db.set_forwarded(shared_url_, rows.last().first);
    }
    // Revisions the same way, with a mark of their own; fewer a transaction, as each may
    // carry a program's bytes.
    const QString revisions_mark = QStringLiteral("revisions ") + shared_url_;
    for (;;) {
        const qint64 last = db.forwarded(revisions_mark);
        const auto revisions = db.revisions_after(last, int(revision_batch_size));
        if (revisions.isEmpty())
            return true;
        if (!remote.add_revisions(origin, revisions,
                                  [&db](const QString& sha256) { return db.program_bytes(sha256); }))
            return false;
        db.set_forwarded(revisions_mark, revisions.last().first);
    }
}

// All or nothing: after a failure the whole batch is still queued and is tried again from its
// first item, so a partly kept batch would store rows twice.
bool JournalWriter::write_batch(JournalDatabase& db, const std::deque<Item>& batch) {
    if (!db.open() || !db.begin())
        return false;
    for (const Item& item : batch) {
        bool ok = true;
        if (item.revision) {
            const QByteArray& bytes = item.content;
            ProgramRevision rev{
                item.row.ended, item.row.machine, item.row.path,
                QString::fromLatin1(
                    QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()),
                bytes.size()};
            ok = db.add_revision(rev, bytes);
        } else {
            ok = db.add_transfer(item.row);
        }
        if (!ok) {
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

void JournalWriter::run() {
    JournalDatabase db(path_);
    std::unique_ptr<RemoteJournal> remote;
    std::unique_lock lock(mutex_);
    if (!shared_url_.isEmpty()) {
        remote = std::make_unique<RemoteJournal>(shared_url_);
        remote_behind_ = true; // until the first look says otherwise
    }
    auto last_prune = std::chrono::steady_clock::time_point{};
    auto last_remote_try = std::chrono::steady_clock::time_point{};
    for (;;) {
        // Nothing to write, or a database to rest: wait. A shared journal behind is
        // looked at again after the rest, rows or not.
        const bool resting = failing_ || (remote_failing_ && queue_.empty());
        // A shared journal that fails causes a rest only while the queue is empty; new rows are
        // still written locally without delay.
        const bool idle = queue_.empty() && !remote_behind_;
        if (queue_.empty()) {
            busy_ = false;
            idle_.notify_all();
        }
        if (idle || resting) {
            if (stop_)
                return;
            // Only stop_ ends this rest early. A submit() wakes the thread but does not satisfy
            // the condition, so a refusing database is not tried again for each new row.
            if (resting)
                wake_.wait_for(lock, std::chrono::milliseconds(retry_ms_),
                               [this] { return stop_; });
            else
                wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            // When stopping, queued rows get one more write unless the database was already
            // refusing them.
            if (stop_ && (queue_.empty() || failing_))
                return;
        }
        busy_ = true;
        const std::size_t n = std::min(queue_.size(), batch_size);
        // A copy, so that the items stay in the queue until they are committed. The batch is empty
        // when the thread came round only for the shared journal, and that counts as written
        // below.
        const std::deque<Item> batch(queue_.begin(), queue_.begin() + qsizetype(n));
        lock.unlock();
        const bool ok = n == 0 || write_batch(db, batch);
        if (ok)
            tell_rows(path_, batch);
        const auto now = std::chrono::steady_clock::now();
        // Prunes after the first batch written, then after a batch once more than 24 hours have
        // passed.
        if (ok && n > 0 &&
            (last_prune == decltype(last_prune){} || now - last_prune > std::chrono::hours(24))) {
            last_prune = now;
            db.prune(QDateTime::currentDateTimeUtc().addDays(-keep_days_));
        }
        const QString why = db.error_text();
        // Without a new try the former state stands: with retry_ms_ at 5000 and the last failure 2
        // seconds ago, sent stays false and the journal stays behind. The flag is read without the
        // lock because only this thread changes it.
        bool sent = !remote_failing_;
        // An unreachable server is asked again only after a rest, however many rows come.
        if (ok && remote && db.open() &&
            (!remote_failing_ || now - last_remote_try > std::chrono::milliseconds(retry_ms_))) {
            last_remote_try = now;
            sent = forward(db, *remote);
        }
        const QString remote_why = remote ? remote->error_text() : QString();
        lock.lock();
        if (ok) {
            // Written: the rows leave the queue (only those: more may have come meanwhile).
            queue_.erase(queue_.begin(), queue_.begin() + qsizetype(n));
            set_state(failing_, false, QString());
        } else {
            set_state(failing_, true, QStringLiteral("Journal not written: ") + why);
        }
        // After a failed local write nothing was forwarded, so the remote flags keep their values.
        if (remote && ok) {
            remote_behind_ = !sent;
            set_state(remote_failing_, !sent,
                      QStringLiteral("Journal behind: the shared journal cannot be reached (") +
                          remote_why + QLatin1Char(')'));
        }
    }
}

void JournalWriter::set_state(bool& flag, bool on, const QString& text) {
    // Called with the lock held; the signals go out without it.
    if (flag == on)
        return;
    flag = on;
    // A directly connected slot may call submit() or behind(), which take this mutex. The caller's
    // lock object does not notice the release, so the mutex must be held again on return; the
    // queue may have grown meanwhile.
    mutex_.unlock();
    if (on)
        Q_EMIT trouble(text);
    else
        Q_EMIT recovered();
    mutex_.lock();
}
