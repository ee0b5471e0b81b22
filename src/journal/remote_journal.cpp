/*
 * Copies journal rows and program revisions into a PostgreSQL database over one named Qt
 * connection. open() checks the address, connects and brings the tables up to date;
 * in_transaction() opens on demand, runs a piece of work and commits it, or rolls back and drops
 * the connection so that the next call starts afresh. The two add methods supply that work as
 * lambdas that return an error text, empty for success.
 */
#include "journal/remote_journal.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

namespace {

// Qt registers connections by name for the whole process, so each object takes a number of its
// own. It is atomic because writers create their objects on different threads.
QAtomicInt connections;

// UTC in one fixed format makes the text sort in order of time, which the indexes on the ended
// column depend on.
QString stamp(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

RemoteJournal::RemoteJournal(const QString& url)
    : url_(url), connection_(QStringLiteral("varnel-remote-journal-%1").arg(++connections)) {}

RemoteJournal::~RemoteJournal() {
    close();
}

void RemoteJournal::close() {
    open_ = false;
    if (QSqlDatabase::contains(connection_)) {
        // The false keeps Qt from opening the connection just to close it. The handle is a
        // temporary that is gone before removeDatabase(), which wants no handle or query left in
        // use.
        QSqlDatabase::database(connection_, false).close();
        QSqlDatabase::removeDatabase(connection_);
    }
}

QString RemoteJournal::check_url(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() ||
        (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres")))
        return QStringLiteral(
            "JournalDatabase is not a postgresql://user@host:port/dbname address");
    if (!url.password().isEmpty())
        return QStringLiteral("JournalDatabase must not hold a password: give it in PGPASSWORD or "
                              "a pgpass file");
    // A path of "/" has one character and names no database; "/shop" passes.
    if (url.host().isEmpty() || url.path().size() < 2)
        return QStringLiteral("JournalDatabase names no host or no database");
    return {};
}

// Always returns false, so callers can return its result directly. The text is not cleared by a
// later success, so error_ is the last failure, not the present state.
bool RemoteJournal::fail(const QString& why) {
    error_ = why;
    return false;
}

// An open connection is not tested here; one that has been lost shows when the next transaction
// fails, and in_transaction() then closes it.
bool RemoteJournal::open() {
    if (open_)
        return true;
    const QString bad = check_url(url_);
    if (!bad.isEmpty())
        return fail(bad);
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return fail(QStringLiteral("the Qt PostgreSQL driver is not installed"));
    const QUrl url(url_.trimmed());
    // A failed db.open() below leaves the connection registered, so the next try takes it up again
    // instead of adding the same name twice.
    QSqlDatabase db = QSqlDatabase::contains(connection_)
                          ? QSqlDatabase::database(connection_, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_);
    db.setHostName(url.host());
    db.setPort(url.port(5432));
    db.setUserName(url.userName());
    // Drops the leading slash: "/shop" becomes "shop".
    db.setDatabaseName(url.path().mid(1));
    // A server that does not answer holds the writer's thread no longer than this.
    db.setConnectOptions(QStringLiteral("connect_timeout=5;options=-cclient_min_messages=warning"));
    if (!db.open())
        return fail(db.lastError().text());
    QString why;
    {
        // The query lives in this inner scope so that it is gone before close() removes the
        // connection.
        QSqlQuery q(db);
        const QStringList schema = {
            "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)",
            "CREATE TABLE IF NOT EXISTS transfers (id BIGSERIAL PRIMARY KEY, origin TEXT NOT NULL, "
            "origin_id BIGINT NOT NULL, started TEXT NOT NULL, ended TEXT NOT NULL, machine TEXT "
            "NOT NULL, direction TEXT NOT NULL, kind TEXT NOT NULL, path TEXT NOT NULL, program "
            "TEXT NOT NULL, bytes BIGINT NOT NULL, lines BIGINT NOT NULL, sha256 TEXT NOT NULL, "
            "outcome TEXT NOT NULL, initiator TEXT NOT NULL, xoff_holds INTEGER NOT NULL, "
            "UNIQUE (origin, origin_id))",
            "CREATE INDEX IF NOT EXISTS transfers_machine_ended ON transfers (machine, ended)",
            "CREATE INDEX IF NOT EXISTS transfers_ended ON transfers (ended)",
            "CREATE TABLE IF NOT EXISTS programs (sha256 TEXT PRIMARY KEY, content BYTEA NOT "
            "NULL)",
            "CREATE TABLE IF NOT EXISTS revisions (id BIGSERIAL PRIMARY KEY, origin TEXT NOT "
            "NULL, origin_id BIGINT NOT NULL, saved TEXT NOT NULL, machine TEXT NOT NULL, path "
            "TEXT NOT NULL, program TEXT NOT NULL, sha256 TEXT NOT NULL REFERENCES "
            "programs(sha256), size BIGINT NOT NULL, UNIQUE (origin, origin_id))",
            "CREATE INDEX IF NOT EXISTS revisions_program ON revisions (lower(program))",
            "INSERT INTO schema_version (version) SELECT 2 WHERE NOT EXISTS (SELECT 1 FROM "
            "schema_version)",
            "UPDATE schema_version SET version = 2 WHERE version < 2",
        };
        // These run at every open, so each statement must be harmless when repeated: tables are
        // made only when absent, the version is inserted only into an empty table and is only ever
        // raised. Order counts too, as revisions refers to programs. There is no transaction
        // around them; after a failure the next open passes over what already exists.
        for (const QString& sql : schema)
            if (!q.exec(sql)) {
                why = q.lastError().text();
                break;
            }
    }
    if (!why.isEmpty()) {
        // Lets go of this handle first, since close() removes the connection it refers to.
        db = QSqlDatabase();
        close();
        return fail(why);
    }
    open_ = true;
    return true;
}

// The work must return its error as text, since an empty result leads to the commit. It must also
// keep no query or handle beyond its own run, because a failure removes the connection.
bool RemoteJournal::in_transaction(const std::function<QString(QSqlDatabase&)>& work) {
    if (!open())
        return false;
    QString why;
    {
        // Scoped, so that the handle is released before close() below.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.transaction()) {
            why = work(db);
            if (why.isEmpty() && !db.commit())
                why = db.lastError().text();
            if (!why.isEmpty())
                db.rollback();
        } else {
            why = db.lastError().text();
        }
    }
    if (why.isEmpty())
        return true;
    // The connection may be gone: the next try opens a new one.
    close();
    return fail(why);
}

namespace {

// A null QString would be bound as SQL NULL, which the NOT NULL columns refuse; a transfer without
// a path would then fail its whole batch. Other values pass unchanged.
QVariant text_value(const QVariant& v) {
    return v.typeId() == QMetaType::QString && v.toString().isNull() ? QVariant(QString(""))
                                                                      : v;
}

} // namespace

bool RemoteJournal::add(const QString& origin, const QList<std::pair<qint64, JournalRow>>& rows) {
    return in_transaction([&](QSqlDatabase& db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "INSERT INTO transfers (origin, origin_id, started, ended, machine, direction, "
            "kind, path, program, bytes, lines, sha256, outcome, initiator, xoff_holds) "
            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT (origin, origin_id) DO "
            "NOTHING"));
        for (const auto& [id, r] : rows) {
            // Bound by position: these 15 values must keep the order of the column list above.
            const QVariantList values = {
                origin,      id,       stamp(r.started), stamp(r.ended), r.machine,
                r.direction, r.kind,   r.path,           r.program(),    r.bytes,
                r.lines,     r.sha256, r.outcome,        r.initiator,    r.xoff_holds};
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, text_value(values[i]));
            // A row the server already has is no error here, because of ON CONFLICT; any real
            // error undoes the rows before it as well.
            if (!q.exec())
                return q.lastError().text();
        }
        return QString();
    });
}

bool RemoteJournal::add_revisions(const QString& origin,
                                  const QList<std::pair<qint64, ProgramRevision>>& revisions,
                                  const std::function<QByteArray(const QString&)>& content) {
    return in_transaction([&](QSqlDatabase& db) {
        QSqlQuery has(db);
        has.prepare(QStringLiteral("SELECT 1 FROM programs WHERE sha256 = ?"));
        QSqlQuery program(db);
        // Another server may store the same program between the check and this insert; the
        // conflict clause lets both succeed.
        program.prepare(QStringLiteral("INSERT INTO programs (sha256, content) VALUES (?, ?) ON "
                                       "CONFLICT (sha256) DO NOTHING"));
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "INSERT INTO revisions (origin, origin_id, saved, machine, path, program, sha256, "
            "size) VALUES (?,?,?,?,?,?,?,?) ON CONFLICT (origin, origin_id) DO NOTHING"));
        for (const auto& [id, r] : revisions) {
            // The bytes go only where the server lacks them: most saves repeat a program.
            has.bindValue(0, r.sha256);
            // The check sees this transaction's own inserts, so two revisions of one new program
            // in a batch send its bytes once.
            if (!has.exec())
                return has.lastError().text();
            const bool known = has.next();
            // Releases the result, as the same prepared query runs again for the next revision.
            has.finish();
            if (!known) {
                program.bindValue(0, r.sha256);
                // The bytes are asked for only at this point, so known programs are not even read
                // from the local journal. They must go in before the revision, whose sha256 refers
                // to programs.
                program.bindValue(1, content(r.sha256));
                if (!program.exec())
                    return program.lastError().text();
            }
            const QVariantList values = {origin, id, stamp(r.saved), r.machine, r.path,
                                         QFileInfo(r.path).fileName(), r.sha256, r.size};
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, text_value(values[i]));
            if (!q.exec())
                return q.lastError().text();
        }
        return QString();
    });
}
