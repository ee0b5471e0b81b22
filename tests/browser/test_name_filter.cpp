/*
 * Checks wildcard filters for file names in two ways: against a table of fixed cases, and against
 * Qt's own regular expressions on random input. Qt Test runs the table's test once for each row.
 * Both tests hand the filter a name together with the key computed from that same name.
 */
#include "browser/name_filter.h"

#include <QRandomGenerator>
#include <QtTest>

class TestNameFilter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matches_data() {
        QTest::addColumn<QString>("patterns");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        QTest::newRow("contains, any case") << "*1234*"
                                            << "o1234.tap" << true;
        QTest::newRow("contains, not there") << "*1234*"
                                             << "O1243.NC" << false;
        QTest::newRow("suffix") << "*.TAP"
                                << "part.tap" << true;
        QTest::newRow("suffix is the end") << "*.TAP"
                                           << "part.tape" << false;
        QTest::newRow("question marks count") << "O????.NC"
                                              << "O1234.NC" << true;
        // Four question marks need four characters: they would take "123." and leave "NC" to face
        // ".NC".
        QTest::newRow("one too few") << "O????.NC"
                                     << "O123.NC" << false;
        QTest::newRow("star takes nothing") << "O1234*"
                                            << "O1234" << true;
        QTest::newRow("whole name") << "O1"
                                    << "O12" << false;
        QTest::newRow("either pattern") << "*.nc; *.tap"
                                        << "X.TAP" << true;
        QTest::newRow("neither pattern") << "*.nc;*.tap"
                                         << "X.txt" << false;
        QTest::newRow("blanks around patterns") << " *.nc "
                                                << "A.NC" << true;
        QTest::newRow("letters beyond ASCII") << "GRÜSSE*"
                                              << "grüsse.nc" << true;
        // The character is a surrogate pair in UTF-16, so a match that counted single units would
        // see two before the dot.
        QTest::newRow("one character of two units") << "?.nc"
                                                    << "\U0001D4B3.nc" << true;
        QTest::newRow("star backs off a whole character") << "*\U0001D4B3*"
                                                          << "a\U0001D4B3b" << true;
        QTest::newRow("character set") << "O[0-9]*"
                                       << "o5.nc" << true;
        QTest::newRow("character set misses") << "O[0-9]*"
                                              << "OX.nc" << false;
        // No pattern is left between the separators, and a filter without patterns lets every name
        // through.
        QTest::newRow("nothing but separators") << ";;"
                                                << "anything" << true;
    }
    void matches() {
        QFETCH(QString, patterns);
        QFETCH(QString, name);
        QFETCH(bool, matches);
        const NameFilter f(patterns);
        QCOMPARE(f.matches(name, NameFilter::key_of(name)), matches);
    }

    // The prepared match says what the regular expression of the same pattern says.
    void agrees_with_the_regular_expression() {
        // The fixed seed gives the same 3000 rounds on every run, so a failure can be repeated.
        QRandomGenerator rng(31);
        // Without ";" or "[" among the pieces, each string stays one pattern with no character
        // sets, which the regular expression can stand for alone.
        const QStringList pieces{"*", "?", "O", "o", "1", "2", ".", "N", "c", "ß", "É", "é"};
        for (int round = 0; round < 3000; ++round) {
            QString pattern;
            // The upper bound is exclusive: a pattern has 1 to 5 pieces, a name 0 to 7, so empty
            // names are tried as well.
            QString name;
            for (int i = int(rng.bounded(1, 6)); i > 0; --i)
                pattern += pieces[rng.bounded(pieces.size())];
            for (int i = int(rng.bounded(0, 8)); i > 0; --i) {
                const QString p = pieces[rng.bounded(pieces.size())];
                // Wildcards drawn for a name become "x", a letter no pattern holds, so only "*" or
                // "?" can match it.
                name += p == "*" || p == "?" ? QStringLiteral("x") : p;
            }
            // The converted expression is anchored at both ends, as the filter must match the
            // whole name.
            const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                        QRegularExpression::CaseInsensitiveOption);
            QVERIFY2(NameFilter(pattern).matches(name, NameFilter::key_of(name)) ==
                         re.match(name).hasMatch(),
                     qPrintable(pattern + " / " + name));
        }
    }
};

QTEST_GUILESS_MAIN(TestNameFilter)
#include "test_name_filter.moc"
