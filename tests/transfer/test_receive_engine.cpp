#include "receive_rig.h"

#include "i18n/text_table.h"
#include "support/byte_literals.h"
#include "transfer/code_tables.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A line as a machine in `format` sends it, with its line end.
QByteArray coded(const QByteArray& line, int format) {
    if (format == FORMAT_EIA)
        return line_code_conversion(line, FORMAT_EIA) + char(0x80);
    return line_code_conversion(line + "\r\n", format);
}

QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestReceiveEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { set_default_texts(); }

    // What each code format's bytes become in the editor.
    void decoding_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("strip");
        QTest::addColumn<bool>("stripBlank");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("ascii CR LF")
            << 1 << "" << false << QByteArray("N10 G01 X1.0\r\n") << QStringList{"N10 G01 X1.0"};
        QTest::newRow("ascii LF only, several") << 1 << "" << false << QByteArray("%\nO1234\nM30\n")
                                                << QStringList{"%", "O1234", "M30"};
        QTest::newRow("ascii NUL leader, ESC, DC2 dropped")
            << 1 << "" << false << bytes({0, 0, 0, 0x12, 'N', 0x1B, '1', 0, '\r', '\n'})
            << QStringList{"N1"};
        QTest::newRow("ascii high byte kept") << 1 << "" << false << bytes({'A', 0xE9, '\n'})
                                              << QStringList{QStringLiteral("A\u00E9")};
        QTest::newRow("iso CR with parity ends a line too")
            << 3 << "" << false << coded("N10 G01 X1.0", FORMAT_ISO)
            << QStringList{"N10 G01 X1.0", ""};
        QTest::newRow("iso CR LF with Strip Blank Lines")
            << 3 << "" << true << coded("N10 G01 X1.0", FORMAT_ISO) + coded("M30", FORMAT_ISO)
            << QStringList{"N10 G01 X1.0", "M30"};
        QTest::newRow("iso 0x80 stays") << 3 << "" << false << bytes({'A', 0x80, '\n'})
                                        << QStringList{QStringLiteral("A\u0080")};
        QTest::newRow("eia through the table")
            << 2 << "" << false << coded("N10 G01 X1.0", FORMAT_EIA) + coded("M30", FORMAT_EIA)
            << QStringList{"N10 G01 X1.0", "M30"};
        QTest::newRow("eia unknown byte dropped")
            << 2 << "" << false << bytes({0x45, 0x7F, 0x01, 0x80}) << QStringList{"N1"};
        QTest::newRow("strip characters after decoding")
            << 1 << "<32>X" << false << QByteArray("N10 G01 X1.0\r\n") << QStringList{"N10G011.0"};
        QTest::newRow("strip characters in eia are plain characters")
            << 2 << "<32>" << false << coded("N10 G01", FORMAT_EIA) << QStringList{"N10G01"};
    }
    void decoding() {
        QFETCH(int, format);
        QFETCH(QString, strip);
        QFETCH(bool, stripBlank);
        QFETCH(QByteArray, input);
        QFETCH(QStringList, lines);
        ReceiveRig rig;
        rig.profile.PunchType = format;
        rig.profile.StripChars = strip;
        rig.profile.strip_set = compute_strip_set(rig.profile);
        rig.profile.StripBlankLines = stripBlank;
        rig.receive->ReceiveButtonClick();
        rig.machine_sends(input);
        QCOMPARE(rig.lines(), lines);
        QCOMPARE(rig.text.active_line(), rig.text.line_count());
    }

    // Each end condition ends the receive (the finish timer runs); with its option off the
    // character is dropped and the receive goes on.
    void end_conditions_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<QStringList>("lines");

        const QByteArray body = "%\r\nN10 X1\r\n";
        QTest::newRow("DC4 on") << "EndChar20" << true << body + "M30" + char(0x14) << true
                                << QStringList{"%", "N10 X1", "M30"};
        QTest::newRow("DC4 off") << "EndChar20" << false << body + char(0x14) << false
                                 << QStringList{"%", "N10 X1"};
        QTest::newRow("ETX on") << "EndChar3" << true << body + char(0x03) << true
                                << QStringList{"%", "N10 X1"};
        QTest::newRow("ETX off") << "EndChar3" << false << body + "M" + char(0x03) + "30\r\n"
                                 << false << QStringList{"%", "N10 X1", "M30"};
        QTest::newRow("EOT on") << "EndChar4" << true << body + char(0x04) << true
                                << QStringList{"%", "N10 X1"};
        QTest::newRow("EOT off") << "EndChar4" << false << body + char(0x04) << false
                                 << QStringList{"%", "N10 X1"};
        // The line end after the second "%" closes its line; it adds no empty line.
        QTest::newRow("second % on") << "EndSecondPercent" << true << body + "M30\r\n%\r\n"
                                     << true << QStringList{"%", "N10 X1", "M30", "%"};
        QTest::newRow("second %, lines after it still stored")
            << "EndSecondPercent" << true << body + "%\r\n\r\nN99\r\n"
            << true << QStringList{"%", "N10 X1", "%", "", "N99"};
        QTest::newRow("second % off") << "EndSecondPercent" << false << body + "%\r\n%\r\nN20\r\n"
                                      << false << QStringList{"%", "N10 X1", "%", "%", "N20"};
        QTest::newRow("end string inside a longer line")
            << "EndOnString" << true << body + "N20 M30 (END)\r\nN30\r\n"
            << true << QStringList{"%", "N10 X1", "N20 M30 (END)", "N30"};
        QTest::newRow("end string off") << "EndOnString" << false << body + "M30 (END)\r\n"
                                        << false << QStringList{"%", "N10 X1", "M30 (END)"};
    }
    void end_conditions() {
        QFETCH(QString, option);
        QFETCH(bool, on);
        QFETCH(QByteArray, input);
        QFETCH(bool, ends);
        QFETCH(QStringList, lines);
        ReceiveRig rig;
        MachineProfile& p = rig.profile;
        p.EndChar20 = false;
        p.EndofReceiveString = "(END)";
        if (option == "EndChar20")
            p.EndChar20 = on;
        else if (option == "EndChar3")
            p.EndChar3 = on;
        else if (option == "EndChar4")
            p.EndChar4 = on;
        else if (option == "EndSecondPercent")
            p.EndSecondPercent = on;
        else if (option == "EndOnString")
            p.EndOnString = on;
        rig.receive->ReceiveButtonClick();
        rig.machine_sends(input);
        QCOMPARE(rig.receive->finish_timer().isActive(), ends);
        QCOMPARE(rig.state.last_line, ends);
        if (ends) {
            rig.finish_now();
            QVERIFY(rig.state.stop_request);
            QCOMPARE(rig.status.last_note(), T("T_FINISHED_RECEIVING"));
            QVERIFY(!rig.controls.busy);
        }
        QCOMPARE(rig.lines(), lines);
    }

    // The finish timer really fires one second after the end, and what arrives in between
    // is still stored; after the finish, input is thrown away until the next start.
    void finish_after_a_second() {
        ReceiveRig rig;
        rig.receive->ReceiveButtonClick();
        rig.machine_sends(QByteArray("%\r\nN10\r\n") + char(0x14) + "N20\r\n");
        rig.machine_sends("N30\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(rig.state.stop_request, 5000);
        QCOMPARE(rig.lines(), (QStringList{"%", "N10", "N20", "N30"}));
        rig.machine_sends("N40\r\n");
        QCOMPARE(rig.lines().size(), 4);
        QVERIFY(rig.fake->actions.contains("purge read"));
        QCOMPARE(rig.fake->pending_input(), QByteArray());

        rig.receive->ReceiveButtonClick();
        rig.machine_sends("N50\r\n");
        QCOMPARE(rig.lines(), QStringList{"N50"});
    }

    // A second end condition does not put the finish off.
    void second_end_keeps_the_finish_time() {
        ReceiveRig rig;
        rig.profile.EndSecondPercent = true;
        rig.receive->ReceiveButtonClick();
        rig.machine_sends("%\r\nN10\r\n%");
        const int left = rig.receive->finish_timer().remainingTime();
        QTest::qWait(50);
        rig.machine_sends(QByteArray(1, 0x14));
        QVERIFY(rig.receive->finish_timer().remainingTime() < left);
    }

    // Input is stored whenever no stop is requested, also without a receive start.
    void idle_input_is_stored() {
        ReceiveRig rig;
        rig.machine_sends("N10 X1\r\n");
        QCOMPARE(rig.lines(), QStringList{"N10 X1"});
    }

    // Lines beginning with "///" stay out of the editor but count, are searched for the end
    // string and are written in direct-file mode.
    void triple_slash_lines() {
        ReceiveRig rig;
        rig.profile.EndOnString = true;
        rig.profile.EndofReceiveString = "STOP";
        rig.receive->ReceiveButtonClick();
        rig.machine_sends("%\r\n///NOTE\r\nN10\r\n");
        QCOMPARE(rig.lines(), (QStringList{"%", "N10"}));
        QCOMPARE(rig.receive->state().received_lines, 4);
        rig.machine_sends("///STOP\r\n");
        QVERIFY(rig.receive->finish_timer().isActive());
        QCOMPARE(rig.lines(), (QStringList{"%", "N10"}));
    }

    // Ordinary characters beyond the 250th are dropped; "%" is always kept.
    void line_limit() {
        ReceiveRig rig;
        rig.receive->ReceiveButtonClick();
        rig.machine_sends(QByteArray(300, 'X') + "%YZ\r\nN2\r\n");
        QCOMPARE(rig.lines().size(), 2);
        QCOMPARE(rig.lines()[0], QString(250, 'X') + "%");
        QCOMPARE(rig.lines()[1], QString("N2"));
    }

    // A read of more than 4096 characters asks the machine to pause while it is handled:
    // XOFF (0x91 in EIA) before, XON after; not while a send runs (the machine's flow
    // control is the send's).
    void flood_pauses_the_machine_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("sending");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("ascii flood") << 1 << 5000 << false << bytes({0x13, 0x11});
        QTest::newRow("eia flood") << 2 << 5000 << false << bytes({0x91, 0x11});
        QTest::newRow("4096 is no flood") << 1 << 4096 << false << QByteArray();
        QTest::newRow("flood during a send") << 1 << 5000 << true << QByteArray();
    }
    void flood_pauses_the_machine() {
        QFETCH(int, format);
        QFETCH(int, size);
        QFETCH(bool, sending);
        QFETCH(QByteArray, written);
        ReceiveRig rig;
        rig.profile.PunchType = format;
        rig.receive->ReceiveButtonClick();
        rig.fake->clear_writes();
        rig.state.sending = sending;
        QByteArray line = format == FORMAT_EIA ? coded("N10 X1", FORMAT_EIA) : "N10 X1\r\n";
        QByteArray flood;
        while (flood.size() + line.size() <= size)
            flood += line;
        flood += QByteArray(size - flood.size(), format == FORMAT_EIA ? char(0x10) : ' ');
        rig.machine_sends(flood);
        QCOMPARE(rig.fake->written(), written);
        QVERIFY(!rig.receive->state().overflow_xoff);
        if (!sending)
            QCOMPARE(rig.text.line(1), QString("N10 X1"));
    }

    // Line noise and line errors: nothing crashes, and every stored line holds only what
    // the rules keep.
    void line_noise_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("ascii") << 1;
        QTest::newRow("eia") << 2;
        QTest::newRow("iso") << 3;
    }
    void line_noise() {
        QFETCH(int, format);
        ReceiveRig rig;
        rig.profile.PunchType = format;
        rig.profile.EndChar20 = false; // let all the noise through
        rig.receive->ReceiveButtonClick();
        QRandomGenerator random(1234 + format);
        for (int round = 0; round < 50; ++round) {
            QByteArray noise;
            for (int i = 0; i < 200; ++i)
                noise.append(char(random.bounded(i % 3 ? 0x80 : 0, 0x100)));
            rig.fake->inject_line_error(LineError::Parity | LineError::Framing);
            rig.machine_sends(noise);
        }
        QVERIFY(rig.status.notes.contains("The hardware detected a parity error."));
        const QString eia_plain = QString::fromLatin1(EIA_PLAIN);
        for (const QString& line : rig.lines()) {
            QVERIFY(QString(line).remove('%').size() <= 250);
            for (QChar c : line) {
                const int u = c.unicode();
                QVERIFY2(u != 0 && u != 0x0A && u != 0x0D && u != 0x1B && (u < 0x11 || u > 0x14),
                         qPrintable(QString::number(u, 16)));
                if (format == FORMAT_ISO)
                    QVERIFY(u <= 0x80);
                if (format == FORMAT_EIA)
                    QVERIFY(eia_plain.contains(c));
            }
        }
    }

    // DC1 and DC3: the machine's flow control, never stored. Under "None" XOFF means
    // nothing; under RTS/CTS neither does, and the characters after them are kept.
    void flow_control_characters_data() {
        QTest::addColumn<int>("handshake");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("clearToSend");
        QTest::addColumn<QString>("calls");
        QTest::newRow("xon/xoff: XOFF")
            << 0 << bytes({'A', 0x11, 'B', 0x13, 'C', '\n'}) << false << "on off";
        QTest::newRow("xon/xoff: XON")
            << 0 << bytes({0x13, 0x11, 'A', 'B', 'C', '\n'}) << true << "off on";
        QTest::newRow("none: XOFF ignored")
            << 1 << bytes({0x11, 'A', 0x13, 'B', 'C', '\n'}) << true << "on";
        QTest::newRow("rts/cts: neither")
            << 4 << bytes({'A', 0x11, 'B', 0x13, 'C', '\n'}) << false << "";
    }
    void flow_control_characters() {
        QFETCH(int, handshake);
        QFETCH(QByteArray, input);
        QFETCH(bool, clearToSend);
        QFETCH(QString, calls);
        for (bool hooked : {false, true}) {
            ReceiveRig rig;
            rig.profile.CommHandshake = handshake;
            QStringList seen;
            if (hooked) {
                rig.receive->hooks.on_xon = [&] { seen << "on"; };
                rig.receive->hooks.on_xoff = [&] { seen << "off"; };
            }
            rig.receive->ReceiveButtonClick();
            rig.state.clear_to_send = false;
            rig.machine_sends(input);
            QCOMPARE(rig.lines(), QStringList{"ABC"});
            if (hooked) {
                QCOMPARE(seen.join(' '), calls);
            } else {
                QCOMPARE(rig.state.clear_to_send, clearToSend);
                if (!calls.isEmpty())
                    QCOMPARE(rig.status.lamp, clearToSend);
            }
        }
    }

    // While a send runs or waits for its start, the machine's XON and XOFF count as the
    // plain bytes in every code and also in the machine's own code: the EIA DC3 (0x91,
    // the XOFF this program sends in EIA) and the ISO DC1 and DC3 with the parity bit
    // (0x91, 0x93). In ASCII the high bytes are characters like any other.
    void coded_flow_control_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("calls");
        QTest::newRow("eia: coded DC3 holds") << int(FORMAT_EIA) << bytes({0x91}) << "off";
        QTest::newRow("eia: plain XOFF, XON") << int(FORMAT_EIA) << bytes({0x13, 0x11}) << "off on";
        QTest::newRow("iso: DC3 with parity holds") << int(FORMAT_ISO) << bytes({0x93}) << "off";
        QTest::newRow("iso: XON after it") << int(FORMAT_ISO) << bytes({0x93, 0x11}) << "off on";
        QTest::newRow("iso: DC1 with parity") << int(FORMAT_ISO) << bytes({0x93, 0x91}) << "off on";
        QTest::newRow("ascii: 0x91, 0x93 are no flow control")
            << int(FORMAT_ASCII) << bytes({0x91, 0x93}) << "";
    }
    void coded_flow_control() {
        QFETCH(int, format);
        QFETCH(QByteArray, input);
        QFETCH(QString, calls);
        for (const bool waiting : {false, true}) {
            ReceiveRig rig;
            rig.profile.PunchType = format;
            QStringList seen;
            rig.receive->hooks.on_xon = [&] { seen << "on"; };
            rig.receive->hooks.on_xoff = [&] { seen << "off"; };
            (waiting ? rig.state.wait_for_signal : rig.state.sending) = true;
            rig.machine_sends(input);
            QCOMPARE(seen.join(' '), calls);
        }
    }

    // No character of a program is ever taken for XON or XOFF, in any code: a program
    // received in EIA keeps its "3" (sent as 0x13, the plain XOFF byte), and the codes of
    // program characters sent back during a send neither hold nor release it. (In EIA a
    // "3" during a send is the plain 0x13, which is the machine's XOFF then: the machine
    // sends no program while it receives one.)
    void program_characters_are_never_flow_control_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("ascii") << int(FORMAT_ASCII);
        QTest::newRow("eia") << int(FORMAT_EIA);
        QTest::newRow("iso") << int(FORMAT_ISO);
    }
    void program_characters_are_never_flow_control() {
        QFETCH(int, format);
        const QString text =
            "N10 G01 X-1.3 Y2.5 Z3.7 F100. (ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789) %&/,+";
        const QByteArray line =
            line_code_conversion(text.toLatin1(), format) + eol_bytes(2, format);
        {
            ReceiveRig rig;
            rig.profile.PunchType = format;
            QStringList seen;
            rig.receive->hooks.on_xon = [&] { seen << "on"; };
            rig.receive->hooks.on_xoff = [&] { seen << "off"; };
            rig.receive->ReceiveButtonClick();
            rig.machine_sends(line);
            QCOMPARE(rig.lines(), QStringList{text});
            QVERIFY2(seen.isEmpty(), qPrintable(seen.join(' ')));
        }
        {
            ReceiveRig rig;
            rig.profile.PunchType = format;
            QStringList seen;
            rig.receive->hooks.on_xon = [&] { seen << "on"; };
            rig.receive->hooks.on_xoff = [&] { seen << "off"; };
            rig.state.sending = true;
            QByteArray sent_back = line;
            if (format == FORMAT_EIA)
                sent_back.replace(char(0x13), QByteArray()); // the "3": see above
            rig.machine_sends(sent_back);
            QVERIFY2(seen.isEmpty(), qPrintable(seen.join(' ')));
        }
    }

    // A NUL raises the event character: clear-to-send and the lamp show whether the driver
    // holds output back for an XOFF, which it does only under its own XON/XOFF (mode 2);
    // under RTS/CTS the flag is the CTS line's.
    void event_character_data() {
        QTest::addColumn<int>("handshake");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("clearToSend");
        QTest::newRow("driver xon/xoff, held") << 2 << true << false;
        QTest::newRow("driver xon/xoff, free") << 2 << false << true;
        QTest::newRow("program xon/xoff: the driver holds nothing") << 0 << true << true;
        QTest::newRow("rts/cts: unchanged") << 4 << true << false;
    }
    void event_character() {
        QFETCH(int, handshake);
        QFETCH(bool, held);
        QFETCH(bool, clearToSend);
        ReceiveRig rig;
        rig.profile.CommHandshake = handshake;
        rig.port->comm_open();
        rig.fake->set_xoff_held(held);
        rig.state.clear_to_send = false;
        rig.machine_sends(QByteArray(1, 0));
        QCOMPARE(rig.state.clear_to_send, clearToSend);
        if (handshake != 4)
            QCOMPARE(rig.status.lamp, clearToSend);
    }

    // The receive start: flags, the question about unsaved text, the busy controls, the
    // waiting state of the port and its texts.
    void receive_start_data() {
        QTest::addColumn<bool>("autoServe");
        QTest::addColumn<bool>("pendingSave");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<int>("color");
        // Output waiting to go is purged only while the machine holds it with XOFF.
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("purge");
        QTest::newRow("plain") << false << false << QStringList{"Waiting For Data"}
                               << int(StatusColor::Red) << false << "purge read";
        QTest::newRow("plain, output held") << false << false << QStringList{"Waiting For Data"}
                                            << int(StatusColor::Red) << true << "purge read+write";
        QTest::newRow("auto serve")
            << true << false << QStringList{"Waiting For Data", "Waiting for Server Command"}
            << int(StatusColor::Blue) << false << "purge read";
        QTest::newRow("auto serve, save pending")
            << true << true << QStringList{"Waiting For Data", "Waiting to Receive File PART.NC"}
            << int(StatusColor::Blue) << false << "purge read";
    }
    void receive_start() {
        QFETCH(bool, autoServe);
        QFETCH(bool, pendingSave);
        QFETCH(QStringList, notes);
        QFETCH(int, color);
        QFETCH(bool, held);
        QFETCH(QString, purge);
        ReceiveRig rig;
        rig.fake->set_xoff_held(held);
        rig.state.auto_serve = autoServe;
        rig.receive->state().autosave_pending = pendingSave;
        rig.receive->state().target_file_name = "/nc/in/PART.NC";
        rig.text.append_line("N10 EDITED");
        rig.state.stop_request = true;
        rig.state.sending = true;
        rig.state.stop_mark = true;
        rig.file_box = "OLD.NC";
        rig.receive->ReceiveButtonClick();

        QCOMPARE(rig.save_offers, 1);
        QCOMPARE(rig.text.line_count(), 0);
        QVERIFY(!rig.text.modified());
        QCOMPARE(rig.file_box, QString());
        QVERIFY(!rig.state.stop_request && !rig.state.sending && !rig.state.stop_mark);
        QVERIFY(rig.state.first_line && !rig.state.last_line);
        QVERIFY(rig.controls.busy);
        QCOMPARE(rig.controls.clear_button_type, 2);
        QCOMPARE(int(rig.status.color), color);
        QVERIFY(rig.status.lamp);
        QCOMPARE(rig.status.notes, notes);
        QCOMPARE(rig.fake->actions, (QStringList{purge, "DTR on", "RTS on", "DTR on"}));

        // An empty editor is not worth a question.
        rig.text.set_modified(true);
        rig.receive->ReceiveButtonClick();
        QCOMPARE(rig.save_offers, 1);
    }

    // With the port-reopen flag the receive start opens the port afresh, and the opening
    // shows the waiting state; under Auto Serve the open port is kept.
    void receive_start_reopens_the_port() {
        for (bool autoServe : {false, true}) {
            ReceiveRig rig;
            rig.profile.port_reopen = true;
            rig.state.auto_serve = autoServe;
            const int opens = rig.fake->open_count;
            rig.receive->ReceiveButtonClick();
            QCOMPARE(rig.fake->open_count, opens + (autoServe ? 0 : 1));
            QVERIFY(!rig.receive->state().receive_start_pending);
            QVERIFY(rig.status.notes.contains("Waiting For Data"));
        }
    }

    // The first end of line announces the receive, with the file's name when a save is
    // pending.
    void first_line_announces() {
        ReceiveRig rig;
        rig.receive->ReceiveButtonClick();
        rig.machine_sends("%\r\n");
        QCOMPARE(rig.status.last_note(), QString("Receiving Data"));
        rig.machine_sends("N10\r\n");
        QCOMPARE(rig.status.notes.count("Receiving Data"), 1);

        ReceiveRig serve;
        serve.state.auto_serve = true;
        serve.receive->state().autosave_pending = true;
        serve.receive->state().target_file_name = "/nc/in/BRACKET.NC";
        serve.receive->ReceiveButtonClick();
        serve.machine_sends("%\r\n");
        QCOMPARE(serve.status.last_note(), QString("Receiving File BRACKET.NC"));
    }

    // "Seconds After": silence after a line ends the receive; 0 seconds never does.
    void silence_ends_the_receive() {
        ReceiveRig rig;
        rig.profile.AutoReceiveTimer = true;
        rig.profile.AutoReceiveSeconds = 1;
        rig.receive->ReceiveButtonClick();
        QVERIFY(!rig.receive->silence_timer().isActive()); // no limit before the first line
        rig.machine_sends("N10\r\n");
        QVERIFY(rig.receive->silence_timer().isActive());
        QTRY_COMPARE_WITH_TIMEOUT(rig.status.last_note(), T("T_FINISHED_RECEIVING"), 5000);
        // The silence does not set the stop request: later lines are still stored.
        QVERIFY(!rig.state.stop_request);
        rig.machine_sends("N20\r\n");
        QCOMPARE(rig.lines(), (QStringList{"N10", "N20"}));

        ReceiveRig never;
        never.profile.AutoReceiveTimer = true;
        never.profile.AutoReceiveSeconds = 0;
        never.receive->ReceiveButtonClick();
        never.machine_sends("N10\r\n");
        QVERIFY(!never.receive->silence_timer().isActive());
    }

    // While a send runs, received lines are neither stored nor counted; XON and the end
    // conditions still act, and the finish is the send's.
    void during_a_send() {
        ReceiveRig rig;
        rig.receive->ReceiveButtonClick();
        rig.receive->note_send_start();
        rig.state.sending = true;
        rig.state.clear_to_send = false;
        rig.machine_sends(QByteArray("N10\r\n") + char(0x11) + "N20\r\n");
        QCOMPARE(rig.text.line_count(), 0);
        QCOMPARE(rig.receive->state().received_lines, 1);
        QVERIFY(rig.state.clear_to_send);
        rig.machine_sends(QByteArray(1, 0x14));
        rig.finish_now();
        QVERIFY(!rig.state.sending);
        QCOMPARE(rig.status.last_note(), T("T_SEND_CANCELLED")); // the finish set the stop
        QVERIFY(!rig.status.notes.contains(T("T_FINISHED_RECEIVING")));
    }

    // A receive that ends after a send started (not during it) neither announces itself
    // nor saves, once.
    void finish_after_a_send_start() {
        ReceiveRig rig;
        rig.receive->note_send_start();
        rig.machine_sends(QByteArray("N10\r\n") + char(0x14));
        rig.finish_now();
        QVERIFY(!rig.status.notes.contains(T("T_FINISHED_RECEIVING")));
        QVERIFY(!rig.receive->state().send_started);
    }

    // The Auto Save command without Auto Serve: the name is only shown (the save dialog
    // proposes it), within the first nine lines; a line that makes no name changes nothing.
    void auto_save_without_auto_serve() {
        QTemporaryDir dir;
        ReceiveRig rig;
        rig.profile.DefaultExt = ".NC";
        rig.profile.DefaultSaveDir = dir.path() + "/";
        rig.receive->ReceiveButtonClick();
        rig.machine_sends("%\r\nO1234 (A*BRACKET2)\r\n");
        QCOMPARE(rig.file_box, QString("BRACKET2.NC"));
        QCOMPARE(rig.receive->state().target_file_name, dir.path() + "/BRACKET2.NC");
        QVERIFY(!rig.receive->state().autosave_pending);
        rig.machine_sends(QByteArray(1, 0x14));
        rig.finish_now();
        QVERIFY(!QFile::exists(dir.path() + "/BRACKET2.NC"));

        // Lines 1 to 9 count (blank and "///" lines too); the tenth does not.
        ReceiveRig late;
        late.profile.AutoSaveCommand = "(A*";
        late.receive->ReceiveButtonClick();
        late.machine_sends("%\r\n\r\n///X\r\n4\r\n5\r\n6\r\n7\r\n8\r\n(A*NINE)\r\n(A*TEN)\r\n");
        QCOMPARE(late.file_box, QString("NINE"));

        // The "O" form: a line with an O that does not begin with it makes no name.
        ReceiveRig form;
        form.profile.AutoSaveCommand = "O";
        form.receive->ReceiveButtonClick();
        form.receive->state().target_file_name = "/nc/EARLIER.NC";
        form.file_box = "EARLIER.NC";
        form.machine_sends("%\r\nN1 (OP 10)\r\n");
        QCOMPARE(form.receive->state().target_file_name, QString("/nc/EARLIER.NC"));
        QCOMPARE(form.file_box, QString("EARLIER.NC"));
    }

    // With the remote control in use, the finish saves the text under the target file
    // name, completed, and logs it.
    void remote_save_at_the_finish() {
        QTemporaryDir dir;
        ReceiveRig rig(dir.path() + "/");
        rig.remote.use_internet_server = true;
        rig.profile.DefaultExt = ".NC";
        rig.profile.DefaultSaveDir = dir.path() + "/";
        rig.receive->ReceiveButtonClick();
        rig.receive->state().target_file_name = "REMOTE";
        rig.machine_sends(QByteArray("%\r\nN10\r\n%") + char(0x14));
        rig.finish_now();
        QCOMPARE(file_bytes(dir.path() + "/REMOTE.NC"), QByteArray("%\r\nN10\r\n%\r\n"));
        QVERIFY(!rig.text.modified());
        QCOMPARE(rig.file_box, QString("REMOTE.NC"));
        QVERIFY(rig.status.notes.contains(T("T_FILE_SAVED")));
        QVERIFY(file_bytes(dir.path() + "/log.nc").contains("REMOTE.NC"));
        QVERIFY(!rig.controls.busy);
    }

    // A save that fails (missing folder, read-only folder) says so and keeps everything:
    // the text stays in the editor, an older file is untouched, the controls stay busy.
    void failed_save_keeps_the_text_data() {
        QTest::addColumn<QString>("problem");
        QTest::newRow("missing folder") << "missing";
        QTest::newRow("read-only folder") << "readonly";
        QTest::newRow("name of a folder") << "folder";
    }
    void failed_save_keeps_the_text() {
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString folder = dir.path() + "/in";
        QDir().mkpath(folder);
        if (problem == "readonly") {
            QFile old(folder + "/PART.NC");
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("OLD\r\n");
            old.close();
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
            if (QFileInfo(folder).isWritable())
                QSKIP("running with rights that ignore folder permissions");
        }
        const QString target = problem == "missing"  ? dir.path() + "/gone/PART.NC"
                               : problem == "folder" ? folder
                                                     : folder + "/PART.NC";
        ReceiveRig rig(dir.path() + "/");
        rig.remote.use_internet_server = true;
        rig.receive->ReceiveButtonClick();
        rig.receive->state().target_file_name = target;
        rig.machine_sends(QByteArray("%\r\nN10\r\n%") + char(0x14));
        rig.finish_now();
        QCOMPARE(rig.lines(), (QStringList{"%", "N10", "%"}));
        QVERIFY(rig.text.modified());
        QVERIFY(rig.status.last_note().startsWith("Received program not saved: " + target));
        QVERIFY(rig.controls.busy);
        QVERIFY(!QFile::exists(dir.path() + "/log.nc"));
        if (problem == "readonly") {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QCOMPARE(file_bytes(target), QByteArray("OLD\r\n"));
        }
    }

    // "Receive Text": lines go to the file with CR LF, progress shows after more than 500
    // characters since the last report, and the file appears complete at the finish.
    void receive_text() {
        QTemporaryDir dir;
        const QString path = dir.path() + "/direct.txt";
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("OLDER PROGRAM\r\n");
        old.close();

        ReceiveRig rig;
        rig.text.append_line("UNSAVED");
        QVERIFY(rig.receive->receive_text(path));
        QCOMPARE(rig.save_offers, 1);
        QCOMPARE(rig.file_box, QString("direct.txt"));
        QVERIFY(rig.state.direct_file);
        QByteArray expected;
        qint64 chars = 0;
        qint64 first_report = 0;
        for (int i = 0; i < 60; ++i) {
            const QByteArray line = "N" + QByteArray::number(i * 10) + " G01 X1.0";
            rig.machine_sends(line + "\r\n");
            expected += line + "\r\n";
            chars += line.size();
            if (chars > 500 && !first_report)
                first_report = chars;
        }
        rig.machine_sends("///KEPT\r\n");
        expected += "///KEPT\r\n";
        QCOMPARE(rig.text.line_count(), 0);
        // An unfinished receive never stands in for the older file.
        QCOMPARE(file_bytes(path), QByteArray("OLDER PROGRAM\r\n"));
        const QStringList progress = rig.status.notes.filter("Received ");
        QCOMPARE(progress.size(), 1);
        QCOMPARE(progress.first(), QString("Received %1 Chars").arg(first_report));

        rig.machine_sends(QByteArray("M30") + char(0x14));
        expected += "M30\r\n";
        rig.finish_now();
        QCOMPARE(file_bytes(path), expected);
        QVERIFY(!rig.state.direct_file);
        QVERIFY(rig.status.notes.contains("Finished Receiving Direct"));
        QVERIFY(!rig.controls.busy);
    }

    // A direct-receive file that cannot be created: a message, and no receive starts.
    void receive_text_into_a_missing_folder() {
        QTemporaryDir dir;
        ReceiveRig rig;
        QVERIFY(!rig.receive->receive_text(dir.path() + "/no/such/folder/x.txt"));
        QCOMPARE(rig.box.shown.size(), size_t(1));
        QVERIFY(rig.box.shown[0].title.startsWith("Cannot create "));
        QVERIFY(!rig.state.direct_file);
        QVERIFY(!rig.controls.busy);
    }

    // Stop closes the direct file: what came so far takes the file's place.
    void receive_text_stopped() {
        QTemporaryDir dir;
        const QString path = dir.path() + "/direct.txt";
        ReceiveRig rig;
        QVERIFY(rig.receive->receive_text(path));
        rig.machine_sends("N10\r\nN20\r\n");
        QVERIFY(rig.receive->close_direct_file());
        QCOMPARE(file_bytes(path), QByteArray("N10\r\nN20\r\n"));
    }

    // A 5 MB program straight into a file, in reads of the size a port delivers.
    void receive_text_five_megabytes() {
        QTemporaryDir dir;
        const QString path = dir.path() + "/big.nc";
        ReceiveRig rig;
        QVERIFY(rig.receive->receive_text(path));
        QByteArray all;
        int n = 0;
        while (all.size() < 5 * 1024 * 1024)
            all += "N" + QByteArray::number(n++ * 5) + " G01 X12.345 Y-6.789 F300\r\n";
        for (qsizetype at = 0; at < all.size(); at += 4000)
            rig.machine_sends(all.mid(at, 4000));
        rig.machine_sends(QByteArray(1, 0x14));
        rig.finish_now();
        QCOMPARE(QFileInfo(path).size(), all.size());
        QCOMPARE(file_bytes(path), all);
    }

    // Closing: the handler reads nothing; a binary transfer owns the port.
    void closing_and_binary_leave_the_port_alone() {
        ReceiveRig rig;
        rig.receive->ReceiveButtonClick();
        rig.receive->set_closing(true);
        rig.machine_sends("N10\r\n");
        QCOMPARE(rig.text.line_count(), 0);
        QCOMPARE(rig.fake->pending_input(), QByteArray("N10\r\n"));

        ReceiveRig binary;
        binary.receive->ReceiveButtonClick();
        bool running = true;
        binary.receive->hooks.binary_transfer_running = [&] { return running; };
        binary.machine_sends("N10\r\n");
        QCOMPARE(binary.text.line_count(), 0);
        running = false;
        binary.machine_sends("\r\n");
        QCOMPARE(binary.lines(), (QStringList{"N10", ""}));
    }

    // Clear/Cancel stops the timers.
    void stop_timers() {
        ReceiveRig rig;
        rig.profile.AutoReceiveTimer = true;
        rig.receive->ReceiveButtonClick();
        rig.machine_sends(QByteArray("N10\r\n") + char(0x14));
        rig.machine_sends("N20\r\n");
        QVERIFY(rig.receive->finish_timer().isActive());
        QVERIFY(rig.receive->silence_timer().isActive());
        rig.receive->stop_timers(true);
        QVERIFY(rig.receive->finish_timer().isActive());
        QVERIFY(!rig.receive->silence_timer().isActive());
        rig.receive->stop_timers(false);
        QVERIFY(!rig.receive->finish_timer().isActive());
    }

    // The input line hook replaces each line before it is stored.
    void input_line_hook() {
        ReceiveRig rig;
        rig.receive->hooks.input_line = [](const QString& line) { return line + " (F)"; };
        rig.receive->ReceiveButtonClick();
        rig.machine_sends("N10\r\n");
        QCOMPARE(rig.lines(), QStringList{"N10 (F)"});
    }
};

QTEST_GUILESS_MAIN(TestReceiveEngine)
#include "test_receive_engine.moc"
