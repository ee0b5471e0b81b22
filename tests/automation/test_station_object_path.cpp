// The object path of a served machine: other programs compute it from the machine's name,
// so every name must give a valid path element, and different names different paths.
#include "automation/station_object.h"

#include <QDBusObjectPath>
#include <QtTest>

class TestStationObjectPath : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void escapes_what_a_path_cannot_hold_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("letters and digits") << "MILL1" << "/Stations/MILL1";
        QTest::newRow("blank") << "Mill 2" << "/Stations/Mill_202";
        QTest::newRow("underscore itself") << "A_B" << "/Stations/A_5fB";
        QTest::newRow("dash and umlaut") << QString::fromUtf8("Dreh-Ä") << "/Stations/Dreh_2d_c3_84";
        QTest::newRow("slash") << "a/b" << "/Stations/a_2fb";
        QTest::newRow("empty") << "" << "/Stations/_";
    }
    void escapes_what_a_path_cannot_hold() {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(station_object_path(name), path);
        QVERIFY(!QDBusObjectPath(path).path().isEmpty()); // a valid object path
    }

    void different_names_give_different_paths() {
        QVERIFY(station_object_path("A B") != station_object_path("A_20B"));
        QVERIFY(station_object_path("a") != station_object_path("A"));
    }
};

QTEST_GUILESS_MAIN(TestStationObjectPath)
#include "test_station_object_path.moc"
