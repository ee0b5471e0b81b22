// The settings file under the faults of a process and a disk: killed at any moment while
// it is rewritten (configuration, Select Start, last machine, the machines window's
// rename and reorder), DNC.ini is the old file or the new one, never partial nor missing; on a
// full disk the operator is told which file failed and why, and DNC.ini stays whole.

#include "core/main_state.h"
#include "core/memory_views.h"
#include "core/messenger.h"
#include "recording_profile_host.h"
#include "remote/remote_settings.h"
#include "settings/machine_list.h"
#include "settings/profile_store.h"
#include "support/forked_child.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <poll.h>
#include <unistd.h>

namespace {

const QByteArray kIni = "; Varnel settings\r\n"
                        "[Varnel]\r\n"
                        "LanguageFile=Default - English\r\n"
                        "LastMachine=MILL1\r\n"
                        "\r\n"
                        "[MILL1]\r\n"
                        "CommPort=3\r\n"
                        "CommBaudRate=2400\r\n"
                        "\r\n"
                        "[Lathe]\r\n"
                        "CommPort=4\r\n";

struct Shop {
    Shop() {
        write(kIni);
        store.read_global_settings();
        store.read_setting_values("MILL1");
    }
    QString path() const { return dir.filePath("DNC.ini"); }
    void write(const QByteArray& bytes) {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    QByteArray read() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Every way the program rewrites DNC.ini, in turn: the configuration saved with two
    // different profiles, Select Start, the last machine, and the machines window's rename
    // (and back) and reorder (both ways). Steps repeat every 16; the same step number
    // always does the same thing to the same file.
    void rewrite(int step) {
        MachineProfile& p = store.profile();
        QString error;
        switch (step % 8) {
        case 0:
            p.CommBaudRate = 9600;
            p.DefaultExt = ".NC";
            p.BeforeString = "%<13><10>";
            store.set_settings("MILL1");
            break;
        case 1:
            store.write_select_start("MILL1", step % 16 == 1);
            break;
        case 2:
            p.CommBaudRate = 2400;
            p.DefaultExt = ".TAP";
            p.BeforeString.clear();
            store.set_settings("Lathe");
            break;
        case 3:
            store.write_last_machine(step % 16 == 3 ? "Lathe" : "MILL1", &error);
            break;
        case 4: {
            bool renamed = false;
            rename_machine(path(), "Lathe", step % 16 == 4 ? "Lathe 2" : "LATHE", &renamed, &error);
            break;
        }
        case 5: {
            bool renamed = false;
            rename_machine(path(), step % 16 == 5 ? "Lathe 2" : "LATHE", "Lathe", &renamed, &error);
            break;
        }
        case 6:
            rebuild_in_order(path(), {"Lathe", "MILL1"}, &error);
            break;
        default:
            rebuild_in_order(path(), {"MILL1", "Lathe"}, &error);
        }
    }
    static constexpr int kCycle = 16;

    QTemporaryDir dir;
    MainState state;
    RemoteSettings remote;
    MemoryStatusView status;
    MemoryMessageBox box;
    Messenger messenger{remote, status, box};
    RecordingProfileHost host;
    ProfileStore store{dir.path() + "/", state, messenger, remote, host};
};

// Waits up to ten seconds for a byte from the child.
bool child_ready(int fd) {
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    return poll(&p, 1, 10000) == 1 && read(fd, &c, 1) == 1;
}

} // namespace

class TestSettingsFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A child rewrites DNC.ini in a loop and is killed at a random moment, many times
    // over: what is on disk is always one of the complete versions the rewrites produce.
    void killed_while_rewriting_leaves_old_or_new() {
        Shop shop;
        // The versions: from the starting file, each step of three full cycles, beginning
        // at each of the rewrites. Every later cycle repeats the last.
        QSet<QByteArray> versions{shop.read()};
        for (int first = 0; first < Shop::kCycle; ++first) {
            shop.write(kIni);
            for (int step = first; step < first + 3 * Shop::kCycle; ++step) {
                shop.rewrite(step);
                versions.insert(shop.read());
            }
        }
        QVERIFY(versions.size() >= 8);

        QSet<QByteArray> seen;
        for (int round = 0; round < 64; ++round) {
            shop.write(kIni);
            const int first = round % Shop::kCycle;
            int ready[2];
            QCOMPARE(pipe(ready), 0);
            const pid_t pid = start_child([&] {
                // Each round begins at another rewrite, so that a slow disk, where the kill
                // comes during the second rewrite, still leaves different versions.
                for (int step = first;; ++step) {
                    shop.rewrite(step);
                    if (step == first && write(ready[1], "r", 1) != 1)
                        return 1;
                }
            });
            QVERIFY(pid > 0);
            const bool started = child_ready(ready[0]);
            if (started)
                usleep(QRandomGenerator::global()->bounded(20000));
            kill_child(pid);
            close(ready[0]);
            close(ready[1]);
            QVERIFY(started);
            const QByteArray now = shop.read();
            QVERIFY2(versions.contains(now), now.constData());
            seen.insert(now);
            // A kill in the instant between the new file getting its work name and the
            // rename over DNC.ini leaves that work file (DNC.ini.XXXXXX) behind; it then
            // holds a complete version too. Any other file is a fault.
            const QRegularExpression work_name("^DNC\\.ini\\.[A-Za-z0-9]{6}$");
            for (const QString& name :
                 QDir(shop.dir.path()).entryList(QDir::Files | QDir::Hidden)) {
                if (name == "DNC.ini")
                    continue;
                QVERIFY2(work_name.match(name).hasMatch(), qPrintable(name));
                QFile work(shop.dir.filePath(name));
                QVERIFY(work.open(QIODevice::ReadOnly));
                QVERIFY2(versions.contains(work.readAll()), qPrintable(name));
                work.close();
                QVERIFY(work.remove());
            }
        }
        // The kills landed at different points of the loop.
        QVERIFY(seen.size() >= 2);
    }

    // A full disk (the file-size limit of a child stands in for it) during each rewrite:
    // the rewrite fails, the operator is told about DNC.ini, and the file is as it was.
    void full_disk_keeps_the_old_file_data() {
        QTest::addColumn<int>("step");
        QTest::newRow("configuration saved") << 0;
        QTest::newRow("select start") << 1;
        QTest::newRow("last machine") << 3;
    }
    void full_disk_keeps_the_old_file() {
        QFETCH(int, step);
        Shop shop;
        const QByteArray before = shop.read();
        const int result = run_in_child(
            [&] {
                const int boxes = int(shop.box.shown.size());
                if (step == 3) {
                    QString error;
                    if (shop.store.write_last_machine("Lathe", &error))
                        return 1;
                    return error.contains("DNC.ini") && error.contains("too large") ? 0 : 2;
                }
                shop.rewrite(step);
                if (int(shop.box.shown.size()) != boxes + 1)
                    return 3;
                const ShownMessage& m = shop.box.shown.back();
                return (m.title + m.body).contains("DNC.ini") && m.body.contains("too large") ? 0
                                                                                              : 4;
            },
            64);
        QCOMPARE(result, 0);
        QCOMPARE(shop.read(), before);
        // With room again the same rewrite goes through.
        shop.rewrite(step);
        QVERIFY(shop.read() != before);
    }
};

QTEST_GUILESS_MAIN(TestSettingsFaults)
#include "test_settings_faults.moc"
