// The settings-file reader and writer. Any bytes parse; written back unchanged they give
// the same bytes; after updates, reading the written text again gives the updated values
// and leaves every other value as it was.

#include "fuzz_input.h"

#include "settings/ini_file.h"

#include <QHash>

#include <cstdlib>

namespace {

using Values = QHash<QString, QString>; // "section\nkey" (lower case) -> value

Values all_values(const IniFile& ini) {
    Values out;
    for (const QString& section : ini.sections()) {
        for (const QString& key : ini.keys(section))
            out.insert((section + u'\n' + key).toLower(), ini.value(section, key));
    }
    return out;
}

// A name the program itself could write: no line break, no "=", not starting a comment or
// a section, no blanks around it.
QString name_from(FuzzInput& in) {
    QString name;
    for (QChar c : in.latin1_chunk(12)) {
        if (c.isLetterOrNumber() || c == u'_' || c == u' ')
            name += c;
    }
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("K") : name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const int updates = in.pick(4);
    struct Update {
        QString section, key, value;
        bool existing;
    };
    QList<Update> wanted;
    for (int i = 0; i < updates; ++i) {
        const bool existing = in.flag();
        const int which = in.byte();
        const QString section = name_from(in);
        const QString key = name_from(in);
        wanted.append({section, key, QString::fromUtf8(in.chunk(40)), existing});
        wanted.last().section += QString::number(which); // resolved below for existing keys
    }
    const QByteArray text = in.rest();

    const IniFile ini = IniFile::from_bytes(text);
    FUZZ_CHECK(ini.to_bytes() == text);

    IniFile changed = ini;
    Values expected = all_values(ini);
    for (Update& u : wanted) {
        // An update of a key already in the file, or of a new section and key.
        const QStringList sections = changed.sections();
        if (u.existing && !sections.isEmpty()) {
            const QString section = sections.at(u.section.size() % sections.size());
            const QStringList keys = changed.keys(section);
            if (!keys.isEmpty()) {
                u.section = section;
                u.key = keys.at(u.key.size() % keys.size());
            }
        }
        changed.set_value(u.section, u.key, u.value);
        QString stored = u.value;
        stored.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        stored.replace(u'\r', u' ').replace(u'\n', u' ');
        expected.insert((u.section + u'\n' + u.key).toLower(), stored.trimmed());
    }
    const IniFile again = IniFile::from_bytes(changed.to_bytes());
    FUZZ_CHECK(all_values(again) == all_values(changed));
    FUZZ_CHECK(all_values(again) == expected);
    return 0;
}
