/*
 * Checks how lines sent by a machine turn into file paths on this computer. Table-driven slots
 * feed program lines to recognise_request and auto_save_name, and plain names to
 * complete_file_name, each run starting from a fresh copy of one example profile. The expected
 * paths show how names are treated: backslashes become slashes, a name without a dot gets the
 * default extension, and a requested name that leads out of its folder gives no path but is
 * reported back. The last test puts real files in a temporary folder to check find_any_case, which
 * matches an upper-cased request to a file written in another case.
 */
#include "editing/program_text.h"
#include "settings/machine_profile.h"
#include "transfer/auto_serve_names.h"
#include "transfer/auto_serve_requests.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// The load and save folders differ, so an expected path also proves which of the two was used.
// Fields not set here, such as the get and save commands, keep the defaults of MachineProfile, and
// the request rows rely on those.
MachineProfile example_profile() {
    MachineProfile p;
    p.DefaultExt = ".NC";
    p.DefaultDir = "/shop/NC/";
    p.DefaultSaveDir = "/shop/NC/in/";
    return p;
}

// Creates the parent folders first, because QFile::open does not make them. The file stays empty
// and closes when f goes out of scope; false means it could not be opened.
bool touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds.
// QFETCH looks columns up by name and type, so a renamed or retyped column must change in both
// slots.
class TestAutoServeNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Request recognition over the first lines, with the names a get, save or log
    // request makes. Folders keep their case; the machine's part is upper-cased.
    void requests_data() {
        // The action is 0 for no request, 1 for a get or log, 2 for a save and 3 for a reset. A
        // refused request keeps its action but has an empty target, and its name goes into the
        // refused column.
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("refused");

        QTest::newRow("get") << QStringList{"%", "(G* PART1)", "%"} << 1 << "/shop/NC/PART1.NC"
                             << "";
        QTest::newRow("get in lower case") << QStringList{"(G* part1)"} << 1 << "/shop/NC/PART1.NC"
                                           << "";
        // After the command, "PART1) (ROUGH)" loses its first bracket and becomes "PART1 (ROUGH)".
        // The second bracket stays in the file name, and the extension follows it.
        QTest::newRow("get, only the first ) goes")
            << QStringList{"(G*PART1) (ROUGH)"} << 1 << "/shop/NC/PART1 (ROUGH).NC"
            << "";
        // The dot sits in the folder part V1.2, yet it is enough to keep .NC from being added to
        // PART.
        QTest::newRow("get, a dot anywhere keeps the name")
            << QStringList{"(G*V1.2/PART)"} << 1 << "/shop/NC/V1.2/PART"
            << "";
        QTest::newRow("get with a folder, either separator")
            << QStringList{"(G*JOBS\\P7.TAP)"} << 1 << "/shop/NC/JOBS/P7.TAP"
            << "";
        QTest::newRow("get with a folder, slash")
            << QStringList{"(G*jobs/p7.tap)"} << 1 << "/shop/NC/JOBS/P7.TAP"
            << "";
        QTest::newRow("save") << QStringList{"%", "(S* BRACKET)", "%"} << 2
                              << "/shop/NC/in/BRACKET.NC"
                              << "";
        QTest::newRow("save without a name")
            << QStringList{"%", "(S*)", "%"} << 2 << "/shop/NC/in/TEMP.NC"
            << "";
        // A log request gives the same action as a get, with the log file as its target. Its
        // folder is the third argument of recognise_request, not a folder of the profile.
        QTest::newRow("log") << QStringList{"%", "(L*)", "%"} << 1 << "/data/log.nc"
                             << "";
        QTest::newRow("reset") << QStringList{"(X*)"} << 3 << ""
                               << "";
        // The get wins although the save stands further left, so position within a line does not
        // decide.
        QTest::newRow("get before save in the same line")
            << QStringList{"(S*A) (G*B)"} << 1 << "/shop/NC/B.NC"
            << "";
        QTest::newRow("first line wins") << QStringList{"(X*)", "(G*B)"} << 3 << ""
                                         << "";
        QTest::newRow("commands are case-sensitive")
            << QStringList{"(g* PART1)", "(s* X)"} << 0 << ""
            << "";
        // Holds ten filler lines; the request appended in the next two rows is the eleventh.
        QStringList eleven(10, "N10");
        QTest::newRow("line 10 counts")
            << (eleven + QStringList{"(G*LATE)"}).mid(1) << 1 << "/shop/NC/LATE.NC"
            << "";
        QTest::newRow("line 11 does not") << eleven + QStringList{"(G*LATE)"} << 0 << ""
                                          << "";
        QTest::newRow("nothing") << QStringList{"%", "N10 G0 X0", "M30", "%"} << 0 << ""
                                 << "";
        // The refused name keeps the case it was sent in, whereas an accepted one is upper-cased.
        QTest::newRow("get refused: up and out") << QStringList{"(G*../../etc/passwd)"} << 1 << ""
                                                 << "../../etc/passwd";
        QTest::newRow("get refused: absolute") << QStringList{"(G*/etc/passwd)"} << 1 << ""
                                               << "/etc/passwd";
        // The name is reported with slashes, so a leading backslash counts as an absolute path
        // just as a slash does.
        QTest::newRow("get refused: absolute with backslash")
            << QStringList{"(G*\\etc\\passwd)"} << 1 << ""
            << "/etc/passwd";
        // The first ".." only cancels IN; the second climbs from /shop/NC/in to /shop/NC, outside
        // the save folder.
        QTest::newRow("save refused") << QStringList{"(S*IN/../../X)"} << 2 << ""
                                      << "IN/../../X";
        // Two dots are refused only as a whole path step. Here they belong to the name, and being
        // dots they also keep .NC from being added.
        QTest::newRow("dots inside a name are fine")
            << QStringList{"(G*A..B)"} << 1 << "/shop/NC/A..B"
            << "";
    }
    void requests() {
        QFETCH(QStringList, lines);
        QFETCH(int, action);
        QFETCH(QString, target);
        QFETCH(QString, refused);
        MemoryProgramText text;
        for (const QString& line : lines)
            text.append_line(line);
        const ServeRequest r = recognise_request(text, example_profile(), "/data/");
        QCOMPARE(r.action, action);
        QCOMPARE(r.target, target);
        QCOMPARE(r.refused, refused);
    }

    // An empty command never matches.
    void empty_commands_never_match() {
        // An empty string is found in every line, so without a check of its own a cleared command
        // would match anything. The line below holds both a get and a save to prove that neither
        // is taken.
        MachineProfile p = example_profile();
        p.GetCommand.clear();
        p.SaveCommand.clear();
        MemoryProgramText text;
        text.append_line("(G*A) (S*B)");
        QCOMPARE(recognise_request(text, p, "/data/").action, 0);
        p.AutoSaveCommand.clear();
        QVERIFY(!auto_save_name("(A*X)", p));
    }

    // The Auto Save command and its program-number forms.
    void auto_save_names_data() {
        // The command also picks the form: "O" and ":" take a program number from the start of the
        // line, while "(A*" is searched for anywhere in it.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name"); // empty: no name made
        QTest::addColumn<QString>("refused");

        QTest::newRow("anywhere in the line") << "(A*"
                                              << ".NC"
                                              << "O1234 (A*BRACKET2)"
                                              << "/shop/NC/in/BRACKET2.NC"
                                              << "";
        // Unlike the names in get and save requests, an Auto Save name is not upper-cased.
        QTest::newRow("keeps its case") << "(A*"
                                        << ".NC"
                                        << "(A*Bracket)"
                                        << "/shop/NC/in/Bracket.NC"
                                        << "";
        QTest::newRow("extension given") << "(A*"
                                         << ".NC"
                                         << "(A*PART.TAP)"
                                         << "/shop/NC/in/PART.TAP"
                                         << "";
        // The stand-by name here is AutoSave, where a save request without a name gets TEMP.
        QTest::newRow("empty name") << "(A*"
                                    << ".NC"
                                    << "(A*)"
                                    << "/shop/NC/in/AutoSave.NC"
                                    << "";
        QTest::newRow("no extension added with *") << "(A*"
                                                   << ".*"
                                                   << "(A*X)"
                                                   << "/shop/NC/in/X"
                                                   << "";
        QTest::newRow("subfolder stays in the save folder") << "(A*"
                                                            << ".NC"
                                                            << "(A*JOB\\SIDE)"
                                                            << "/shop/NC/in/JOB/SIDE.NC"
                                                            << "";
        QTest::newRow("O form") << "O"
                                << ".NC"
                                << "O1234 (SIDE PLATE)"
                                << "/shop/NC/in/1234.NC"
                                << "";
        QTest::newRow("O form pads to four digits") << "O"
                                                    << ".NC"
                                                    << "O12"
                                                    << "/shop/NC/in/0012.NC"
                                                    << "";
        // The fraction is cut off before padding: 12.7 becomes 12, then 0012.
        QTest::newRow("O form truncates") << "O"
                                          << ".NC"
                                          << "O12.7 (X)"
                                          << "/shop/NC/in/0012.NC"
                                          << "";
        // The O of "OP 20" must not be read as a program number, since the line begins with N.
        QTest::newRow("O form needs the line to begin with O") << "O"
                                                               << ".NC"
                                                               << "N10 (OP 20)"
                                                               << ""
                                                               << "";
        QTest::newRow("colon form") << ":"
                                    << ".NC"
                                    << ":12"
                                    << "/shop/NC/in/0012.NC"
                                    << "";
        QTest::newRow("colon form needs the colon first") << ":"
                                                          << ".NC"
                                                          << "N1 :12"
                                                          << ""
                                                          << "";
        QTest::newRow("command absent") << "(A*"
                                        << ".NC"
                                        << "N10 G0 X0"
                                        << ""
                                        << "";
        QTest::newRow("refused") << "(A*"
                                 << ".NC"
                                 << "(A*../../X)"
                                 << ""
                                 << "../../X";
    }
    void auto_save_names() {
        QFETCH(QString, command);
        QFETCH(QString, ext);
        QFETCH(QString, line);
        QFETCH(QString, name);
        QFETCH(QString, refused);
        MachineProfile p = example_profile();
        p.AutoSaveCommand = command;
        p.DefaultExt = ext;
        QString why;
        // The result is empty both when no command matches and when the name is refused; only the
        // text in why tells the two apart.
        const std::optional<QString> made = auto_save_name(line, p, &why);
        QCOMPARE(made.value_or(QString()), name);
        QCOMPARE(why, refused);
    }

    void complete_file_names_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("full");
        QTest::newRow("bare") << ".NC"
                              << "PART"
                              << "/shop/NC/in/PART.NC";
        QTest::newRow("extension kept") << ".NC"
                                        << "PART.TAP"
                                        << "/shop/NC/in/PART.TAP";
        // A name that brings its own folder is not moved to the save folder, but it still gets the
        // extension.
        QTest::newRow("folder kept") << ".NC"
                                     << "/tmp/PART"
                                     << "/tmp/PART.NC";
        QTest::newRow("no default extension") << ""
                                              << "PART"
                                              << "/shop/NC/in/PART";
        QTest::newRow("star extension") << ".*"
                                        << "PART"
                                        << "/shop/NC/in/PART";
    }
    void complete_file_names() {
        QFETCH(QString, ext);
        QFETCH(QString, name);
        QFETCH(QString, full);
        MachineProfile p = example_profile();
        p.DefaultExt = ext;
        QCOMPARE(complete_file_name(name, p), full);
    }

    // A requested name finds its file whatever the case on disk, when only one matches.
    void any_case_lookup() {
        QTemporaryDir dir;
        const QString nc = dir.path() + "/NC";
        QVERIFY(touch(nc + "/part1.nc"));
        QVERIFY(touch(nc + "/jobs/p7.tap"));
        // This pair and the next need a file system that tells case apart; elsewhere both names
        // would open one and the same file.
        QVERIFY(touch(nc + "/TWIN.NC"));
        QVERIFY(touch(nc + "/twin.nc"));
        QVERIFY(touch(nc + "/Both.nc"));
        QVERIFY(touch(nc + "/BOTH.NC"));

        QCOMPARE(find_any_case(nc + "/PART1.NC"), nc + "/part1.nc");
        // Folder names are matched in any case too, not just the last part of the path.
        QCOMPARE(find_any_case(nc + "/JOBS/P7.TAP"), nc + "/jobs/p7.tap");
        // Written as it is on disk: taken at once.
        QCOMPARE(find_any_case(nc + "/BOTH.NC"), nc + "/BOTH.NC");
        // Two files differ only in case and neither is written so: no guess.
        QCOMPARE(find_any_case(nc + "/Twin.nc"), nc + "/Twin.nc");
        // With no match, the path comes back as it was asked for, also when the folder itself does
        // not exist, as in the next check.
        QCOMPARE(find_any_case(nc + "/MISSING.NC"), nc + "/MISSING.NC");
        QCOMPARE(find_any_case(nc + "/NO/PART1.NC"), nc + "/NO/PART1.NC");
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file included after it
// is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestAutoServeNames)
#include "test_auto_serve_names.moc"
