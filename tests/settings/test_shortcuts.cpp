/*
 * Checks how folder shortcuts are read from the [Dirs] section, how a folder is found among them
 * and how typed filter text becomes a pattern, all on values in memory.
 */
#include "settings/ini_file.h"
#include "settings/shortcuts.h"

#include <QtTest>

class TestShortcuts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void read_in_file_order_skipping_bad_values() {
        const IniFile ini = IniFile::from_bytes("[Dirs]\r\nDir2=Programs,/nc/programs\r\n"
                                                "Dir1=Broken value\r\nDir3=\r\n"
                                                "Whatever=Received, received\r\n"
                                                "Dir4=Two,commas,/a,b/\r\n");
        // Of the five entries three survive: Dir1 has no comma and Dir3 is empty. Key names do not
        // matter, so "Whatever" counts too, and the order is the file's.
        const auto s = read_shortcuts(ini, "/data/");
        QCOMPARE(s.size(), size_t(3));
        QCOMPARE(s[0].description, QString("Programs"));
        QCOMPARE(s[0].path, QString("/nc/programs/"));
        QCOMPARE(s[1].path, QString("/data/received")); // no folder: in the data folder
        QCOMPARE(s[2].description, QString("Two"));
        QCOMPARE(s[2].path, QString("commas,/a,b/")); // the description ends at the first comma
    }

    void folder_lookup_ignores_trailing_separator() {
        const std::vector<DirectoryShortcut> s{{"A", "/nc/a/"}, {"B", "/nc/b/"}};
        QCOMPARE(shortcut_for_folder(s, "/nc/b"), 1);
        QCOMPARE(shortcut_for_folder(s, "/nc/b/"), 1);
        // The whole path must match: "/nc/" is the parent of both folders and still gives -1.
        QCOMPARE(shortcut_for_folder(s, "/nc/"), -1);
    }

    void filter_pattern_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("empty") << ""
                               << "";
        // Text without a wildcard is wrapped in asterisks to match anywhere; empty text stays
        // empty.
        QTest::newRow("contains") << "NC"
                                  << "*NC*";
        QTest::newRow("wildcard as typed") << "*.nc"
                                           << "*.nc";
    }
    void filter_pattern() {
        QFETCH(QString, typed);
        QFETCH(QString, pattern);
        QCOMPARE(file_filter_pattern(typed), pattern);
    }
};

QTEST_GUILESS_MAIN(TestShortcuts)
#include "test_shortcuts.moc"
