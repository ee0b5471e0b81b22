/*
 * Checks the table of program texts and the loading of language files over it. Tests write small
 * files into temporary folders, load them with load_language() and read the result back through
 * the one shared table, either as single texts or as the map of texts that differ from English.
 * Because that table outlives each test, it is set back to English before every test function and
 * data row. The last test runs the same path on the demo file in the source tree and compares the
 * table with the file as IniFile reads it.
 */
#include "i18n/text_table.h"
#include "settings/ini_file.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// T() reads this same instance, so a text set here shows up in T() at once, and a text left
// changed would reach the next test.
TextTable& table() {
    return TextTable::instance();
}

// WriteOnly empties an existing file first, so each data row replaces the previous row's content.
// The file is closed on return, so the bytes are on hand for the load that follows.
bool write_file(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Every key whose text differs from its English default.
QMap<QString, QString> changed_texts() {
    QMap<QString, QString> out;
    for (const QString& key : table().keys()) {
        // A text overridden with an empty string counts as changed, but a translation that equals
        // the English one can't be told from no translation and is left out.
        if (table().get(key) != table().english(key))
            out.insert(key, table().get(key));
    }
    return out;
}

using Texts = QMap<QString, QString>;

} // namespace

class TestTextTable : public QObject {
    Q_OBJECT
private:
    // One folder serves the whole class, so files written by one test are still there for the
    // next; only their content is replaced.
    QTemporaryDir dir_;

    // Writes `content` as Test.lang in the data folder and loads it by bare name.
    void load_content(const QByteArray& content) {
        // A failed check returns from this helper only: the load is skipped and the calling test
        // goes on, already marked as failed.
        QVERIFY(write_file(dir_.filePath("Test.lang"), content));
        load_language("Test.lang", dir_.path());
    }

private Q_SLOTS:
    // QtTest calls this before every test function and again before every data row, so no case
    // inherits texts from the one before.
    void init() { set_default_texts(); }
    void cleanupTestCase() { set_default_texts(); }

    void keys_are_unique_and_well_formed() {
        const QStringList keys = table().keys();
        // The count is pinned here and again after each load below, so adding or removing a text
        // means changing all of these checks.
        QCOMPARE(keys.size(), 193);
        QSet<QString> folded;
        for (const QString& key : keys) {
            QVERIFY2(key.startsWith("T_"), qPrintable(key));
            // A language file matches keys in any letter case, so no two may differ only in case.
            QVERIFY2(!folded.contains(key.toUpper()), qPrintable(key));
            // T_Size is stored as T_SIZE, for example, so a second key spelt T_SIZE would fail the
            // check above.
            folded.insert(key.toUpper());
            QVERIFY2(!table().english(key).isEmpty(), qPrintable(key));
            QCOMPARE(table().get(key), table().english(key));
        }
    }

    void english_defaults_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("english");
        QTest::newRow("title") << "T_VARNEL"
                               << "Varnel";
        QTest::newRow("mixed-case size") << "T_Size"
                                         << "Size";
        QTest::newRow("mixed-case even") << "T_Even"
                                         << "Even";
        QTest::newRow("shared key") << "T_CANCEL"
                                    << "Cancel";
        QTest::newRow("colon kept") << "T_DEFAULT_READ_AND_DISPLAY_DIRECTORY"
                                    << "Default Read and Display Directory:";
        // Expected texts are compared letter for letter, unusual spellings included, so an edited
        // default has to be edited here too.
        QTest::newRow("spelling kept") << "T_STRIP_CHARACTERS"
                                       << "Strip Caracters - Send/Receive";
        QTest::newRow("extension spelling") << "T_DEFAULT_FILE_EXTENSION"
                                            << "Default File Extention";
        QTest::newRow("text not from key") << "T_SUBPROGRAMS_ON"
                                           << "Subs";
        QTest::newRow("lower case") << "T_NOT_FOUND"
                                    << "not found";
        QTest::newRow("address color") << "T_ADDRESS_COLOR"
                                       << "Color";
        QTest::newRow("increment") << "T_INCREMENT"
                                   << "Increment Number";
        QTest::newRow("log number") << "T_LOG_PROGRAM_NUMBER"
                                    << "Log Prog #";
        QTest::newRow("corvid") << "T_THIS_FEATURE_REQUIRES_CORVID_EDITOR_TO_BE_INSTALLED"
                                << "This Program Requires Corvid Editor to be Installed";
        QTest::newRow("composed part") << "T_CHAR"
                                       << "Char";
        QTest::newRow("created once") << "T_NUMBER_OF_COLUMNS"
                                      << "Number of Columns";
        QTest::newRow("last status") << "T_CORVID_DNC_WAITING_FOR_START"
                                     << "Corvid DNC Waiting for Start";
    }
    void english_defaults() {
        QFETCH(QString, key);
        QFETCH(QString, english);
        QVERIFY(table().contains(key));
        QCOMPARE(table().get(key), english);
        QCOMPARE(table().english(key), english);
    }

    void lookup_is_exact() {
        // The table does have T_Size; only the letter case differs, and that is enough to miss.
        QVERIFY(!table().contains("T_SIZE"));
        QCOMPARE(T("T_SIZE"), QString("T_SIZE")); // a misspelt key shows itself
        // Setting an unknown key must not add it, or a stray key in a language file could grow the
        // table.
        table().set("T_NO_SUCH_KEY", "x");
        QVERIFY(!table().contains("T_NO_SUCH_KEY"));
        table().set("T_SEND", "Senden");
        QCOMPARE(T("T_SEND"), QString("Senden"));
        set_default_texts();
        QCOMPARE(T("T_SEND"), QString("Send"));
    }

    void reads_language_file_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Texts>("expected"); // the only texts that differ from English
        QTest::newRow("some keys, others stay English")
            << QByteArray("[Language]\r\nT_SEND=Senden\r\nT_RECEIVE=Empfangen\r\n")
            << Texts{{"T_SEND", "Senden"}, {"T_RECEIVE", "Empfangen"}};
        // Files match keys in any case although table lookup is exact, so the text has to land
        // under the table's own spelling, T_Size.
        QTest::newRow("key in capitals")
            << QByteArray("[Language]\nT_SIZE=Größe\n") << Texts{{"T_Size", "Größe"}};
        QTest::newRow("key in lower case, section too")
            << QByteArray("[language]\nt_even=Gerade\n") << Texts{{"T_Even", "Gerade"}};
        // A key with nothing after the equals sign gives an empty text, unlike a missing key,
        // which stays English.
        QTest::newRow("present but empty")
            << QByteArray("[Language]\nT_CANCEL=\n") << Texts{{"T_CANCEL", ""}};
        QTest::newRow("blanks around key and text")
            << QByteArray("[Language]\n  T_SEND  =   Senden  \n\tT_LOAD\t=\tLaden\t\n")
            << Texts{{"T_SEND", "Senden"}, {"T_LOAD", "Laden"}};
        // Blanks outside the quotes are trimmed, those inside survive: quoting is how a file keeps
        // leading or trailing blanks.
        QTest::newRow("double quotes keep inner blanks")
            << QByteArray("[Language]\nT_SEND=\" Senden \"\n") << Texts{{"T_SEND", " Senden "}};
        QTest::newRow("single quotes")
            << QByteArray("[Language]\nT_SEND='Senden'\n") << Texts{{"T_SEND", "Senden"}};
        QTest::newRow("quoted empty text")
            << QByteArray("[Language]\nT_SEND=\"\"\n") << Texts{{"T_SEND", ""}};
        QTest::newRow("only one pair of quotes goes")
            << QByteArray("[Language]\nT_SEND=\"'Senden'\"\n") << Texts{{"T_SEND", "'Senden'"}};
        // Three ways not to be a pair: different quotes at the two ends, a single quote character
        // that would have to be both ends, and a text that ends with a quote but doesn't start
        // with one.
        QTest::newRow("quotes that do not match stay")
            << QByteArray("[Language]\nT_SEND=\"Senden'\nT_LOAD=\"\nT_SAVE=Sa\"ve\"\n")
            << Texts{{"T_SEND", "\"Senden'"}, {"T_LOAD", "\""}, {"T_SAVE", "Sa\"ve\""}};
        // The third line shows that a repeat in another letter case is still a repeat and is
        // ignored too.
        QTest::newRow("first occurrence counts")
            << QByteArray("[Language]\nT_SEND=Senden\nT_SEND=Schicken\nt_send=Nein\n")
            << Texts{{"T_SEND", "Senden"}};
        QTest::newRow("equals sign in the text")
            << QByteArray("[Language]\nT_SEND=A=B\n") << Texts{{"T_SEND", "A=B"}};
        // T_BOGUS can't show up in the expected map, which is built from the table's own keys; the
        // key count checked after the load is what would catch it.
        QTest::newRow("unknown keys and other sections ignored")
            << QByteArray("[Other]\nT_SEND=Nein\n[Language]\nT_BOGUS=x\nT_LOAD=Laden\n"
                          "[More]\nT_SAVE=Nein\n")
            << Texts{{"T_LOAD", "Laden"}};
        QTest::newRow("no Language section") << QByteArray("T_SEND=Senden\n") << Texts{};
        // A line with an opening bracket but no closing one starts no new section, so T_LOAD after
        // it still belongs to [Language].
        QTest::newRow("comments and junk lines")
            << QByteArray("; comment\n[Language]\n; T_SEND=Nein\nno equals sign\n=orphan\n"
                          "[unclosed\nT_LOAD=Laden\n")
            << Texts{{"T_LOAD", "Laden"}};
        // F6 DF is not valid UTF-8, so the bytes have to be read as Latin-1. The literal is split
        // because an "e" right after \xDF would be taken as another hex digit.
        QTest::newRow("Latin-1 file") << QByteArray("[Language]\nT_Size=Gr\xF6\xDF"
                                                    "e\n")
                                      << Texts{{"T_Size", "Größe"}};
        QTest::newRow("empty file") << QByteArray() << Texts{};
    }
    void reads_language_file() {
        QFETCH(QByteArray, content);
        QFETCH(Texts, expected);
        load_content(content);
        // Comparing the whole map catches a text that changed by mistake as well as one that
        // didn't arrive.
        QCOMPARE(changed_texts(), expected);
        QCOMPARE(table().keys().size(), 193);
    }

    // Whatever the bytes, loading returns and leaves a whole table.
    void survives_binary_content_data() {
        QTest::addColumn<QByteArray>("content");
        QByteArray noise(64 * 1024, '\0');
        // The fixed seed gives the same bytes on every run, so a failure can be repeated.
        QRandomGenerator rng(12345);
        for (char& c : noise)
            c = char(rng.bounded(256));
        QTest::newRow("random bytes") << noise;
        QTest::newRow("random bytes after a section") << QByteArray("[Language]\n") + noise;
        // Without a length the array would end at the NUL. The 25 bytes are 11 for the section
        // line, 7 for "T_SEND=" and 7 for the text up to \x02.
        QTest::newRow("NUL and control bytes in a text")
            << QByteArray("[Language]\nT_SEND=Se\0nd\x01\x02\n", 25);
        QTest::newRow("invalid UTF-8") << QByteArray("[Language]\nT_SEND=\xC3\x28\xFF\xFE\n");
        QTest::newRow("only line ends") << QByteArray(1000, '\r');
        QTest::newRow("one very long line")
            << QByteArray("[Language]\nT_SEND=") + QByteArray(200000, 'x');
    }
    void survives_binary_content() {
        QFETCH(QByteArray, content);
        load_content(content);
        QCOMPARE(table().keys().size(), 193);
        // None of the handmade contents names T_RECEIVE, so it must still be English; what becomes
        // of T_SEND is left open.
        QCOMPARE(T("T_RECEIVE"), QString("Receive"));
    }

    void finds_the_file_data() {
        QTest::addColumn<QString>("name"); // "@" stands for the temporary folder
        QTest::addColumn<QString>("send");
        QTest::newRow("bare name from the data folder") << "Data.lang"
                                                        << "Daten";
        QTest::newRow("path with /") << "@/other/Other.lang"
                                     << "Anderes";
        QTest::newRow("path with \\") << "@\\other\\Other.lang"
                                      << "Anderes";
        // Other.lang does exist, but in a folder beside the data folder, so finding it would mean
        // the search went too far.
        QTest::newRow("bare name is not looked for elsewhere") << "Other.lang"
                                                               << "Send";
        QTest::newRow("missing file") << "Missing.lang"
                                      << "Send";
        QTest::newRow("missing path") << "@/nowhere/Data.lang"
                                      << "Send";
        // The test creates a folder of this name inside the data folder, so the name is found but
        // can't be read as a file.
        QTest::newRow("a folder, not a file") << "other"
                                              << "Send";
        QTest::newRow("built-in English") << "Default - English"
                                          << "Send";
        QTest::newRow("empty name") << ""
                                    << "Send";
    }
    void finds_the_file() {
        QFETCH(QString, name);
        QFETCH(QString, send);
        QTemporaryDir tmp;
        const QString data = tmp.filePath("data");
        QVERIFY(QDir().mkpath(data + "/other"));
        QVERIFY(QDir().mkpath(tmp.filePath("other")));
        QVERIFY(write_file(data + "/Data.lang", "[Language]\nT_SEND=Daten\n"));
        QVERIFY(write_file(tmp.filePath("other/Other.lang"), "[Language]\nT_SEND=Anderes\n"));
        // Start from another language, so that every case shows whether English came back.
        table().set("T_SEND", "Vorher");
        load_language(QString(name).replace("@", tmp.path()), data);
        QCOMPARE(T("T_SEND"), send);
    }

    void each_load_starts_from_english() {
        QVERIFY(write_file(dir_.filePath("A.lang"), "[Language]\nT_SEND=A-send\nT_LOAD=A-load\n"));
        QVERIFY(write_file(dir_.filePath("B.lang"), "[Language]\nT_SEND=B-send\n"));
        load_language("A.lang", dir_.path());
        QCOMPARE((QStringList{T("T_SEND"), T("T_LOAD")}), (QStringList{"A-send", "A-load"}));
        load_language("B.lang", dir_.path());
        // B.lang has no T_LOAD, so "A-load" here would mean the second file was laid over the
        // first instead of over English.
        QCOMPARE((QStringList{T("T_SEND"), T("T_LOAD")}), (QStringList{"B-send", "Load"}));
        load_language("Default - English", dir_.path());
        QVERIFY(changed_texts().isEmpty());
        // Puts A's texts back first; from an English table, the load of the deleted file would
        // pass even if it did nothing.
        load_language("A.lang", dir_.path());
        QFile::remove(dir_.filePath("A.lang"));
        load_language("A.lang", dir_.path()); // deleted since: English, silently
        QVERIFY(changed_texts().isEmpty());
    }

    // The German demo file names only keys of the table, each once, and translates a part.
    void demo_german_file() {
        const QString folder = QStringLiteral(VARNEL_SOURCE_DIR "/resources/demo");
        QString error;
        const IniFile ini = IniFile::load(folder + "/Deutsch.lang", &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QStringList keys = ini.keys("Language");
        // Keeps the loops below from passing on a file that yields few keys or none.
        QVERIFY(keys.size() > 20);
        QSet<QString> seen;
        for (const QString& key : keys) {
            QVERIFY2(table().keys().contains(key, Qt::CaseInsensitive), qPrintable(key));
            QVERIFY2(!seen.contains(key.toUpper()), qPrintable(key));
            seen.insert(key.toUpper());
        }
        load_language("Deutsch.lang", folder);
        QCOMPARE(T("T_SEND"), QString("Senden"));
        QCOMPARE(T("T_Size"), QString("Größe"));
        QCOMPARE(T("T_BAUD_RATE"), QString("Baudrate"));
        QCOMPARE(T("T_ADD_MACHINE_NAME"), QString("Add Machine Name")); // not translated
        // Every translated text arrives, and nothing else changes.
        for (auto [key, text] : changed_texts().asKeyValueRange())
            QCOMPARE(text, ini.value("Language", key));
        // Keys whose text equals the English are not counted, just as changed_texts() leaves them
        // out. Equal totals, with the loop above, mean that no translation was lost.
        int translated = 0;
        for (const QString& key : keys)
            translated += ini.value("Language", key) != table().english(key) ? 1 : 0;
        QCOMPARE(changed_texts().size(), translated);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestTextTable)
#include "test_text_table.moc"
