#include "browser/folder_reader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// What a reader hands over, gathered.
struct Gathered {
    std::vector<std::vector<FolderEntry>> batches;
    std::vector<EntryDetails> details;
    bool listed = false;
    bool done = false;
    FolderReader::Receiver receiver() {
        return {[this](std::vector<FolderEntry> b, bool last) {
                    batches.push_back(std::move(b));
                    listed = last;
                },
                [this](std::vector<EntryDetails> d, bool end) {
                    details.insert(details.end(), d.begin(), d.end());
                    done = end;
                }};
    }
    std::vector<FolderEntry> all() const {
        std::vector<FolderEntry> out;
        for (const auto& b : batches)
            out.insert(out.end(), b.begin(), b.end());
        std::sort(out.begin(), out.end(), comes_before);
        return out;
    }
};

QStringList names_of(const std::vector<FolderEntry>& entries) {
    QStringList out;
    for (const FolderEntry& e : entries)
        out << (e.dir ? e.name + "/" : e.name);
    return out;
}

} // namespace

class TestFolderReader : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }

private Q_SLOTS:
    void initTestCase() {
        // The order of names is the locale's: one that sorts numbers by value.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        for (const char* name : {"O10.NC", "o2.nc", "O1.NC", "part.tap", "Ärger.nc"})
            write_file(path(QString::fromUtf8(name)), "%\nM30\n%\n");
        write_file(path("big.nc"), QByteArray(5000, 'X'));
        write_file(path(".hidden.nc"), "x");
        QVERIFY(QDir(dir_.path()).mkpath("sub"));
        QVERIFY(QDir(dir_.path()).mkpath("Archive"));
        QVERIFY(QFile::link(path("big.nc"), path("link.nc")));
        QVERIFY(QFile::link(path("gone.nc"), path("dangling.nc")));
        QCOMPARE(mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    }

    // Folders first, then names with numbers by value and without regard to case; hidden
    // entries, pipes and links that lead nowhere are left out; a link to a file is a file.
    void lists_what_the_file_list_shows_data() {
        QTest::addColumn<bool>("all_at_once");
        QTest::newRow("in pieces") << false;
        QTest::newRow("all at once") << true;
    }
    void lists_what_the_file_list_shows() {
        QFETCH(bool, all_at_once);
        Gathered g;
        FolderReader reader(g.receiver());
        reader.read(dir_.path(), all_at_once);
        QTRY_VERIFY_WITH_TIMEOUT(g.done, 20000);
        QVERIFY(g.listed);
        QVERIFY(!reader.reading());
        const std::vector<FolderEntry> all = g.all();
        QCOMPARE(names_of(all), (QStringList{"Archive/", "sub/", "Ärger.nc", "big.nc", "link.nc",
                                             "O1.NC", "o2.nc", "O10.NC", "part.tap"}));
        for (const auto& b : g.batches)
            QVERIFY(std::is_sorted(b.begin(), b.end(), comes_before));
        if (all_at_once)
            QCOMPARE(g.batches.size(), size_t(1));

        // Every file's size and time: with the entry, or in the details that follow.
        for (const FolderEntry& e : all) {
            qint64 size = e.size;
            qint64 modified = e.modified_ms;
            bool known = e.detailed;
            for (const EntryDetails& d : g.details)
                if (d.id == e.id) {
                    QVERIFY(!known);
                    known = true;
                    size = d.size;
                    modified = d.modified_ms;
                }
            QVERIFY2(known, qPrintable(e.name));
            const QFileInfo info(path(e.name));
            QCOMPARE(size, e.dir ? 0 : info.size());
            QCOMPARE(modified, info.lastModified().toMSecsSinceEpoch());
        }
    }

    // A folder of many files comes in pieces, the first one a screenful.
    void the_first_screenful_comes_first() {
        QTemporaryDir many;
        for (int i = 0; i < 500; ++i)
            write_file(many.filePath(QStringLiteral("P%1.NC").arg(i)), "x");
        Gathered g;
        FolderReader reader(g.receiver());
        reader.read(many.path(), false);
        QTRY_VERIFY_WITH_TIMEOUT(g.done, 20000);
        QVERIFY(g.batches.size() >= 2);
        QCOMPARE(g.batches.front().size(), FolderReader::kFirstBatch);
        QCOMPARE(g.all().size(), size_t(500));
    }

    // A new read drops what the one before it had not handed over yet; a reader that goes
    // away in the middle of a read waits for its thread.
    void a_new_read_drops_the_old_one() {
        QTemporaryDir other;
        write_file(other.filePath("ONLY.NC"), "x");
        Gathered g;
        {
            FolderReader reader(g.receiver());
            reader.read(dir_.path(), false);
            reader.read(other.path(), false);
            QTRY_VERIFY_WITH_TIMEOUT(g.done, 20000);
            QCOMPARE(names_of(g.all()), QStringList{"ONLY.NC"});
            reader.read(dir_.path(), false);
        }
        QCoreApplication::processEvents(); // nothing is handed to a reader that is gone
    }

    void a_missing_folder_is_empty() {
        Gathered g;
        FolderReader reader(g.receiver());
        reader.read(path("no such folder"), false);
        QTRY_VERIFY_WITH_TIMEOUT(g.done, 20000);
        QVERIFY(g.all().empty());
    }
};

QTEST_GUILESS_MAIN(TestFolderReader)
#include "test_folder_reader.moc"
