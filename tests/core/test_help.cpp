/*
 * Checks which help a request leads to: a page built into the program, the shop's own page or
 * manual, or a message that the file is missing. decide_help is tested as a pure decision from
 * file name, existence and tag, with no files involved. open_help is then run against real
 * temporary files, with a view and a message box that only record, so each case shows both what
 * was opened and what was not.
 */
#include "core/help.h"
#include "core/memory_views.h"
#include "core/messenger.h"
#include "i18n/text_table.h"

#include <QTemporaryDir>
#include <QtTest>

// Lets the enum be used as a test column type; it must stand at global scope and before the first
// such use.
Q_DECLARE_METATYPE(HelpActionKind)

namespace {
// Remembers what it was asked to show.
class MemoryHelpView : public HelpView {
public:
    // Pages and viewer files are kept in separate lists, so a test can also see that the other way
    // of showing help was not used.
    void show_help_page(const QUrl& url) override { pages << url; }
    void open_in_viewer(const QString& path) override { viewed << path; }
    QList<QUrl> pages;
    QStringList viewed;
};

void write_file(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<html><body>help</body></html>");
}
} // namespace

class TestHelp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before all tests and fills the text table, from which the message title compared
    // in open_help comes.
    void initTestCase() { set_default_texts(); }

    void decide_help_data() {
        QTest::addColumn<QString>("helpFile");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("tag");
        QTest::addColumn<HelpActionKind>("kind");
        QTest::addColumn<QString>("target"); // the url for pages, the path otherwise

        const QString index = "qrc:/help/index.html";
        const QString scripting = "qrc:/help/scripting.html";
        const auto bundled = HelpActionKind::BundledPage;
        QTest::newRow("no file, Index") << "" << false << 0 << bundled << index;
        // Tag 2 asks for the scripting page. Other tags, even negative ones, lead to the index.
        QTest::newRow("no file, Scripts button") << "" << false << 2 << bundled << scripting;
        QTest::newRow("other tag") << "" << false << 1 << bundled << index;
        QTest::newRow("negative tag") << "" << false << -2 << bundled << index;
        // The default file name gives the bundled help whether the file exists or not, so its
        // absence is no error.
        QTest::newRow("default name missing")
            << "/data/Varnel/Varnel.chm" << false << 2 << bundled << scripting;
        QTest::newRow("default name present")
            << "/data/Varnel/Varnel.chm" << true << 0 << bundled << index;
        // The name is matched without regard to case, and the folder may differ.
        QTest::newRow("default name, other case")
            << "/data/varnel.CHM" << false << 0 << bundled << index;
        // A resource path is bundled help too. The tag picks the page, so index.html in the path
        // still leads to scripting.html.
        QTest::newRow("resource page") << ":/help/index.html" << true << 2 << bundled << scripting;

        // The shop's own page opens at an anchor set by the tag: topic80 for 2, topic100 for 0.
        // The extension may be .html or .htm in any case.
        QTest::newRow("own page, Scripts")
            << "/shop/help.html" << true << 2 << HelpActionKind::OwnPage
            << "file:///shop/help.html#topic80";
        QTest::newRow("own page, Index") << "/shop/Help.HTM" << true << 0 << HelpActionKind::OwnPage
                                         << "file:///shop/Help.HTM#topic100";
        // Other file types go to an external viewer with the plain path, so the tag has no effect
        // on them.
        QTest::newRow("own manual")
            << "/shop/manual.pdf" << true << 0 << HelpActionKind::OwnViewer << "/shop/manual.pdf";
        QTest::newRow("own chm") << "/shop/Shop.chm" << true << 2 << HelpActionKind::OwnViewer
                                 << "/shop/Shop.chm";
        // Only a file that isn't the default one can be missing; its path is kept for the message.
        QTest::newRow("own page missing")
            << "/shop/help.html" << false << 2 << HelpActionKind::MissingFile << "/shop/help.html";
        QTest::newRow("own chm missing")
            << "/shop/Shop.chm" << false << 0 << HelpActionKind::MissingFile << "/shop/Shop.chm";
    }
    void decide_help() {
        QFETCH(QString, helpFile);
        QFETCH(bool, exists);
        QFETCH(int, tag);
        QFETCH(HelpActionKind, kind);
        QFETCH(QString, target);
        // The leading :: is needed because the test method of the same name hides the free
        // function.
        const HelpAction action = ::decide_help(helpFile, exists, tag);
        QCOMPARE(action.kind, kind);
        // Only the two page kinds fill url; the others are checked by path.
        if (kind == HelpActionKind::BundledPage || kind == HelpActionKind::OwnPage)
            QCOMPARE(action.url, QUrl(target));
        else
            QCOMPARE(action.path, target);
    }

    void default_help_file_is_in_the_data_folder() {
        QCOMPARE(default_help_file("/home/op/.local/share/varnel/Varnel/"),
                 QString("/home/op/.local/share/varnel/Varnel/Varnel.chm"));
    }

    // The whole request against real files: only a missing file of the shop's own is a
    // message, with its full path as the body.
    void open_help_data() {
        QTest::addColumn<QString>("name"); // in a temporary folder; "" for no help file
        QTest::addColumn<bool>("create");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("page"); // "" when no page is shown; "own" for the file
        QTest::addColumn<bool>("viewer");
        QTest::addColumn<bool>("message");
        QTest::newRow("default missing, Index")
            << "Varnel.chm" << false << 0 << "qrc:/help/index.html" << false << false;
        QTest::newRow("default missing, Scripts")
            << "Varnel.chm" << false << 2 << "qrc:/help/scripting.html" << false << false;
        QTest::newRow("none") << "" << false << 0 << "qrc:/help/index.html" << false << false;
        // The temporary path isn't known while the rows are built, so own stands for it and
        // open_help puts in the real one.
        QTest::newRow("own page") << "shop.html" << true << 2 << "own" << false << false;
        QTest::newRow("own manual") << "manual.pdf" << true << 0 << "" << true << false;
        QTest::newRow("own page missing") << "shop.html" << false << 0 << "" << false << true;
    }
    void open_help() {
        QFETCH(QString, name);
        QFETCH(bool, create);
        QFETCH(int, tag);
        QFETCH(QString, page);
        QFETCH(bool, viewer);
        QFETCH(bool, message);

        QTemporaryDir dir;
        // An empty name must stay an empty path; filePath would turn it into the folder's own
        // path.
        const QString path = name.isEmpty() ? QString() : dir.filePath(name);
        if (create)
            write_file(path);
        // The messenger gets these three objects, which are declared first and so outlive it.
        RemoteSettings remote;
        MemoryStatusView status;
        MemoryMessageBox box;
        Messenger messenger(remote, status, box);
        MemoryHelpView view;

        ::open_help(path, tag, messenger, view);

        if (page.isEmpty()) {
            QVERIFY(view.pages.isEmpty());
        } else {
            // toLocalFile leaves out the topic anchor, so an own page is compared by its file
            // alone. The anchors are covered by decide_help.
            QCOMPARE(view.pages.size(), 1);
            if (page == "own")
                QCOMPARE(view.pages[0].toLocalFile(), path);
            else
                QCOMPARE(view.pages[0], QUrl(page));
        }
        // Checked in every row, so a page or message that also opened a viewer would fail.
        QCOMPARE(view.viewed, viewer ? QStringList{path} : QStringList{});
        // The cast gives both sides the type QCOMPARE needs to compare them.
        QCOMPARE(box.shown.size(), size_t(message ? 1 : 0));
        if (message) {
            QCOMPARE(box.shown[0].title, QString("Can't Find Help File"));
            QCOMPARE(box.shown[0].body, path);
            QCOMPARE(box.shown[0].type, int(MT_INFO));
        }
    }
};

QTEST_GUILESS_MAIN(TestHelp)
#include "test_help.moc"
