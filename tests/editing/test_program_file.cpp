/*
 * Checks how a program file becomes text plus a format and how the two become bytes again. Loading
 * yields a LoadedProgram whose format records line end, final line end and encoding; saving takes
 * that format back, so an unedited file must come out byte for byte the same. Other tests cover
 * decoding without a disk, the checks for UTF-8 and binary content, and files that must be
 * refused. The tests that need files share one temporary folder.
 */
#include "editing/program_file.h"

#include <QTemporaryDir>
#include <QtTest>

// The folder lives as long as the test object and is removed with it. Files in it outlast a single
// test or row, so a name used again is overwritten.
class TestProgramFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // Returns an empty path if the file can't be opened. The QFile closes when it goes out of
    // scope, so the bytes are written out before the caller uses the path.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(bytes);
        return path;
    }

private Q_SLOTS:
    void unedited_round_trip_is_byte_identical_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("lines");
        QTest::newRow("CR LF") << QByteArray("%\r\nO1000\r\nN10 G01 X1.\r\nM30\r\n%\r\n") << 5;
        QTest::newRow("LF") << QByteArray("%\nO1000\nM30\n%\n") << 4;
        QTest::newRow("CR") << QByteArray("%\rO1000\rM30\r%\r") << 4;
        QTest::newRow("no final line end") << QByteArray("%\nO1000\nM30\n%") << 4;
        QTest::newRow("UTF-8") << QByteArray("(MAßE \xc3\xa4)\r\nM30\r\n") << 2;
        QTest::newRow("Latin-1") << QByteArray("(MA\xdf"
                                               "E \xe4)\r\nM30\r\n")
                                 << 2;
        QTest::newRow("blank lines") << QByteArray("\n\nG1\n\n") << 4;
        // The length is needed to get past the NULs. 13 covers the 12 bytes written here and the
        // literal's own closing NUL, so the file ends in a NUL too.
        QTest::newRow("leader NULs and DC4") << QByteArray("\0\0\0\0%\nM30\n%\x14", 13) << 3;
        QTest::newRow("empty") << QByteArray() << 0;
    }
    void unedited_round_trip_is_byte_identical() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, lines);
        const QString path = write("p.nc", bytes);
        QString error;
        auto loaded = load_program_file(path, &error);
        QVERIFY2(loaded, qPrintable(error));
        // Counting breaks and adding 1 would report one line for an empty text, while the table
        // expects 0.
        QCOMPARE(loaded->text().isEmpty() ? 0 : int(loaded->text().count('\n')) + 1, lines);
        QVERIFY(!loaded->text().contains('\r'));
        const QString out = dir_.filePath("out.nc");
        // The text has lost its line ends and encoding by now; the format from loading is what
        // makes the original bytes possible again.
        QVERIFY(save_program_file(out, loaded->text(), loaded->format, &error));
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
    }

    void refused_files_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("folder") << "folder";
        QTest::newRow("binary") << "binary";
        QTest::newRow("device") << "device";
        QTest::newRow("huge") << "huge";
    }
    void refused_files() {
        QFETCH(QString, kind);
        QString path;
        if (kind == "missing")
            path = dir_.filePath("nope.nc");
        else if (kind == "folder")
            path = dir_.path();
        else if (kind == "device")
            path = QStringLiteral("/dev/zero"); // would never end if it were read
        else if (kind == "huge") {
            path = dir_.filePath("huge.nc");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // One byte above the limit, the smallest size that must be refused.
            QVERIFY(f.resize(kMaxProgramFileSize + 1)); // sparse: costs no disk
        } else
            path = QCoreApplication::applicationFilePath(); // this test's own executable
        QString error;
        QVERIFY(!load_program_file(path, &error));
        // The message has to name the file, whatever the reason for the refusal.
        QVERIFY(error.contains(path));
    }

    void format_of_the_bytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("eol");
        QTest::addColumn<bool>("final_eol");
        QTest::addColumn<bool>("latin1");
        QTest::addColumn<QString>("text");
        QTest::newRow("CR LF") << QByteArray("A\r\nB\r\n") << QByteArray("\r\n") << true << false
                               << "A\nB";
        QTest::newRow("CR") << QByteArray("A\rB") << QByteArray("\r") << false << false << "A\nB";
        // The first line end sets the format, here LF, but the text is split at all three kinds.
        // The last CR still counts as a final line end.
        QTest::newRow("mixed: the first one counts")
            << QByteArray("A\nB\r\nC\r") << QByteArray("\n") << true << false << "A\nB\nC";
        // With no line end to go by, CR LF is the default.
        QTest::newRow("no line end: CR LF")
            << QByteArray("M30") << QByteArray("\r\n") << false << false << "M30";
        // In UTF-8, C4 must be followed by a continuation byte. A bracket follows, so the bytes
        // are read as Latin-1.
        QTest::newRow("Latin-1") << QByteArray("(\xc4)\n") << QByteArray("\n") << true << true
                                 << "(Ä)";
    }
    void format_of_the_bytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, eol);
        QFETCH(bool, final_eol);
        QFETCH(bool, latin1);
        QFETCH(QString, text);
        const LoadedProgram p = decode_program(bytes);
        QCOMPARE(p.bytes, bytes);
        QCOMPARE(p.format.eol, eol);
        QCOMPARE(p.format.final_eol, final_eol);
        QCOMPARE(p.format.latin1, latin1);
        QCOMPARE(p.text(), text);
    }

    void text_that_latin1_cannot_hold_is_written_as_utf8() {
        LoadedProgram p = decode_program("(\xc4)\n");
        p.set_text(QStringLiteral("(Ä)\nM30"));
        // The text has no final break; the \n at the end comes from the format's final_eol.
        QCOMPARE(p.bytes, QByteArray("(\xc4)\nM30\n"));
        p.set_text(QStringLiteral("(Ä €)"));
        QVERIFY(!p.format.latin1);
        // One € moves the whole file to UTF-8, so the Ä changes from one byte to two. Mixing both
        // encodings would make the file unreadable as either.
        QCOMPARE(p.bytes, QByteArray("(\xc3\x84 \xe2\x82\xac)\n"));
        QCOMPARE(p.text(), QStringLiteral("(Ä €)"));
    }

    void utf8_validity_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        const QByteArray ascii(100, 'A'); // long runs take the fast path
        QTest::newRow("ASCII") << ascii << true;
        QTest::newRow("two bytes") << ascii + "\xc3\x84" + ascii << true;
        QTest::newRow("three bytes") << QByteArray("\xe2\x82\xac") << true;
        QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << true;
        // E4 opens a three-byte sequence and nothing follows. A check that skips over long ASCII
        // runs must still look at the bytes left at the end.
        QTest::newRow("Latin-1 at the end of a run") << ascii + "\xe4" << false;
        QTest::newRow("overlong") << QByteArray("\xc0\x80") << false;
        // After E0 the next byte must be at least A0, because smaller values have a shorter form.
        QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << false;
        // These bytes would decode to U+D800, half of a surrogate pair, which UTF-8 does not
        // allow.
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
        // Decodes to U+110000, one above the highest code point.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
        QTest::newRow("cut short") << QByteArray("A\xe2\x82") << false;
        QTest::newRow("stray continuation") << QByteArray("A\x80") << false;
    }
    void utf8_validity() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(is_valid_utf8(bytes), valid);
    }

    void binary_detection_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("binary");
        QTest::newRow("program") << QByteArray("%\nO1\nM30\n%\n") << false;
        // 600 NULs around a few readable bytes must still pass as a program, so a plain count or
        // share of NULs can't decide.
        QTest::newRow("long leader")
            << QByteArray(300, '\0') + "%\nM30\n%\n" + QByteArray(300, '\0') << false;
        QTest::newRow("DC2 DC4 XON") << QByteArray("\x12%\nM30\n%\n\x14\x11") << false;
        // The literal is cut after \x7f so that the E is not read as another hex digit, and the
        // length of 20 carries it past the NULs inside.
        QTest::newRow("elf") << QByteArray("\x7f"
                                           "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0",
                                           20)
                             << true;
    }
    void binary_detection() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, binary);
        QCOMPARE(looks_binary(bytes), binary);
    }

    void failed_save_keeps_the_old_file() {
        QString error;
        QVERIFY(!save_program_file(dir_.filePath("no/such/folder/p.nc"), "M30", {}, &error));
        QVERIFY(!error.isEmpty());

        const QString path = write("keep.nc", "OLD\n");
        // The old file itself stays writable; taking write permission from the folder stops new
        // files from being made in it.
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::ExeOwner);
        const bool saved = save_program_file(path, "NEW", {}, &error);
        // Restored before anything below can leave the function, as the folder could not be
        // cleaned up otherwise.
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A save that succeeds shows that the permissions did not hold, so there is no failed save
        // to check.
        if (saved)
            QSKIP("running as root: a read-only folder does not stop writes");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("OLD\n"));
    }
};

// The application object made here is also what applicationFilePath() needs in the binary case
// above.
QTEST_GUILESS_MAIN(TestProgramFile)
#include "test_program_file.moc"
