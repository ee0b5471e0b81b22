#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include "journal/journal_row.h"

#include <optional>

// The journal as plain maps, for clients that are not C++ (the automation object): one map
// per row, times as ISO 8601 text in UTC.
//
// `filter` keys: machine, program (file name), outcome, from and to (ISO 8601 dates or
// times; rows that ended at or after `from` and before `to`), limit, order ("oldest", the
// default: the first rows up to the limit, oldest first; "newest": the last ones, newest
// first). An unknown key or an
// unreadable date is an error: `error` says which, and nothing is returned.
QList<QVariantMap> journal_rows(const QString& database_path, const QVariantMap& filter,
                                QString* error);
// A program's history (by file name): every revision a machine sent back and every send
// of it, oldest first. Entries have "entry" = "revision" or "send".
QList<QVariantMap> program_history(const QString& database_path, const QString& program,
                                   QString* error);

// One row as such a map.
QVariantMap journal_row_map(const JournalRow& row);
// The newest row of a machine, when the journal has one.
std::optional<JournalRow> last_transfer(const QString& database_path, const QString& machine);
