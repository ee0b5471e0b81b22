#pragma once

#include "journal/journal_row.h"

#include <QList>
#include <QString>
#include <utility>

// A journal shared by several Varnel servers: the same transfers table in a PostgreSQL
// database, through Qt SQL's PostgreSQL driver. Every row carries where it was first
// written (`origin`: host and local file) and its id there; the pair is unique, so a row
// sent twice (the answer lost after the commit) is stored once.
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
    // Drops the connection, so that the next open starts afresh (after a failure).
    void close();

private:
    bool fail(const QString& why);

    QString url_;
    QString connection_;
    QString error_;
    bool open_ = false;
};
