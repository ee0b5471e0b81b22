/*
 * Takes the About box through opening, letter-by-letter labels and closing, and checks what is
 * visible at each stage. Showing the box starts the star field and the first label, whose end
 * brings the second label with its panel; hiding it stops the stars and hides the labels again.
 * Where just the end state matters, finish_animations() jumps there without waiting for the
 * timers. The application name, organization and version set in initTestCase() are the source of
 * the label texts.
 */
#include "app/ui/about_box.h"
#include "app/ui/appearing_label.h"
#include "app/ui/star_field.h"
#include "i18n/text_table.h"
#include "modal_answer.h"

#include <QFrame>
#include <QPushButton>
#include <QtTest>

class TestAboutBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QCoreApplication::setApplicationName("Varnel");
        QCoreApplication::setOrganizationName("Acme Tools");
        QCoreApplication::setApplicationVersion("1.2.3");
        set_default_texts();
    }

    void labels_when_the_animations_are_over() {
        TAboutBox box;
        box.show();
        QCOMPARE(box.size(), QSize(269, 218));
        QCOMPARE(box.ProductLabel->text(), QString("Varnel\nBy Acme Tools\nVarnel is a trademark"));
        QCOMPARE(box.ProductLabel->shown_text(), QString()); // letters still to come
        QVERIFY(!box.VersionLabel->isVisible());
        QVERIFY(!box.Panel2->isVisible());

        box.finish_animations();
        QCOMPARE(box.ProductLabel->shown_text(), box.ProductLabel->text());
        QVERIFY(box.VersionLabel->isVisible());
        QCOMPARE(box.VersionLabel->text(), QString("Ver. 1.2.3"));
        QCOMPARE(box.VersionLabel->shown_text(), QString("Ver. 1.2.3"));

        QCOMPARE(box.ProductLabel->font().pixelSize(), 16);
        QVERIFY(box.ProductLabel->font().bold());
        QCOMPARE(box.VersionLabel->font().pixelSize(), 11);
    }

    // Each panel sits centred on its label: the first 5 pixels wider than its label, the
    // second 10 pixels wider and 10 pixels further left.
    void panels_follow_their_labels() {
        TAboutBox box;
        box.show();
        box.finish_animations();
        // The halves are integer divisions and the expected positions must round the same way: the
        // box is 269 wide, so half is 134, and a label 101 wide puts Panel1 at 134 - 50 = 84.
        const int half = box.width() / 2;
        const int w1 = box.ProductLabel->width();
        const int w2 = box.VersionLabel->width();
        QVERIFY(w1 > 0 && w2 > 0);
        QCOMPARE(box.Panel1->width(), w1 + 5);
        QCOMPARE(box.Panel1->x(), half - w1 / 2);
        QCOMPARE(box.Panel2->width(), w2 + 10);
        QCOMPARE(box.Panel2->x(), half - w2 / 2 - 10);
        // QRect::bottom() is the last row inside the rectangle, so a y above it means the two do
        // not overlap.
        QVERIFY(box.Panel2->y() > box.Panel1->geometry().bottom());
        QVERIFY(box.OKButton->y() > box.Panel2->geometry().bottom());
        QCOMPARE(box.Stars->geometry(), box.rect());
    }

    // The letters appear by themselves, the first label's end brings the second.
    void animations_run_by_their_own_timers() {
        TAboutBox box;
        box.show();
        QTRY_VERIFY_WITH_TIMEOUT(box.VersionLabel->is_finished() && box.VersionLabel->isVisible(),
                                 30000);
        QCOMPARE(box.ProductLabel->shown_text(), box.ProductLabel->text());
        QCOMPARE(box.VersionLabel->shown_text(), QString("Ver. 1.2.3"));
    }

    void every_opening_starts_again() {
        TAboutBox box;
        // The text table is one instance for the whole process, so this caption stays in force
        // until it is set again below.
        TextTable::instance().set("T_ABOUT", "Info");
        box.show();
        QCOMPARE(box.windowTitle(), QString("Info"));
        QVERIFY(box.Stars->is_running());
        box.finish_animations();
        box.hide();
        QVERIFY(!box.Stars->is_running()); // a closed box costs nothing
        QVERIFY(box.ProductLabel->isHidden());
        QVERIFY(box.VersionLabel->isHidden());

        TextTable::instance().set("T_ABOUT", "About");
        box.show();
        QCOMPARE(box.windowTitle(), QString("About")); // the caption is read at each opening
        QVERIFY(box.Stars->is_running());
        QCOMPARE(box.ProductLabel->shown_text(), QString());
        QVERIFY(!box.VersionLabel->isVisible());
        QCOMPARE(box.VersionLabel->text(), QString());
    }

    void ok_closes_the_modal_box() {
        TAboutBox box;
        bool was_modal = false;
        // The watch has to be set before exec(), which blocks in its own event loop until the box
        // closes; the watch's timer fires inside that loop and clicks OK there.
        answer_next_modal([&](QWidget* modal) {
            was_modal = modal == &box;
            box.OKButton->click();
        });
        QCOMPARE(box.exec(), int(QDialog::Accepted));
        QVERIFY(was_modal);
        QVERIFY(!box.isVisible());
        QVERIFY(!box.Stars->is_running());
    }
};

QTEST_MAIN(TestAboutBox)
#include "test_about_box.moc"
