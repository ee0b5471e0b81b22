#pragma once

#include "journal/journal_row.h"

#include <QList>
#include <QString>
#include <functional>
#include <utility>

class QSqlDatabase;

// A journal shared by several Varnel servers: the same transfers, programs and revisions
// tables in a PostgreSQL database, through Qt SQL's PostgreSQL driver. Every row and
// revision carries where it was first written (`origin`: host and local file) and its id
// there; the pair is unique, so one sent twice (the answer lost after the commit) is
// stored once. A SHA-256 is 64 hex digits there, as psql shows it; programs are stored
// once by it, as in the local file.
//
// Schema 1 had the transfers only; opening one adds the other tables (schema 2).
//
// The connection is `postgresql://user@host:port/dbname`. A password never comes from
// there: libpq takes it from PGPASSWORD or the pgpass file.
class RemoteJournal {
public:
    explicit RemoteJournal(const QString& url);
    ~RemoteJournal();
    RemoteJournal(const RemoteJournal&) = delete;
    RemoteJournal& operator=(const RemoteJournal&) = delete;

    // Checks a JournalDatabase= value: empty when it can be used, else what is wrong (a
    // password in it is refused; the text never repeats the password).
    static QString check_url(const QString& url);

    bool open();
    QString error_text() const { return error_; }
    // Writes rows (local id, row) in one transaction; false leaves none written.
    bool add(const QString& origin, const QList<std::pair<qint64, JournalRow>>& rows);
    // Writes revisions (local id, revision) in one transaction, with the bytes of each
    // program the server does not hold yet (asked of `content` by hash); false leaves none
    // written.
    bool add_revisions(const QString& origin,
                       const QList<std::pair<qint64, ProgramRevision>>& revisions,
                       const std::function<QByteArray(const QString& sha256)>& content);
    static constexpr int schema_version = 2;
    // Drops the connection, so that the next open starts afresh (after a failure).
    void close();

private:
    bool fail(const QString& why);
    // Runs `work` in one transaction; its error text, empty when all went in.
    bool in_transaction(const std::function<QString(QSqlDatabase&)>& work);

    QString url_;
    QString connection_;
    QString error_;
    bool open_ = false;
};
