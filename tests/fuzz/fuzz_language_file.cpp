// Language files: any file loads, every text of the table is either the file's or the
// English one, and the set of texts stays the same.

#include "fuzz_input.h"

#include "i18n/language_file.h"
#include "i18n/text_table.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile f(folder().filePath(QStringLiteral("fuzz.lng")));
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(f.write(bytes) == bytes.size());
    }
    TextTable& table = TextTable::instance();
    const qsizetype count = table.keys().size();
    table.load_language(QStringLiteral("fuzz.lng"), folder().path());
    FUZZ_CHECK(table.keys().size() == count);

    const LanguageFile file = LanguageFile::from_bytes(bytes);
    for (const QString& key : table.keys()) {
        const QString english = table.english(key);
        FUZZ_CHECK(table.get(key) == file.text(key, english));
    }
    table.set_default_texts();
    return 0;
}
