/*
 * Checks the Telnet decoder and encoder and the parser for device texts, on byte arrays and
 * strings alone, without a connection. The decoder splits a stream into plain data and a list of
 * commands, and describe turns that list into text so that a table cell can hold the expected
 * result. The encoder is checked against the decoder by a round trip, and against fixed bytes for
 * a whole subnegotiation.
 */
#include "serial/device_address.h"
#include "serial/telnet_codec.h"
#include "support/byte_literals.h"

#include <QtTest>

using namespace Telnet;

Q_DECLARE_METATYPE(DeviceAddress::Kind)

namespace {

// The commands of a decoded stream as one readable line, so a table can name them.
QString describe(const std::vector<Command>& commands) {
    QStringList parts;
    for (const Command& c : commands) {
        // A verb other than the four negotiation verbs is shown as SB, the one other kind the
        // tables expect.
        const char* verb = c.verb == WILL   ? "WILL"
                           : c.verb == WONT ? "WONT"
                           : c.verb == DO   ? "DO"
                           : c.verb == DONT ? "DONT"
                                            : "SB";
        QString part = QString("%1 %2").arg(verb).arg(c.option);
        // Only a subnegotiation carries a payload. It is shown in hex after the decimal option
        // number, as in "SB 44 6500ff00".
        if (c.verb == SB)
            part += " " + QString::fromLatin1(c.payload.toHex());
        parts << part;
    }
    return parts.join(", ");
}

} // namespace

// Telnet framing of a device server's stream, and the device texts that name one.
class TestTelnetCodec : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every case is fed whole and byte by byte: a command cut between two reads must come
    // out the same.
    void decodes_data_and_commands_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("commands");
        // Number of subnegotiations the decoder gave up on.
        QTest::addColumn<int>("dropped");
        QTest::newRow("plain data")
            << QByteArray("N10 G01\r\n") << QByteArray("N10 G01\r\n") << "" << 0;
        // 0xFF starts a Telnet command, so a data byte of that value travels doubled and must come
        // out once.
        QTest::newRow("doubled 0xFF is one data byte") << bytes({'A', 0xFF, 0xFF, 'B', 0xFF, 0xFF})
                                                       << bytes({'A', 0xFF, 'B', 0xFF}) << "" << 0;
        QTest::newRow("negotiation between data") << bytes({'A', 0xFF, 253, 44, 'B', 0xFF, 251, 0})
                                                  << QByteArray("AB") << "DO 44, WILL 0" << 0;
        // The pair 0xFF 240 ends the block, while the doubled 0xFF inside is one payload byte. So
        // 101, 0, 0xFF, 0 is read as 6500ff00, and "X" is data again.
        QTest::newRow("subnegotiation with an escaped 0xFF")
            << bytes({0xFF, 250, 44, 101, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 240, 'X'})
            << QByteArray("X") << "SB 44 6500ff00" << 0;
        QTest::newRow("NOP, go-ahead and a stray SE are ignored")
            << bytes({'A', 0xFF, 241, 'B', 0xFF, 249, 0xFF, 240, 'C'}) << QByteArray("ABC") << ""
            << 0;
        // The unfinished block counts as dropped, and DO 3 ends it. Were the decoder to go on
        // waiting for the end mark, "D" would be lost as payload.
        QTest::newRow("a command inside a subnegotiation drops it and is taken")
            << bytes({0xFF, 250, 44, 107, 0xFF, 253, 3, 'D'}) << QByteArray("D") << "DO 3" << 1;
        // 500 payload bytes are more than the decoder accepts. It must still find the end mark, or
        // "E" and the escaped 0xFF after it would not come out as data.
        QByteArray overlong = bytes({0xFF, 250, 44});
        overlong += QByteArray(500, '\x01');
        overlong += bytes({0xFF, 240, 'E', 0xFF, 0xFF});
        QTest::newRow("an overlong subnegotiation is dropped, the data after it is kept")
            << overlong << bytes({'E', 0xFF}) << "" << 1;
    }
    void decodes_data_and_commands() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, data);
        QFETCH(QString, commands);
        QFETCH(int, dropped);
        for (const bool byte_by_byte : {false, true}) {
            // A new decoder for each pass, since it keeps its state between feeds. In the second
            // pass a single decoder gets all the bytes, and out and got collect the results over
            // the calls.
            Decoder d;
            QByteArray out;
            std::vector<Command> got;
            if (byte_by_byte)
                for (const char c : input)
                    d.feed(&c, 1, out, got);
            else
                d.feed(input.constData(), input.size(), out, got);
            QCOMPARE(out, data);
            QCOMPARE(describe(got), commands);
            QCOMPARE(d.dropped(), dropped);
        }
    }

    void escapes_every_byte_value() {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const QByteArray escaped = escape(all);
        // Of the 256 values only 0xFF is doubled, which makes 257 bytes; as the last value it
        // leaves two 0xFF at the end.
        QCOMPARE(escaped.size(), 257);
        QVERIFY(escaped.endsWith(bytes({0xFF, 0xFF})));
        Decoder d;
        QByteArray back;
        std::vector<Command> none;
        d.feed(escaped.constData(), escaped.size(), back, none);
        QCOMPARE(back, all);
        QVERIFY(none.empty());
        // The payload is passed unescaped: its two 0xFF become four, while the 0xFF of the opening
        // and closing marks stay single.
        QCOMPARE(subnegotiation(44, bytes({1, 0, 0, 0xFF, 0xFF})),
                 bytes({0xFF, 250, 44, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 240}));
    }

    void parses_device_texts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<DeviceAddress::Kind>("kind");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<bool>("usable");
        using K = DeviceAddress::Kind;
        // A local path has neither host nor port, so its endpoint is an empty host and port 0.
        QTest::newRow("local path") << "/dev/ttyUSB0" << K::Local << ":0" << true;
        QTest::newRow("raw") << "socket://10.0.0.7:4001" << K::RawTcp << "10.0.0.7:4001" << true;
        // The scheme is matched in any case, blanks around the text are ignored, and the options
        // after "?" stay out of the endpoint.
        QTest::newRow("telnet, name, options") << " RFC2217://moxa-3.shop:950?ign_set_control "
                                               << K::Rfc2217 << "moxa-3.shop:950" << true;
        // The brackets stay in the endpoint, since they separate the colons of the address from
        // the one before the port.
        QTest::newRow("IPv6") << "rfc2217://[fe80::1]:4001" << K::Rfc2217 << "[fe80::1]:4001"
                              << true;
        QTest::newRow("no port") << "socket://10.0.0.7" << K::RawTcp << "" << false;
        QTest::newRow("port 0") << "socket://10.0.0.7:0" << K::RawTcp << "" << false;
        QTest::newRow("port too big") << "rfc2217://h:70000" << K::Rfc2217 << "" << false;
        QTest::newRow("no host") << "socket://:4001" << K::RawTcp << "" << false;
    }
    void parses_device_texts() {
        QFETCH(QString, text);
        QFETCH(DeviceAddress::Kind, kind);
        QFETCH(QString, endpoint);
        QFETCH(bool, usable);
        const DeviceAddress a = parse_device_address(text);
        QCOMPARE(a.kind, kind);
        QCOMPARE(a.error.isEmpty(), usable);
        // The endpoint is compared only for usable rows. For the others the message must quote the
        // text as given, without outer blanks.
        if (usable)
            QCOMPARE(a.endpoint(), endpoint);
        else
            QVERIFY(a.error.contains(text.trimmed()));
    }
};

QTEST_GUILESS_MAIN(TestTelnetCodec)
#include "test_telnet_codec.moc"
