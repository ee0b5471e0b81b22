// A full disk while Auto Serve saves what a machine sent and rewrites its log. The
// file-size limit of a child process stands in for the full disk: writes beyond it fail
// with EFBIG, as they fail with ENOSPC on a full one. Nothing is lost: the operator is told
// which file failed and why, the received program stays in the editor, and a file that
// was on disk before (an older program of the same name, the log) is still whole.

#include "receive_rig.h"
#include "support/test_files.h"

#include "i18n/text_table.h"
#include "support/forked_child.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct Shop {
    Shop() : rig(dir.path() + "/data/") {
        QDir().mkpath(in());
        QDir().mkpath(data());
        MachineProfile& p = rig.profile;
        p.DefaultExt = ".NC";
        p.DefaultDir = dir.path() + "/";
        p.DefaultSaveDir = in();
        p.EndSecondPercent = true;
        rig.serve->set_auto_serve(true);
        rig.serve->wait_for_command();
    }
    QString in() const { return dir.path() + "/IN/"; }
    QString data() const { return dir.path() + "/data/"; }
    void transmission(const QStringList& lines) {
        rig.machine_sends_lines(lines);
        rig.finish_now();
    }

    QTemporaryDir dir;
    ReceiveRig rig;
};

const QByteArray kOldProgram = "%\r\nO1000 (OLD)\r\nM30\r\n%\r\n";
const QByteArray kOldLog = "%\r\nO0099\r\n(SAVED FILES LOG)\r\n(EARLIER ENTRY)\r\nM30\r\n%\r\n";

} // namespace

class TestDiskFull : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { set_default_texts(); }

    // The program does not fit: it stays in the editor, the operator gets a box naming
    // the file and the reason, and the older program of that name is untouched.
    void received_program_not_saved() {
        Shop shop;
        const QString target = shop.in() + "BRACKET.NC";
        QVERIFY(write_file(target, kOldProgram));
        QVERIFY(write_file(shop.data() + "log.nc", kOldLog));
        QStringList program{"%", "O2000 (NEW BRACKET)"};
        for (int n = 1; n <= 40; ++n)
            program << QString("N%1 G01 X%1.0 Y-%1.5 F200").arg(n * 10);
        program << "M30"
                << "%";

        const int result = run_in_child(
            [&] {
                shop.transmission({"%", "(S* BRACKET)", "%"});
                shop.transmission(program);
                if (shop.rig.box.shown.empty())
                    return 1;
                const ShownMessage& m = shop.rig.box.shown.back();
                if (!m.title.contains(target) || !m.body.contains("too large"))
                    return 2;
                if (shop.rig.text.text() != program.join('\n') || !shop.rig.text.modified())
                    return 3;
                return 0;
            },
            200);
        QCOMPARE(result, 0);
        QCOMPARE(file_bytes(target), kOldProgram);
        QCOMPARE(file_bytes(shop.data() + "log.nc"), kOldLog);
        QCOMPARE(QDir(shop.in()).entryList(QDir::Files), QStringList{"BRACKET.NC"});
    }

    // "Receive Text" into a file that already holds a program, and the disk fills part-way:
    // the operator is told at once, every line received (those written before the disk
    // filled and those after) is in the editor in order, the box at the end names the
    // file, the reason and where the text is, and the older file stays whole.
    void received_text_not_written() {
        QTemporaryDir dir;
        const QString target = dir.filePath("OUT.TXT");
        QVERIFY(write_file(target, kOldProgram));
        ReceiveRig rig(dir.path() + "/", false);
        rig.profile.EndChar20 = true;
        QStringList lines;
        for (int n = 1; n <= 40; ++n)
            lines << QString("N%1 G01 X%1.0 Y-%1.5 F200").arg(n * 10);
        const int result = run_in_child(
            [&] {
                if (!rig.receive->receive_text(target))
                    return 1;
                rig.machine_sends_lines(lines.mid(0, 20));
                // Told at once, before the receive ends.
                const QStringList told = rig.status.notes.filter("Cannot write " + target);
                if (told.isEmpty() || !told.last().contains("too large") ||
                    !told.last().contains("editor") || !rig.box.shown.empty())
                    return 2;
                rig.machine_sends_lines(lines.mid(20));
                rig.machine_sends(QByteArray(1, 0x14));
                rig.finish_now();
                if (rig.state.direct_file || rig.box.shown.size() != 1)
                    return 3;
                const ShownMessage& m = rig.box.shown.back();
                if (!m.title.contains(target) || !m.body.contains("too large") ||
                    !m.body.contains("in the editor"))
                    return 4;
                if (rig.lines() != lines || !rig.text.modified())
                    return 5;
                return rig.controls.busy ? 6 : 0;
            },
            200);
        QCOMPARE(result, 0);
        QCOMPARE(file_bytes(target), kOldProgram);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"OUT.TXT"});
    }

    // The file is written whole, but its folder is gone when the receive ends, so it
    // cannot take its place: what was received is in the editor, not lost with it.
    void received_text_folder_gone() {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("sub");
        const QString target = dir.filePath("sub/OUT.TXT");
        ReceiveRig rig(dir.path() + "/", false);
        rig.profile.EndChar20 = true;
        QVERIFY(rig.receive->receive_text(target));
        const QStringList lines{"%", "O0001", "N10 G00 X0", "", "M30", "%"};
        rig.machine_sends_lines(lines);
        QVERIFY(QDir(dir.filePath("sub")).removeRecursively());
        rig.machine_sends(QByteArray(1, 0x14));
        rig.finish_now();
        QCOMPARE(rig.box.shown.size(), size_t(1));
        QVERIFY(rig.box.shown[0].title.contains(target));
        QVERIFY(rig.box.shown[0].body.contains("in the editor"));
        QCOMPARE(rig.lines(), lines);
        QVERIFY(rig.text.modified());
    }

    // The program fits but the log does not: the program is saved whole, the status line
    // names log.nc and the reason, the old log stays whole, and the server serves on.
    void log_not_written() {
        Shop shop;
        QVERIFY(write_file(shop.data() + "log.nc", kOldLog));
        const QStringList program{"%", "O7", "M30", "%"};

        const int result = run_in_child(
            [&] {
                shop.transmission({"%", "(S* P7)", "%"});
                shop.transmission(program);
                const QStringList failures = shop.rig.status.notes.filter("log.nc");
                if (failures.isEmpty() || !failures.last().contains("too large"))
                    return 1;
                if (!shop.rig.box.shown.empty())
                    return 2;
                // The next request is still answered.
                shop.transmission({"%", "(G* P7)", "%"});
                return shop.rig.sent_texts.size() == 1 ? 0 : 3;
            },
            60);
        QCOMPARE(result, 0);
        QCOMPARE(file_bytes(shop.in() + "P7.NC"), QByteArray("%\r\nO7\r\nM30\r\n%\r\n"));
        QCOMPARE(file_bytes(shop.data() + "log.nc"), kOldLog);
    }
};

QTEST_GUILESS_MAIN(TestDiskFull)
#include "test_disk_full.moc"
