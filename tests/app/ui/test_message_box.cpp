/*
 * Runs the message box through modal sessions and checks what it shows, what it returns and how it
 * is laid out. Mess does not return until the box is answered, so a test first hands
 * answer_next_modal a callback, which runs while the box is up. The callback records the look with
 * look_at and then closes the box by button, frame or key. Comparisons follow once Mess has
 * returned, on that recorded copy. The layout test never shows its box, and the last test goes
 * through WidgetMessageBox, whose box is already gone when the checks run.
 */
#include "app/ui/message_box.h"
#include "app/ui/widget_message_box.h"
#include "core/messenger.h"
#include "modal_answer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {
// What the box looked like while it was up.
struct Seen {
    QString caption;
    QString title;
    QString body;
    QStringList pictures; // visible pictures
    QStringList buttons;  // visible buttons as "name=caption"
};

// Has to run while the box is up: isVisible is false for every child of a window that is not
// shown, so a later call would find no pictures and no buttons. The loops fix the order, which
// matters because the lists are compared element by element.
Seen look_at(TMy* box) {
    Seen seen;
    seen.caption = box->windowTitle();
    seen.title = box->TitleLabel->text();
    seen.body = box->BodyLabel->text();
    for (QLabel* picture : {box->ImageWarning, box->ImageStop, box->ImageQuestion})
        if (picture->isVisible())
            seen.pictures << picture->objectName();
    for (QPushButton* button : {box->Button1, box->Button2, box->Button3})
        if (button->isVisible())
            seen.buttons << button->objectName() + "=" + button->text();
    return seen;
}
} // namespace

class TestMessageBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The result follows the meaning of the answer, not the button's name. Button3 gives 1 for
    // types 0 and 5, where it reads OK, but 2 for type 4, where it reads Cancel. Closing by the
    // frame gives 2 even for type 0, which offers no Cancel.
    void mess_by_type_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("answer"); // a button's name, "frame" or "escape"
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("result");
        const QStringList ok{"Button3=OK"};
        const QStringList ok_cancel{"Button2=OK", "Button3=Cancel"};
        QTest::newRow("info, OK") << 0 << "Button3"
                                  << "ImageWarning" << ok << 1;
        QTest::newRow("info, frame") << 0 << "frame"
                                     << "ImageWarning" << ok << 2;
        QTest::newRow("always, OK") << 5 << "Button3"
                                    << "ImageWarning" << ok << 1;
        QTest::newRow("question, OK") << 4 << "Button2"
                                      << "ImageStop" << ok_cancel << 1;
        QTest::newRow("question, Cancel") << 4 << "Button3"
                                          << "ImageStop" << ok_cancel << 2;
        QTest::newRow("question, frame") << 4 << "frame"
                                         << "ImageStop" << ok_cancel << 2;
        QTest::newRow("question, Escape") << 4 << "escape"
                                          << "ImageStop" << ok_cancel << 2;
    }
    void mess_by_type() {
        QFETCH(int, type);
        QFETCH(QString, answer);
        QFETCH(QString, picture);
        QFETCH(QStringList, buttons);
        QFETCH(int, result);

        TMy box;
        Seen seen;
        // Set up before Mess, which blocks until this callback closes the box. Capturing by
        // reference works because box, seen and answer all outlive that call.
        answer_next_modal([&](QWidget* modal) {
            QCOMPARE(modal, static_cast<QWidget*>(&box));
            seen = look_at(&box);
            if (answer == "frame")
                box.close();
            else if (answer == "escape")
                QTest::keyClick(&box, Qt::Key_Escape);
            else
                box.findChild<QPushButton*>(answer)->click();
        });
        QCOMPARE(box.Mess("Title", "Body", type), result);
        QCOMPARE(seen.caption, QString("Varnel"));
        QCOMPARE(seen.pictures, QStringList{picture});
        QCOMPARE(seen.buttons, buttons);
    }

    // A box reused for another type shows only what that type asks for.
    void second_message_resets_the_box() {
        TMy box;
        Seen seen;
        answer_next_modal([&](QWidget*) { box.Button2->click(); });
        // The question comes first because it leaves the most to undo: ImageStop, a visible
        // Button2, and Button3 reading Cancel. The info message must then hide the first two and
        // turn Button3 back into OK with result 1.
        QCOMPARE(box.Mess("Question", "", 4), 1);
        answer_next_modal([&](QWidget*) {
            seen = look_at(&box);
            box.Button3->click();
        });
        QCOMPARE(box.Mess("Info", "", 0), 1);
        QCOMPARE(seen.pictures, QStringList{"ImageWarning"});
        QCOMPARE(seen.buttons, QStringList{"Button3=OK"});
    }

    void texts_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("shownBody");
        // The body gains a zero-width space (U+200B) after each separator, so the label can wrap a
        // long path between folders. The two backslashes of C:\NC\PROG1.NC give two of them, while
        // the title, also a path, must come back unaltered.
        QTest::newRow("windows path")
            << "C:\\NC\\A.NC"
            << "C:\\NC\\PROG1.NC" << QString::fromUtf8("C:\\\u200BNC\\\u200BPROG1.NC");
        QTest::newRow("native path")
            << "/nc/a.nc"
            << "/home/nc/PROG1.NC" << QString::fromUtf8("/\u200Bhome/\u200Bnc/\u200BPROG1.NC");
        QTest::newRow("no folder") << "Can't Find Help File"
                                   << "plain words"
                                   << "plain words";
        QTest::newRow("markup is text") << "<b>O1234</b>"
                                        << "<i>x"
                                        << "<i>x";
    }
    void texts() {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, shownBody);
        TMy box;
        Seen seen;
        QString copied;
        answer_next_modal([&](QWidget*) {
            seen = look_at(&box);
            // Ctrl+C copies the message as given, without the label's break opportunities.
            QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
            // Read before the click, while the box is still up, so the text can only come from the
            // key press and not from closing the box.
            copied = QGuiApplication::clipboard()->text();
            box.Button3->click();
        });
        box.Mess(title, body, 0);
        QCOMPARE(seen.title, title); // the title is never changed
        QCOMPARE(seen.body, shownBody);
        QCOMPARE(copied, title + "\n" + body);
        // QLabel::text returns the raw string whatever the format, so the markup row would pass
        // the text comparisons even if the label rendered the tags. These two checks are what
        // proves that <b> is shown literally.
        QCOMPARE(box.TitleLabel->textFormat(), Qt::PlainText);
        QCOMPARE(box.BodyLabel->textFormat(), Qt::PlainText);
    }

    void layout_of_a_new_box() {
        TMy box;
        QCOMPARE(box.size(), QSize(397, 149));
        QCOMPARE(box.windowTitle(), QString()); // until a message is shown
        for (QLabel* picture : {box.ImageWarning, box.ImageStop, box.ImageQuestion})
            QCOMPARE(picture->geometry(), QRect(18, 18, 60, 60));
        // isHidden tells whether the widget itself was hidden. isVisible would be false for all
        // three pictures here, because the box has not been shown.
        QVERIFY(box.ImageStop->isHidden());
        QVERIFY(box.ImageQuestion->isHidden());
        QCOMPARE(box.TitleLabel->size(), QSize(297, 37));
        QCOMPARE(box.BodyLabel->size(), QSize(297, 45));
        // 18 + 60 is the right edge of the pictures, so the title starts beside them and not over
        // them.
        QVERIFY(box.TitleLabel->geometry().left() > 18 + 60);
        QVERIFY(box.BodyLabel->geometry().top() >= box.TitleLabel->geometry().bottom());
        QVERIFY(box.TitleLabel->font().bold());
        QCOMPARE(box.TitleLabel->font().pixelSize(), 15);
        QVERIFY(box.TitleLabel->wordWrap() && box.BodyLabel->wordWrap());
        // Three buttons of width 75 with equal gaps: 19 + 75 = 94, then 67 pixels to 161, and
        // again 67 from 236 to 303. The last ends at 378, which leaves 19 of the 397 pixels, the
        // same margin as on the left.
        const int xs[] = {19, 161, 303};
        int i = 0;
        for (QPushButton* button : {box.Button1, box.Button2, box.Button3}) {
            QCOMPARE(button->size(), QSize(75, 25));
            QCOMPARE(button->x(), xs[i++]);
            QCOMPARE(button->geometry().bottom(), box.Button1->geometry().bottom());
            QVERIFY(button->geometry().bottom() < 149);
            QVERIFY(button->y() > box.BodyLabel->geometry().bottom());
        }
    }

    // The core's box: a fresh TMy over the main window for each message, gone afterwards.
    void widget_message_box_runs_one_box_per_message() {
        QWidget main_window;
        main_window.setGeometry(200, 150, 800, 600);
        main_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main_window));

        WidgetMessageBox view(&main_window);
        // QPointer turns null when its widget is destroyed, which is how the test sees that the
        // box is gone. The centre is copied inside the callback because the widget cannot be asked
        // afterwards.
        QPointer<QWidget> seen_box;
        QPoint box_centre;
        answer_next_modal([&](QWidget* modal) {
            seen_box = modal;
            box_centre = modal->geometry().center();
            modal->findChild<QPushButton*>("Button3")->click(); // Cancel
        });
        QCOMPARE(view.run_box("Cant Open file:", "/nc/x.nc", MT_QUESTION), int(MR_CANCEL));
        QVERIFY(seen_box.isNull());
        // A few pixels are allowed because QRect::center rounds to whole pixels for both
        // rectangles.
        QVERIFY((box_centre - main_window.geometry().center()).manhattanLength() <= 4);
    }
};

QTEST_MAIN(TestMessageBox)
#include "test_message_box.moc"
