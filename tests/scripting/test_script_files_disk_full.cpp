// A full disk under a script's files: the script file written line by line (CreateFile,
// WriteToFile), from a utility script and from the Input hook that copies each received
// line, and the print buffer saved over an older file (SavePrint). The file-size limit
// of a child process stands in for the full disk (writes beyond it fail with EFBIG, as
// they fail with ENOSPC on a full one). The script gets a run-time error naming the file
// and the system's reason, shown in the "Script Error" box; never a silent success.
// SavePrint leaves an older file whole; the script file ends with its last whole line.
#include "scripting/script_host.h"
#include "support/forked_child.h"
#include "support/test_files.h"

#include "../transfer/send_rig.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr long long kLimit = 300; // bytes a file may hold: the disk fills after that

// Each line of `bytes` ends with CR LF and is "N<k> G01 X<k>.5" for k = 1, 2, ...
bool whole_numbered_lines(const QByteArray& bytes, int* count) {
    if (!bytes.isEmpty() && !bytes.endsWith("\r\n"))
        return false;
    const QList<QByteArray> lines = bytes.split('\n');
    int k = 0;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        ++k;
        if (lines[i] != "N" + QByteArray::number(k) + " G01 X" + QByteArray::number(k) + ".5\r")
            return false;
    }
    *count = k;
    return true;
}

} // namespace

class TestScriptFilesDiskFull : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<SendRig> rig_;
    std::unique_ptr<ScriptHost> host_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    bool run(const QByteArray& source) {
        static int n = 0;
        QByteArray text = source;
        text.replace("$", dir_.path().toUtf8());
        const QString p = path(QStringLiteral("u%1.pcu").arg(++n));
        return write_file(p, text) && host_->run_utility_script(p);
    }

    // The one box the failure gave: a script error naming `file` and the reason.
    bool reported(const QString& file) const {
        const auto& shown = rig_->box.shown;
        return shown.size() == 1 && shown[0].title == "Script Error" &&
               shown[0].body.contains(file) && shown[0].body.contains("File too large");
    }

private Q_SLOTS:
    void init() {
        rig_ = std::make_unique<SendRig>();
        rig_->ctx->data_folder = dir_.path() + "/";
        host_ = std::make_unique<ScriptHost>(*rig_->ctx, ScriptServices{});
        for (const QString& f : QDir(dir_.path()).entryList(QDir::Files))
            QFile::remove(path(f));
    }
    void cleanup() {
        host_.reset();
        rig_.reset();
    }

    // A utility script writes more lines than fit: the write that fails is the error,
    // the file keeps only whole lines, and a later WriteToFile to the same file (a line
    // short enough to fit) fails too instead of leaving a gap.
    void write_to_file_stops_at_a_whole_line() {
        const QString out = path("out.txt");
        const int result = run_in_child(
            [&] {
                if (run("CreateFile \"$/out.txt\"\nFor k = 1 To 100\n"
                        "WriteToFile \"N\" & k & \" G01 X\" & k & \".5\"\nNext\n"))
                    return 1;
                if (!reported(out))
                    return 2;
                rig_->box.shown.clear();
                if (run("WriteToFile \"N\"\n"))
                    return 3;
                if (!reported(out) || !host_->last_error().contains("an earlier line"))
                    return 4;
                // Closed and created again, the file takes lines again.
                return run("CloseFile\nCreateFile \"$/out.txt\"\nWriteToFile \"N1 G01 X1.5\"\n"
                           "CloseFile\n")
                           ? 0
                           : 5;
            },
            kLimit);
        QCOMPARE(result, 0);
        QCOMPARE(read_file(out), QByteArray("N1 G01 X1.5\r\n"));
    }

    // The same without the second run: what is on disk after the failure.
    void write_to_file_leaves_no_half_line() {
        const QString out = path("out.txt");
        const int result = run_in_child(
            [&] {
                const bool ok = run("CreateFile \"$/out.txt\"\nFor k = 1 To 100\n"
                                    "WriteToFile \"N\" & k & \" G01 X\" & k & \".5\"\nNext\n");
                host_->script_file.close();
                return !ok && reported(out) ? 0 : 1;
            },
            kLimit);
        QCOMPARE(result, 0);
        const QByteArray bytes = read_file(out);
        int lines = 0;
        QVERIFY2(whole_numbered_lines(bytes, &lines), bytes.right(40).constData());
        // As many lines as fit, not fewer: the next one would not have.
        const int next = lines + 1;
        const qsizetype next_size = QByteArray("N" + QByteArray::number(next) + " G01 X" +
                                               QByteArray::number(next) + ".5\r\n")
                                        .size();
        QVERIFY(bytes.size() <= kLimit);
        QVERIFY2(bytes.size() + next_size > kLimit, qPrintable(QString::number(bytes.size())));
    }

    // The Input hook copies each received line into its file: the first line that does
    // not fit gives one box, the hook is left out for the rest of the reception, and every
    // line still reaches the editor as it came.
    void input_hook_copy_fails_once() {
        QVERIFY(write_file(path("copy.pcu"), "If Global1 = 0 Then\nCreateFile \"" +
                                                 dir_.path().toUtf8() +
                                                 "/copy.txt\"\nGlobal1 = 1\nElse\n"
                                                 "WriteToFile GetIOLine\nEnd If\n"));
        rig_->profile.InputFilter = path("copy.pcu");
        const int result = run_in_child(
            [&] {
                host_->start_of_receive();
                for (int k = 1; k <= 60; ++k) {
                    const QString line = QString("N%1 G01 X%1.5").arg(k);
                    if (host_->input_line(line) != line)
                        return 1;
                }
                host_->script_file.close();
                return reported(path("copy.txt")) ? 0 : 2;
            },
            kLimit);
        QCOMPARE(result, 0);
        int lines = 0;
        const QByteArray bytes = read_file(path("copy.txt"));
        QVERIFY2(whole_numbered_lines(bytes, &lines), bytes.right(40).constData());
        QVERIFY(lines > 5);
    }

    // SavePrint replaces a file: on a full disk the older file stays as it was.
    void save_print_keeps_the_older_file() {
        const QByteArray old = "OLD REPORT\r\nKEEP ME\r\n";
        QVERIFY(write_file(path("report.txt"), old));
        const int result = run_in_child(
            [&] {
                if (run("For k = 1 To 100\nPrint \"N\" & k & \" G01 X\" & k & \".5\"\nNext\n"
                        "SavePrint \"report.txt\"\n"))
                    return 1;
                return reported(path("report.txt")) ? 0 : 2;
            },
            kLimit);
        QCOMPARE(result, 0);
        QCOMPARE(read_file(path("report.txt")), old);
        // Nothing else is left in the folder (no work file).
        QCOMPARE(QDir(dir_.path()).entryList({"report*"}, QDir::Files), QStringList{"report.txt"});
    }
};

QTEST_GUILESS_MAIN(TestScriptFilesDiskFull)
#include "test_script_files_disk_full.moc"
