/*
 * Holds the texts in a list, with a hash from each key to its position there. The constructor
 * fills both from the built-in defaults, and later calls change only the current text of an entry,
 * so the stored positions stay valid. The free functions at the end forward to the one shared
 * instance.
 */
#include "i18n/text_table.h"

#include "i18n/language_file.h"
#include "i18n/text_defaults.h"

TextTable& TextTable::instance() {
    static TextTable table;
    return table;
}

TextTable::TextTable() {
    const auto defaults = text_defaults();
    entries_.reserve(qsizetype(defaults.size()));
    for (const TextDefault& d : defaults) {
        const QString key = QString::fromLatin1(d.key);
        const QString english = QString::fromLatin1(d.english);
        // The size before the append is the position the new entry gets: 0 for the first key, 1
        // for the second. Swapping the two lines would shift each index by one.
        index_.insert(key, entries_.size());
        entries_.append({key, english, english});
    }
}

QString TextTable::get(const QString& key) const {
    const auto it = index_.constFind(key);
    return it == index_.cend() ? key : entries_[*it].text;
}

void TextTable::set(const QString& key, const QString& text) {
    const auto it = index_.constFind(key);
    if (it != index_.cend())
        entries_[*it].text = text;
}

bool TextTable::contains(const QString& key) const {
    return index_.contains(key);
}

QStringList TextTable::keys() const {
    QStringList out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_)
        out.append(e.key);
    return out;
}

// Unlike get, an unknown key gives a null string here, not the key.
QString TextTable::english(const QString& key) const {
    const auto it = index_.constFind(key);
    return it == index_.cend() ? QString() : entries_[*it].english;
}

void TextTable::set_default_texts() {
    for (Entry& e : entries_)
        e.text = e.english;
}

void TextTable::load_language(const QString& name, const QString& data_folder) {
    // The reset comes first so that keys absent from the new file fall back to English, not to the
    // language loaded before.
    set_default_texts();
    const LanguageFile file = LanguageFile::open(name, data_folder);
    if (!file.is_open())
        return;
    for (Entry& e : entries_)
        e.text = file.text(e.key, e.text);
}

void set_default_texts() {
    TextTable::instance().set_default_texts();
}

void load_language(const QString& name, const QString& data_folder) {
    TextTable::instance().load_language(name, data_folder);
}
