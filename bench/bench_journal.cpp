// The transfer journal: what writing a row costs the transfer's thread, how fast the
// writer empties its queue, a month's query for one machine in a large journal, the
// file's growth per row, the one-time conversion of an older file, and the line diff on a
// 100,000-line program.
#include "journal/journal_database.h"
#include "journal/journal_writer.h"
#include "journal/line_diff.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Every field is derived from i, so each run writes the same rows. For i = 7 the row is MILL7,
// Send (7 % 3 is 1), O1007.NC, 20007 bytes, 807 lines.
JournalRow sample(int i, const QDateTime& ended) {
    JournalRow r;
    r.started = ended.addSecs(-90);
    r.ended = ended;
    r.machine = QStringLiteral("MILL%1").arg(i % 20);
    r.direction = i % 3 ? QStringLiteral("Send") : QStringLiteral("Receive");
    r.kind = i % 3 ? QStringLiteral("send") : QStringLiteral("Auto Serve save");
    r.path = QStringLiteral("/srv/nc/mill/O%1.NC").arg(1000 + i % 5000);
    r.bytes = 20000 + i % 1000;
    r.lines = 800 + i % 50;
    // The decimal digits are padded with zeros to 64 characters. They are also valid hex, so each
    // row has its own well-formed digest, which unhex() can turn into 32 bytes when the older file
    // is made.
    r.sha256 = QString(QByteArray::number(i).rightJustified(64, '0'));
    r.outcome = QStringLiteral("Finished");
    r.initiator = QStringLiteral("operator");
    return r;
}

// Counts the write-ahead log too, since rows may still be there and not yet in the main file.
// QFileInfo gives size 0 for a file that does not exist, so a missing log adds nothing.
qint64 file_size(const QString& path) {
    return QFileInfo(path).size() + QFileInfo(path + "-wal").size();
}

} // namespace

// The stages build on one another and must keep their order: the rows written first are what the
// query reads, the revisions are measured as growth of that same file, and the older file is
// filled from its transfers. The diffs at the end need none of it.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Declared before the databases, so it is destroyed after them and the folder is removed only
    // once they are closed.
    QTemporaryDir dir;
    const QString path = dir.filePath("journal.sqlite");
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    // A fixed start in UTC keeps the rows evenly spaced, with no daylight saving jumps, and makes
    // the month queried below hold the same rows on each run of the same size.
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    // A row every 2 minutes: 1,000,000 rows span about 4 years.
    {
        JournalWriter writer(path);
        std::vector<double> costs;
        costs.reserve(rows);
        QElapsedTimer all;
        all.start();
        for (int i = 0; i < rows; ++i) {
            JournalRow r = sample(i, start.addSecs(qint64(i) * 120));
            // Started after the row is built, so the figure holds only the hand-over to the
            // writer.
            QElapsedTimer t;
            t.start();
            writer.submit(std::move(r));
            costs.push_back(double(t.nsecsElapsed()) / 1e6);
            // The queue holds at most max_waiting rows: a burst this size is let drain.
            if (i % 50000 == 49999)
                writer.wait_idle(600000);
        }
        // The rows still queued must be written before the rate is worked out. The overall clock
        // keeps running through this wait and the drains above, so the rate also includes them and
        // the building of the rows.
        if (!writer.wait_idle(600000))
            std::printf("journal_writer: did not finish\n");
        std::sort(costs.begin(), costs.end());
        std::printf("journal_row_submit_median: %.4f ms (goal <= 0.1 ms)\n",
                    costs[costs.size() / 2]);
        // With 1,000,000 sorted costs this reads index 990,000. Multiplying before dividing keeps
        // the integer arithmetic from losing the fraction.
        std::printf("journal_row_submit_p99: %.4f ms (goal <= 0.1 ms)\n",
                    costs[costs.size() * 99 / 100]);
        std::printf("journal_rows_written_per_s: %.0f rows/s\n",
                    rows / (double(all.nsecsElapsed()) / 1e9));
    }
    std::printf("journal_bytes_per_row: %.0f bytes (goal <= 300 bytes)\n",
                double(file_size(path)) / rows);

    JournalDatabase db(path);
    if (!db.open()) {
        std::printf("journal_open: failed %s\n", qPrintable(db.error_text()));
        return 1;
    }
    JournalFilter f;
    // March 2025 begins 425 days after the start. At 720 rows a day it covers i = 306,000 to
    // 328,319, and every twentieth is MILL7: 1,116 rows. A run of 306,000 rows or fewer has none
    // in that month.
    f.machine = QStringLiteral("MILL7");
    f.from = QDateTime(QDate(2025, 3, 1), QTime(0, 0), Qt::UTC);
    f.to = QDateTime(QDate(2025, 4, 1), QTime(0, 0), Qt::UTC);
    db.transfers(f); // the first read warms the page cache, as on a running server
    QElapsedTimer q;
    q.start();
    const int found = int(db.transfers(f).size());
    std::printf("journal_query_machine_month: %.2f ms (%d rows; goal <= 50 ms)\n",
                double(q.nsecsElapsed()) / 1e6, found);

    // Revisions: 1,000 saves of 50 different programs.
    const qint64 before = file_size(path);
    {
        JournalWriter writer(path);
        for (int i = 0; i < 1000; ++i) {
            const QString p = dir.filePath(QStringLiteral("O%1.NC").arg(i % 50));
            QFile file(p);
            // Only the first 50 passes write a file. Later ones name it again unchanged: i = 53
            // hands over O3.NC just as i = 3 left it, so each program is saved 20 times with the
            // same text.
            if (i < 50 && file.open(QIODevice::WriteOnly))
                file.write(QByteArray("%\nO") + QByteArray::number(i) +
                           QByteArray("\nN10 G01 X1. F100\n").repeated(800) + "%\n");
            // Closing flushes the text to disk before the path is handed over. On the passes that
            // opened nothing it has no effect.
            file.close();
            writer.keep_revision(QStringLiteral("MILL1"), p);
        }
        writer.wait_idle(600000);
    }
    // An average over first saves and repeats. For scale, 50 texts of about 14,400 bytes spread
    // over 1,000 saves come to 720 bytes each.
    std::printf("journal_revision_bytes_per_save: %.0f bytes (50 programs of 14 kB, 1000 saves)\n",
                double(file_size(path) - before) / 1000);

    // Opening a journal of the schema before (digests as 32-byte blobs, the program's name
    // stored) converts it once: the same rows, made that way beside it.
    {
        const QString old_path = dir.filePath("old.sqlite");
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "old");
            raw.setDatabaseName(old_path);
            raw.open();
            QSqlQuery q(raw);
            // The journal must be attached before the statements that read from it. WHERE 0 copies
            // a table's columns without its rows, so only transfers has rows to convert. A
            // statement that fails is reported and the rest still run.
            for (const QString& sql : {
                     QString("PRAGMA journal_mode=WAL"),
                     QString("ATTACH '%1' AS now").arg(path),
                     QString("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
                     QString("INSERT INTO schema_version VALUES (2)"),
                     QString("CREATE TABLE transfers (id INTEGER PRIMARY KEY, started TEXT NOT "
                             "NULL, ended TEXT NOT NULL, machine TEXT NOT NULL, direction TEXT "
                             "NOT NULL, kind TEXT NOT NULL, path TEXT NOT NULL, program TEXT NOT "
                             "NULL, bytes INTEGER NOT NULL, lines INTEGER NOT NULL, sha256 BLOB "
                             "NOT NULL, outcome TEXT NOT NULL, initiator TEXT NOT NULL, "
                             "xoff_holds INTEGER NOT NULL)"),
                     QString("INSERT INTO transfers SELECT id, started, ended, machine, "
                             "direction, kind, path, program, bytes, lines, unhex(sha256), "
                             "outcome, initiator, xoff_holds FROM now.transfers"),
                     QString("CREATE INDEX transfers_machine_ended ON transfers (machine, "
                             "ended)"),
                     QString("CREATE INDEX transfers_ended ON transfers (ended)"),
                     QString("CREATE INDEX transfers_program ON transfers (program COLLATE "
                             "NOCASE)"),
                     QString("CREATE TABLE programs AS SELECT * FROM now.programs WHERE 0"),
                     QString("CREATE TABLE revisions AS SELECT id, saved, machine, path, program, "
                             "sha256, size FROM now.revisions WHERE 0"),
                 })
                if (!q.exec(sql)) {
                    // unhex() came with SQLite 3.41: an older one keeps the digests as text.
                    if (!sql.contains("unhex") ||
                        !q.exec(QString(sql).replace("unhex(sha256)", "sha256")))
                        std::printf("journal_convert: cannot make the old file: %s\n",
                                    qPrintable(q.lastError().text()));
                }
        }
        // Qt requires that no QSqlDatabase or QSqlQuery still uses a connection when it is
        // removed, hence the inner block that ends raw and q first.
        QSqlDatabase::removeDatabase("old");
        QElapsedTimer t;
        t.start();
        JournalDatabase old(old_path);
        const bool ok = old.open();
        std::printf("journal_convert_schema_2: %.0f ms for %d rows%s\n",
                    double(t.nsecsElapsed()) / 1e6, rows,
                    ok ? "" : qPrintable(" (failed: " + old.error_text() + ")"));
    }

    QByteArray a;
    for (int i = 0; i < 100000; ++i)
        a += "N" + QByteArray::number(i) + " G01 X" + QByteArray::number(i % 97) + ". Y" +
             QByteArray::number(i % 13) + ". F200\r\n";
    QByteArray b = a;
    // replace() changes every match, but the N in front and the space behind the number leave just
    // one: "N5000 G01" does not contain "N500 G01".
    b.replace("N500 G01", "N500 G00");
    // Puts in a line of its own, so everything after it is shifted by one between the two texts.
    b.replace("N50000 G01", "N49999 M01\r\nN50000 G01");
    b.replace("N90000 G01", "N90000 G02");
    QElapsedTimer d;
    d.start();
    const auto blocks = diff_lines(a, b);
    std::printf("diff_100k_lines_3_edits: %.1f ms (%zu blocks; goal <= 200 ms)\n",
                double(d.nsecsElapsed()) / 1e6, blocks.size());
    // Every hundredth line changed: 1,000 edits spread over the whole program.
    QByteArray c;
    QByteArray e;
    for (int i = 0; i < 100000; ++i) {
        const QByteArray n = "N" + QByteArray::number(i);
        c += n + (i % 10 ? " G01 X1.\r\n" : " G01 X2.\r\n");
        e += n + (i % 100 == 0 ? " G01 X3.\r\n" : i % 10 ? " G01 X1.\r\n" : " G01 X2.\r\n");
    }
    d.restart();
    const auto many = diff_lines(c, e);
    std::printf("diff_100k_lines_1000_edits: %.1f ms (%zu blocks; goal <= 200 ms)\n",
                double(d.nsecsElapsed()) / 1e6, many.size());
    // A missed goal shows only in the printed figures and does not change the exit code.
    return 0;
}
