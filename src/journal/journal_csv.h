#pragma once

#include <QByteArray>
#include <QList>
#include <QVariantMap>

// The journal's rows (as journal_rows gives them) as CSV: a header line, then one line per
// row, fields quoted where they hold a comma, a quote or a line end; UTF-8, CR LF.
QByteArray journal_csv(const QList<QVariantMap>& rows);
// The columns, in order: the header line and the keys of each row.
QStringList journal_columns();
