/*
 * Adds, renames, reorders and deletes machine sections in a settings file on disk and checks what
 * is left there. A fresh temporary folder with the same starting text is set up before each test
 * run, so the tests share a path but not each other's edits. Where an operation must leave the
 * rest of the file alone, the raw bytes are compared; elsewhere the file is parsed again and its
 * sections and values are checked. The operations report failure by returning false with an error
 * text, and renaming has an extra flag that tells whether a header was changed.
 */
#include "settings/ini_file.h"
#include "settings/machine_list.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Binary mode keeps \r\n as it is, so line ends count in the comparisons. A file that can't be
// opened reads as empty bytes and then fails a comparison with non-empty text.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly cuts an existing file to nothing first, so this replaces the starting text and does
// not append to it. The bytes are on disk once f is destroyed at the end of the function.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Three of these sections are listed as machines: MILL1, Lathe and Empty. [Varnel] and [Dirs] are
// not. The expected lists below depend on this order, on the mixed case of Lathe and on [Empty]
// having no keys and standing last.
const QByteArray kShop = "; shop settings\r\n"
                         "[Varnel]\r\nLastMachine=MILL1\r\n\r\n"
                         "[MILL1]\r\n; the old Fanuc\r\nCommPort=2\r\nCommBaudRate=9600\r\n"
                         "DefaultDir=/nc/mill/\r\n\r\n"
                         "[Dirs]\r\nDir1=Mill,/nc/mill\r\n\r\n"
                         "[Lathe]\r\nPunchType=3\r\n\r\n"
                         "[Empty]\r\n";

} // namespace

class TestMachineList : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    // Path inside dir_, valid only until init() replaces that folder.
    QString ini_;

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. Replacing dir_ deletes the
    // previous folder with its contents, so a DNC.ini that a test removed or turned into a folder
    // is not seen by the next one.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        ini_ = dir_->filePath("DNC.ini");
        write_file(ini_, kShop);
    }

    void add_copies_the_model_or_starts_with_a_folder() {
        QString error;
        QVERIFY(add_machine(ini_, "MILL2", "MILL1", &error));
        QVERIFY(add_machine(ini_, "LATHE3", QString(), &error));
        const IniFile ini = IniFile::load(ini_);
        // Both sides are lists, so the copied keys must also come in the same order as in the
        // model.
        QCOMPARE(ini.keys("MILL2"), ini.keys("MILL1"));
        for (const QString& key : ini.keys("MILL1"))
            QCOMPARE(ini.value("MILL2", key), ini.value("MILL1", key));
        QCOMPARE(ini.keys("LATHE3"), QStringList{"DefaultDir"});
        // No model was given and the temporary folder has no programs folder, so the new machine
        // starts at the root path.
        QCOMPARE(ini.value("LATHE3", "DefaultDir"), QDir::rootPath());
        QCOMPARE(machine_sections(ini),
                 (QStringList{"MILL1", "Lathe", "Empty", "MILL2", "LATHE3"}));
        // The old text is untouched in front of the new sections.
        QVERIFY(read_file(ini_).startsWith(kShop));
    }

    // "lathe" differs from [Lathe] only in case, which already counts as taken. The error quotes
    // the name as it was asked for, and the file keeps its exact bytes.
    void add_never_merges_into_an_existing_section() {
        QString error;
        QVERIFY(!add_machine(ini_, "lathe", "MILL1", &error));
        QVERIFY(error.contains("[lathe]"));
        QCOMPARE(read_file(ini_), kShop);
    }

    void rename_changes_only_the_header() {
        bool renamed = false;
        QString error;
        QVERIFY(rename_machine(ini_, "MILL1", "Mill One", &renamed, &error));
        QVERIFY(renamed);
        // The brackets make the replacement hit the header alone. LastMachine=MILL1 stays in the
        // expected bytes, so a caller that wants it to follow the new name has to change it
        // separately.
        QByteArray expected = kShop;
        expected.replace("[MILL1]", "[Mill One]");
        QCOMPARE(read_file(ini_), expected);
    }

    // The header is found as the reader finds it: the name the selector shows.
    void rename_finds_the_header_the_selector_shows_data() {
        // "header" is the line put into the file and "listed" the name passed to the rename, which
        // may differ in case or in blanks.
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("listed");
        QTest::newRow("other case") << QByteArray("[MILL1]") << "mill1";
        QTest::newRow("blank inside") << QByteArray("[ MILL1]") << "MILL1";
        QTest::newRow("trailing blank") << QByteArray("[MILL1] ") << "MILL1";
    }
    void rename_finds_the_header_the_selector_shows() {
        QFETCH(QByteArray, header);
        QFETCH(QString, listed);
        QByteArray shop = kShop;
        shop.replace("[MILL1]", header);
        write_file(ini_, shop);
        bool renamed = false;
        QString error;
        QVERIFY(rename_machine(ini_, listed, "Mill One", &renamed, &error));
        QVERIFY(renamed);
        // Built from kShop and not from the altered text: the whole header line is rewritten, so a
        // blank inside or after the brackets is gone afterwards.
        QByteArray expected = kShop;
        expected.replace("[MILL1]", "[Mill One]");
        QCOMPARE(read_file(ini_), expected);
    }

    void rename_that_finds_nothing_says_so_and_leaves_the_file() {
        // Starts as true so that the check below proves the function clears it. A missing header
        // still returns true; only the flag and the error text tell the caller that nothing was
        // renamed.
        bool renamed = true;
        QString error;
        QVERIFY(rename_machine(ini_, "Gone", "X", &renamed, &error));
        QVERIFY(!renamed);
        QVERIFY(error.contains("[Gone]"));
        QCOMPARE(read_file(ini_), kShop);
    }

    // A section the selector does not list ([Default] from a save) still owns its name; a
    // second spelling of the machine's own name is allowed.
    void rename_is_checked_against_the_file_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refused");
        QTest::newRow("unlisted section") << "default" << true;
        QTest::newRow("another machine") << "LATHE" << true;
        QTest::newRow("own name in capitals") << "Mill1" << false;
    }
    void rename_is_checked_against_the_file() {
        QFETCH(QString, name);
        QFETCH(bool, refused);
        write_file(ini_, kShop + "\r\n[Default]\r\nCommPort=1\r\n");
        bool renamed = false;
        QString error;
        QCOMPARE(rename_machine(ini_, "MILL1", name, &renamed, &error), !refused);
        QCOMPARE(renamed, !refused);
        const IniFile ini = IniFile::load(ini_);
        // This contains() is case-sensitive. With "default" refused, the list still holds
        // "Default" but not "default", so the result is false as expected.
        QCOMPARE(ini.sections().contains(name), !refused);
        QCOMPARE(ini.value("Default", "CommPort"), QString("1"));
        QCOMPARE(ini.value("Lathe", "PunchType"), QString("3"));
    }

    // Sections move whole, with the note above their header; the file's own header, keys,
    // comments, blank lines and sections nobody listed all stay.
    void rebuild_moves_whole_sections_and_drops_nothing() {
        // The first comment is cut off from [MILL1] by a blank line and belongs to the file, so it
        // stays on top. The note about the lathe touches its header and has to travel with it.
        const QByteArray shop =
            "; shop settings\r\n\r\n"
            "[MILL1]\r\nCommPort=2\r\n\r\n"
            "; the lathe by the door\r\n[Lathe]\r\n; bar feeder\r\nPunchType=3\r\n\r\n"
            "[Varnel]\r\nLastMachine=MILL1\r\n\r\n"
            "[Default]\r\nCommPort=1\r\n\r\n"
            "[Dirs]\r\nDir1=Mill,/nc/mill\r\n"
            "[Empty]"; // the last line has no line end
        write_file(ini_, shop);
        QString error;
        QVERIFY(rebuild_in_order(ini_, {"Empty", "Lathe", "MILL1"}, &error));
        // [Varnel] and [Dirs] come first, then the listed machines in the order asked for, then
        // [Default], which was not listed. [Empty] gains a line end because it is no longer last;
        // without it the lathe's note would run on in the header line.
        QCOMPARE(
            read_file(ini_),
            QByteArray("; shop settings\r\n\r\n"
                       "[Varnel]\r\nLastMachine=MILL1\r\n\r\n"
                       "[Dirs]\r\nDir1=Mill,/nc/mill\r\n"
                       "[Empty]\r\n"
                       "; the lathe by the door\r\n[Lathe]\r\n; bar feeder\r\nPunchType=3\r\n\r\n"
                       "[MILL1]\r\nCommPort=2\r\n\r\n"
                       "[Default]\r\nCommPort=1\r\n\r\n"));
    }

    // MILL1 and Empty are left out of the list and follow Lathe in their old file order, with
    // their keys and inner comments.
    void rebuild_keeps_sections_not_listed_after_the_listed() {
        QString error;
        QVERIFY(rebuild_in_order(ini_, {"Lathe"}, &error));
        const IniFile ini = IniFile::load(ini_);
        QCOMPARE(ini.sections(), (QStringList{"Varnel", "Dirs", "Lathe", "MILL1", "Empty"}));
        QCOMPARE(ini.value("MILL1", "CommBaudRate"), QString("9600"));
        QVERIFY(read_file(ini_).contains("; the old Fanuc\r\n"));
    }

    // A second [lathe] further down is read by nobody; a move must not make it the first.
    void rebuild_keeps_the_first_of_a_doubled_section_first() {
        write_file(ini_, kShop + "[lathe]\r\nPunchType=1\r\n");
        QString error;
        QVERIFY(rebuild_in_order(ini_, {"Lathe", "MILL1", "Empty"}, &error));
        // A lookup takes the first match, so 3 proves that the original still stands before the
        // copy; the other order would give 1.
        QCOMPARE(IniFile::load(ini_).value("Lathe", "PunchType"), QString("3"));
        QVERIFY(read_file(ini_).contains("[lathe]\r\nPunchType=1"));
    }

    // If only the first [Lathe] went, the second would take its place and the deleted machine
    // would show up again with PunchType=1.
    void delete_erases_every_copy() {
        write_file(ini_, kShop + "[Lathe]\r\nPunchType=1\r\n");
        QString error;
        QVERIFY(delete_machine(ini_, "LATHE", &error));
        QCOMPARE(machine_sections(IniFile::load(ini_)), (QStringList{"MILL1", "Empty"}));
    }

    // Every operation needs the file that is there: none creates a new DNC.ini over a
    // vanished one or writes through a path that is not a file.
    // The first machine of a fresh data folder creates DNC.ini; it starts in the folder's
    // programs folder when there is one.
    void add_to_a_folder_without_settings_creates_them() {
        QFile::remove(ini_);
        QString error;
        QVERIFY(add_machine(ini_, "MILL1", QString(), &error));
        QCOMPARE(IniFile::load(ini_).value("MILL1", "DefaultDir"), QDir::rootPath());
        // The folder is made between the two adds, so the same call with no model now gives the
        // programs path, with its closing slash, instead of the root path.
        QVERIFY(QDir(dir_->path()).mkdir("programs"));
        QVERIFY(add_machine(ini_, "MILL2", QString(), &error));
        QCOMPARE(IniFile::load(ini_).value("MILL2", "DefaultDir"), dir_->path() + "/programs/");
        QCOMPARE(machine_sections(IniFile::load(ini_)), (QStringList{"MILL1", "MILL2"}));
        // A DNC.ini that is a folder is not replaced.
        QVERIFY(QFile::remove(ini_));
        QVERIFY(QDir().mkdir(ini_));
        QVERIFY(!add_machine(ini_, "A", QString(), &error));
        QVERIFY(error.contains("DNC.ini"));
        QVERIFY(QFileInfo(ini_).isDir());
    }

    void missing_or_unusable_file_is_an_error_data() {
        QTest::addColumn<bool>("folder");
        QTest::newRow("vanished") << false;
        QTest::newRow("a folder") << true;
    }
    void missing_or_unusable_file_is_an_error() {
        QFETCH(bool, folder);
        // init() has already written the file, so it must go first: the "vanished" row needs it
        // absent, and mkdir needs the name free.
        QFile::remove(ini_);
        if (folder)
            QVERIFY(QDir().mkdir(ini_));
        QString error;
        bool renamed = false;
        QVERIFY(!delete_machine(ini_, "MILL1", &error));
        QVERIFY(!rename_machine(ini_, "MILL1", "B", &renamed, &error));
        QVERIFY(!rebuild_in_order(ini_, {"MILL1"}, &error));
        // After three refused calls a folder is still a folder, and a vanished file has not been
        // created.
        QCOMPARE(QFileInfo(ini_).isDir(), folder);
        QCOMPARE(QFileInfo::exists(ini_), folder);
    }

    // "renaming" is the machine's present name, or null when a new one is added. It exempts that
    // one name from the duplicate check: Lathe may become LATHE but not mill1.
    void name_problems_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("renaming");
        QTest::addColumn<bool>("refused");
        QTest::newRow("empty") << "" << QString() << true;
        QTest::newRow("blanks") << "   " << QString() << true;
        QTest::newRow("global section") << "varnel" << QString() << true;
        QTest::newRow("shortcuts") << "DIRS" << QString() << true;
        QTest::newRow("bracket") << "MILL[2]" << QString() << true;
        QTest::newRow("duplicate without case") << "lathe" << QString() << true;
        QTest::newRow("new name") << "MILL2" << QString() << false;
        QTest::newRow("own name in capitals") << "LATHE"
                                              << "Lathe" << false;
        QTest::newRow("another's name") << "mill1"
                                        << "Lathe" << true;
        QTest::newRow("300 characters") << QString(300, 'M') << QString() << false;
        QTest::newRow("blanks and accents") << "Drehbank Süd -2" << QString() << false;
    }
    // A non-empty text means the name is refused. "varnel" and "DIRS" are refused although the
    // machine list below lacks them, so they are reserved in their own right.
    void name_problems() {
        QFETCH(QString, name);
        QFETCH(QString, renaming);
        QFETCH(bool, refused);
        const QStringList machines{"MILL1", "Lathe"};
        QCOMPARE(!machine_name_problem(name, machines, renaming).isEmpty(), refused);
    }

    // Checks that a 300-character name and one with an umlaut come back from the file unchanged,
    // neither cut short nor altered by the encoding.
    void long_and_non_ascii_names_round_trip() {
        const QString long_name(300, 'M');
        QString error;
        QVERIFY(add_machine(ini_, long_name, "MILL1", &error));
        QVERIFY(add_machine(ini_, "Drehbank Süd", QString(), &error));
        const QStringList names = machine_sections(IniFile::load(ini_));
        QVERIFY(names.contains(long_name));
        QVERIFY(names.contains("Drehbank Süd"));
    }
};

// Runs with QCoreApplication, so no display is needed. The .moc include supplies the meta-object
// code for a Q_OBJECT class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestMachineList)
#include "test_machine_list.moc"
