/*
 * Tests the splitting of parameter text into arguments, the start of programs and the handing of
 * documents to the desktop opener. The start tests run a real shell script that records what it
 * received in args.txt, wait for that file and compare its lines with the expected arguments and
 * working folder. PathFirst changes the PATH for the opener test, so that the script is found in
 * the opener's place.
 */
#include "core/program_launcher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using varnel::kDesktopOpener;
using varnel::split_parameter_text;
using varnel::start_program;

namespace {

// A stand-in program that writes its argument count, its arguments (one a line) and its
// working folder into args.txt next to itself; the file appears whole (written, then renamed).
QString write_recorder(const QString& folder) {
    // Returns an empty string if the script cannot be created. The caller passes an absolute
    // folder, because the script finds its own folder from $0 and may run with another working
    // folder.
    const QString path = folder + QStringLiteral("/recorder.sh");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // The count goes first and pwd last, so a record for two arguments has four lines. An argument
    // containing a line break would be spread over several lines and upset that layout.
    file.write("#!/bin/sh\n"
               "out=\"$(dirname \"$0\")/args.txt\"\n"
               "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; pwd; }"
               " > \"$out.part\"\n"
               "mv \"$out.part\" \"$out\"\n");
    // The file has to be closed before it is started: this flushes the text, and a system may
    // refuse to execute a file that is still open for writing.
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return path;
}

QStringList read_record(const QString& folder) {
    QFile file(folder + QStringLiteral("/args.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // Only the final line end is dropped, otherwise split would add an empty last entry. Empty
    // lines further up stay, since they stand for empty arguments.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// Puts a folder in front of the PATH (or alone on it) while it lives.
class PathFirst {
public:
    // saved_ takes the old PATH before the body overwrites it, and the destructor puts that value
    // back. Objects that overlap must therefore end in reverse order, which scopes provide.
    // Copying is disabled because a second destructor would restore the PATH again at the wrong
    // time.
    explicit PathFirst(const QString& folder, bool alone = false) : saved_(qgetenv("PATH")) {
        qputenv("PATH", alone ? folder.toLocal8Bit() : folder.toLocal8Bit() + ':' + saved_);
    }
    ~PathFirst() { qputenv("PATH", saved_); }
    PathFirst(const PathFirst&) = delete;
    PathFirst& operator=(const PathFirst&) = delete;

private:
    QByteArray saved_;
};

} // namespace

class TestProgramLauncher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void splits_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("only blanks") << "  \t " << QStringList{};
        QTest::newRow("blanks separate") << "a  b\tc" << QStringList{"a", "b", "c"};
        QTest::newRow("leading and trailing blanks") << "  a b  " << QStringList{"a", "b"};
        QTest::newRow("quotes group") << "\"a b\" c" << QStringList{"a b", "c"};
        // Traced: the first quote opens, the doubled quotes before and after hi each give one
        // quote character, and the last one closes, leaving say "hi" as a single argument.
        QTest::newRow("doubled quote is a quote")
            << "\"say \"\"hi\"\"\"" << QStringList{"say \"hi\""};
        QTest::newRow("empty pair is an empty argument") << "\"\"" << QStringList{""};
        QTest::newRow("empty pair between others") << "a \"\" b" << QStringList{"a", "", "b"};
        // Quotes only switch grouping on and off and do not end a word, so a, b c and d join into
        // one argument.
        QTest::newRow("quoted part inside a word") << "a\"b c\"d" << QStringList{"ab cd"};
        QTest::newRow("unclosed quote runs to the end")
            << "\"/FC:/NC/P 1.NC\" \"/NMILL 2" << QStringList{"/FC:/NC/P 1.NC", "/NMILL 2"};
        QTest::newRow("print option first")
            << "/P \"/F/nc/a.nc\" \"/NLathe" << QStringList{"/P", "/F/nc/a.nc", "/NLathe"};
        QTest::newRow("shell characters are text")
            << "a;b |c $HOME `x` & >o <i"
            << QStringList{"a;b", "|c", "$HOME", "`x`", "&", ">o", "<i"};
    }
    void splits() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(split_parameter_text(text), expected);
    }

    // The program really runs with those arguments, with no shell between: a would-be
    // command substitution or redirection arrives as text and creates no file.
    void starts_without_a_shell() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString recorder = write_recorder(dir.path());
        // Splits into twelve arguments: "a b" is one, each of the shell signs standing between
        // blanks is one, "$(touch" and "pwned2)" are two, the empty pair is one and the last is
        // q"q.
        const QString parameters =
            QStringLiteral("\"a b\" ; touch pwned | $(touch pwned2) `id` > out.txt \"\" "
                           "\"q\"\"q\"");
        QVERIFY(start_program(recorder, parameters, QString()));
        // start_program does not wait for the script to finish, so the test polls. Because the
        // script renames its finished output into place, the file is complete as soon as it
        // exists.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("args.txt")), 30000);
        const QStringList record = read_record(dir.path());
        // No folder was given, yet the last line is the script's own folder: an empty folder
        // argument means the program's folder. The canonical path is compared because the
        // temporary path may contain symbolic links.
        QCOMPARE(record, (QStringList{"12", "a b", ";", "touch", "pwned", "|", "$(touch", "pwned2)",
                                      "`id`", ">", "out.txt", "", "q\"q",
                                      QFileInfo(dir.path()).canonicalFilePath()}));
        // The names are relative, so a shell would have created these files in the working folder,
        // which is dir here.
        QVERIFY(!QFile::exists(dir.filePath("pwned")));
        QVERIFY(!QFile::exists(dir.filePath("pwned2")));
        QVERIFY(!QFile::exists(dir.filePath("out.txt")));
    }

    // Two separate folders tell the script's location from its working folder: args.txt still
    // appears beside the script, while the pwd line must name work. Empty parameters give a count
    // of 0.
    void starts_in_the_given_folder() {
        QTemporaryDir dir;
        QTemporaryDir work;
        QVERIFY(dir.isValid() && work.isValid());
        const QString recorder = write_recorder(dir.path());
        QVERIFY(start_program(recorder, QString(), work.path()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("args.txt")), 30000);
        QCOMPARE(read_record(dir.path()),
                 (QStringList{"0", QFileInfo(work.path()).canonicalFilePath()}));
    }

    void reports_a_program_that_cannot_start() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(!start_program(dir.filePath("missing"), QStringLiteral("a"), QString()));
        QVERIFY(!start_program(QString(), QString(), QString()));
        // A file without the execute right does not start either.
        QFile plain(dir.filePath("plain.txt"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("text\n");
        plain.close();
        QVERIFY(!start_program(plain.fileName(), QString(), QString()));
    }

    // What the desktop opens rather than runs: a file without the execute right or a folder.
    void documents_and_programs_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("document");
        QTest::newRow("document") << "setup sheet.pdf" << true;
        QTest::newRow("folder") << "programs" << true;
        QTest::newRow("program") << "tool.sh" << false;
        QTest::newRow("missing") << "gone.pdf" << false;
        QTest::newRow("no name") << "" << false;
    }
    void documents_and_programs() {
        QFETCH(QString, name);
        QFETCH(bool, document);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir("programs"));
        QFile doc(dir.filePath("setup sheet.pdf"));
        QVERIFY(doc.open(QIODevice::WriteOnly));
        doc.close();
        // A rename keeps the execute right that write_recorder set, and that right is what makes
        // tool.sh a program and not a document.
        QVERIFY(QFile::rename(write_recorder(dir.path()), dir.filePath("tool.sh")));
        // The empty name is passed on as it is, because dir.filePath of an empty name would give
        // the folder itself, which counts as a document.
        QCOMPARE(varnel::is_document(name.isEmpty() ? name : dir.filePath(name)), document);
    }

    // The opener gets the document's absolute path as its only argument, so a name that
    // begins with a dash is not taken for one of its options; without an opener, false.
    void a_document_goes_to_the_desktop_opener() {
        QTemporaryDir bin;
        QTemporaryDir work;
        QVERIFY(bin.isValid() && work.isValid());
        // Under the opener's name the script still writes args.txt into bin, as it goes by the
        // folder of $0.
        QVERIFY(QFile::rename(write_recorder(bin.path()), bin.filePath(kDesktopOpener)));
        QFile doc(work.filePath("-n.txt"));
        QVERIFY(doc.open(QIODevice::WriteOnly));
        doc.close();
        {
            // The PATH holds nothing but a folder that does not exist, so no opener can be found,
            // not even one installed on the machine. The block ends before the next PathFirst is
            // made, which then saves and extends the real PATH; the script needs that for dirname
            // and mv.
            const PathFirst none(bin.filePath("nothing"), true);
            QVERIFY(!varnel::open_document(doc.fileName()));
        }
        const PathFirst opener(bin.path());
        QVERIFY(varnel::open_document(doc.fileName()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(bin.filePath("args.txt")), 30000);
        // One argument, the absolute path, followed by the working folder, which is the document's
        // own folder.
        QCOMPARE(read_record(bin.path()),
                 (QStringList{"1", QFileInfo(doc).absoluteFilePath(),
                              QFileInfo(work.path()).canonicalFilePath()}));
    }
};

QTEST_GUILESS_MAIN(TestProgramLauncher)
#include "test_program_launcher.moc"
