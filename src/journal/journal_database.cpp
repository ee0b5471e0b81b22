#include "journal/journal_database.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Shared by all instances in the process and atomic, because each thread makes its own
// JournalDatabase. It only counts up, so a connection name is not used twice: varnel-journal-1,
// then varnel-journal-2.
QAtomicInt connections;

// Times are kept as ISO 8601 text in UTC with milliseconds: readable with any client, and
// they sort as they compare.
QString stamp(const QDateTime& t) {
    // The shift to UTC comes first, so 10:00:00.250 at +02:00 is stored as 08:00:00.250Z. Without
    // it, "ended < ?" would compare clock readings of different zones.
    return t.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime unstamp(const QString& s) {
    QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
    // Keeps the clock reading and only marks it as UTC, so that text without a zone is not taken
    // as local time. For text ending in Z it changes nothing.
    t.setTimeSpec(Qt::UTC);
    return t;
}

// A SHA-256 as the file keeps it: 64 lower-case hex digits. Anything else stays as it is,
// so nothing is lost.
QString digest_value(const QString& hex) {
    static const QRegularExpression digits(QStringLiteral("^[0-9a-fA-F]{64}$"));
    if (digits.match(hex).hasMatch())
        return hex.toLower();
    // A null QString would be bound as SQL NULL, which the NOT NULL sha256 columns refuse; the
    // empty string is accepted.
    return hex.isNull() ? QString(QLatin1String("")) : hex;
}

QString digest_text(const QVariant& v) {
    return v.toString();
}

// read_row reads these columns by position, so a change of order or number here must be made there
// too. Further columns may follow them in a SELECT, as transfers_after does with id.
const QString row_columns = QStringLiteral(
    "started, ended, machine, direction, kind, path, bytes, lines, sha256, outcome, initiator, "
    "xoff_holds");

JournalRow read_row(const QSqlQuery& q) {
    JournalRow r;
    r.started = unstamp(q.value(0).toString());
    r.ended = unstamp(q.value(1).toString());
    r.machine = q.value(2).toString();
    r.direction = q.value(3).toString();
    r.kind = q.value(4).toString();
    r.path = q.value(5).toString();
    r.bytes = q.value(6).toLongLong();
    r.lines = q.value(7).toLongLong();
    r.sha256 = digest_text(q.value(8));
    r.outcome = q.value(9).toString();
    r.initiator = q.value(10).toString();
    r.xoff_holds = q.value(11).toInt();
    return r;
}

// Cuts the folders off: "/nc/O100.NC" gives "O100.NC", and a path ending in "/" gives an empty
// name.
QString file_part(const QString& path) {
    return path.isEmpty() ? QString() : QFileInfo(path).fileName();
}

} // namespace

QString JournalRow::program() const {
    return file_part(path);
}

// Only picks the connection's name; neither the file nor the connection is touched before open().
JournalDatabase::JournalDatabase(const QString& path)
    : path_(path), connection_(QStringLiteral("varnel-journal-%1").arg(++connections)) {}

JournalDatabase::~JournalDatabase() {
    // An object that was never opened has no connection to remove. The handle used for close() is
    // a temporary that is gone by the next statement, because Qt expects no handle to be in use
    // when removeDatabase runs.
    if (QSqlDatabase::contains(connection_)) {
        QSqlDatabase::database(connection_, false).close();
        QSqlDatabase::removeDatabase(connection_);
    }
}

// Gives false in every case, so a caller can record the reason and return in one statement. A
// later success does not clear error_, so the text means something only right after a failure.
bool JournalDatabase::fail(const QString& what, const QString& why) {
    error_ = what + QStringLiteral(": ") + why;
    return false;
}

bool JournalDatabase::exec(const QString& sql) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(sql))
        return fail(path_, q.lastError().text());
    return true;
}

bool JournalDatabase::open() {
    if (open_)
        return true;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return fail(path_, QStringLiteral("the Qt SQLite driver is not installed"));
    // After a failed attempt the connection is still registered under its name. A second call
    // takes it up again instead of adding another one with the same name.
    QSqlDatabase db = QSqlDatabase::contains(connection_)
                          ? QSqlDatabase::database(connection_, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path_);
    // A reader waits a little for the writer's lock rather than failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open())
        return fail(path_, db.lastError().text());
    // WAL: readers never block the writer, and a crash keeps every committed row.
    if (!exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        return false;
    // A file of this schema is used as it is: a reader takes no write lock to open it.
    int version = 0;
    {
        // In a new file the table does not exist, the query fails and version stays 0, which leads
        // to set_up_schema. The block ends the query early, so that no SELECT is still active
        // while tables are altered or dropped.
        QSqlQuery v(db);
        if (v.exec(QStringLiteral("SELECT version FROM schema_version")) && v.next())
            version = v.value(0).toInt();
    }
    // Everything but the current version goes on to set_up_schema: 0 for a new file, 1 and 2 for
    // conversion, and a higher number to be refused there.
    if (version != schema_version && !set_up_schema())
        return false;
    open_ = true;
    return true;
}

namespace {

// The tables of this schema and their indexes. `program` is the file name of `path`
// (what follows the last "/"), computed when read and kept only in its index.
#define VARNEL_FILE_NAME_OF_PATH "replace(path, rtrim(path, replace(path, '/', '')), '')"
// Each statement does nothing when its object exists, so the whole list can be run on any file.
// The name of '/nc/O100.NC' is found thus: the inner replace gives the characters 'ncO100.NC',
// rtrim strips these from the end back to '/nc/', and the outer replace removes that, leaving
// 'O100.NC'. Without a "/" rtrim leaves nothing, and replacing an empty text returns the path
// unchanged. migrate_tables picks entries by their first words, "CREATE TABLE", so keep that
// spelling.
const char* const schema_tables[] = {
    "CREATE TABLE IF NOT EXISTS transfers (id INTEGER PRIMARY KEY, started TEXT NOT NULL, "
    "ended TEXT NOT NULL, machine TEXT NOT NULL, direction TEXT NOT NULL, kind TEXT NOT "
    "NULL, path TEXT NOT NULL, bytes INTEGER NOT NULL, lines INTEGER NOT NULL, sha256 TEXT "
    "NOT NULL, outcome TEXT NOT NULL, initiator TEXT NOT NULL, xoff_holds INTEGER NOT NULL, "
    "program TEXT GENERATED ALWAYS AS (" VARNEL_FILE_NAME_OF_PATH ") VIRTUAL)",
    "CREATE INDEX IF NOT EXISTS transfers_machine_ended ON transfers (machine, ended)",
    "CREATE INDEX IF NOT EXISTS transfers_ended ON transfers (ended)",
    "CREATE INDEX IF NOT EXISTS transfers_program ON transfers (program COLLATE NOCASE)",
    "CREATE TABLE IF NOT EXISTS programs (sha256 TEXT PRIMARY KEY, content BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS revisions (id INTEGER PRIMARY KEY, saved TEXT NOT NULL, "
    "machine TEXT NOT NULL, path TEXT NOT NULL, sha256 TEXT NOT NULL REFERENCES "
    "programs(sha256), size INTEGER NOT NULL, program TEXT GENERATED ALWAYS AS "
    "(" VARNEL_FILE_NAME_OF_PATH ") VIRTUAL)",
    "CREATE INDEX IF NOT EXISTS revisions_program ON revisions (program COLLATE NOCASE)",
    // How far the rows have reached a shared journal, per address.
    "CREATE TABLE IF NOT EXISTS forwarded (target TEXT PRIMARY KEY, last_id INTEGER NOT "
    "NULL)",
};
#undef VARNEL_FILE_NAME_OF_PATH

} // namespace

bool JournalDatabase::set_up_schema() {
    // The write lock first: of two programs opening a new or older file at once, the
    // second finds the work done.
    if (!exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    // Runs ROLLBACK directly and ignores its result, so that error_ keeps the reason for giving
    // up. As SQLite undoes table changes too, the file is left as it was before BEGIN.
    const auto give_up = [this] {
        QSqlQuery(QSqlDatabase::database(connection_, false)).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT "
                             "NULL)")))
        return give_up();
    int version = 0;
    {
        // Read again under the write lock, because another program may have changed the version
        // since open() looked. The table exists by now, so a failing query is a real error, while
        // a missing row means a new file, version 0.
        QSqlQuery v(QSqlDatabase::database(connection_, false));
        if (!v.exec(QStringLiteral("SELECT version FROM schema_version"))) {
            fail(path_, v.lastError().text());
            return give_up();
        }
        if (v.next())
            version = v.value(0).toInt();
    }
    // The tables of a later schema are unknown here, so such a file is left untouched and open()
    // fails with the number in the message.
    if (version > schema_version) {
        fail(path_, QStringLiteral("written by a newer Varnel (schema %1)").arg(version));
        return give_up();
    }
    if (version >= 1 && version < schema_version && !migrate_tables())
        return give_up();
    // After a conversion the three main tables are already there, and this run adds their indexes
    // and any other table that is absent.
    for (const char* sql : schema_tables)
        if (!exec(QString::fromLatin1(sql)))
            return give_up();
    // A new file has no row yet and an UPDATE would change nothing, hence the INSERT. Later
    // changes use UPDATE, which keeps schema_version at one row.
    const QString mark = version == 0 ? QStringLiteral("INSERT INTO schema_version (version) "
                                                       "VALUES (%1)")
                                      : QStringLiteral("UPDATE schema_version SET version = %1");
    // Skipped when another program has brought the file to this version in the meantime. The mark
    // is in the same transaction as the tables, so a file cannot carry the new number with old
    // tables.
    if (version != schema_version && !exec(mark.arg(schema_version)))
        return give_up();
    if (!exec(QStringLiteral("COMMIT")))
        return give_up();
    return true;
}

// Schemas 1 and 2 stored the program's name; schema 1 kept the SHA-256 as hex text,
// schema 2 as a 32-byte blob. The three tables are made anew and filled in one statement
// each; every row keeps its id (the shared journal's marks name them).
bool JournalDatabase::migrate_tables() {
    // An index stays with its table through a rename, so the indexes are dropped by name first.
    // The renames then free the three table names; otherwise CREATE TABLE IF NOT EXISTS would find
    // the old tables and do nothing.
    const QStringList renames = {
        "DROP INDEX IF EXISTS transfers_machine_ended",
        "DROP INDEX IF EXISTS transfers_ended",
        "DROP INDEX IF EXISTS transfers_program",
        "DROP INDEX IF EXISTS revisions_program",
        "ALTER TABLE transfers RENAME TO transfers_old",
        "ALTER TABLE programs RENAME TO programs_old",
        "ALTER TABLE revisions RENAME TO revisions_old",
    };
    for (const QString& sql : renames)
        if (!exec(sql))
            return false;
    // The tables alone: their indexes are made after the rows are in (by the caller), which
    // is quicker than keeping them up to date row by row.
    for (const char* sql : schema_tables)
        if (QByteArray(sql).startsWith("CREATE TABLE") && !exec(QString::fromLatin1(sql)))
            return false;
    // hex() turns a 32-byte blob into 64 upper-case digits and lower() gives them the spelling
    // digest_value uses: the bytes AB 01 become 'ab01'. Values that are not blobs are copied as
    // they are.
    const QString digest =
        QStringLiteral("CASE WHEN typeof(sha256) = 'blob' THEN lower(hex(sha256)) ELSE sha256 END");
    // The column program is absent from these lists because SQLite computes it and refuses a value
    // for it. Each statement has one %1, the place of the digest expression.
    const QString copies[] = {
        QStringLiteral("INSERT INTO transfers (id, started, ended, machine, direction, kind, path, "
                       "bytes, lines, sha256, outcome, initiator, xoff_holds) SELECT id, started, "
                       "ended, machine, direction, kind, path, bytes, lines, %1, outcome, "
                       "initiator, xoff_holds FROM transfers_old"),
        QStringLiteral("INSERT INTO programs (sha256, content) SELECT %1, content FROM "
                       "programs_old"),
        QStringLiteral("INSERT INTO revisions (id, saved, machine, path, sha256, size) SELECT id, "
                       "saved, machine, path, %1, size FROM revisions_old"),
    };
    for (const QString& copy : copies)
        if (!exec(copy.arg(digest)))
            return false;
    // Reached only when all copies succeeded. The revisions go before the programs they name by
    // hash.
    for (const char* table : {"transfers_old", "revisions_old", "programs_old"})
        if (!exec(QStringLiteral("DROP TABLE ") + QString::fromLatin1(table)))
            return false;
    return true;
}

// Between this and commit() the adds form one unit. Every method asks for the connection by the
// same name, so their statements fall inside this transaction.
bool JournalDatabase::begin() {
    if (!QSqlDatabase::database(connection_, false).transaction())
        return fail(path_, QSqlDatabase::database(connection_, false).lastError().text());
    return true;
}

bool JournalDatabase::commit() {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.commit()) {
        // The reason is read before the rollback, which could replace the connection's last error.
        // The rollback ensures that a failed commit does not leave the transaction open for the
        // next begin().
        const QString why = db.lastError().text();
        db.rollback();
        return fail(path_, why);
    }
    return true;
}

void JournalDatabase::rollback() {
    QSqlDatabase::database(connection_, false).rollback();
}

bool JournalDatabase::add_transfer(const JournalRow& r) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral(
        "INSERT INTO transfers (started, ended, machine, direction, kind, path, bytes, lines, "
        "sha256, outcome, initiator, xoff_holds) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"));
    // The order must follow the twelve column names in the INSERT, since the values are bound by
    // position.
    const QVariantList values = {stamp(r.started), stamp(r.ended), r.machine,
                                 r.direction,      r.kind,         r.path,
                                 r.bytes,          r.lines,        digest_value(r.sha256),
                                 r.outcome,        r.initiator,    r.xoff_holds};
    // All columns are NOT NULL, and a null QString would be bound as NULL. Such texts are stored
    // as empty ones, while numbers pass unchanged.
    for (const QVariant& v : values)
        q.addBindValue(
            v.typeId() == QMetaType::QString && v.toString().isNull() ? QVariant(QString("")) : v);
    if (!q.exec())
        return fail(path_, q.lastError().text());
    return true;
}

bool JournalDatabase::add_revision(const ProgramRevision& r, const QByteArray& bytes) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery p(db);
    // The bytes go in before the revision that refers to them. If the hash is already there,
    // IGNORE keeps the stored content and the call goes on, so saving the same program twice gives
    // two revisions and one copy. The hash is taken from the revision and not computed here, so it
    // must belong to the bytes.
    p.prepare(QStringLiteral("INSERT OR IGNORE INTO programs (sha256, content) VALUES (?, ?)"));
    p.addBindValue(digest_value(r.sha256));
    p.addBindValue(bytes);
    if (!p.exec())
        return fail(path_, p.lastError().text());
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO revisions (saved, machine, path, sha256, size) "
                             "VALUES (?,?,?,?,?)"));
    q.addBindValue(stamp(r.saved));
    q.addBindValue(r.machine);
    q.addBindValue(r.path);
    // The same conversion as for the programs row, so both tables spell the hash alike; prune and
    // program_bytes compare it as text.
    q.addBindValue(digest_value(r.sha256));
    q.addBindValue(r.size);
    if (!q.exec())
        return fail(path_, q.lastError().text());
    return true;
}

bool JournalDatabase::prune(const QDateTime& before) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    // The limit itself is kept: a transfer that ended exactly at `before` stays.
    q.prepare(QStringLiteral("DELETE FROM transfers WHERE ended < ?"));
    q.addBindValue(stamp(before));
    QSqlQuery r(db);
    r.prepare(QStringLiteral("DELETE FROM revisions WHERE saved < ?"));
    r.addBindValue(stamp(before));
    QSqlQuery p(db);
    // Must run after the revisions are deleted, because only then is it known which bytes no
    // revision names any more. A program with one remaining newer revision keeps its content.
    p.prepare(
        QStringLiteral("DELETE FROM programs WHERE sha256 NOT IN (SELECT sha256 FROM revisions)"));
    // Stops at the first failure, so the deletes that did not run add no text to the message. The
    // three are one unit only inside a transaction of the caller.
    if (!q.exec() || !r.exec() || !p.exec())
        return fail(path_, q.lastError().text() + r.lastError().text() + p.lastError().text());
    return true;
}

QList<JournalRow> JournalDatabase::transfers(const JournalFilter& f) {
    // Each condition adds its placeholder and its value together, because the values are bound in
    // the order of the question marks. Fields left empty or invalid add no condition.
    QStringList where;
    QVariantList args;
    if (!f.machine.isEmpty()) {
        where << QStringLiteral("machine = ?");
        args << f.machine;
    }
    if (!f.program.isEmpty()) {
        where << QStringLiteral("program = ? COLLATE NOCASE");
        args << f.program;
    }
    if (f.from.isValid()) {
        where << QStringLiteral("ended >= ?");
        args << stamp(f.from);
    }
    // The end is exclusive and the start inclusive, so midnight of 1 May to midnight of 2 May
    // lists exactly the transfers that ended on 1 May, and adjoining ranges share no row.
    if (f.to.isValid()) {
        where << QStringLiteral("ended < ?");
        args << stamp(f.to);
    }
    if (f.outcome == QLatin1String("Failed")) {
        // A failure is kept as its own text: every outcome that is not one of the others.
        where << QStringLiteral("outcome NOT IN ('Finished', 'Cancelled', 'Abandoned')");
    } else if (!f.outcome.isEmpty()) {
        where << QStringLiteral("outcome = ?");
        args << f.outcome;
    }
    QString sql = QStringLiteral("SELECT ") + row_columns + QStringLiteral(" FROM transfers");
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // Rows are ordered by id, the order in which they were added, and not by time. SQLite takes a
    // negative LIMIT as no limit, so -1 is raised to 0 and gives no rows.
    sql += QStringLiteral(" ORDER BY id%1 LIMIT %2")
               .arg(f.newest_first ? QStringLiteral(" DESC") : QString())
               .arg(qMax(0, f.limit));
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& a : args)
        q.addBindValue(a);
    QList<JournalRow> rows;
    // A failure and a search without matches both give an empty list; only the failure writes
    // error_.
    if (!q.exec()) {
        fail(path_, q.lastError().text());
        return rows;
    }
    while (q.next())
        rows.append(read_row(q));
    return rows;
}

QList<std::pair<qint64, JournalRow>> JournalDatabase::transfers_after(qint64 after, int limit) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    // The id is added after the twelve common columns, at position 12, so that read_row can still
    // read 0 to 11. `after` is exclusive: 40 with a limit of 100 gives at most 100 rows from id 41
    // on, and the last id received starts the next batch.
    q.prepare(QStringLiteral("SELECT ") + row_columns +
              QStringLiteral(", id FROM transfers WHERE id > ? ORDER BY id LIMIT ?"));
    q.addBindValue(after);
    q.addBindValue(limit);
    QList<std::pair<qint64, JournalRow>> rows;
    if (!q.exec()) {
        fail(path_, q.lastError().text());
        return rows;
    }
    while (q.next())
        rows.append({q.value(12).toLongLong(), read_row(q)});
    return rows;
}

qint64 JournalDatabase::forwarded(const QString& target) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT last_id FROM forwarded WHERE target = ?"));
    q.addBindValue(target);
    // An unknown target gives 0, and transfers_after(0) then starts at the first row. A failed
    // query gives 0 too, without setting error_.
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toLongLong();
}

bool JournalDatabase::set_forwarded(const QString& target, qint64 id) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // target is the primary key, so a second call replaces the old mark. The id is stored as given
    // and not compared with the previous one.
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO forwarded (target, last_id) VALUES (?, ?)"));
    q.addBindValue(target);
    q.addBindValue(id);
    if (!q.exec())
        return fail(path_, q.lastError().text());
    return true;
}

QList<ProgramRevision> JournalDatabase::revisions(const QString& program) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT saved, machine, path, sha256, size FROM revisions WHERE "
                             "program = ? COLLATE NOCASE ORDER BY id"));
    // The folder is cut off and case is ignored, so "/nc/O100.NC" and "o100.nc" find the same
    // revisions.
    q.addBindValue(file_part(program));
    QList<ProgramRevision> out;
    if (!q.exec()) {
        fail(path_, q.lastError().text());
        return out;
    }
    while (q.next())
        out.append({unstamp(q.value(0).toString()), q.value(1).toString(), q.value(2).toString(),
                    digest_text(q.value(3)), q.value(4).toLongLong()});
    return out;
}

QList<std::pair<qint64, ProgramRevision>> JournalDatabase::revisions_after(qint64 after,
                                                                           int limit) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    // The id comes last, at position 5, so the first five columns are read just as in revisions().
    q.prepare(QStringLiteral("SELECT saved, machine, path, sha256, size, id FROM revisions "
                             "WHERE id > ? ORDER BY id LIMIT ?"));
    q.addBindValue(after);
    q.addBindValue(limit);
    QList<std::pair<qint64, ProgramRevision>> out;
    if (!q.exec()) {
        fail(path_, q.lastError().text());
        return out;
    }
    while (q.next())
        out.append({q.value(5).toLongLong(),
                    {unstamp(q.value(0).toString()), q.value(1).toString(), q.value(2).toString(),
                     digest_text(q.value(3)), q.value(4).toLongLong()}});
    return out;
}

QByteArray JournalDatabase::program_bytes(const QString& sha256) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT content FROM programs WHERE sha256 = ?"));
    // SQLite compares this text with case, so an upper-case hash must be converted to find its
    // row. An empty result can mean an unknown hash, a failed query or a program stored without
    // content.
    q.addBindValue(digest_value(sha256));
    if (!q.exec() || !q.next())
        return {};
    return q.value(0).toByteArray();
}
