/*
 * Checks the logic behind the utilities menu without starting a program: splitting an ini value
 * into fields, reading the entries into a table, and planning what a chosen entry does. The start
 * of the setup sheet program is checked alongside. Data slots fill tables of cases and the slot of
 * the same name runs once per row. Parameter text is fed back through split_parameter_text, so
 * quoting is judged by the arguments a program would receive. The planning tests depend on real
 * files that initTestCase puts in one temporary folder shared by the whole run.
 */
#include "scripting/utilities.h"

#include "core/program_launcher.h"
#include "settings/ini_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace varnel;

class TestUtilities : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // Ends in a separator so that a relative name can be appended directly. The planning test
    // passes dir_.path() without one, and still expects paths built from this form.
    QString folder() const { return dir_.path() + "/"; }
    // Creates an empty file, making its parent folder first because QFile::open does not create
    // folders; "tools/tool" needs this.
    void touch(const QString& name) {
        QDir().mkpath(QFileInfo(folder() + name).path());
        QFile f(folder() + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private Q_SLOTS:
    // Qt Test calls this once before the other slots, and a failure here keeps them from running.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Both spellings of check.pcu are created so that each row finds its file on a
        // case-sensitive file system too.
        for (const char* name : {"backup.exe", "check.pcu", "CHECK.PCU", "bexlin.exe", "tools/tool",
                                 "tools/BexLin.exe"})
            touch(name);
        // A folder whose name exists, so that a check for mere existence would not be enough to
        // pass the planning row that uses it.
        QDir().mkpath(folder() + "afolder");
    }

    void splits_fields_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("caption and command")
            << "Backup,backup.exe" << QStringList{"Backup", "backup.exe"};
        QTest::newRow("three fields")
            << "List,/t/bexlin.exe,1" << QStringList{"List", "/t/bexlin.exe", "1"};
        // A comma cannot be written inside a field, so a field holding nothing but a single quote
        // stands for one. The next row shows that a quote among other characters is left alone.
        QTest::newRow("a single quote is a comma") << "A,',b" << QStringList{"A", ",", "b"};
        QTest::newRow("a quote inside a field stays") << "Joe's,x'y" << QStringList{"Joe's", "x'y"};
        QTest::newRow("blanks around fields")
            << " A , b.exe , 2 " << QStringList{"A", "b.exe", "2"};
        // The limit is on the number of commas: 98 give 99 fields, here "A" and 98 empty ones, and
        // are still accepted.
        QTest::newRow("98 commas still read")
            << "A" + QString(98, ',') << (QStringList{"A"} + QStringList(98, QString()));
        // One comma after A plus 98 more makes 99, and the whole value is dropped rather than cut
        // short.
        QTest::newRow("99 commas give nothing") << "A,b" + QString(98, ',') << QStringList{};
    }
    void splits_fields() {
        QFETCH(QString, value);
        QFETCH(QStringList, fields);
        QCOMPARE(utility_fields(value), fields);
    }

    void reads_the_utilities_file() {
        // The entries are out of order and differ in key case, to show that the number in the key
        // picks the slot. Utility11 lies past the ten slots and Utility8 is in another section, so
        // neither may appear in the table.
        const IniFile ini = IniFile::from_bytes("[utilities]\r\n"
                                                "Utility3=Backup,backup.exe\r\n"
                                                "utility1=List,C:/Tools/bexlin.exe,1\r\n"
                                                "Utility2=Check,check.pcu,0\r\n"
                                                "Utility4=Pick,pick.exe,2\r\n"
                                                "Utility5=Odd,odd.exe,two\r\n"
                                                "Utility6=OnlyCaption\r\n"
                                                "Utility7=\r\n"
                                                "Utility10=',tool.exe, 1 \r\n"
                                                "Utility11=Eleven,e.exe\r\n"
                                                "[Other]\r\nUtility8=Elsewhere,x.exe\r\n");
        const UtilityTable t = read_utilities(ini);
        QStringList captions;
        QList<int> options;
        QList<bool> shown;
        for (const UtilityEntry& e : t) {
            captions << e.caption;
            options << e.file_option;
            shown << e.configured;
        }
        // Empty slots stay in the table, so index is number minus one: Utility10 is at index 9,
        // its caption a comma made from the lone quote.
        QCOMPARE(captions, (QStringList{"List", "Check", "Backup", "Pick", "Odd", "OnlyCaption", "",
                                        "", "", ","}));
        // An option that is absent or not a number reads as 0, as "two" does for Utility5, while "
        // 1 " is trimmed and reads as 1.
        QCOMPARE(options, (QList<int>{1, 0, 0, 2, 0, 0, 0, 0, 0, 1}));
        // A caption alone is enough to count as configured (Utility6), but an empty value is not
        // (Utility7).
        QCOMPARE(shown,
                 (QList<bool>{true, true, true, true, true, true, false, false, false, true}));
        QCOMPARE(t[0].command, QString("C:/Tools/bexlin.exe"));
        QCOMPARE(t[5].command, QString());
        QCOMPARE(t[9].command, QString("tool.exe"));
    }

    void missing_or_empty_file_hides_everything() {
        // Nothing in this class creates that ini file, so this is the missing-file case; the
        // second loop covers a file with no content.
        for (const UtilityEntry& e : read_utilities_file(folder() + "DNCUtilities.ini"))
            QVERIFY(!e.configured);
        for (const UtilityEntry& e : read_utilities(IniFile::from_bytes("")))
            QVERIFY(!e.configured);
    }

    void builds_the_setup_sheet_start_data() {
        QTest::addColumn<QString>("bexlin_path");
        QTest::addColumn<bool>("print");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<QStringList>("arguments");
        // The expected text leaves the last quote open; the splitter then takes everything up to
        // the end as one argument, so "MILL 2" keeps its blank.
        QTest::newRow("print") << "/opt/bexlin/" << true << "MILL 2"
                               << "/opt/bexlin/bexlin.exe"
                               << "/opt/bexlin/"
                               << "/P \"/F/nc/PART 1.NC\" \"/NMILL 2"
                               << QStringList{"/P", "/F/nc/PART 1.NC", "/NMILL 2"};
        QTest::newRow("preview") << "/opt/bexlin/" << false << "LATHE"
                                 << "/opt/bexlin/bexlin.exe"
                                 << "/opt/bexlin/"
                                 << "\"/F/nc/PART 1.NC\" \"/NLATHE"
                                 << QStringList{"/F/nc/PART 1.NC", "/NLATHE"};
        QTest::newRow("no folder: the data folder")
            << "" << false << "M"
            << "/data/bexlin.exe"
            << "/data/"
            << "\"/F/nc/PART 1.NC\" \"/NM" << QStringList{"/F/nc/PART 1.NC", "/NM"};
        // The separator is added for the program path only; the working folder stays as it was
        // given.
        QTest::newRow("folder without separator")
            << "/opt/bex.d" << true << "M"
            << "/opt/bex.d/bexlin.exe"
            << "/opt/bex.d"
            << "/P \"/F/nc/PART 1.NC\" \"/NM" << QStringList{"/P", "/F/nc/PART 1.NC", "/NM"};
        // Quotes inside the name are doubled in the text, and the splitter turns each pair back
        // into one: MILL ""A"" arrives as MILL "A".
        QTest::newRow("quote in the machine name")
            << "/b/" << false << "MILL \"A\""
            << "/b/bexlin.exe"
            << "/b/"
            << "\"/F/nc/PART 1.NC\" \"/NMILL \"\"A\"\""
            << QStringList{"/F/nc/PART 1.NC", "/NMILL \"A\""};
    }
    void builds_the_setup_sheet_start() {
        QFETCH(QString, bexlin_path);
        QFETCH(bool, print);
        QFETCH(QString, machine);
        QFETCH(QString, program);
        QFETCH(QString, folder);
        QFETCH(QString, parameters);
        QFETCH(QStringList, arguments);
        const ProgramStart s =
            setup_sheet_start(bexlin_path, "/data/", "/nc/PART 1.NC", machine, print);
        QCOMPARE(s.program, program);
        QCOMPARE(s.working_folder, folder);
        QCOMPARE(s.parameter_text, parameters);
        QCOMPARE(split_parameter_text(s.parameter_text), arguments);
    }

    void plans_a_utility_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("editor_file");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("path"); // relative to the test folder
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("working"); // relative to the test folder, "-" for empty
        // Copied into int because Qt Test requires a value to have exactly its column's type, and
        // the enumerators would not match an int column.
        const int no_file = UtilityPlan::NoFile, not_found = UtilityPlan::NotFound,
                  script = UtilityPlan::RunScript, start = UtilityPlan::StartProgram;
        QTest::newRow("no file loaded: an empty argument")
            << "backup.exe" << 0 << "" << 0 << start << "backup.exe" << QStringList{""} << "-";
        QTest::newRow("editor file in quotes") << "backup.exe" << 0 << "/nc/a b.nc" << 0 << start
                                               << "backup.exe" << QStringList{"/nc/a b.nc"} << "-";
        QTest::newRow("option 1 without a file")
            << "tools/BexLin.exe" << 1 << "" << 1 << no_file << "" << QStringList{} << "-";
        QTest::newRow("bexlin gets /F in front")
            << "tools/BexLin.exe" << 1 << "/nc/a.nc" << 0 << start << "tools/BexLin.exe"
            << QStringList{"/F/nc/a.nc"} << "tools";
        // With exactly one file selected, the selection wins over the editor's file.
        QTest::newRow("option 2 takes the one selected file")
            << "backup.exe" << 2 << "/nc/a.nc" << 1 << start << "backup.exe"
            << QStringList{"/sel/b.nc"} << "-";
        QTest::newRow("option 2 with two selected takes the editor's")
            << "backup.exe" << 2 << "/nc/a.nc" << 2 << start << "backup.exe"
            << QStringList{"/nc/a.nc"} << "-";
        QTest::newRow("option 2 with nothing at all")
            << "backup.exe" << 2 << "" << 0 << no_file << "" << QStringList{} << "-";
        // The runner does supply a selected path here, yet the plan still reports no file, since
        // option 1 looks at the editor alone.
        QTest::newRow("option 1 ignores the selection")
            << "backup.exe" << 1 << "" << 1 << no_file << "" << QStringList{} << "-";
        QTest::newRow("another option needs no file")
            << "backup.exe" << 7 << "" << 0 << start << "backup.exe" << QStringList{""} << "-";
        QTest::newRow("script runs inside")
            << "check.pcu" << 0 << "" << 0 << script << "check.pcu" << QStringList{} << "-";
        // The script extension is compared with case, so this name is started as a program instead
        // of run inside.
        QTest::newRow("upper-case extension is a program")
            << "CHECK.PCU" << 0 << "" << 0 << start << "CHECK.PCU" << QStringList{""} << "-";
        QTest::newRow("missing program")
            << "missing.exe" << 0 << "" << 0 << not_found << "missing.exe" << QStringList{} << "-";
        // The expected path is then the program folder itself, which exists but is not a file.
        QTest::newRow("empty command")
            << "" << 0 << "" << 0 << not_found << "" << QStringList{} << "-";
        QTest::newRow("a folder is no program")
            << "afolder" << 0 << "" << 0 << not_found << "afolder" << QStringList{} << "-";
        QTest::newRow("quote in the file name")
            << "tools/tool" << 0 << "/nc/a\"b.nc" << 0 << start << "tools/tool"
            << QStringList{"/nc/a\"b.nc"} << "tools";
    }
    void plans_a_utility() {
        QFETCH(QString, command);
        QFETCH(int, option);
        QFETCH(QString, editor_file);
        QFETCH(int, selected);
        QFETCH(int, step);
        QFETCH(QString, path);
        QFETCH(QStringList, arguments);
        QFETCH(QString, working);
        // Commands with a folder are given as full paths; bare ones come from the program's.
        UtilityEntry entry;
        entry.configured = true;
        entry.command = command.contains('/') ? folder() + command : command;
        entry.file_option = option;
        UtilityContext context;
        context.editor_file = editor_file;
        context.selected_count = selected;
        // A path is given for a single selection only, so with two selected the plan has nothing
        // but the editor's file to fall back on.
        context.selected_path = selected == 1 ? "/sel/b.nc" : "";
        context.program_folder = dir_.path(); // no trailing separator on purpose
        const UtilityPlan plan = plan_utility(entry, context);
        QCOMPARE(int(plan.step), step);
        // The rest is compared only as far as the step gives it meaning: no path without a file,
        // and no start data for a script or a program not found.
        if (step == UtilityPlan::NoFile)
            return;
        QCOMPARE(plan.path, folder() + path);
        if (step != UtilityPlan::StartProgram)
            return;
        QCOMPARE(plan.start.program, folder() + path);
        QCOMPARE(split_parameter_text(plan.start.parameter_text), arguments);
        // A bare command leaves the working folder empty, while one given with a folder gets that
        // folder, without a trailing separator.
        QCOMPARE(plan.start.working_folder, working == "-" ? QString() : folder() + working);
    }
};

// Runs on a core application without a GUI, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestUtilities)
#include "test_utilities.moc"
