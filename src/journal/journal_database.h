#pragma once

#include "journal/journal_row.h"

#include <QList>
#include <QString>
#include <utility>

// The journal's tables in one SQLite file, through Qt SQL. A JournalDatabase is one
// connection and is used on the thread that made it: the writer keeps one on its thread,
// a reader (a window, the automation object) opens its own.
//
// Tables: schema_version (one row), transfers (one row per ended transfer), programs
// (bytes by SHA-256, each stored once) and revisions (a program received from a machine:
// when, which machine, where it was saved, which bytes). A SHA-256 is kept as 64 lower-case
// hex digits, as sha256sum prints it, so the sqlite3 client shows every column as it is.
// A program's name is not stored twice: `program` is a virtual column, the file name of
// `path`, indexed without case.
//
// Schema 1 stored the program's name, schema 2 the SHA-256 as a 32-byte blob as well;
// opening such a file converts it, keeping every row and its id.
class JournalDatabase {
public:
    static constexpr int schema_version = 3;
    static QString file_name() { return QStringLiteral("journal.sqlite"); }

    explicit JournalDatabase(const QString& path);
    ~JournalDatabase();
    JournalDatabase(const JournalDatabase&) = delete;
    JournalDatabase& operator=(const JournalDatabase&) = delete;

    // Opens the file (creating it and its tables on first use) in WAL mode.
    bool open();
    bool is_open() const { return open_; }
    QString error_text() const { return error_; }
    QString path() const { return path_; }

    // Writes go in one transaction: begin, any number of adds, commit.
    bool begin();
    bool add_transfer(const JournalRow& row);
    // Stores the bytes unless a program with the same hash is there already.
    bool add_revision(const ProgramRevision& revision, const QByteArray& bytes);
    bool commit();
    void rollback();
    // Drops transfers and revisions that ended before `before`.
    bool prune(const QDateTime& before);

    QList<JournalRow> transfers(const JournalFilter& filter);
    // Rows after local id `after`, oldest first, with their ids (for the shared journal).
    QList<std::pair<qint64, JournalRow>> transfers_after(qint64 after, int limit);
    // The last local id that reached `target` (a shared journal's address), and its update.
    qint64 forwarded(const QString& target);
    bool set_forwarded(const QString& target, qint64 id);
    // Revisions after local id `after`, oldest first, with their ids (for the shared
    // journal); the bytes come from program_bytes.
    QList<std::pair<qint64, ProgramRevision>> revisions_after(qint64 after, int limit);
    // Revisions of a program (its file name), oldest first.
    QList<ProgramRevision> revisions(const QString& program);
    QByteArray program_bytes(const QString& sha256);

private:
    bool exec(const QString& sql);
    // Creates the tables of this schema, or converts those of an older one; in a write
    // transaction of its own.
    bool set_up_schema();
    bool migrate_tables();
    bool fail(const QString& what, const QString& why);

    QString path_;
    QString connection_;
    QString error_;
    bool open_ = false;
};
