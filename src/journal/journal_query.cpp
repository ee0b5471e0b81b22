/*
 * Answers questions about the journal from loosely typed input and gives most results as maps of
 * named values. Filters and names are checked before the database is opened, so bad input costs no
 * file access. Each query then makes its own JournalDatabase, which closes its connection when the
 * function returns. A journal file that does not exist counts as an empty journal and not as an
 * error.
 */
#include "journal/journal_query.h"

#include "journal/journal_database.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// The same form as in the database, in UTC and with milliseconds. program_history sorts by this
// text.
QString stamp(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

QVariantMap journal_row_map(const JournalRow& r) {
    return {{QStringLiteral("started"), stamp(r.started)},
            {QStringLiteral("ended"), stamp(r.ended)},
            {QStringLiteral("machine"), r.machine},
            {QStringLiteral("direction"), r.direction},
            {QStringLiteral("kind"), r.kind},
            {QStringLiteral("path"), r.path},
            {QStringLiteral("program"), r.program()},
            {QStringLiteral("bytes"), r.bytes},
            {QStringLiteral("lines"), r.lines},
            {QStringLiteral("sha256"), r.sha256},
            {QStringLiteral("outcome"), r.outcome},
            {QStringLiteral("initiator"), r.initiator},
            {QStringLiteral("xoff_holds"), r.xoff_holds}};
}

namespace {

QVariantMap as_map(const JournalRow& r) {
    return journal_row_map(r);
}

// A date alone is its midnight, UTC; a time without a zone is UTC too.
bool read_time(const QVariant& v, QDateTime* out) {
    const QString s = v.toString().trimmed();
    QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!t.isValid()) {
        const QDate d = QDate::fromString(s, Qt::ISODate);
        if (!d.isValid())
            return false;
        t = QDateTime(d, QTime(0, 0), Qt::UTC);
    }
    // Text without a zone is parsed as local time. Setting the zone keeps the clock reading,
    // whereas toUTC() alone would shift it by the computer's offset.
    if (t.timeSpec() == Qt::LocalTime)
        t.setTimeSpec(Qt::UTC);
    *out = t.toUTC();
    return true;
}

bool open(JournalDatabase& db, QString* error) {
    // Checked first because opening would create the file, and a mere query should not do that.
    // *error stays untouched here, which lets a caller tell this case from a failed open.
    if (!QFileInfo::exists(db.path()))
        return false; // no journal yet: nothing to list
    // This is more than reading: a journal of an older schema is converted here, even when the
    // caller only wants a list.
    if (db.open())
        return true;
    if (error)
        *error = db.error_text();
    return false;
}

} // namespace

QList<QVariantMap> journal_rows(const QString& database_path, const QVariantMap& filter,
                                QString* error) {
    JournalFilter f;
    // Keys match in any letter case. The first unknown key or unreadable value ends the call with
    // an empty list and a message, so a misspelt filter does not silently list too much.
    for (auto it = filter.begin(); it != filter.end(); ++it) {
        const QString key = it.key().toLower();
        if (key == QLatin1String("machine")) {
            f.machine = it.value().toString();
        } else if (key == QLatin1String("program")) {
            // Cuts off folders, because the database compares only the file name: "/nc/O100.NC"
            // searches for "O100.NC".
            f.program = QFileInfo(it.value().toString()).fileName();
        } else if (key == QLatin1String("outcome")) {
            // Passed on unchecked. The database gives "Failed" a wider meaning: every outcome
            // other than Finished, Cancelled and Abandoned.
            f.outcome = it.value().toString();
        } else if (key == QLatin1String("from") || key == QLatin1String("to")) {
            if (!read_time(it.value(), key == QLatin1String("from") ? &f.from : &f.to)) {
                if (error)
                    *error = QStringLiteral("Not a date or time: %1=%2")
                                 .arg(it.key(), it.value().toString());
                return {};
            }
        } else if (key == QLatin1String("order")) {
            const QString order = it.value().toString().toLower();
            if (order != QLatin1String("newest") && order != QLatin1String("oldest")) {
                if (error)
                    *error = QStringLiteral("Not an order: order=%1 (newest, oldest)")
                                 .arg(it.value().toString());
                return {};
            }
            f.newest_first = order == QLatin1String("newest");
        } else if (key == QLatin1String("limit")) {
            bool ok = false;
            f.limit = it.value().toInt(&ok);
            // Zero is accepted and lists nothing; "abc" and -5 are refused.
            if (!ok || f.limit < 0) {
                if (error)
                    *error = QStringLiteral("Not a row count: limit=%1").arg(it.value().toString());
                return {};
            }
        } else {
            if (error)
                *error = QStringLiteral("Unknown filter: %1 (machine, program, outcome, from, "
                                        "to, limit, order)")
                             .arg(it.key());
            return {};
        }
    }
    JournalDatabase db(database_path);
    QList<QVariantMap> out;
    if (!open(db, error))
        return out;
    const QList<JournalRow> rows = db.transfers(f);
    for (const JournalRow& r : rows)
        out.append(as_map(r));
    return out;
}

QList<QVariantMap> program_history(const QString& database_path, const QString& program,
                                   QString* error) {
    JournalDatabase db(database_path);
    QList<QVariantMap> out;
    // A path ending in "/" leaves no name and is refused below, before the database is opened.
    const QString name = QFileInfo(program).fileName();
    if (name.isEmpty()) {
        if (error)
            *error = QStringLiteral("No program named");
        return out;
    }
    if (!open(db, error))
        return out;
    // Revisions are added first, which decides their place among equal times in the sort below.
    // They carry fewer keys than the sends, so a reader should look at "entry" before asking for
    // the others.
    for (const ProgramRevision& r : db.revisions(name))
        out.append({{QStringLiteral("entry"), QStringLiteral("revision")},
                    {QStringLiteral("time"), stamp(r.saved)},
                    {QStringLiteral("machine"), r.machine},
                    {QStringLiteral("path"), r.path},
                    {QStringLiteral("sha256"), r.sha256},
                    {QStringLiteral("bytes"), r.size}});
    JournalFilter f;
    f.program = name;
    for (const JournalRow& r : db.transfers(f)) {
        // Received programs are already listed as revisions, so only sends are taken from the
        // transfers. The comparison is exact, including case.
        if (r.direction != QLatin1String("Send"))
            continue;
        QVariantMap m = as_map(r);
        // A send keeps all keys of its journal row and gains "entry" and "time". Its time is the
        // end of the transfer, to be compared with the moment a revision was saved.
        m.insert(QStringLiteral("entry"), QStringLiteral("send"));
        m.insert(QStringLiteral("time"), stamp(r.ended));
        out.append(m);
    }
    // Comparing text works because all times have the same UTC form. The sort is stable, so a
    // revision comes before a send with the same time.
    std::stable_sort(out.begin(), out.end(), [](const QVariantMap& a, const QVariantMap& b) {
        return a.value(QStringLiteral("time")).toString() <
               b.value(QStringLiteral("time")).toString();
    });
    return out;
}

std::optional<JournalRow> last_transfer(const QString& database_path, const QString& machine) {
    JournalDatabase db(database_path);
    // No error is passed on: a missing journal, a failed open and a machine without transfers all
    // give nullopt.
    if (!open(db, nullptr))
        return std::nullopt;
    JournalFilter f;
    // An empty name sets no condition, so the result is then the newest transfer of any machine.
    // Newest means the row added last, since the database orders by id.
    f.machine = machine;
    f.limit = 1;
    f.newest_first = true;
    const QList<JournalRow> rows = db.transfers(f);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.front();
}
