#include "journal/journal_writer.h"

#include "journal/journal_database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <map>

namespace {

// Rows written in one transaction at most.
constexpr std::size_t batch_size = 500;

} // namespace

JournalWriter::JournalWriter(const QString& database_path, int keep_days, int retry_ms)
    : path_(database_path), keep_days_(keep_days), retry_ms_(retry_ms) {
    thread_ = std::thread([this] { run(); });
}

JournalWriter::~JournalWriter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::shared_ptr<JournalWriter> JournalWriter::shared(const QString& data_folder) {
    static std::mutex m;
    static std::map<QString, std::weak_ptr<JournalWriter>> writers;
    const QString path = QDir(data_folder).filePath(JournalDatabase::file_name());
    std::lock_guard lock(m);
    std::shared_ptr<JournalWriter> w = writers[path].lock();
    if (!w) {
        w = std::make_shared<JournalWriter>(path);
        writers[path] = w;
    }
    return w;
}

void JournalWriter::submit(JournalRow row) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= max_waiting)
            queue_.pop_front();
        queue_.push_back({std::move(row), false});
    }
    wake_.notify_one();
}

void JournalWriter::keep_revision(const QString& machine, const QString& path) {
    JournalRow r;
    r.machine = machine;
    r.path = path;
    r.ended = QDateTime::currentDateTimeUtc();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::move(r), true});
    }
    wake_.notify_one();
}

bool JournalWriter::wait_idle(int timeout_ms) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [this] { return queue_.empty() && !busy_; });
}

bool JournalWriter::behind() const {
    std::lock_guard lock(mutex_);
    return failing_;
}

bool JournalWriter::write_batch(JournalDatabase& db, const std::deque<Item>& batch) {
    if (!db.open() || !db.begin())
        return false;
    for (const Item& item : batch) {
        bool ok = true;
        if (item.revision) {
            QFile f(item.row.path);
            // A file gone or unreadable by now has nothing to keep.
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = f.readAll();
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
    auto last_prune = std::chrono::steady_clock::time_point{};
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty() || failing_) {
            busy_ = false;
            if (queue_.empty())
                idle_.notify_all();
            if (stop_ && (queue_.empty() || failing_))
                return;
            if (failing_)
                wake_.wait_for(lock, std::chrono::milliseconds(retry_ms_),
                               [this] { return stop_; });
            else
                wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty())
                continue;
        }
        busy_ = true;
        const std::size_t n = std::min(queue_.size(), batch_size);
        const std::deque<Item> batch(queue_.begin(), queue_.begin() + qsizetype(n));
        lock.unlock();
        const bool ok = write_batch(db, batch);
        bool pruned = true;
        const auto now = std::chrono::steady_clock::now();
        if (ok &&
            (last_prune == decltype(last_prune){} || now - last_prune > std::chrono::hours(24))) {
            last_prune = now;
            pruned = db.prune(QDateTime::currentDateTimeUtc().addDays(-keep_days_));
        }
        const QString why = db.error_text();
        lock.lock();
        if (ok) {
            // Written: the rows leave the queue (only those: more may have come meanwhile).
            queue_.erase(queue_.begin(), queue_.begin() + qsizetype(n));
            if (failing_) {
                failing_ = false;
                lock.unlock();
                Q_EMIT recovered();
                lock.lock();
            }
        } else if (!failing_) {
            failing_ = true;
            lock.unlock();
            Q_EMIT trouble(QStringLiteral("Journal not written: ") + why);
            lock.lock();
        }
        Q_UNUSED(pruned);
        // While failing, the loop above sleeps before the next try; a stop then ends it.
        if (!ok && stop_)
            return;
    }
}
