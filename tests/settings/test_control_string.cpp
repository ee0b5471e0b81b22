/*
 * Checks the translation of control strings, in which a code such as <13> stands for one byte and
 * other characters stand for themselves. One table holds strings that must translate to exact
 * bytes, the other strings that must be refused with the position of the bad code. Both also go
 * through control_string_error, which checks a text without translating it, so that the two
 * functions agree on what is well formed.
 */
#include "settings/control_string.h"
#include "settings/machine_profile.h"
#include "support/byte_literals.h"

#include <QtTest>

class TestControlString : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void translates_well_formed_strings_data() {
        QTest::addColumn<QByteArray>("input");
        // When true, plain characters are not converted to EIA or ISO either.
        QTest::addColumn<bool>("skipFormat");
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("expected");
        const int A = FORMAT_ASCII, E = FORMAT_EIA, I = FORMAT_ISO;
        QTest::newRow("empty") << QByteArray() << false << A << QByteArray();
        QTest::newRow("CR LF") << QByteArray("<13><10>") << true << A << bytes({0x0D, 0x0A});
        QTest::newRow("percent DC4") << QByteArray("%<20>") << false << A << bytes({'%', 0x14});
        QTest::newRow("NUL") << QByteArray("A<0>B") << true << A << bytes({'A', 0x00, 'B'});
        // Only the low 8 bits count: 256 gives 0, and 321 - 256 = 65 is "A".
        QTest::newRow("low 8 bits") << QByteArray("<256><321>") << true << A << bytes({0x00, 'A'});
        // Leading zeros do not mean octal: 0032 is 32, or 0x20.
        QTest::newRow("leading zeros") << QByteArray("<0032>") << true << A << bytes({0x20});
        // Too long for any integer type, yet it must not overflow into some other byte. A run of
        // eight or more nines is one less than a multiple of 256, so its low 8 bits are 0xFF.
        QTest::newRow("huge number")
            << QByteArray("<99999999999999999999999>") << true << A << bytes({0xFF});
        QTest::newRow("lone closing bracket")
            << QByteArray("a>b") << true << A << QByteArray("a>b");
        // The plain "%" is converted to 0x5B, but the bytes given as codes go out unchanged.
        QTest::newRow("EIA before string")
            << QByteArray("%<13><10>") << false << E << bytes({0x5B, 0x0D, 0x0A});
        QTest::newRow("ISO before string")
            << QByteArray("%<13><10>") << false << I << bytes({0x25, 0x0D, 0x0A});
        QTest::newRow("ISO code byte unconverted")
            << QByteArray("<165>") << false << I << bytes({0xA5});
        QTest::newRow("EIA code byte unconverted")
            << QByteArray("<10><37>") << false << E << bytes({0x0A, 0x25});
        // The same byte as <10> in the row above, but as a plain character, so it is converted to
        // 0x80.
        QTest::newRow("EIA plain LF converted") << bytes({0x0A}) << false << E << bytes({0x80});
        QTest::newRow("EIA char not in table stays")
            << QByteArray("g$") << false << E << QByteArray("g$");
        // 0xA5 loses its high bit and becomes 0x25, but 0x80 stays, as it would otherwise turn
        // into NUL.
        QTest::newRow("ISO high bit taken off")
            << bytes({0xA5, 0x81, 0x80, 0x7F}) << false << I << bytes({0x25, 0x01, 0x80, 0x7F});
        QTest::newRow("ISO plain no parity")
            << QByteArray("%G1") << false << I << QByteArray("%G1");
        QTest::newRow("skip format EIA") << QByteArray("%N1") << true << E << QByteArray("%N1");
        QTest::newRow("skip format ISO") << bytes({0xA5}) << true << I << bytes({0xA5});
        QTest::newRow("strip blank") << QByteArray("<32>") << true << A << QByteArray(" ");
    }
    void translates_well_formed_strings() {
        QFETCH(QByteArray, input);
        QFETCH(bool, skipFormat);
        QFETCH(int, format);
        QFETCH(QByteArray, expected);
        // Starts with old text to show that a success clears the message.
        QString error = QStringLiteral("stale");
        QCOMPARE(translate_control_string(input, skipFormat, format, &error), expected);
        QVERIFY(error.isEmpty());
        QCOMPARE(control_string_error(QString::fromLatin1(input)), QString());
    }

    void refuses_malformed_codes_data() {
        QTest::addColumn<QByteArray>("input");
        // Counted from 1, and it points at the "<" that opens the bad code: in "<13><" the good
        // code takes four characters, so the bad one is at 5.
        QTest::addColumn<int>("position");
        QTest::newRow("lone <") << QByteArray("<") << 1;
        QTest::newRow("letter") << QByteArray("<x>") << 1;
        QTest::newRow("unclosed") << QByteArray("<12") << 1;
        QTest::newRow("empty code") << QByteArray("%<>") << 2;
        QTest::newRow("inner blank") << QByteArray("AB<1 2>") << 3;
        QTest::newRow("sign") << QByteArray("<-1>") << 1;
        QTest::newRow("hex") << QByteArray("<$FF>") << 1;
        QTest::newRow("after a good code") << QByteArray("<13><") << 5;
        QTest::newRow("nested") << QByteArray("<1<2>>") << 1;
    }
    void refuses_malformed_codes() {
        QFETCH(QByteArray, input);
        QFETCH(int, position);
        // Bad syntax is refused alike in every format, with or without conversion. The result is
        // empty even when a good code came first, so no half-translated string is returned.
        for (int format : {int(FORMAT_ASCII), int(FORMAT_EIA), int(FORMAT_ISO)}) {
            for (bool skip : {false, true}) {
                QString error;
                QVERIFY(translate_control_string(input, skip, format, &error).isEmpty());
                QVERIFY(error.contains(QStringLiteral("character %1").arg(position)));
                // The error pointer may be left out.
                QVERIFY(translate_control_string(input, skip, format).isEmpty());
            }
        }
        const QString message = control_string_error(QString::fromLatin1(input));
        QVERIFY(message.startsWith(QStringLiteral("Malformed control code")));
        QVERIFY(message.contains(QStringLiteral("character %1").arg(position)));
    }

    void refuses_characters_the_line_cannot_carry() {
        // The euro sign lies outside Latin-1, so no single byte can stand for it; it follows "%"
        // and is therefore character 2.
        QVERIFY(control_string_error(QStringLiteral("%\u20AC")).contains("character 2"));
        QCOMPARE(control_string_error(QStringLiteral("\u00E9<13>")), QString()); // Latin-1
    }
};

QTEST_GUILESS_MAIN(TestControlString)
#include "test_control_string.moc"
