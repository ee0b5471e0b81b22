#include "settings/ini_file.h"
#include "settings/machine_profile.h"

#include <QFile>
#include <QtTest>

namespace {

const QString kData = "/data/Varnel/";

IniFile load_demo_file(const QString& name) {
    QFile f(QStringLiteral(VARNEL_SOURCE_DIR "/resources/demo/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return IniFile::from_bytes({});
    return IniFile::from_bytes(f.readAll().replace("@DATA@", kData.toUtf8()));
}

bool is_machine_section(const QString& section) {
    return section.compare("Varnel", Qt::CaseInsensitive) != 0 &&
           section.compare("Dirs", Qt::CaseInsensitive) != 0;
}

} // namespace

// The profiles shipped for a newcomer to start from (the demo machines, the simulator's
// and the examples for common controls) name only keys the program reads, and mean what
// they say: a misspelt key would be ignored and its default used without a word, and a
// value that saving corrects would change the first time the user presses OK.
class TestExampleProfiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shipped_profiles_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("sections");
        QTest::newRow("demo") << "DNC.ini" << 3;
        QTest::newRow("simulator") << "simulator.ini" << 1;
        QTest::newRow("examples") << "example-profiles.ini" << 4;
    }
    void shipped_profiles() {
        QFETCH(QString, file);
        QFETCH(int, sections);
        const IniFile ini = load_demo_file(file);
        int machines = 0;
        for (const QString& section : ini.sections()) {
            if (!is_machine_section(section))
                continue;
            ++machines;
            QString strip_error;
            const MachineProfile read = read_machine_profile(ini, section, kData, &strip_error);
            QVERIFY2(strip_error.isEmpty(), qPrintable(section + ": " + strip_error));
            MachineProfile saved = read;
            apply_save_corrections(saved, kData);
            IniFile as_read = IniFile::from_bytes({});
            IniFile as_saved = IniFile::from_bytes({});
            write_machine_profile(as_read, section, read);
            write_machine_profile(as_saved, section, saved);
            for (const QString& key : ini.keys(section)) {
                const QString where = section + "/" + key;
                QVERIFY2(as_read.has_key(section, key), qPrintable(where + " is no profile key"));
                QCOMPARE(as_saved.value(section, key), as_read.value(section, key));
                QCOMPARE(as_read.value(section, key), ini.value(section, key));
            }
        }
        QCOMPARE(machines, sections);
    }
};

QTEST_GUILESS_MAIN(TestExampleProfiles)
#include "test_example_profiles.moc"
