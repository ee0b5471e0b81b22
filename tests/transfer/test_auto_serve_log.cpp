#include "transfer/saved_files_log.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestAutoServeLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The log keeps MaxLog - 1 entries, newest first; fewer than 2 counts as 2, so the
    // newest entry and the log's title always stay.
    void entries_kept_data() {
        QTest::addColumn<int>("maxLog");
        QTest::addColumn<int>("kept");
        QTest::newRow("default 6") << 6 << 5;
        QTest::newRow("2") << 2 << 1;
        QTest::newRow("1 counts as 2") << 1 << 1;
        QTest::newRow("0 counts as 2") << 0 << 1;
        QTest::newRow("negative counts as 2") << -4 << 1;
    }
    void entries_kept() {
        QFETCH(int, maxLog);
        QFETCH(int, kept);
        QTemporaryDir dir;
        const QString log_path = dir.filePath("log.nc");
        SavedFilesLog log;
        for (int i = 1; i <= 8; ++i)
            QVERIFY(log.add(QString("/nc/in/p%1.nc").arg(i), "O0099", maxLog, log_path));
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 5 + kept);
        QCOMPARE(lines.mid(0, 3), (QStringList{"%", "O0099", "(SAVED FILES LOG)"}));
        QCOMPARE(lines.mid(lines.size() - 2), (QStringList{"M30", "%"}));
        for (int k = 0; k < kept; ++k)
            QVERIFY(lines[3 + k].startsWith(QString("(/NC/IN/P%1.NC ").arg(8 - k)));
        QCOMPARE(file_bytes(log_path), (lines.join("\r\n") + "\r\n").toLatin1());
    }

    // One entry: the name in capitals, the date and time in the system's formats, the
    // size in bytes (-1 for a missing file) with no blank before "CHARS)".
    void entry_format() {
        QTemporaryDir dir;
        const QString file = dir.filePath("part.nc");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%\r\nN10\r\n%\r\n");
        f.close();
        const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
        const QLocale locale = QLocale::system();
        const QString stamp = locale.toString(when.date(), QLocale::ShortFormat) + " " +
                              locale.toString(when.time(), QLocale::LongFormat);
        QCOMPARE(SavedFilesLog::entry(file, when),
                 "(" + file.toUpper() + " " + stamp + " 11CHARS)");
        QCOMPARE(SavedFilesLog::entry(dir.filePath("gone.nc"), when),
                 "(" + dir.filePath("gone.nc").toUpper() + " " + stamp + " -1CHARS)");
    }

    // An empty program number shows as "()"; a log that cannot be written says why and
    // keeps its entry in memory.
    void number_line_and_write_failure() {
        QTemporaryDir dir;
        SavedFilesLog log;
        QString error;
        QVERIFY(!log.add("/nc/a.nc", "", 6, dir.filePath("no/such/log.nc"), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(log.lines()[1], QString("()"));
        QCOMPARE(log.lines().size(), 6);
        QVERIFY(log.add("/nc/b.nc", "O1234", 6, dir.filePath("log.nc")));
        QCOMPARE(log.lines()[1], QString("O1234"));
        QCOMPARE(log.lines().size(), 7);
    }

    // A MaxLog lowered during the run trims the log down at the next entry.
    void lowered_max_log_trims() {
        QTemporaryDir dir;
        SavedFilesLog log;
        for (int i = 0; i < 5; ++i)
            log.add(QString("/nc/%1.nc").arg(i), "O0099", 6, dir.filePath("log.nc"));
        log.add("/nc/new.nc", "O0099", 3, dir.filePath("log.nc"));
        QCOMPARE(log.lines().size(), 7);
        QVERIFY(log.lines()[3].startsWith("(/NC/NEW.NC "));
    }
};

QTEST_GUILESS_MAIN(TestAutoServeLog)
#include "test_auto_serve_log.moc"
