/*
 * Drives a real help window through Qt Test and checks which page it loads, how its title follows
 * the document, and how its Back and Home buttons move between pages. Most tests turn a topic into
 * a URL, pass it to show_help_page and then read the state of the window's Browser. One test
 * instead reads the bundled HTML as text and checks the links between pages. Each test builds its
 * own window, so no browsing history carries over from one to the next.
 */
#include "app/ui/help_window.h"
#include "core/help.h"

#include <QDir>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

class TestHelpWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void topic_pages_data() {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("phrase"); // something the operator looks for there
        QTest::newRow("Index") << 0 << "index.html"
                               << "Auto Serve";
        QTest::newRow("Scripts button") << 2 << "scripting.html"
                                        << "Output script";
    }
    void topic_pages() {
        QFETCH(int, tag);
        QFETCH(QString, file);
        QFETCH(QString, phrase);
        HelpWindow window;
        window.show_help_page(bundled_help_page(help_topic(tag)));
        QVERIFY(window.isVisible());
        QVERIFY(!window.isModal());
        QCOMPARE(window.Browser->source().fileName(), file);
        QVERIFY(window.Browser->toPlainText().contains(phrase));
        QVERIFY(!window.Browser->documentTitle().isEmpty());
        QCOMPARE(window.windowTitle(), window.Browser->documentTitle());
    }

    // Every link between the pages leads to a page that is there, every page is reachable
    // from the index, and every page has a title.
    void pages_link_up() {
        HelpWindow window; // registers the resources
        const QDir help(":/help");
        const QStringList pages = help.entryList({"*.html"}, QDir::Files);
        QVERIFY(pages.contains("index.html"));
        QVERIFY(pages.contains("scripting.html"));
        // Group 1 holds the file part of a link: "scripting.html#events" gives "scripting.html".
        // Since it can't be empty or contain # or a colon, links within a page and links with a
        // URL scheme don't match and go unchecked.
        const QRegularExpression href("href=\"([^\"#:]+)(#[^\"]*)?\"");
        QSet<QString> linked_from_index;
        for (const QString& page : pages) {
            QFile f(help.filePath(page));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString html = QString::fromUtf8(f.readAll());
            QVERIFY2(html.contains("<title>"), qPrintable(page));
            for (auto it = href.globalMatch(html); it.hasNext();) {
                const QString target = it.next().captured(1);
                QVERIFY2(help.exists(target), qPrintable(page + " links to " + target));
                // Just direct links from the index count; a page linked only from another page
                // fails the loop below.
                if (page == "index.html")
                    linked_from_index.insert(target);
            }
        }
        for (const QString& page : pages)
            if (page != "index.html")
                QVERIFY2(linked_from_index.contains(page), qPrintable(page + " not in the index"));
    }

    void following_links_and_going_back() {
        HelpWindow window;
        window.show_help_page(bundled_help_page(kIndexTopic));
        QVERIFY(!window.BackButton->isEnabled());
        // A relative URL resolves against the current source, so a page must already be showing.
        window.Browser->setSource(QUrl("scripting.html"));
        QCOMPARE(window.Browser->source().fileName(), QString("scripting.html"));
        QVERIFY(window.BackButton->isEnabled());
        window.BackButton->click();
        QCOMPARE(window.Browser->source().fileName(), QString("index.html"));
        window.Browser->setSource(QUrl("scripting.html"));
        window.HomeButton->click();
        QCOMPARE(window.Browser->source(), bundled_help_page(kIndexTopic));
    }

    // A shop's own HTML help opens at the topic's anchor when it has one.
    void own_page_at_the_topic_anchor() {
        // Declared before the window, so the directory is removed only after the window is
        // destroyed.
        QTemporaryDir dir;
        const QString path = dir.filePath("shop.html");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray html = "<html><head><title>Shop help</title></head><body>";
        // Filler above pushes the anchor below the first screenful, and filler after it leaves
        // room to scroll there. Without the first, the scroll bar could rightly stay at 0.
        for (int i = 0; i < 300; ++i)
            html += "<p>line</p>";
        html += "<h2><a name=\"topic80\"></a>Scripts</h2>";
        for (int i = 0; i < 300; ++i)
            html += "<p>line</p>";
        html += "</body></html>";
        f.write(html);
        f.close();

        HelpWindow window;
        window.show_help_page(decide_help(path, true, kScriptsHelpTag).url);
        QCOMPARE(window.windowTitle(), QString("Shop help"));
        // Retries while events are processed, because layout and scrolling may finish after the
        // call returns.
        QTRY_VERIFY(window.Browser->verticalScrollBar()->value() > 0);
    }
};

QTEST_MAIN(TestHelpWindow)
#include "test_help_window.moc"
