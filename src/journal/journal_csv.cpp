/*
 * Turns journal rows into CSV text, with one column list fixing both the header and the order of
 * the fields. A key absent from a row gives an empty field, and keys outside the list are left
 * out.
 */
#include "journal/journal_csv.h"

#include <QStringList>

QStringList journal_columns() {
    return {QStringLiteral("started"),   QStringLiteral("ended"),     QStringLiteral("machine"),
            QStringLiteral("direction"), QStringLiteral("kind"),      QStringLiteral("path"),
            QStringLiteral("bytes"),     QStringLiteral("lines"),     QStringLiteral("sha256"),
            QStringLiteral("outcome"),   QStringLiteral("initiator"), QStringLiteral("xoff_holds")};
}

namespace {

QString field(QString s) {
    // Inner quotes are doubled before the outer pair is added, so that the outer ones stay single:
    // a "b" becomes "a ""b""".
    if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')) ||
        s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')))
        s = QLatin1Char('"') + s.replace(QLatin1String("\""), QLatin1String("\"\"")) +
            QLatin1Char('"');
    return s;
}

} // namespace

QByteArray journal_csv(const QList<QVariantMap>& rows) {
    const QStringList columns = journal_columns();
    // The header is written even when there are no rows.
    QByteArray out = columns.join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (const QVariantMap& row : rows) {
        QStringList fields;
        for (const QString& c : columns)
            fields << field(row.value(c).toString());
        out += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    return out;
}
