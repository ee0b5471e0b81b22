#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The fields of a remote request: the query of the address and the body of a posted form,
// "&"-separated "name=value" pairs. Names and values are URL-decoded with "+" read as a
// blank and then read in the page's character set. A "%" that does not start two hex
// digits is kept as it stands. The first field of a name wins; a missing field reads as
// empty.
class FormFields {
public:
    // Adds the fields of `text` (a query or an application/x-www-form-urlencoded body).
    // Values longer than `max_value` characters are cut to that length, so a flood in one
    // field never grows the program's memory beyond the request limit.
    void add(const QByteArray& text, qsizetype max_value = 64 * 1024);
    void set(const QString& name, const QString& value) { fields_.append({name, value}); }

    bool empty() const { return fields_.isEmpty(); }
    QString value(const QString& name) const;

private:
    QList<QPair<QString, QString>> fields_;
};

// One URL-encoded text decoded to bytes: "%41" is "A", "+" is a blank.
QByteArray url_decode(const QByteArray& text);

// The page's character set (windows-1252) in both directions; characters it cannot hold
// become "?".
QString decode_page_text(const QByteArray& bytes);
QByteArray encode_page_text(const QString& text);
