/*
 * Checks the start-up decisions that need no window: which INI sections count as machines, how
 * long the machine list gets, which machine comes up selected and how the caption reads. The
 * decisions are plain functions, so the slots call them directly and compare what they return. The
 * two table-driven slots get their rows from the `_data` slot of the same name, which Qt Test runs
 * first, so column names and types there must match the QFETCH lines.
 */
#include "app/startup.h"
#include "settings/ini_file.h"

#include <QtTest>

class TestStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // `[VARNEL]` and `[dirs]` stand between the machines, so the result also shows that the names
    // keep their order in the file. `[Mill1]` has no keys and still counts.
    void machines_exclude_global_and_shortcuts() {
        const IniFile ini = IniFile::from_bytes("[VARNEL]\nLastMachine=B\n[Mill1]\n[dirs]\n"
                                                "Dir1=a,/b\n[Lathe]\nPunchType=3\n");
        QCOMPARE(machine_names(ini), (QStringList{"Mill1", "Lathe"}));
    }

    // Up to 20 machines there is one row more than machines, so 20 gives 21; from 21 on the count
    // stays at 20.
    void dropdown_rows_data() {
        QTest::addColumn<int>("machines");
        QTest::addColumn<int>("rows");
        QTest::newRow("none") << 0 << 1;
        QTest::newRow("5") << 5 << 6;
        QTest::newRow("19") << 19 << 20;
        QTest::newRow("20") << 20 << 21;
        QTest::newRow("21") << 21 << 20;
        QTest::newRow("25") << 25 << 20;
    }
    void dropdown_rows() {
        QFETCH(int, machines);
        QFETCH(int, rows);
        QCOMPARE(machine_dropdown_rows(machines), rows);
    }

    void start_machine_data() {
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("cliMachine");
        QTest::addColumn<QString>("cliFile");
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("load");
        QTest::newRow("first") << ""
                               << ""
                               << "" << false << 0 << "";
        QTest::newRow("last machine") << "LATHE"
                                      << ""
                                      << "" << false << 2 << "";
        // A remembered machine that is not in the list selects nothing (-1) and does not fall back
        // to the first one.
        QTest::newRow("deleted last machine") << "GONE"
                                              << ""
                                              << "" << false << -1 << "";
        QTest::newRow("command-line machine") << "LATHE"
                                              << "MILL2"
                                              << "p.nc" << true << 1 << "p.nc";
        // A file argument that is not on disk is tried as a machine name: MILL2 gives index 1 and
        // nothing to load. If the file exists, or no machine has that name, it stays a file to
        // load.
        QTest::newRow("file that names a machine") << ""
                                                   << ""
                                                   << "MILL2" << false << 1 << "";
        QTest::newRow("existing file named like a machine") << ""
                                                            << ""
                                                            << "MILL2" << true << 0 << "MILL2";
        QTest::newRow("missing file, no such machine") << ""
                                                       << ""
                                                       << "x.nc" << false << 0 << "x.nc";
    }
    void start_machine() {
        QFETCH(QString, last);
        QFETCH(QString, cliMachine);
        QFETCH(QString, cliFile);
        QFETCH(bool, fileExists);
        QFETCH(int, index);
        QFETCH(QString, load);
        const StartMachine r = choose_start_machine({"MILL1", "MILL2", "LATHE"}, last, cliMachine,
                                                    cliFile, fileExists);
        QCOMPARE(r.index, index);
        QCOMPARE(r.file_to_load, load);
    }

    void no_machines_no_selection() {
        QCOMPARE(choose_start_machine({}, "A", "B", "", false).index, -1);
    }

    void caption() {
        QCOMPARE(window_caption("Varnel", 8081, "/nc/"), QString(" Varnel:8081[/nc/]"));
        QCOMPARE(window_caption("Varnel", 0, "/nc/"), QString(" Varnel[/nc/]"));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
