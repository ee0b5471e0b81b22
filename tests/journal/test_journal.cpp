// The journal's own floor: the database file as other clients read it, the writer thread
// when the database refuses rows and when the process is killed in the middle, and the
// line diff on NC edits.
#include "journal/journal_database.h"
#include "journal/journal_writer.h"
#include "journal/line_diff.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Builds a send that ended at the given time after running for one minute. The program name is not
// set here; the first test reads it back as "O1.NC", the last part of the path.
JournalRow row(const QString& machine, const QString& path, const QString& outcome,
               const QDateTime& ended) {
    JournalRow r;
    r.started = ended.addSecs(-60);
    r.ended = ended;
    r.machine = machine;
    r.direction = QStringLiteral("Send");
    r.kind = QStringLiteral("send");
    r.path = path;
    r.bytes = 42;
    r.lines = 5;
    // A stand-alone value of the right length: a SHA-256 in hex has 64 digits.
    r.sha256 = QString(64, 'a');
    r.outcome = outcome;
    r.initiator = QStringLiteral("operator");
    return r;
}

// One value read straight from the file, as the sqlite3 client would.
QVariant sql_value(const QString& path, const QString& sql) {
    // Stays invalid if the file does not open or the statement fails. A statement that succeeds
    // without giving a row, such as an UPDATE, returns "done", so the caller can still tell
    // success from failure.
    QVariant out;
    {
        // The inner block ends the life of the query and of this handle before the connection is
        // removed; Qt warns that a connection is still in use if either is left.
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
        raw.setDatabaseName(path);
        if (raw.open()) {
            QSqlQuery q(raw);
            if (q.exec(sql) && q.next())
                out = q.value(0);
            else if (q.isActive())
                out = QString("done");
        }
    }
    QSqlDatabase::removeDatabase("raw");
    return out;
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// "=3 -1 +1 =5": a diff's blocks in a form a table can hold.
QString shape(const std::vector<DiffBlock>& blocks) {
    QStringList parts;
    // The start positions are not shown, so two diffs with different starts can have the same
    // shape. The tests therefore run apply on the same blocks.
    for (const DiffBlock& b : blocks)
        parts << QString("%1%2")
                     .arg(b.kind == DiffBlock::Same      ? '='
                          : b.kind == DiffBlock::Removed ? '-'
                                                         : '+')
                     .arg(b.count);
    return parts.join(' ');
}

// Applies the blocks to the old text: what comes out must be the new text exactly.
QByteArray apply(const std::vector<DiffBlock>& blocks, QByteArrayView a, QByteArrayView b) {
    // The lines are views into a and b and keep their line ends, so joining them gives back the
    // exact bytes.
    const QList<QByteArrayView> old_lines = split_lines(a);
    const QList<QByteArrayView> new_lines = split_lines(b);
    QByteArray out;
    // Counts the old lines used up so far. For "=3 -1 +1 =4" it goes 3, 4, 4, 8, which is the
    // whole of an eight-line program.
    int at = 0;
    for (const DiffBlock& block : blocks) {
        if (block.kind == DiffBlock::Same) {
            // Old lines must be covered in order without holes or overlap; a block that starts
            // anywhere else gives "gap", which matches none of the expected texts.
            if (block.old_start != at)
                return "gap";
            for (int i = 0; i < block.count; ++i)
                out += old_lines[block.old_start + i];
            at += block.count;
        } else if (block.kind == DiffBlock::Removed) {
            if (block.old_start != at)
                return "gap";
            at += block.count;
        } else {
            // Added lines come from the new text and use up no old line, so the position stays
            // where it is.
            for (int i = 0; i < block.count; ++i)
                out += new_lines[block.new_start + i];
        }
    }
    // Old lines left over at the end mean that the blocks do not cover the whole old text, even if
    // the output happens to look right.
    return at == old_lines.size() ? out : QByteArray("short");
}

// Eight lines, each different but for the two "%". The pieces the diff tests replace, such as F100
// or "N30 Y20.", occur once, so each replacement touches one place; only the line end test changes
// them all.
const QByteArray kProgram = "%\nO1000\nN10 G90 G54\nN20 G01 X10. F100\nN30 Y20.\n"
                            "N40 X0.\nN50 M30\n%\n";

// Run as a child by the kill test: writes rows until killed, and tells on stdout how many
// are committed.
int child_writer(const QString& path) {
    JournalWriter writer(path);
    for (int i = 1; i <= 1000; ++i) {
        writer.submit(
            row(QString("M%1").arg(i), "/p/O1.NC", "Finished", QDateTime::currentDateTimeUtc()));
        // A number is printed only after the queue has been written out, so it is a lower bound
        // for the rows in the file. If the wait times out, nothing is printed for that step.
        if (i % 10 == 0 && writer.wait_idle(10000)) {
            std::printf("%d\n", i);
            // Output to a pipe is buffered; without the flush the parent would not see the count
            // in time, and the kill would lose it.
            std::fflush(stdout);
        }
    }
    return 0;
}

// Exit code of the full-disk child when this system gives it no private file system.
constexpr int kNoPrivateMount = 77;

// The full-disk child's file system: a small tmpfs at `folder`, mounted in a mount
// namespace of this process alone (as root of a user namespace of its own when it may not
// make one otherwise). It is a real file system that fills up (writes fail with ENOSPC) and
// it vanishes with the process. Made before the process has any thread; kNoPrivateMount
// when the system refuses.
int mount_small_file_system(const QString& folder) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    bool user_namespace = false;
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return kNoPrivateMount;
        user_namespace = true;
    }
    const auto write_proc = [](const char* file, const QByteArray& text) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    if (user_namespace &&
        (!write_proc("/proc/self/setgroups", "deny") ||
         !write_proc("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
         !write_proc("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1")))
        return kNoPrivateMount;
    // Nothing mounted here reaches the rest of the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", 0, "size=512k") != 0)
        return kNoPrivateMount;
    return 0;
}

// Run as a child by the full-disk test, on its small file system: fills it almost, writes
// rows until the journal says it is not written, goes on submitting (as transfers do), frees
// the space and reports on stdout what it saw.
int full_disk_child(const QString& folder) {
    const QString path = folder + "/journal.sqlite";
    std::atomic<int> told{0};
    std::atomic<int> recovered{0};
    int submitted = 0;
    {
        JournalWriter writer(path, 3650, /*retry_ms=*/50);
        QObject::connect(
            &writer, &JournalWriter::trouble, &writer,
            [&](const QString& text) {
                ++told;
                std::printf("told %s\n", qPrintable(text));
            },
            Qt::DirectConnection);
        QObject::connect(
            &writer, &JournalWriter::recovered, &writer, [&] { ++recovered; },
            Qt::DirectConnection);
        // The journal exists; then a filler leaves it some 64 kB.
        writer.submit(row("M0", "/p/O1.NC", "Finished", QDateTime::currentDateTimeUtc()));
        ++submitted;
        if (!writer.wait_idle(20000))
            return 2;
        {
            QFile filler(folder + "/filler");
            if (!filler.open(QIODevice::WriteOnly))
                return 3;
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
                struct statvfs fs {};
                if (::statvfs(folder.toLocal8Bit().constData(), &fs) == 0 &&
                    qint64(fs.f_bavail) * qint64(fs.f_frsize) < 64 * 1024)
                    break;
            }
        }
        // Rows with long paths, a few at a time, until the disk is full.
        const QString long_path = "/srv/nc/" + QString(400, 'p') + "/O1.NC";
        for (int round = 0; round < 1000 && told == 0; ++round) {
            for (int i = 0; i < 10; ++i)
                writer.submit(row(QString("M%1").arg(++submitted - 1), long_path, "Finished",
                                  QDateTime::currentDateTimeUtc()));
            writer.wait_idle(2000);
        }
        if (told == 0)
            return 4;
        // Transfers go on: their rows are taken while the disk stays full, and the trouble
        // is not told again however often the writer tries.
        for (int i = 0; i < 300; ++i)
            writer.submit(row(QString("M%1").arg(++submitted - 1), long_path, "Finished",
                              QDateTime::currentDateTimeUtc()));
        if (writer.wait_idle(500))
            return 5;
        std::printf("behind %d\n", int(writer.behind()));
        QFile::remove(folder + "/filler");
        if (!writer.wait_idle(30000))
            return 6;
        std::printf("told %d times, recovered %d times\n", int(told), int(recovered));
    }
    JournalDatabase journal(path);
    if (!journal.open())
        return 7;
    JournalFilter all;
    all.limit = 1000000;
    const QList<JournalRow> rows = journal.transfers(all);
    bool in_order = true;
    for (int i = 0; i < rows.size(); ++i)
        in_order = in_order && rows[i].machine == QString("M%1").arg(i);
    std::printf("rows %d of %d, in order %d\n", int(rows.size()), submitted, int(in_order));
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestJournal : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    // Valid only after init has made the folder, and different for each test and data row.
    QString db() const { return dir_->filePath("journal.sqlite"); }

private Q_SLOTS:
    // Replacing the pointer deletes the folder of the test before, with its database, so each test
    // and each data row starts without a journal.
    void init() { dir_ = std::make_unique<QTemporaryDir>(); }

    void the_file_is_sqlite_in_wal_mode_with_a_schema_version() {
        {
            JournalWriter writer(db());
            writer.submit(row("MILL1", "/p/O1.NC", "Finished", QDateTime::currentDateTimeUtc()));
            // The rows are written by another thread. Waiting here, and closing the writer at the
            // end of the block, makes sure the row is in the file before it is read from outside.
            QVERIFY(writer.wait_idle(20000));
        }
        // WAL mode is stored in the database file, so a new connection that sets nothing still
        // reports it.
        QCOMPARE(sql_value(db(), "PRAGMA journal_mode").toString(), QString("wal"));
        QCOMPARE(sql_value(db(), "SELECT version FROM schema_version").toInt(),
                 JournalDatabase::schema_version);
        // The columns are joined because sql_value returns only the first column of the first row.
        QCOMPARE(sql_value(db(), "SELECT machine || program || outcome FROM transfers").toString(),
                 QString("MILL1O1.NCFinished"));
        // A later Varnel's file is not touched by this one.
        QVERIFY(sql_value(db(), "UPDATE schema_version SET version = 99").isValid());
        JournalDatabase later(db());
        // The file now says version 99, above the version this code knows, and opening must be
        // refused with a reason instead of changing the file.
        QVERIFY(!later.open());
        QVERIFY2(later.error_text().contains("newer"), qPrintable(later.error_text()));
    }

    // A journal written by an older schema opens: every row, revision and program is kept
    // with its id, the digests read as hex text in any client, and what the reader sees is
    // unchanged. Schema 1 kept the digests as hex text, schema 2 as 32-byte blobs; both
    // stored the program's name in a column of its own.
    void an_older_file_opens_and_keeps_its_rows_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("digest_type");
        QTest::newRow("schema 1, hex text") << 1 << "TEXT";
        QTest::newRow("schema 2, blobs") << 2 << "BLOB";
    }

    void an_older_file_opens_and_keeps_its_rows() {
        QFETCH(int, version);
        QFETCH(QString, digest_type);
        const QByteArray program = kProgram;
        const QByteArray digest = QCryptographicHash::hash(program, QCryptographicHash::Sha256);
        const QString hash = digest.toHex();
        const auto stored = [&](const QVariant& text) -> QVariant {
            if (version == 1 || text.toString() != hash)
                return text;
            return digest;
        };
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "old");
            raw.setDatabaseName(db());
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            const QStringList tables = {
                "PRAGMA journal_mode=WAL",
                "CREATE TABLE schema_version (version INTEGER NOT NULL)",
                QString("INSERT INTO schema_version VALUES (%1)").arg(version),
                "CREATE TABLE transfers (id INTEGER PRIMARY KEY, started TEXT NOT NULL, "
                "ended TEXT NOT NULL, machine TEXT NOT NULL, direction TEXT NOT NULL, kind "
                "TEXT NOT NULL, path TEXT NOT NULL, program TEXT NOT NULL, bytes INTEGER NOT "
                "NULL, lines INTEGER NOT NULL, sha256 DIGEST NOT NULL, outcome TEXT NOT NULL, "
                "initiator TEXT NOT NULL, xoff_holds INTEGER NOT NULL)",
                "CREATE INDEX transfers_machine_ended ON transfers (machine, ended)",
                "CREATE INDEX transfers_ended ON transfers (ended)",
                "CREATE INDEX transfers_program ON transfers (program COLLATE NOCASE)",
                "CREATE TABLE programs (sha256 DIGEST PRIMARY KEY, content BLOB NOT NULL)",
                "CREATE TABLE revisions (id INTEGER PRIMARY KEY, saved TEXT NOT NULL, "
                "machine TEXT NOT NULL, path TEXT NOT NULL, program TEXT NOT NULL, sha256 "
                "DIGEST NOT NULL REFERENCES programs(sha256), size INTEGER NOT NULL)",
                "CREATE INDEX revisions_program ON revisions (program COLLATE NOCASE)",
                "CREATE TABLE forwarded (target TEXT PRIMARY KEY, last_id INTEGER NOT NULL)",
                "INSERT INTO forwarded VALUES ('postgresql://j@db/j', 7)",
            };
            for (QString sql : tables)
                QVERIFY2(q.exec(sql.replace("DIGEST", digest_type)),
                         qPrintable(q.lastError().text()));
            // Ids with a gap (rows pruned), and one digest that is not hex at all.
            const QList<QPair<int, QString>> rows = {{7, hash}, {9, "not a digest"}};
            for (const auto& [id, text] : rows) {
                q.prepare("INSERT INTO transfers VALUES (?, '2026-01-02T03:04:05.000Z', "
                          "'2026-01-02T03:05:00.000Z', 'MILL1', 'Receive', 'Auto Serve save', "
                          "'/p/O1000.NC', 'O1000.NC', 42, 8, ?, 'Finished', 'machine', 0)");
                q.addBindValue(id);
                q.addBindValue(stored(text));
                QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            }
            q.prepare("INSERT INTO programs VALUES (?, ?)");
            q.addBindValue(stored(hash));
            q.addBindValue(program);
            QVERIFY(q.exec());
            q.prepare("INSERT INTO revisions VALUES (3, '2026-01-02T03:05:00.000Z', 'MILL1', "
                      "'/p/O1000.NC', 'O1000.NC', ?, ?)");
            q.addBindValue(stored(hash));
            q.addBindValue(program.size());
            QVERIFY(q.exec());
        }
        QSqlDatabase::removeDatabase("old");

        {
            JournalDatabase journal(db());
            QVERIFY2(journal.open(), qPrintable(journal.error_text()));
            const auto rows = journal.transfers_after(0, 10);
            QCOMPARE(rows.size(), 2);
            QCOMPARE(rows[0].first, 7);
            QCOMPARE(rows[0].second.sha256, hash);
            QCOMPARE(rows[0].second.machine, QString("MILL1"));
            QCOMPARE(rows[0].second.ended, QDateTime(QDate(2026, 1, 2), QTime(3, 5), Qt::UTC));
            QCOMPARE(rows[1].first, 9);
            QCOMPARE(rows[1].second.sha256, QString("not a digest"));
            const QList<ProgramRevision> revs = journal.revisions("O1000.NC");
            QCOMPARE(revs.size(), 1);
            QCOMPARE(revs[0].sha256, hash);
            QCOMPARE(journal.program_bytes(hash), program);
            QCOMPARE(journal.forwarded("postgresql://j@db/j"), 7);
        }
        QCOMPARE(sql_value(db(), "SELECT version FROM schema_version").toInt(),
                 JournalDatabase::schema_version);
        // What a client such as sqlite3 reads: the digest as sha256sum prints it, the
        // program's name from its path.
        QCOMPARE(sql_value(db(), "SELECT sha256 || ' ' || program FROM transfers WHERE id = 7")
                     .toString(),
                 hash + " O1000.NC");
        QCOMPARE(sql_value(db(), "SELECT typeof(sha256) FROM programs").toString(),
                 QString("text"));
        QCOMPARE(sql_value(db(), "SELECT sha256 || ' ' || program FROM revisions").toString(),
                 hash + " O1000.NC");
        // The indexes are there again; the old tables are gone.
        QCOMPARE(sql_value(db(), "SELECT count(*) FROM sqlite_master WHERE name IN "
                                 "('transfers_machine_ended', 'transfers_ended', "
                                 "'transfers_program', 'revisions_program', 'transfers_old', "
                                 "'programs_old', 'revisions_old')")
                     .toInt(),
                 4);
        QCOMPARE(sql_value(db(), "PRAGMA integrity_check").toString(), QString("ok"));
        QCOMPARE(sql_value(db(), "SELECT \"table\" || ' ' || \"to\" FROM "
                                 "pragma_foreign_key_list('revisions')")
                     .toString(),
                 QString("programs sha256"));
        QCOMPARE(sql_value(db(), "SELECT count(*) FROM pragma_foreign_key_check").toInt(), 0);
        // New rows follow the old ids.
        {
            JournalWriter writer(db());
            writer.submit(row("LATHE", "/p/O2.NC", "Finished", QDateTime::currentDateTimeUtc()));
            QVERIFY(writer.wait_idle(20000));
        }
        QCOMPARE(sql_value(db(), "SELECT max(id) FROM transfers").toInt(), 10);
    }

    void filters_pick_the_rows_data() {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("month"); // 0: any
        QTest::addColumn<QStringList>("expected");
        // An empty filter field means any value. The expected names are the byte counts given to
        // the rows below, in the order of their end times.
        QTest::newRow("everything") << ""
                                    << ""
                                    << "" << 0 << QStringList{"1", "2", "3", "4", "5"};
        QTest::newRow("one machine") << "LATHE"
                                     << ""
                                     << "" << 0 << QStringList{"2", "5"};
        // The program filter compares the file name and not the folder: /p/O2.NC and /q/O2.NC both
        // match.
        QTest::newRow("one program, any case") << ""
                                               << "o2.nc"
                                               << "" << 0 << QStringList{"2", "3"};
        QTest::newRow("one outcome") << ""
                                     << ""
                                     << "Cancelled" << 0 << QStringList{"3"};
        // MILL1 also has rows in January and March, so both conditions must hold at once to leave
        // only row 3.
        QTest::newRow("one machine, one month") << "MILL1"
                                                << ""
                                                << "" << 2 << QStringList{"3"};
        QTest::newRow("nothing matches") << "MILL9"
                                         << ""
                                         << "" << 0 << QStringList{};
    }
    void filters_pick_the_rows() {
        QFETCH(QString, machine);
        QFETCH(QString, program);
        QFETCH(QString, outcome);
        QFETCH(int, month);
        QFETCH(QStringList, expected);
        const auto at = [](int m, int d) {
            return QDateTime(QDate(2026, m, d), QTime(12, 0), Qt::UTC);
        };
        {
            JournalWriter writer(db());
            int n = 0;
            // Each row numbered in its byte count, to name it below.
            const auto add = [&](const char* machine, const char* path, const char* outcome,
                                 const QDateTime& ended) {
                JournalRow r = row(machine, path, outcome, ended);
                r.bytes = ++n;
                writer.submit(r);
            };
            add("MILL1", "/p/O1.NC", "Finished", at(1, 5));
            add("LATHE", "/p/O2.NC", "Finished", at(2, 5));
            add("MILL1", "/q/O2.NC", "Cancelled", at(2, 28));
            add("MILL1", "/p/O3.NC", "Finished", at(3, 1));
            add("LATHE", "/p/O4.NC", "Failed", at(4, 1));
            QVERIFY(writer.wait_idle(20000));
        }
        JournalDatabase journal(db());
        QVERIFY2(journal.open(), qPrintable(journal.error_text()));
        JournalFilter f;
        f.machine = machine;
        f.program = program;
        f.outcome = outcome;
        if (month) {
            // at() gives noon, so twelve hours less is midnight. Month 2 runs from 1 February
            // 00:00 to 1 March 00:00: it takes in 28 February and leaves out row 4 at noon on 1
            // March. Rows may use months 1 to 11, as month + 1 does not carry into the next year.
            f.from = at(month, 1).addSecs(-12 * 3600);
            f.to = at(month + 1, 1).addSecs(-12 * 3600);
        }
        QStringList got;
        const QList<JournalRow> rows = journal.transfers(f);
        for (const JournalRow& r : rows)
            got << QString::number(r.bytes);
        QCOMPARE(got, expected);
        // What was written comes back as it was.
        if (!rows.isEmpty() && expected.first() == "1") {
            // Only the unfiltered case starts with row 1. The lists are equal by now, so rows that
            // are not empty also mean that expected has a first entry.
            QCOMPARE(rows.first().ended, at(1, 5));
            QCOMPARE(rows.first().sha256, QString(64, 'a'));
            QCOMPARE(rows.first().path, QString("/p/O1.NC"));
        }
    }

    // Every program a machine sends back is a revision; equal bytes are stored once.
    void revisions_keep_each_program_once() {
        const QString path = dir_->filePath("O1000.NC");
        const QByteArray edited = QByteArray(kProgram).replace("F100", "F150");
        {
            JournalWriter writer(db());
            // The same bytes twice and then an edit: three revisions, but only two different
            // programs.
            for (const QByteArray& bytes : {kProgram, kProgram, edited}) {
                QVERIFY(write_file(path, bytes));
                writer.keep_revision("MILL1", path);
                // The writer reads the file: the next version waits until it has.
                QVERIFY(writer.wait_idle(20000));
            }
        }
        JournalDatabase journal(db());
        QVERIFY(journal.open());
        // The stored name is the last part of the path, found here in another letter case, and the
        // revisions come oldest first.
        const QList<ProgramRevision> revs = journal.revisions("o1000.nc");
        QCOMPARE(revs.size(), 3);
        QCOMPARE(revs[0].sha256, revs[1].sha256);
        QVERIFY(revs[1].sha256 != revs[2].sha256);
        QCOMPARE(journal.program_bytes(revs[2].sha256), edited);
        QCOMPARE(revs[2].sha256,
                 QString(QCryptographicHash::hash(edited, QCryptographicHash::Sha256).toHex()));
        // The first two revisions point to one stored program through their equal hash; the edited
        // one is the second.
        QCOMPARE(sql_value(db(), "SELECT COUNT(*) FROM programs").toInt(), 2);
    }

    // A database that cannot be written (a path that cannot be created, as a full or
    // missing disk) is told once; rows wait and arrive once, in order, when it is back.
    void rows_wait_while_the_database_refuses_them() {
        // A plain file stands where the folder has to be, so neither the folder nor the database
        // in it can be created until the file is gone.
        const QString blocker = dir_->filePath("gone");
        QVERIFY(write_file(blocker, "a file where the folder should be"));
        const QString path = blocker + "/journal.sqlite";
        // The short retry time lets several tries fail within the 300 ms wait below and keeps the
        // recovery quick.
        JournalWriter writer(path, 3650, /*retry_ms=*/50);
        QStringList told;
        int recovered = 0;
        // With this object as the context, the lambdas run in the test's thread even if the writer
        // emits from its own, so told and recovered need no lock. The signals arrive while
        // QTRY_COMPARE runs the event loop.
        connect(&writer, &JournalWriter::trouble, this, [&](const QString& t) { told << t; });
        connect(&writer, &JournalWriter::recovered, this, [&] { ++recovered; });
        const QDateTime t0 = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 3; ++i)
            writer.submit(row(QString("M%1").arg(i), "/p/O1.NC", "Finished", t0.addSecs(i)));
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 20000);
        QVERIFY2(told.first().startsWith("Journal not written: "), qPrintable(told.first()));
        QVERIFY(writer.behind());
        for (int i = 3; i < 6; ++i)
            writer.submit(row(QString("M%1").arg(i), "/p/O1.NC", "Finished", t0.addSecs(i)));
        // Several more tries fail meanwhile; none is told again.
        QVERIFY(!writer.wait_idle(300));
        // Swapping the file for a folder of the same name removes the cause; the writer is not
        // told and has to find out by its next retry.
        QVERIFY(QFile::remove(blocker));
        QVERIFY(QDir().mkpath(blocker));
        QVERIFY(writer.wait_idle(20000));
        // The queue can be empty before the signal has been delivered, so this waits instead of
        // comparing at once.
        QTRY_COMPARE_WITH_TIMEOUT(recovered, 1, 20000);
        QCOMPARE(told.size(), 1);
        QVERIFY(!writer.behind());
        JournalDatabase journal(path);
        QVERIFY(journal.open());
        QStringList machines;
        for (const JournalRow& r : journal.transfers({}))
            machines << r.machine;
        // M0 to M2 were waiting when the trouble was told and M3 to M5 came while it lasted; a row
        // written twice by a retry would show as a repeated name.
        QCOMPARE(machines, (QStringList{"M0", "M1", "M2", "M3", "M4", "M5"}));
    }

    // Killed in the middle of 1,000 writes: the file opens and holds every row that was
    // committed, each once, with nothing half-written.
    void a_kill_in_the_middle_keeps_every_committed_row() {
        QProcess child;
        // The child is this same test program; main sees the variable set below and runs
        // child_writer instead of the tests.
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setProcessEnvironment([&] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("VARNEL_JOURNAL_CHILD", db());
            return env;
        }());
        child.start();
        QVERIFY(child.waitForStarted(20000));
        int committed = 0;
        QByteArray out;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Output is collected because one read can end inside a number. A cut number such
                // as "12" of "120" is only smaller, so the maximum never claims more rows than
                // were committed.
                out += child.readAllStandardOutput();
                const QList<QByteArray> lines = out.split('\n');
                for (const QByteArray& l : lines)
                    committed = std::max(committed, l.trimmed().toInt());
                // Also stops if the child has ended by itself, so a child that fails early does
                // not hold the test for the full minute.
                return committed >= 200 || child.state() == QProcess::NotRunning;
            },
            60000));
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished(20000));
        // Counts printed between the last read and the kill are still in the pipe, and they raise
        // the number of rows the file must hold.
        out += child.readAllStandardOutput();
        for (const QByteArray& l : out.split('\n'))
            committed = std::max(committed, l.trimmed().toInt());
        QVERIFY(committed >= 200);

        JournalDatabase journal(db());
        QVERIFY2(journal.open(), qPrintable(journal.error_text()));
        const QList<JournalRow> rows = journal.transfers({});
        // There may be more rows than reported, since the child tells only every tenth and may
        // have committed others before it died.
        QVERIFY2(rows.size() >= committed, qPrintable(QString::number(rows.size())));
        // Row i must be M(i + 1), which rules out a gap, a repeated row and a wrong order in one
        // comparison.
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i].machine, QString("M%1").arg(i + 1));
        QCOMPARE(sql_value(db(), "PRAGMA integrity_check").toString(), QString("ok"));
    }

    // A real full disk (a small file system of this test's own): told once, every row
    // submitted meanwhile is kept and written, in order, once space is back.
    void a_full_disk_is_told_once_and_loses_no_row() {
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setProcessEnvironment([&] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("VARNEL_JOURNAL_FULL_DISK", dir_->path());
            return env;
        }());
        child.start();
        QVERIFY(child.waitForStarted(20000));
        if (!child.waitForFinished(120000)) {
            child.kill();
            child.waitForFinished(20000);
            QFAIL("the full-disk child did not finish");
        }
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        if (child.exitCode() == kNoPrivateMount)
            QSKIP("no private mount namespace for a small file system here");
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(QString("exit %1: %2").arg(child.exitCode()).arg(out)));
        QVERIFY2(out.contains("told Journal not written: "), qPrintable(out));
        QVERIFY2(out.contains("full"), qPrintable(out)); // SQLite's "database or disk is full"
        QVERIFY2(out.contains("behind 1\n"), qPrintable(out));
        QVERIFY2(out.contains("told 1 times, recovered 1 times\n"), qPrintable(out));
        const QRegularExpressionMatch m =
            QRegularExpression("rows (\\d+) of (\\d+), in order 1").match(out);
        QVERIFY2(m.hasMatch() && m.captured(1) == m.captured(2), qPrintable(out));
        QVERIFY(m.captured(1).toInt() > 300);
    }

    // ---- the line diff ----------------------------------------------------------------

    void diff_marks_nc_edits_data() {
        QTest::addColumn<QByteArray>("edited");
        QTest::addColumn<QString>("blocks");
        QTest::newRow("unchanged") << kProgram << "=8";
        QTest::newRow("changed feed")
            << QByteArray(kProgram).replace("F100", "F150") << "=3 -1 +1 =4";
        QTest::newRow("inserted block")
            << QByteArray(kProgram).replace("N30 Y20.\n", "N30 Y20.\nN35 X5.\n") << "=5 +1 =3";
        QTest::newRow("deleted block")
            << QByteArray(kProgram).replace("N40 X0.\n", "") << "=5 -1 =2";
        // The line end is part of the line, so a CR added to one line shows as that line replaced.
        QTest::newRow("changed line end")
            << QByteArray(kProgram).replace("N30 Y20.\n", "N30 Y20.\r\n") << "=4 -1 +1 =3";
        // No line matches any more, and the change must come as one removed and one added block,
        // not as eight pairs.
        QTest::newRow("all line ends CR LF")
            << QByteArray(kProgram).replace("\n", "\r\n") << "-8 +8";
        // The copy goes in after the sixth line. The original N30 in the fifth line must still
        // pair with itself, or the shape would show more changes than the one added line.
        QTest::newRow("a line repeated elsewhere")
            << QByteArray(kProgram).replace("N50 M30\n", "N30 Y20.\nN50 M30\n") << "=6 +1 =2";
        QTest::newRow("last line without end") << kProgram.chopped(1) << "=7 -1 +1";
        // An empty text has no lines at all, so nothing is added, not even an empty line.
        QTest::newRow("emptied") << QByteArray() << "-8";
    }
    void diff_marks_nc_edits() {
        QFETCH(QByteArray, edited);
        QFETCH(QString, blocks);
        const std::vector<DiffBlock> d = diff_lines(kProgram, edited);
        // The shape shows that the diff is as small as expected; apply then shows that its
        // positions lead to the new text.
        QCOMPARE(shape(d), blocks);
        QCOMPARE(apply(d, kProgram, edited), edited);
    }

    // A long program edited at the control in a few places, and two unrelated ones.
    void diff_handles_long_programs() {
        QByteArray a;
        for (int i = 0; i < 100000; ++i)
            a += "N" + QByteArray::number(i) + " G01 X" + QByteArray::number(i % 97) + ". F200\n";
        QByteArray b = a;
        // The X value is the line number modulo 97: 500 gives 15 and 99990 gives 80. A search text
        // with another value would match nothing and leave the line unedited.
        b.replace("N500 G01 X15. F200\n", "N500 G01 X15. F250\n");
        b.replace("N70000 G01", "N69999 G00\nN70000 G01");
        b.replace("N99990 G01 X80. F200\n", "");
        const std::vector<DiffBlock> d = diff_lines(a, b);
        QCOMPARE(shape(d), QString("=500 -1 +1 =69499 +1 =29990 -1 =9"));
        QCOMPARE(apply(d, a, b), b);
        // Nothing in common in the middle: shown as replaced, still exactly.
        QByteArray c;
        for (int i = 0; i < 100000; ++i)
            c += "N" + QByteArray::number(i) + " M" + QByteArray::number(i % 89) + "\n";
        const std::vector<DiffBlock> r = diff_lines(a, c);
        // Only the result is checked, so the diff is free to group the replaced lines as it likes.
        QCOMPARE(apply(r, a, c), c);
    }
};

int main(int argc, char** argv) {
    const QString full_disk = qEnvironmentVariable("VARNEL_JOURNAL_FULL_DISK");
    const int mounted = full_disk.isEmpty() ? 0 : mount_small_file_system(full_disk);
    QCoreApplication app(argc, argv);
    if (!full_disk.isEmpty())
        return mounted ? mounted : full_disk_child(full_disk);
    const QString child = qEnvironmentVariable("VARNEL_JOURNAL_CHILD");
    if (!child.isEmpty())
        return child_writer(child);
    TestJournal t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_journal.moc"
