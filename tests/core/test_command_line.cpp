/*
 * Checks how program arguments become a CommandLine and which data folder is chosen. The table
 * test compares all classic fields for each row, so a row also shows which fields an argument must
 * leave alone. Two further tests mix in long options, and the last one adds the sources of the
 * data folder one by one, from the weakest to the strongest.
 */
#include "core/command_line.h"
#include "core/data_folder.h"

#include <QTemporaryDir>
#include <QtTest>

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void table_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("port"); // -1: no port option
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<bool>("fromEditor");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("data");

        QTest::newRow("nothing") << QStringList{} << -1 << false << false << ""
                                 << ""
                                 << "";
        QTest::newRow("/P9000") << QStringList{"/P9000"} << 9000 << false << false << ""
                                << ""
                                << "";
        // Only the capital P marks a port. The small one is an ordinary parameter and ends up as
        // the file name.
        QTest::newRow("/p is not a port") << QStringList{"/p9000"} << -1 << false << false << ""
                                          << "/p9000"
                                          << "";
        // A port option whose number cannot be read still counts as given and falls back to 8081.
        QTest::newRow("/Pabc reads 8081") << QStringList{"/Pabc"} << 8081 << false << false << ""
                                          << ""
                                          << "";
        QTest::newRow("last port wins") << QStringList{"/P1", "/P2"} << 2 << false << false << ""
                                        << ""
                                        << "";
        // A port is found beyond the first three places too. Of the plain names only the first
        // becomes the file; "b" and "c" are dropped.
        QTest::newRow("port as fourth")
            << QStringList{"a", "b", "c", "/P7000"} << 7000 << false << false << ""
            << "a"
            << "";
        QTest::newRow("/m any case") << QStringList{"/m", "prog.nc"} << -1 << true << false << ""
                                     << "prog.nc"
                                     << "";
        // Unlike the port, this switch counts only among the first three parameters.
        QTest::newRow("/M as fourth ignored")
            << QStringList{"a", "b", "c", "/M"} << -1 << false << false << ""
            << "a"
            << "";
        QTest::newRow("9") << QStringList{"9"} << -1 << false << true << ""
                           << ""
                           << "";
        QTest::newRow("machine") << QStringList{"<MILL1>", "x.nc"} << -1 << false << false
                                 << "MILL1"
                                 << "x.nc"
                                 << "";
        // The first name in angle brackets is the machine, stored without them. The second is then
        // an ordinary parameter and becomes the file, brackets included.
        QTest::newRow("first machine only")
            << QStringList{"<A>", "<B>"} << -1 << false << false << "A"
            << "<B>"
            << "";
        QTest::newRow("bare name") << QStringList{"MILL1"} << -1 << false << false << ""
                                   << "MILL1"
                                   << "";
        // "/P" occurs inside this path, but it marks a port only at the start of a parameter.
        QTest::newRow("path with /P is a file")
            << QStringList{"/home/Programs/x.nc"} << -1 << false << false << ""
            << "/home/Programs/x.nc"
            << "";
        QTest::newRow("--data anywhere")
            << QStringList{"x.nc", "--data", "/d"} << -1 << false << false << ""
            << "x.nc"
            << "/d";
        QTest::newRow("all") << QStringList{"/M", "<LATHE>", "p.nc", "/P80"} << 80 << true << false
                             << "LATHE"
                             << "p.nc"
                             << "";
    }
    void table() {
        QFETCH(QStringList, args);
        QFETCH(int, port);
        QFETCH(bool, minimized);
        QFETCH(bool, fromEditor);
        QFETCH(QString, machine);
        QFETCH(QString, file);
        QFETCH(QString, data);
        const CommandLine cl = parse_command_line(args);
        // An absent port is an empty optional, which is mapped to the -1 used in the table.
        QCOMPARE(cl.http_port.value_or(-1), port);
        QCOMPARE(cl.minimized, minimized);
        QCOMPARE(cl.load_from_editor, fromEditor);
        QCOMPARE(cl.machine, machine);
        QCOMPARE(cl.file, file);
        QCOMPARE(cl.data_folder, data);
    }

    // The long options are taken out before the classic parameters are counted, so they
    // never push a machine or file out of the first three places.
    void long_options_do_not_count_as_parameters() {
        // Without the three long options, <LATHE>, /M and p.nc take places one to three. Were they
        // counted, /M would be fifth and be ignored.
        const CommandLine cl =
            parse_command_line({"--headless", "--version", "<LATHE>", "-h", "/M", "p.nc"});
        QVERIFY(cl.headless);
        QVERIFY(cl.version);
        QVERIFY(cl.help);
        QCOMPARE(cl.machine, QString("LATHE"));
        QVERIFY(cl.minimized);
        QCOMPARE(cl.file, QString("p.nc"));
        QVERIFY(!parse_command_line({"x.nc"}).headless);
    }

    // --serve repeats, in either spelling, and names no machine or file of the classic
    // parameters.
    void serve_repeats() {
        // Each --serve takes the following argument or the text after the equals sign. Order and
        // repeats are kept, so "MILL 1" comes out twice.
        const CommandLine cl = parse_command_line(
            {"--serve", "MILL 1", "<LATHE>", "--serve=Grinder", "p.nc", "--serve", "MILL 1"});
        QCOMPARE(cl.serve, (QStringList{"MILL 1", "Grinder", "MILL 1"}));
        QCOMPARE(cl.machine, QString("LATHE"));
        QCOMPARE(cl.file, QString("p.nc"));
        // With no name behind it the option adds nothing, not even an empty entry.
        QVERIFY(parse_command_line({"--serve"}).serve.isEmpty());
    }

    void data_folder_precedence() {
        QTemporaryDir tmp;
        const QString xdg = tmp.path() + "/xdg";
        DataFolderSources s{"", "", xdg, "/opt/varnel/bin"};
        QCOMPARE(choose_data_folder(s), QString("/opt/varnel/bin/")); // XDG folder missing
        // The same sources give another answer once varnel/Varnel exists below the XDG folder;
        // until then the program's own folder is used.
        QVERIFY(QDir().mkpath(xdg + "/varnel/Varnel"));
        QCOMPARE(choose_data_folder(s), xdg + "/varnel/Varnel/");
        // The environment wins over the XDG folder, and the option set next wins over both. The
        // result ends in exactly one slash, whether or not the source had one.
        s.environment = "/env/data";
        QCOMPARE(choose_data_folder(s), QString("/env/data/"));
        s.option = "/opt/data/";
        QCOMPARE(choose_data_folder(s), QString("/opt/data/"));
    }
};

// Creates no GUI application, so these tests run without a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
