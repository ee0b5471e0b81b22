/*
 * Checks IniFile from raw bytes through lookup and editing to the file on disk. The first half
 * works in memory: bytes go in through from_bytes, are looked up or changed, and to_bytes must
 * give back each untouched line byte for byte. The second half loads and saves real files, each in
 * a temporary folder of its own, and checks that a failure is reported and leaves the old file as
 * it was. Lookup and editing follow the same rules, ignoring case and using the first duplicate,
 * so a value that was set is also the one read next.
 */
#include "settings/ini_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A short write counts as a failure. The file is closed on return, so the code under test finds
// all its bytes.
bool write_file(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// An unreadable file looks like an empty one here; the callers compare with known content, so
// either would fail the test.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Mixes what an edit must leave alone: comments, empty lines, CR LF ends, and blanks around the
// "=" and after the value of CommPort.
const QByteArray kSample = "; machine profiles\r\n"
                           "[Varnel]\r\n"
                           "LastMachine=MILL1\r\n"
                           "\r\n"
                           "[MILL1]\r\n"
                           "CommPort = 3 \r\n"
                           "; the baud rate the control expects\r\n"
                           "CommBaudRate=9600\r\n"
                           "\r\n"
                           "[Lathe]\r\n"
                           "EOB=2\r\n";

} // namespace

class TestIniFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Reading and writing back without changes gives the same bytes.
    void unchanged_round_trip_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("crlf with comments") << kSample;
        QTest::newRow("lf") << QByteArray("[A]\nx=1\n\n;c\n[B]\ny=2\n");
        QTest::newRow("mixed ends") << QByteArray("[A]\r\nx=1\ny=2\r\n");
        // No line end may be added to the last line.
        QTest::newRow("no final line end") << QByteArray("[A]\r\nx=1");
        QTest::newRow("empty") << QByteArray();
        // A CR without LF does not end a line; it is part of the text and must come back.
        QTest::newRow("lone cr kept") << QByteArray("[A]\rx=1\r\r\n");
        QTest::newRow("utf-8 with bom") << QByteArray("\xEF\xBB\xBF[A]\r\nname=Fr\xC3\xA4se\r\n");
        // 0xE4 followed by "s" is not valid UTF-8, so the file is read as Latin-1, where each byte
        // is one character.
        QTest::newRow("latin-1") << QByteArray("[A]\r\nname=Fr\xE4se\r\n");
        // All 256 values, NUL and both line end characters among them. The high bytes in rising
        // order are not valid UTF-8, so this too must survive as Latin-1.
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        QTest::newRow("every byte") << QByteArray("[A]\r\nx=1\r\n" + all + "\r\ny=2\r\n");
    }
    void unchanged_round_trip() {
        QFETCH(QByteArray, bytes);
        QCOMPARE(IniFile::from_bytes(bytes).to_bytes(), bytes);
    }

    void lookup_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact") << kSample << "MILL1"
                               << "CommBaudRate"
                               << "9600";
        QTest::newRow("any case") << kSample << "mill1"
                                  << "COMMBAUDRATE"
                                  << "9600";
        QTest::newRow("blanks trimmed") << kSample << "MILL1"
                                        << "CommPort"
                                        << "3";
        // Blanks and tabs around names and values are dropped, but the blank inside "v w" stays.
        QTest::newRow("blanks in header")
            << QByteArray("[  Mill 2  ]\n  Key\t=\tv w \n") << "mill 2"
            << "key"
            << "v w";
        // The first "=" ends the key; later ones belong to the value.
        QTest::newRow("equals in value") << QByteArray("[A]\nx=a=b\n") << "A"
                                         << "x"
                                         << "a=b";
        QTest::newRow("quotes kept") << QByteArray("[A]\nx=\"(G*\"\n") << "A"
                                     << "x"
                                     << "\"(G*\"";
        // An empty value is still a value, so the default must not replace it.
        QTest::newRow("empty value") << QByteArray("[A]\nx=\n") << "A"
                                     << "x"
                                     << "";
        QTest::newRow("first duplicate key wins") << QByteArray("[A]\nx=1\nX=2\n") << "A"
                                                  << "x"
                                                  << "1";
        QTest::newRow("first duplicate section wins") << QByteArray("[A]\nx=1\n[a]\nx=2\n") << "A"
                                                      << "x"
                                                      << "1";
        // Duplicate sections are not merged: y exists only in the second [a] and counts as
        // missing.
        QTest::newRow("later duplicate section not searched")
            << QByteArray("[A]\nx=1\n[a]\ny=2\n") << "A"
            << "y"
            << "<missing>";
        QTest::newRow("key of another section") << kSample << "Lathe"
                                                << "CommPort"
                                                << "<missing>";
        QTest::newRow("commented key") << QByteArray("[A]\n;x=1\n") << "A"
                                       << "x"
                                       << "<missing>";
        QTest::newRow("key before any section") << QByteArray("x=1\n[A]\n") << "A"
                                                << "x"
                                                << "<missing>";
        QTest::newRow("line without equals is no key") << QByteArray("[A]\nx\nx=2\n") << "A"
                                                       << "x"
                                                       << "2";
        // Without its "]" the line opens no section, so x belongs to none.
        QTest::newRow("unclosed header is no section") << QByteArray("[A\nx=1\n") << "A"
                                                       << "x"
                                                       << "<missing>";
        // The last "]" on the line closes the header, so a name may contain one.
        QTest::newRow("bracket inside name") << QByteArray("[A]B]\nx=1\n") << "A]B"
                                             << "x"
                                             << "1";
        // Lines such as "===" and "=5" have no key name and are passed over, without ending the
        // section they stand in.
        QTest::newRow("garbage around")
            << QByteArray("\x01\x02garbage\n[A]\n===\n\xFF\xFE\nx=1\n=5\n") << "A"
            << "x"
            << "1";
    }
    void lookup() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const IniFile ini = IniFile::from_bytes(bytes);
        // The default is a text no row uses as a value, so a missing key differs from an empty
        // one, and has_key must agree with it.
        QCOMPARE(ini.value(section, key, "<missing>"), expected);
        QCOMPARE(ini.has_key(section, key), expected != "<missing>");
    }

    void numbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<bool>("asBool");
        // Defaults are 42 and true, so that a fallback is visible.
        QTest::newRow("plain") << "12" << 12 << true;
        QTest::newRow("zero") << "0" << 0 << false;
        QTest::newRow("negative") << "-3" << -3 << true;
        QTest::newRow("plus sign") << "+4" << 4 << true;
        QTest::newRow("blanks") << "  7  " << 7 << true;
        QTest::newRow("word") << "yes" << 42 << true;
        // The whole text must be a number; the leading 12 is not taken by itself.
        QTest::newRow("trailing letters") << "12abc" << 42 << true;
        QTest::newRow("empty") << "" << 42 << true;
        QTest::newRow("fraction") << "1.5" << 42 << true;
        // Larger than an int can hold (2147483647), so it counts as no number and is not cut down.
        QTest::newRow("too large") << "99999999999" << 42 << true;
    }
    void numbers() {
        QFETCH(QString, text);
        QFETCH(int, asInt);
        QFETCH(bool, asBool);
        const IniFile ini = IniFile::from_bytes("[A]\nk=" + text.toUtf8() + "\n");
        // No row holds a real 42, so asInt == 42 marks the rows without a usable number, and the
        // check with false as the default relies on that.
        QCOMPARE(ini.int_value("A", "k", 42), asInt);
        QCOMPARE(ini.bool_value("A", "k", true), asBool);
        // false as the default: a non-number must give it back too
        QCOMPARE(ini.bool_value("A", "k", false), asInt == 42 ? false : asBool);
        QCOMPARE(ini.int_value("A", "missing", 42), 42);
    }

    void listing() {
        const IniFile ini =
            IniFile::from_bytes("[Varnel]\n[MILL1]\nb=1\na=2\nB=3\n[Lathe]\n[mill1]\nc=4\n");
        // [mill1] repeats [MILL1] in another case, so it is listed once, in the first spelling.
        QCOMPARE(ini.sections(), (QStringList{"Varnel", "MILL1", "Lathe"}));
        // B repeats b, and c stands in the second section, which lookup does not reach either; the
        // list holds only keys whose value can be read.
        QCOMPARE(ini.keys("Mill1"), (QStringList{"b", "a"}));
        QVERIFY(ini.keys("none").isEmpty());
        QVERIFY(ini.has_section("LATHE"));
        QVERIFY(!ini.has_section("Dirs"));
    }

    // Every edit changes only the lines it must; comments, blanks, order and line ends stay.
    void edits_keep_other_lines_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        // The key keeps its spelling and the blanks around "="; only the old value and the blank
        // after it are replaced.
        QTest::newRow("update keeps spelling and blanks")
            << kSample << "mill1"
            << "COMMPORT"
            << "5" << QByteArray(kSample).replace("CommPort = 3 ", "CommPort = 5");
        // The new line follows the last key, not the end of the section, so the empty line before
        // [B] still separates the two.
        QTest::newRow("new key after the last key line, before comment and blank")
            << QByteArray("[A]\r\nx=1\r\n; note\r\n\r\n[B]\r\ny=2\r\n") << "a"
            << "z"
            << "9" << QByteArray("[A]\r\nx=1\r\nz=9\r\n; note\r\n\r\n[B]\r\ny=2\r\n");
        QTest::newRow("new key in a section without keys")
            << QByteArray("[A]\n\n[B]\n") << "A"
            << "x"
            << "1" << QByteArray("[A]\nx=1\n\n[B]\n");
        // The old last line gains a CR LF, and the new one takes over its missing line end.
        QTest::newRow("new key in the last section, no final line end")
            << QByteArray("[A]\r\nx=1") << "A"
            << "y"
            << "2" << QByteArray("[A]\r\nx=1\r\ny=2");
        // A new section is set off by an empty line, and the new lines take the LF the file
        // already uses.
        QTest::newRow("new section at the end, lf file")
            << QByteArray("; top\n[A]\nx=1\n") << "Default"
            << "EOB"
            << "0" << QByteArray("; top\n[A]\nx=1\n\n[Default]\nEOB=0\n");
        // The empty line at the end already separates the sections, so no second one is added.
        QTest::newRow("new section after a trailing blank")
            << QByteArray("[A]\r\nx=1\r\n\r\n") << "B"
            << "y"
            << "2" << QByteArray("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
        // With no line to copy the style from, CR LF is used, and no empty line goes before the
        // first section.
        QTest::newRow("new section in an empty file")
            << QByteArray() << "Varnel"
            << "LastMachine"
            << "MILL1" << QByteArray("[Varnel]\r\nLastMachine=MILL1\r\n");
        // Lookup reads the first duplicate, so a change to the second would have no effect on what
        // is read.
        QTest::newRow("update goes to the first duplicate section")
            << QByteArray("[A]\nx=1\n[A]\nx=2\n") << "A"
            << "x"
            << "3" << QByteArray("[A]\nx=3\n[A]\nx=2\n");
        QTest::newRow("update goes to the first duplicate key")
            << QByteArray("[A]\nx=1\nx=2\n") << "A"
            << "x"
            << "3" << QByteArray("[A]\nx=3\nx=2\n");
        // Written as it is, this value would open a second [Varnel] section. Each line break, CR
        // LF counting as one, becomes a single blank.
        QTest::newRow("line breaks in a value become blanks")
            << QByteArray("[A]\nx=1\n") << "A"
            << "x"
            << "a\r\n[Varnel]\nb" << QByteArray("[A]\nx=a [Varnel] b\n");
        QTest::newRow("latin-1 file stays latin-1")
            << QByteArray("[A]\nn=\xE4\n") << "A"
            << "m" << QString::fromUtf8("\xC3\xBC") << QByteArray("[A]\nn=\xE4\nm=\xFC\n");
        // The euro sign does not exist in Latin-1, so the whole file changes encoding: the old
        // 0xE4 is rewritten as 0xC3 0xA4 and still reads as the same letter.
        QTest::newRow("latin-1 file that needs more becomes utf-8")
            << QByteArray("[A]\nn=\xE4\n") << "A"
            << "m" << QString::fromUtf8("\xE2\x82\xAC")
            << QByteArray("[A]\nn=\xC3\xA4\nm=\xE2\x82\xAC\n");
        // Written as Latin-1 once "\xE9" is gone, the file would read as UTF-8 and "n"
        // would change from two characters to one.
        QTest::newRow("latin-1 file that would read back as utf-8 becomes utf-8")
            << QByteArray("[A]\nn=\xC3\xA9\nm=\xE9\n") << "A"
            << "m"
            << "x" << QByteArray("[A]\nn=\xC3\x83\xC2\xA9\nm=x\n");
    }
    void edits_keep_other_lines() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        IniFile ini = IniFile::from_bytes(before);
        ini.set_value(section, key, value);
        QCOMPARE(ini.to_bytes(), after);
        // Read again, every value is what it was before the edit or what was set.
        const IniFile again = IniFile::from_bytes(after);
        // Compares the model in memory with a fresh reading of the expected bytes, so a change of
        // encoding that alters some other value shows up as well.
        for (const QString& s : ini.sections()) {
            for (const QString& k : ini.keys(s))
                QCOMPARE(again.value(s, k), ini.value(s, k));
        }
    }

    void typed_setters_and_read_back() {
        IniFile ini;
        // Setting a value in an empty IniFile creates the section and the key.
        ini.set_int("M", "CommPort", 7);
        ini.set_bool("M", "AutoServe", true);
        ini.set_bool("M", "SkipComments", false);
        QCOMPARE(ini.value("M", "AutoServe"), QString("1"));
        QCOMPARE(ini.value("M", "SkipComments"), QString("0"));
        const IniFile back = IniFile::from_bytes(ini.to_bytes());
        // Each default in these checks differs from the stored value, so a failed lookup cannot
        // pass for a correct one.
        QCOMPARE(back.int_value("m", "commport", 1), 7);
        QVERIFY(back.bool_value("M", "AutoServe", false));
        QVERIFY(!back.bool_value("M", "SkipComments", true));
    }

    void erase_and_remove() {
        IniFile ini = IniFile::from_bytes("; head\r\n[A]\r\nx=1\r\n\r\n[B]\r\n; b's note\r\n"
                                          "y=2\r\n\r\n[a]\r\nz=3\r\n[C]\r\nw=4");
        // Removes [A] and also the later [a]. If the duplicate stayed, it would become the first
        // match and the erased section would seem to return with other values.
        ini.erase_section("A");
        QCOMPARE(ini.to_bytes(),
                 QByteArray("; head\r\n[B]\r\n; b's note\r\ny=2\r\n\r\n[C]\r\nw=4"));
        QVERIFY(!ini.has_section("a"));
        ini.remove_key("B", "Y");
        // Removing something that is not there changes nothing; the comparison below covers both
        // calls.
        ini.remove_key("B", "missing");
        ini.remove_key("none", "y");
        QCOMPARE(ini.to_bytes(), QByteArray("; head\r\n[B]\r\n; b's note\r\n\r\n[C]\r\nw=4"));
        // C is the last section and has no final line end. The empty line before it goes too, so
        // the file does not end in a stray blank line.
        ini.erase_section("C");
        ini.erase_section("none");
        QCOMPARE(ini.to_bytes(), QByteArray("; head\r\n[B]\r\n; b's note\r\n"));
    }

    // Hostile input is read as far as it goes and never crashes.
    void robust_reading_data() {
        // Every row ends with a readable x=1 in [A], which must be found whatever comes before it.
        QTest::addColumn<QByteArray>("bytes");
        QByteArray huge(1024 * 1024, 'x');
        QTest::newRow("1 MB line") << QByteArray("[A]\r\n" + huge + "\r\nx=1\r\n");
        QTest::newRow("1 MB value") << QByteArray("[A]\r\nbig=" + huge + "\r\nx=1\r\n");
        // The long header has no closing bracket, so it opens no section, and [A] after it is read
        // as usual.
        QTest::newRow("1 MB header") << QByteArray("[" + huge + "\r\n[A]\r\nx=1\r\n");
        QByteArray binary;
        // 73 is odd, so each run of 256 steps gives every byte value once; 4096 bytes make 16 such
        // runs, starting 11, 84, 157. The same bytes come on every run of the test.
        for (int i = 0; i < 4096; ++i)
            binary.append(char((i * 73 + 11) % 256));
        QTest::newRow("binary before") << QByteArray(binary + "\n[A]\nx=1\n");
        static const char nul[] = "[A]\nq=a\0b\nx=1\n";
        // The explicit length keeps the NUL inside the value, and the - 1 leaves out the one that
        // ends the literal.
        QTest::newRow("nul bytes") << QByteArray(nul, sizeof(nul) - 1);
        // 0xC3 needs a following byte from 0x80 to 0xBF, and 0x28 is not one.
        QTest::newRow("invalid utf-8") << QByteArray("[A]\n\xC3\x28\nx=1\n");
    }
    void robust_reading() {
        QFETCH(QByteArray, bytes);
        IniFile ini = IniFile::from_bytes(bytes);
        QCOMPARE(ini.value("A", "x"), QString("1"));
        // Checked before the edit: merely looking up a value must not change a byte.
        QCOMPARE(ini.to_bytes(), bytes);
        ini.set_value("A", "x", "2");
        QCOMPARE(IniFile::from_bytes(ini.to_bytes()).value("A", "x"), QString("2"));
    }

    void load_problems_are_reported() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString error;
        // A failed load still returns an object that can be used, with no sections; only the error
        // text tells it from an empty file.
        IniFile missing = IniFile::load(dir.filePath("none.ini"), &error);
        QVERIFY(error.contains("none.ini"));
        QVERIFY(missing.sections().isEmpty());

        error.clear();
        // A folder by the name of the file exists but cannot be read as one, and the message has
        // to say so.
        QVERIFY(QDir(dir.path()).mkdir("DNC.ini"));
        IniFile folder = IniFile::load(dir.filePath("DNC.ini"), &error);
        QVERIFY2(error.contains("folder"), qPrintable(error));
        QVERIFY(folder.sections().isEmpty());

        const QString file = dir.filePath("ok.ini");
        QVERIFY(write_file(file, kSample));
        // Old text must be gone after a successful load, because callers take an empty error as
        // success.
        error = "stale";
        QCOMPARE(IniFile::load(file, &error).value("Varnel", "LastMachine"), QString("MILL1"));
        QVERIFY(error.isEmpty());
    }

    void unreadable_file_is_reported() {
        // Permissions do not stop root from reading, so the load would succeed and the checks
        // below would fail.
        if (geteuid() == 0)
            QSKIP("root reads every file");
        QTemporaryDir dir;
        const QString file = dir.filePath("DNC.ini");
        QVERIFY(write_file(file, kSample));
        // Writing stays allowed and only reading is denied, so the refusal to write must come from
        // the failed read.
        QVERIFY(QFile::setPermissions(file, QFileDevice::WriteOwner));
        QString error;
        QVERIFY(IniFile::load(file, &error).sections().isEmpty());
        QVERIFY(!error.isEmpty());
        // A write must not replace a file it could not read.
        QVERIFY(!write_profile_string(file, "Varnel", "LastMachine", "X", &error));
        // Without the read permission back, read_file would return nothing and the comparison
        // would fail.
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(read_file(file), kSample);
    }

    void save_replaces_the_file() {
        QTemporaryDir dir;
        const QString file = dir.filePath("DNC.ini");
        QVERIFY(write_file(file, kSample));
        IniFile ini = IniFile::load(file);
        ini.set_value("MILL1", "CommBaudRate", "19200");
        QString error = "stale";
        QVERIFY(ini.save(file, &error));
        QVERIFY(error.isEmpty());
        QCOMPARE(read_file(file), QByteArray(kSample).replace("9600", "19200"));
        // The folder must hold just the one file, so a save leaves no temporary file beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"DNC.ini"});
    }

    void failed_save_leaves_the_old_file() {
        QTemporaryDir dir;
        QString error;
        IniFile ini = IniFile::from_bytes(kSample);

        // The target is a folder.
        const QString folder = dir.filePath("DNC.ini");
        // The folder has something in it, so a save that deleted or replaced the target would show
        // as the loss of "inside".
        QVERIFY(QDir(dir.path()).mkpath("DNC.ini/inside"));
        QVERIFY(!ini.save(folder, &error));
        QVERIFY2(error.contains("DNC.ini"), qPrintable(error));
        QVERIFY(QFileInfo(folder + "/inside").isDir());

        // The folder of the target does not exist.
        error.clear();
        // A save does not create the folder of its target; it fails and says why.
        QVERIFY(!ini.save(dir.filePath("missing/DNC.ini"), &error));
        QVERIFY(!error.isEmpty());

        // A folder the writer cannot create files in.
        error.clear();
        QVERIFY(!write_profile_string(folder, "Varnel", "LastMachine", "X", &error));
        QVERIFY(QFileInfo(folder + "/inside").isDir());
    }

    // The disk fills up part-way through the write: the old file must survive whole.
    void save_failing_halfway_leaves_the_old_file() {
        QTemporaryDir dir;
        const QString file = dir.filePath("DNC.ini");
        QVERIFY(write_file(file, kSample));
        IniFile ini = IniFile::load(file);
        // 64 KB is far above the 4096 byte limit set below, so the write must break off, while the
        // old file is well under it.
        ini.set_value("MILL1", "Notes", QString(64 * 1024, 'n'));

        struct rlimit old_limit {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        // By default this signal ends the process when a file grows past its limit. Ignored, the
        // write returns an error that save can report.
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old_limit;
        // Only the soft limit is lowered; the hard one stays, so an ordinary user can raise it
        // again afterwards.
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString error;
        const bool saved = ini.save(file, &error);
        // Both settings are put back before any check, since a failing QVERIFY returns at once and
        // would leave the limit on for the tests that follow.
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);

        QVERIFY(!saved);
        QVERIFY(!error.isEmpty());
        // The old content must be whole, which rules out writing straight into the target; the
        // folder list then shows that the partial file is gone too.
        QCOMPARE(read_file(file), kSample);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"DNC.ini"});
    }

    void write_profile_string_creates_and_updates() {
        QTemporaryDir dir;
        const QString file = dir.filePath("DNC.ini");
        QString error;
        // The file does not exist yet, which is no error here: it is created. This differs from a
        // file that exists but cannot be read, where the write is refused.
        QVERIFY(write_profile_string(file, "Varnel", "LastMachine", "MILL1", &error));
        QCOMPARE(read_file(file), QByteArray("[Varnel]\r\nLastMachine=MILL1\r\n"));
        QVERIFY(write_file(file, kSample));
        // Section and key are found in any case, and the file keeps its own spelling of both; only
        // the value changes.
        QVERIFY(write_profile_string(file, "varnel", "lastmachine", "Lathe", &error));
        QCOMPARE(read_file(file), QByteArray(kSample).replace("=MILL1", "=Lathe"));
    }
};

// QCoreApplication is enough here, as nothing in these tests needs a window.
QTEST_GUILESS_MAIN(TestIniFile)
#include "test_ini_file.moc"
