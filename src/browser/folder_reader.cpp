#include "browser/folder_reader.h"

#include "browser/name_filter.h"
#include "core/huge_pages.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// After the first screenful, batches are handed over this often while a read goes on.
constexpr qint64 kBatchMs = 100;

} // namespace

FolderReader::FolderReader(Receiver receiver, QObject* parent)
    : QObject(parent), receiver_(std::move(receiver)) {}

FolderReader::~FolderReader() {
    stop();
}

void FolderReader::stop() {
    if (cancelled_)
        cancelled_->store(true);
    if (thread_.joinable())
        thread_.join();
    cancelled_.reset();
    ++generation_;
    reading_ = false;
}

void FolderReader::read(const QString& folder, bool all_at_once) {
    stop();
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    reading_ = true;
    // The thread only reads what it is given and hands over through this object's event
    // queue; the object outlives it (stop() joins it).
    thread_ =
        std::thread([this, folder, all_at_once, cancelled = cancelled_, generation = generation_] {
            run(folder, all_at_once, *cancelled, generation);
        });
}

void FolderReader::hand_over(std::vector<FolderEntry> batch, bool last, quint64 generation) {
    std::sort(batch.begin(), batch.end(), comes_before);
    auto shared = std::make_shared<std::vector<FolderEntry>>(std::move(batch));
    QMetaObject::invokeMethod(
        this,
        [this, shared, last, generation] {
            if (generation == generation_) // else a read since dropped
                receiver_.entries(std::move(*shared), last);
        },
        Qt::QueuedConnection);
}

void FolderReader::hand_over(std::vector<EntryDetails> batch, bool done, quint64 generation) {
    auto shared = std::make_shared<std::vector<EntryDetails>>(std::move(batch));
    QMetaObject::invokeMethod(
        this,
        [this, shared, done, generation] {
            if (generation != generation_)
                return;
            if (done)
                reading_ = false;
            receiver_.details(std::move(*shared), done);
        },
        Qt::QueuedConnection);
}

void FolderReader::run(const QString& folder, bool all_at_once, const std::atomic<bool>& cancelled,
                       quint64 generation) {
    QCollator collator; // as the system's file dialogs sort
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        hand_over(std::vector<FolderEntry>{}, true, generation);
        hand_over(std::vector<EntryDetails>{}, true, generation);
        return;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closing(dir, closedir);
    const int fd = dirfd(dir);
    const auto detail = [](FolderEntry& e, const struct stat& st) {
        e.detailed = true;
        e.size = e.dir ? 0 : qint64(st.st_size);
        e.modified_ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    };

    // The names: the folder's own listing tells files from folders, so that no file needs
    // a look of its own yet (links and file systems that do not say are looked at now).
    // Room for a large folder at once: filling fresh memory page by page is what costs here.
    const auto fresh_batch = [] {
        std::vector<FolderEntry> b;
        reserve_in_huge_pages(b, 32768);
        return b;
    };
    std::vector<FolderEntry> batch;
    if (all_at_once)
        batch = fresh_batch();
    else
        batch.reserve(kFirstBatch);
    std::vector<std::pair<int, QByteArray>> undetailed; // id and name on disk
    int next_id = 0;
    bool first = !all_at_once;
    QElapsedTimer since;
    since.start();
    while (!cancelled.load(std::memory_order_relaxed)) {
        const dirent* d = readdir(dir);
        if (!d)
            break;
        if (d->d_name[0] == '.')
            continue; // ".", ".." and hidden entries
        FolderEntry e;
        struct stat st;
        const bool look = all_at_once || (d->d_type != DT_REG && d->d_type != DT_DIR);
        if (look) {
            if (fstatat(fd, d->d_name, &st, 0) != 0)
                continue; // gone meanwhile, or a link that leads nowhere
            if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
                continue;
            e.dir = S_ISDIR(st.st_mode);
            detail(e, st);
        } else {
            e.dir = d->d_type == DT_DIR;
        }
        e.id = next_id++;
        e.name = QFile::decodeName(d->d_name);
        e.key = NameFilter::key_of(e.name);
        e.order = collator.sortKey(e.key); // folded: the C locale's keys would see case
        if (!e.detailed)
            undetailed.emplace_back(e.id, QByteArray(d->d_name));
        batch.push_back(std::move(e));
        if (!all_at_once &&
            ((first && batch.size() >= kFirstBatch) || (!first && since.elapsed() >= kBatchMs))) {
            hand_over(std::move(batch), false, generation);
            batch = fresh_batch();
            first = false;
            since.restart();
        }
    }
    if (cancelled.load())
        return;
    hand_over(std::move(batch), true, generation);

    // The sizes and times.
    std::vector<EntryDetails> details;
    since.restart();
    for (const auto& [id, name] : undetailed) {
        if (cancelled.load(std::memory_order_relaxed))
            return;
        struct stat st;
        if (fstatat(fd, name.constData(), &st, 0) != 0)
            continue; // gone meanwhile: the folder's change reads it again
        FolderEntry e;
        e.dir = S_ISDIR(st.st_mode);
        detail(e, st);
        details.push_back({id, e.size, e.modified_ms});
        if (since.elapsed() >= kBatchMs) {
            hand_over(std::move(details), false, generation);
            details = {};
            since.restart();
        }
    }
    hand_over(std::move(details), true, generation);
}
