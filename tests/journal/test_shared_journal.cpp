// The journal shared by several servers: a real PostgreSQL cluster that the test makes in
// a temporary folder, starts, stops in the middle of a run of rows and revisions and starts
// again. Both wait in the local file and arrive once and in order, as the psql client reads
// them. Without the PostgreSQL server binaries the cluster tests are skipped.
#include "journal/journal_database.h"
#include "journal/journal_writer.h"
#include "journal/remote_journal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {

struct Run {
    int exit_code = -1;
    QString out;
};

// Every command has a time limit: a cluster that does not answer fails the test, never
// holds it.
Run run(const QString& program, const QStringList& args, int limit_ms = 60000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(20000))
        return r;
    if (!p.waitForFinished(limit_ms)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAll());
    return r;
}

QString server_bin() {
    QStringList versions = QDir("/usr/lib/postgresql").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions) {
        const QString bin = "/usr/lib/postgresql/" + v + "/bin/";
        if (QFile::exists(bin + "initdb") && QFile::exists(bin + "pg_ctl") &&
            QFile::exists(bin + "psql"))
            return bin;
    }
    return {};
}

int free_port() {
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost, 0) ? s.serverPort() : 0;
}

const QByteArray kFirst = "%\nO1\nN10 G01 X1. F100\nM30\n%\n";
const QByteArray kSecond = "%\nO2\nN10 G01 X2. F150\nM30\n%\n";

JournalRow row(int i) {
    JournalRow r;
    r.ended = QDateTime::currentDateTimeUtc();
    r.started = r.ended.addSecs(-5);
    r.machine = QString("M%1").arg(i);
    r.direction = "Send";
    r.kind = "send";
    r.path = "/p/O1.NC";
    r.sha256 = QString(64, 'c');
    r.outcome = "Finished";
    r.initiator = "operator";
    return r;
}

} // namespace

class TestSharedJournal : public QObject {
    Q_OBJECT
    QString bin_;
    std::unique_ptr<QTemporaryDir> dir_;
    int port_ = 0;
    bool running_ = false;

    // The server refuses to run as root: then it runs as the postgres account.
    Run as_server_user(const QString& tool, const QStringList& args) {
        if (::geteuid() != 0)
            return run(bin_ + tool, args);
        return run("runuser", QStringList{"-u", "postgres", "--", bin_ + tool} + args);
    }
    QString cluster() const { return dir_->path() + "/data"; }
    bool start() {
        const Run r = as_server_user(
            "pg_ctl", {"-D", cluster(), "-l", dir_->path() + "/server.log", "-w", "-t", "30", "-o",
                       QString("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                           .arg(port_)
                           .arg(dir_->path()),
                       "start"});
        running_ = r.exit_code == 0;
        return running_;
    }
    bool stop() {
        const Run r = as_server_user(
            "pg_ctl", {"-D", cluster(), "-m", "immediate", "-w", "-t", "30", "stop"});
        running_ = r.exit_code != 0 && running_;
        return r.exit_code == 0;
    }
    QString url() const { return QString("postgresql://varnel@127.0.0.1:%1/journal").arg(port_); }
    // What the shared journal holds, read with the psql client.
    QString psql(const QString& sql) {
        const Run r = run(bin_ + "psql", {"-h", "127.0.0.1", "-p", QString::number(port_), "-U",
                                          "varnel", "-d", "journal", "-At", "-c", sql});
        return r.exit_code == 0 ? r.out.trimmed() : "psql failed: " + r.out;
    }

    // A program saved and kept as a revision.
    void keep(JournalWriter& writer, const QString& name, const QByteArray& bytes) {
        const QString path = dir_->path() + "/" + name;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        f.close();
        writer.keep_revision("MILL1", path);
    }
    // The three revisions, once each and in order; the two programs once each, their
    // bytes whole (the server's own sha256() of them agrees).
    void check_revisions() {
        QCOMPARE(psql("SELECT string_agg(program, ',' ORDER BY id) FROM revisions"),
                 QString("O1.NC,O2.NC,O3.NC"));
        QCOMPARE(psql("SELECT count(*) FROM programs"), QString("2"));
        QCOMPARE(psql("SELECT bool_and(encode(sha256(content), 'hex') = sha256) FROM programs"),
                 QString("t"));
        QCOMPARE(psql("SELECT sha256 FROM revisions WHERE program = 'O2.NC'"),
                 QString(QCryptographicHash::hash(kSecond, QCryptographicHash::Sha256).toHex()));
    }

private Q_SLOTS:
    void initTestCase() {
        bin_ = server_bin();
        if (bin_.isEmpty())
            return;
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // The server's account writes its cluster and socket here.
        QVERIFY(QFile::setPermissions(dir_->path(), QFileDevice::Permissions(0x7777)));
        Run r = as_server_user(
            "initdb", {"-D", cluster(), "-U", "varnel", "--auth=trust", "-E", "UTF8", "--no-sync"});
        QVERIFY2(r.exit_code == 0, qPrintable(r.out));
        port_ = free_port();
        QVERIFY(port_ > 0);
        QVERIFY(start());
        r = run(bin_ + "createdb",
                {"-h", "127.0.0.1", "-p", QString::number(port_), "-U", "varnel", "journal"});
        QVERIFY2(r.exit_code == 0, qPrintable(r.out));
    }
    void cleanupTestCase() {
        if (running_)
            stop();
    }

    // The address comes from DNC.ini: a password there is refused, and never repeated.
    void addresses_are_checked_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("usable");
        QTest::newRow("user, host, port, database")
            << "postgresql://varnel@db.shop:5433/journal" << true;
        QTest::newRow("default port") << "postgres://varnel@db.shop/journal" << true;
        QTest::newRow("a password") << "postgresql://varnel:s3cret@db.shop/journal" << false;
        QTest::newRow("no database") << "postgresql://varnel@db.shop" << false;
        QTest::newRow("another scheme") << "mysql://varnel@db.shop/journal" << false;
    }
    void addresses_are_checked() {
        QFETCH(QString, url);
        QFETCH(bool, usable);
        const QString error = RemoteJournal::check_url(url);
        QCOMPARE(error.isEmpty(), usable);
        QVERIFY(!error.contains("s3cret"));
    }

    void rows_wait_while_the_server_is_down_and_arrive_once_in_order() {
        if (bin_.isEmpty())
            QSKIP("the PostgreSQL server binaries are not installed");
        QVERIFY(running_);
        QTemporaryDir local;
        const QString path = local.filePath("journal.sqlite");
        QStringList told;
        int recovered = 0;
        {
            JournalWriter writer(path, 3650, /*retry_ms=*/100, url());
            connect(&writer, &JournalWriter::trouble, this, [&](const QString& t) { told << t; });
            connect(&writer, &JournalWriter::recovered, this, [&] { ++recovered; });
            for (int i = 1; i <= 5; ++i)
                writer.submit(row(i));
            keep(writer, "O1.NC", kFirst);
            QVERIFY(writer.wait_forwarded(60000));
            QCOMPARE(psql("SELECT string_agg(machine, ',' ORDER BY id) FROM transfers"),
                     QString("M1,M2,M3,M4,M5"));
            QCOMPARE(psql("SELECT string_agg(program, ',' ORDER BY id) FROM revisions"),
                     QString("O1.NC"));

            // The server goes away in the middle of the run.
            QVERIFY(stop());
            for (int i = 6; i <= 10; ++i) {
                writer.submit(row(i));
                if (i == 7)
                    keep(writer, "O2.NC", kSecond);
                if (i == 9)
                    keep(writer, "O3.NC", kFirst); // the same bytes as O1.NC
            }
            QVERIFY(writer.wait_idle(60000)); // written here all the same
            QTRY_VERIFY_WITH_TIMEOUT(writer.behind(), 60000);
            QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 20000);
            QVERIFY2(told.first().startsWith("Journal behind"), qPrintable(told.first()));
            QVERIFY(!writer.wait_forwarded(300));

            QVERIFY(start());
            QVERIFY(writer.wait_forwarded(60000));
            QTRY_COMPARE_WITH_TIMEOUT(recovered, 1, 20000);
            QVERIFY(!writer.behind());
            QCOMPARE(psql("SELECT string_agg(machine, ',' ORDER BY id) FROM transfers"),
                     QString("M1,M2,M3,M4,M5,M6,M7,M8,M9,M10"));
            check_revisions();
        }
        // Told once in all, whatever the number of tries while the server was away.
        QCOMPARE(told.size(), 1);

        // The mark of what was sent is lost (a crash between the server's commit and the
        // local mark): everything goes again, and the server keeps each row once.
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
            raw.setDatabaseName(path);
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            QVERIFY(q.exec("UPDATE forwarded SET last_id = 0"));
        }
        QSqlDatabase::removeDatabase("raw");
        {
            JournalWriter writer(path, 3650, 100, url());
            writer.submit(row(11));
            QVERIFY(writer.wait_forwarded(60000));
        }
        QCOMPARE(psql("SELECT string_agg(machine, ',' ORDER BY id) FROM transfers"),
                 QString("M1,M2,M3,M4,M5,M6,M7,M8,M9,M10,M11"));
        check_revisions();
        QCOMPARE(psql("SELECT version FROM schema_version"), QString("2"));
    }
};

QTEST_GUILESS_MAIN(TestSharedJournal)
#include "test_shared_journal.moc"
