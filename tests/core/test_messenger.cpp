/*
 * Checks where Messenger delivers a message and how message_body_text prepares a path for display.
 * The settings, the status view and the message box are handed in from outside, so memory versions
 * record the outcome and the test can run without a GUI.
 */
#include "core/memory_views.h"
#include "core/messenger.h"

#include <QtTest>

class TestMessenger : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With use_internet_server set, MT_INFO and MT_QUESTION must not open a box: the result is 0
    // and only the title reaches the status notes. MT_ALWAYS still opens one and returns the box's
    // 1.
    void diverted_while_remote_is_on_data() {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("boxShown");
        QTest::addColumn<int>("result");
        QTest::newRow("info, local") << false << int(MT_INFO) << true << 1;
        QTest::newRow("question, local") << false << int(MT_QUESTION) << true << 1;
        QTest::newRow("info, remote") << true << int(MT_INFO) << false << 0;
        QTest::newRow("question, remote") << true << int(MT_QUESTION) << false << 0;
        QTest::newRow("always, remote") << true << int(MT_ALWAYS) << true << 1;
    }
    void diverted_while_remote_is_on() {
        QFETCH(bool, remote);
        QFETCH(int, type);
        QFETCH(bool, boxShown);
        QFETCH(int, result);
        RemoteSettings rs;
        rs.use_internet_server = remote;
        MemoryStatusView status;
        MemoryMessageBox box;
        Messenger m(rs, status, box);
        QCOMPARE(m.show_message("Title", "Body", type), result);
        QCOMPARE(box.shown.size(), size_t(boxShown ? 1 : 0));
        if (boxShown) {
            QCOMPARE(box.shown[0].title, QString("Title"));
            QCOMPARE(box.shown[0].type, type);
            QVERIFY(status.notes.isEmpty());
        } else {
            QCOMPARE(status.notes, QStringList{"Title"}); // the body is not shown
        }
    }

    // A path may break after each separator, but reads exactly as it is: no blank is added,
    // only an invisible break opportunity.
    void break_opportunity_after_every_separator() {
        const QString z{QChar(zero_width_space)};
        QCOMPARE(message_body_text("/home/nc/PROG1.NC"),
                 QString("/") + z + "home/" + z + "nc/" + z + "PROG1.NC");
        // The break follows the backslash, not the colon, so the drive stays together as "C:\".
        QCOMPARE(message_body_text("C:\\NC\\PROG1.NC"),
                 QString("C:\\") + z + "NC\\" + z + "PROG1.NC");
        QCOMPARE(message_body_text("no folder"), QString("no folder"));
        QString shown = message_body_text("/tmp/vw/data/");
        // Removing the break marks must give back the exact input, also for a path that ends in a
        // separator.
        QCOMPARE(shown.remove(QChar(zero_width_space)), QString("/tmp/vw/data/"));
    }
};

QTEST_GUILESS_MAIN(TestMessenger)
#include "test_messenger.moc"
