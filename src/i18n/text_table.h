#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The process-wide table of keyed texts (keys begin with T_), each with its English
// default. A language file replaces any subset. The only global object of the program.
class TextTable {
public:
    static TextTable& instance();

    // The current text of `key` (exact key spelling, e.g. "T_SEND", "T_Size"). A key that
    // is not in the table gives the key itself, so that a misspelt key shows on screen.
    QString get(const QString& key) const;
    // Unknown keys are ignored: the set of keys is fixed.
    void set(const QString& key, const QString& text);
    bool contains(const QString& key) const;

    QStringList keys() const;                  // every key, in table order
    QString english(const QString& key) const; // the English default of `key`

    void set_default_texts();
    // Fills the table for `name` as stored in LanguageFile: empty or "Default - English"
    // gives English; a bare name is looked up in `data_folder`, a name with a folder is a
    // path; a missing file leaves English silently.
    void load_language(const QString& name, const QString& data_folder);

private:
    TextTable();

    struct Entry {
        QString key;
        QString english;
        QString text;
    };
    QList<Entry> entries_;
    QHash<QString, qsizetype> index_; // exact key -> position in entries_
};

// The name under which the configuration offers the built-in English texts.
inline constexpr const char* default_language_name = "Default - English";

// Shorthand used everywhere a text is shown: T("T_SEND").
inline QString T(const char* key) {
    return TextTable::instance().get(QString::fromLatin1(key));
}

void set_default_texts();
void load_language(const QString& name, const QString& data_folder);
