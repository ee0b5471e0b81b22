/*
 * Turns INI text into machine profiles and back and checks how unsuitable values are corrected on
 * the way. Reading corrects as it loads, while saving first runs its own corrections on the
 * profile and then writes it; the two do not agree on each field, so they are tested apart. Whole
 * profiles are compared as maps from field name to text, which lets a short table row name the
 * field it checks. Further tests cover errors in control strings, folder paths, the texts of
 * number fields and the global settings. The INI data stays in memory throughout.
 */
#include "profile_fields.h"
#include "settings/ini_file.h"
#include "settings/machine_profile.h"
#include "settings/profile_field_texts.h"

#include <QtTest>

namespace {

// Ends with a separator because the expected values below append a bare name directly to it.
const QString kData = "/data/Varnel/";

// Puts the body between two other sections and asks for "mill1" while the header says [MILL1], so
// each test that uses this helper also relies on a lookup without case. The CommPort=9 in [Other]
// would show up in the result if reading ran on past the end of the section.
MachineProfile load(const QByteArray& section_body, QString* strip_error = nullptr) {
    const IniFile ini = IniFile::from_bytes("[Varnel]\r\nLanguageFile=x\r\n[MILL1]\r\n" +
                                            section_body + "\r\n[Other]\r\nCommPort=9\r\n");
    return read_machine_profile(ini, "mill1", kData, strip_error);
}

// A profile that differs from the defaults in every written field and already satisfies
// every correction, so that writing and reading it back must give it again.
MachineProfile unusual_profile() {
    // When a field is added to the written ones, give it a value here that differs from its
    // default. Otherwise the round trip would pass even if the field were never written.
    MachineProfile p;
    p.PunchType = FORMAT_ISO;
    p.CommHandshake = HS_RTSCTS;
    p.PunchWait = 35;
    p.CommPort = 12;
    p.CommBaudRate = 115200;
    p.CommParity = "O";
    p.CommDataBits = 8;
    p.CommStopBits = 1;
    p.EOB = EOL_LF;
    p.CommDevice = "/dev/ttyUSB0";
    // WaitForSignal can only be off while AutoServe is off too: saving with AutoServe on switches
    // it back on.
    p.WaitForSignal = false;
    p.AutoServe = false;
    p.BeforeString = "<18>%";
    p.AfterString = "<20><13>";
    // The dot here and the closing slashes of the two folders below are already in place. Loading
    // adds them where they lack, and the profile read back would then differ from this one.
    p.DefaultExt = ".tap";
    p.DefaultDir = "/nc/read/";
    p.DefaultSaveDir = "/nc/save/";
    p.EndofReceiveString = "M30";
    p.SkipComments = true;
    p.StartCommentChar = "[";
    p.EndCommentChar = "]";
    p.StripBlankLines = true;
    p.EndChar3 = true;
    p.EndChar4 = true;
    p.EndChar20 = false;
    p.EndSecondPercent = true;
    p.EndOnString = true;
    p.SendChar20 = false;
    p.UseSubprograms = true;
    p.GetCommand = "(GET";
    p.SaveCommand = "(PUT";
    p.LogCommand = "(LOG";
    p.ResetCommand = "(RST";
    p.AutoSaveCommand = "O";
    p.LogProgNumber = "O1234";
    p.FontSize = 12;
    p.EditorBold = true;
    p.FileFontSize = 12;
    p.FileBold = true;
    // Has to stand for the same bytes as strip_set at the end of this function. The blank is
    // written as <32> because a plain one at the end of a value is trimmed by the file format.
    p.StripChars = "<0><127><32>";
    p.InputFilter = "/s/in.pcu";
    p.OutputFilter = "/s/out.pcu";
    p.SendByLine = 1;
    p.InBuffer = 4096;
    // The upper limit for this buffer; a larger number is cut down to it on load.
    p.OutBuffer = 125000;
    // Stays on only because DefaultExt is set above; without an extension it is switched off.
    p.FilterFiles = true;
    p.FinishedSendWave = "/w/a.wav";
    p.StartSendWave = "/w/b.wav";
    p.FinishReceiveWave = "/w/c.wav";
    p.WaitRemoteWave = "/w/d.wav";
    p.StartReceiveWave = "/w/e.wav";
    p.UseSounds = true;
    // Colours are kept as text, so names and a $ number can be mixed and must come back letter for
    // letter.
    const char* colours[] = {"clRed", "clLime", "clYellow", "clBlue", "$00FF8000"};
    for (int i = 0; i < 5; ++i) {
        // i % 3 runs 0, 1, 2, 0, 1 and gives the addresses X, Y, Z, X, Y. Background colours take
        // the same list backwards, so a swap of Color and BackColor shows up in four of the five
        // entries.
        p.Address[i] = QString(QChar('X' + i % 3));
        p.Color[i] = colours[i];
        p.Bold[i] = i % 2 == 0;
        p.BackColor[i] = colours[4 - i];
    }
    p.CommentColor = "clAqua";
    p.CommentBackColor = "clWhite";
    p.CommentBold = true;
    p.UseColorHighlight = true;
    p.RenumberStart = 10;
    p.RenumberIncrement = 2;
    p.ExistingOnly = true;
    p.AddSpaces = true;
    p.IncludeComments = true;
    p.SetupPrint = false;
    p.Theme = true;
    p.PrintColumns = 3;
    p.SendEvent = "/s/send.pcu";
    p.ReceiveEvent = "/s/recv.pcu";
    p.AutoReceiveTimer = true;
    // The highest value that is kept; 31 would be turned into 0.
    p.AutoReceiveSeconds = 30;
    // The length is passed because the first byte is zero, and a plain C string would end there.
    // The three bytes are 0, 127 and 32, as the reader derives them from StripChars.
    p.strip_set = QByteArray("\x00\x7f ", 3);
    return p;
}

} // namespace

class TestMachineProfile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Pins the values a machine gets when its section says nothing. Changing one of them alters
    // the behaviour of existing files that leave the key out.
    void empty_section_gives_the_defaults() {
        const MachineProfile p = load("");
        const QMap<QString, QString> f = profile_fields(p);
        // Switches appear as "1" and "0". The list covers only part of the fields; the comparison
        // at the end of the test covers the whole map for a machine that is not in the file.
        const QMap<QString, QString> expected = {
            {"PunchType", "1"},
            {"CommHandshake", "0"},
            {"CommBaudRate", "4800"},
            {"CommParity", "E"},
            {"CommDataBits", "7"},
            {"CommStopBits", "2"},
            {"EOB", "0"},
            {"CommPort", "1"},
            {"PunchWait", "0"},
            {"WaitForSignal", "1"},
            {"AutoServe", "0"},
            {"EndChar20", "1"},
            {"SendChar20", "1"},
            {"EndSecondPercent", "0"},
            {"GetCommand", "(G*"},
            {"SaveCommand", "(S*"},
            {"LogCommand", "(L*"},
            {"ResetCommand", "(X*"},
            {"AutoSaveCommand", "(A*"},
            {"LogProgNumber", "O0099"},
            {"FontSize", "9"},
            {"FileFontSize", "9"},
            {"StartCommentChar", "("},
            {"EndCommentChar", ")"},
            {"MaxLog", "6"},
            {"InBuffer", "8192"},
            {"OutBuffer", "8192"},
            {"Color1", "clBlack"},
            {"BackColor5", "clBlack"},
            {"CommentColor", "clBlack"},
            {"RenumberStart", "5"},
            {"RenumberIncrement", "5"},
            {"SetupPrint", "1"},
            {"PrintColumns", "1"},
            {"AutoReceiveSeconds", "2"},
            {"DefaultDir", ""},
            {"DefaultExt", ""},
            {"SendEvent", ""},
            {"CommDevice", ""},
            {"CommConnectTimeout", "5"},
            {"strip_set", ""},
            {"port_reopen", "1"},
        };
        // Goes key by key so that a failure names the field and its actual value.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(f.value(it.key()) == it.value(),
                     qPrintable(it.key() + " is " + f.value(it.key())));
        // A machine that is not in the file at all reads the same way.
        QCOMPARE(profile_fields(read_machine_profile(IniFile(), "none", kData)), f);
    }

    // Each row is one line of a machine section, the field to look at and the text expected for it
    // after loading. A field may be replaced by its default, moved to a limit, set to 0 or left
    // alone, so a new row should follow the rule of its own field.
    void corrections_on_load_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // Data bits other than those accepted fall back to the default 7, while 8 is kept. Stop
        // bits work the same way with 2 as the default.
        QTest::newRow("data bits 9") << "CommDataBits=9"
                                     << "CommDataBits"
                                     << "7";
        QTest::newRow("data bits 8") << "CommDataBits=8"
                                     << "CommDataBits"
                                     << "8";
        QTest::newRow("stop bits 0") << "CommStopBits=0"
                                     << "CommStopBits"
                                     << "2";
        QTest::newRow("stop bits 1") << "CommStopBits=1"
                                     << "CommStopBits"
                                     << "1";
        QTest::newRow("eob 5") << "EOB=5"
                               << "EOB"
                               << "0";
        // 3 falls back to 0 just as 5 does, although 2 is accepted.
        QTest::newRow("eob 3 (cr)") << "EOB=3"
                                    << "EOB"
                                    << "0";
        QTest::newRow("eob 2") << "EOB=2"
                               << "EOB"
                               << "2";
        // 5 becomes 4 but 6 stays 6, so this is neither a clamp to a highest value nor a fall back
        // to the default 0.
        QTest::newRow("handshake 5") << "CommHandshake=5"
                                     << "CommHandshake"
                                     << "4";
        QTest::newRow("handshake 6 kept") << "CommHandshake=6"
                                          << "CommHandshake"
                                          << "6";
        // Loading keeps 250. The limit of 100 is applied only when the profile is saved.
        QTest::newRow("punch wait not clamped") << "PunchWait=250"
                                                << "PunchWait"
                                                << "250";
        // Only the low byte counts: 258 - 256 = 2.
        QTest::newRow("port as a byte") << "CommPort=258"
                                        << "CommPort"
                                        << "2";
        // 0 survives loading, whereas saving turns it into 1.
        QTest::newRow("port 0 kept") << "CommPort=0"
                                     << "CommPort"
                                     << "0";
        // Text that is not a number gives the default 4800. A number is taken as it stands, even
        // an unusual one such as 1234 in the next row.
        QTest::newRow("baud not a number") << "CommBaudRate=fast"
                                           << "CommBaudRate"
                                           << "4800";
        QTest::newRow("baud off the list kept") << "CommBaudRate=1234"
                                                << "CommBaudRate"
                                                << "1234";
        // Parity is reduced to one capital letter, so "ODD" gives O and "n" gives N.
        QTest::newRow("parity word") << "CommParity=ODD"
                                     << "CommParity"
                                     << "O";
        QTest::newRow("parity letter lower") << "CommParity=n"
                                             << "CommParity"
                                             << "N";
        // A key that is present but empty means N. A missing key gives the default E, so the two
        // cases must not be merged.
        QTest::newRow("parity empty is none") << "CommParity="
                                              << "CommParity"
                                              << "N";
        // Buffer sizes move to the nearest limit, not to the default 8192: 100 rises to 1024 and
        // 999999 drops to 125000.
        QTest::newRow("in buffer low") << "InBuffer=100"
                                       << "InBuffer"
                                       << "1024";
        QTest::newRow("out buffer high") << "OutBuffer=999999"
                                         << "OutBuffer"
                                         << "125000";
        // Start 0..1000 and increment 0..100 are what the renumber uses; 0 removes numbers.
        QTest::newRow("renumber start 0") << "RenumberStart=0"
                                          << "RenumberStart"
                                          << "0";
        QTest::newRow("renumber start 1000") << "RenumberStart=1000"
                                             << "RenumberStart"
                                             << "1000";
        // One above the limit gives the default 5 and not 1000. The same number in a text field is
        // clamped to 1000 instead, as field_texts shows.
        QTest::newRow("renumber start 1001") << "RenumberStart=1001"
                                             << "RenumberStart"
                                             << "5";
        QTest::newRow("renumber increment 0") << "RenumberIncrement=0"
                                              << "RenumberIncrement"
                                              << "0";
        QTest::newRow("renumber increment 101") << "RenumberIncrement=101"
                                                << "RenumberIncrement"
                                                << "5";
        // Seconds out of range become 0, neither the default 2 nor the highest value 30; -1 goes
        // the same way.
        QTest::newRow("seconds 45") << "AutoReceiveSeconds=45"
                                    << "AutoReceiveSeconds"
                                    << "0";
        QTest::newRow("seconds 30") << "AutoReceiveSeconds=30"
                                    << "AutoReceiveSeconds"
                                    << "30";
        QTest::newRow("seconds -1") << "AutoReceiveSeconds=-1"
                                    << "AutoReceiveSeconds"
                                    << "0";
        // 0 is not accepted here and gives the default 5, while 60 is kept.
        QTest::newRow("connect time-out 0") << "CommConnectTimeout=0"
                                            << "CommConnectTimeout"
                                            << "5";
        QTest::newRow("connect time-out 60") << "CommConnectTimeout=60"
                                             << "CommConnectTimeout"
                                             << "60";
        // A missing dot is put in front. An extension that has one is left alone, including its
        // capitals.
        QTest::newRow("extension dotted") << "DefaultExt=nc"
                                          << "DefaultExt"
                                          << ".nc";
        QTest::newRow("extension kept") << "DefaultExt=.NC"
                                        << "DefaultExt"
                                        << ".NC";
        // The section has no DefaultExt, so there is nothing to filter by and the switch is turned
        // off.
        QTest::newRow("filter without extension") << "FilterFiles=1"
                                                  << "FilterFiles"
                                                  << "0";
        // A path with a separator gets a closing slash. In the next row a bare name is instead
        // placed in the data folder and gets no slash.
        QTest::newRow("read folder") << "DefaultDir=/nc/progs"
                                     << "DefaultDir"
                                     << "/nc/progs/";
        QTest::newRow("save folder bare name") << "DefaultSaveDir=NC"
                                               << "DefaultSaveDir" << kData + "NC";
        QTest::newRow("send script bare name") << "SendEvent=send.pcu"
                                               << "SendEvent" << kData + "send.pcu";
        QTest::newRow("receive script with folder") << "ReceiveEvent=/s/r.pcu"
                                                    << "ReceiveEvent"
                                                    << "/s/r.pcu";
        // Keys are matched without case, so files that spell this one differently still load.
        QTest::newRow("subprograms any spelling") << "USESUBPROGRAMS=1"
                                                  << "UseSubprograms"
                                                  << "1";
        QTest::newRow("bool any non-zero") << "SkipComments=-1"
                                           << "SkipComments"
                                           << "1";
        // The word is not understood as "on": as text that is no number it leaves the field at its
        // default, which is 1 for SendChar20.
        QTest::newRow("bool not a number") << "SendChar20=yes"
                                           << "SendChar20"
                                           << "1";
        QTest::newRow("colour name kept") << "Color2=clFuchsia"
                                          << "Color2"
                                          << "clFuchsia";
        QTest::newRow("colour number kept") << "BackColor1=16711680"
                                            << "BackColor1"
                                            << "16711680";
        // "<0> %" gives the bytes 00, 20 and 25 in hex: the code in brackets, the blank and the
        // percent sign. The blank survives because it is not at the end of the value.
        QTest::newRow("strip set") << "StripChars=<0> %"
                                   << "strip_set"
                                   << "002025";
    }
    void corrections_on_load() {
        QFETCH(QString, line);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const QMap<QString, QString> f = profile_fields(load(line.toUtf8()));
        // Asking a map for a missing key returns an empty string, so a misspelt field name in a
        // row is reported here, by name, before the values are compared.
        QVERIFY2(f.contains(field), qPrintable(field));
        QCOMPARE(f.value(field), expected);
    }

    // The switch comes before the extension in the text, so the decision to keep it can't be made
    // until both keys have been read.
    void filter_kept_with_an_extension() {
        const MachineProfile p = load("FilterFiles=1\r\nDefaultExt=nc");
        QVERIFY(p.FilterFiles);
        QCOMPARE(p.DefaultExt, QString(".nc"));
    }

    // The code is never closed with ">". Loading still returns a profile, with nothing to strip,
    // and the reason goes to the caller through the pointer.
    void malformed_strip_chars_give_an_empty_set_and_a_reason() {
        QString error;
        const MachineProfile p = load("StripChars=<12", &error);
        QVERIFY(p.strip_set.isEmpty());
        QVERIFY(!error.isEmpty());
    }

    void strip_set_follows_the_code_format() {
        // Strip characters are compared before code conversion: an EIA profile strips the
        // same bytes as an ASCII one. A blank at the end of a value is trimmed by the file
        // format, so it is written as <32>.
        QCOMPARE(load("PunchType=2\r\nStripChars=N<32>").strip_set, QByteArray("N "));
        // The same letter with a plain blank: the blank is trimmed before the strip set is built,
        // and only N is left.
        QCOMPARE(load("StripChars=N ").strip_set, QByteArray("N"));
    }

    // "value" is placed straight in the profile, past the corrections made on load, and "saved" is
    // what both the profile and the written section must hold afterwards.
    void save_corrections_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("saved");
        // Clamped to 0..100 on saving, so 250 becomes 100 and -3 becomes 0.
        QTest::newRow("punch wait 250") << "PunchWait" << 250 << 100;
        QTest::newRow("punch wait -3") << "PunchWait" << -3 << 0;
        QTest::newRow("punch wait 100") << "PunchWait" << 100 << 100;
        QTest::newRow("port 0") << "CommPort" << 0 << 1;
        QTest::newRow("port 255") << "CommPort" << 255 << 255;
        QTest::newRow("renumber start 0") << "RenumberStart" << 0 << 0;
        // Below the range the default 5 is used and not the nearest limit, because 0 is a value of
        // its own that the row above keeps.
        QTest::newRow("renumber start -1") << "RenumberStart" << -1 << 5;
        QTest::newRow("renumber increment 0") << "RenumberIncrement" << 0 << 0;
        QTest::newRow("renumber increment 100") << "RenumberIncrement" << 100 << 100;
        QTest::newRow("seconds 31") << "AutoReceiveSeconds" << 31 << 0;
        // 10 is moved to 9, while 12 in the next row is kept.
        QTest::newRow("font 10 is small") << "FontSize" << 10 << 9;
        QTest::newRow("file font 12 is large") << "FileFontSize" << 12 << 12;
        QTest::newRow("send by line 2") << "SendByLine" << 2 << 0;
    }
    void save_corrections() {
        QFETCH(QString, field);
        QFETCH(int, value);
        QFETCH(int, saved);
        MachineProfile p;
        // Picks the member that belongs to the row's field name. A name that is not in the chain
        // ends up at SendByLine, so a row for another field needs a branch here as well.
        int* target = field == "PunchWait"            ? &p.PunchWait
                      : field == "CommPort"           ? &p.CommPort
                      : field == "RenumberStart"      ? &p.RenumberStart
                      : field == "RenumberIncrement"  ? &p.RenumberIncrement
                      : field == "AutoReceiveSeconds" ? &p.AutoReceiveSeconds
                      : field == "FontSize"           ? &p.FontSize
                      : field == "FileFontSize"       ? &p.FileFontSize
                                                      : &p.SendByLine;
        *target = value;
        apply_save_corrections(p, kData);
        QCOMPARE(*target, saved);
        IniFile ini;
        write_machine_profile(ini, "M", p);
        // -999 is returned if the key was not written. No row expects that number, so a missing
        // key can't pass for a correct value.
        QCOMPARE(ini.int_value("M", field, -999), saved);
    }

    void save_corrections_of_texts() {
        MachineProfile p;
        // Serving automatically requires waiting for the signal, so saving must turn WaitForSignal
        // on although it is set to false here.
        p.AutoServe = true;
        p.WaitForSignal = false;
        // Outer blanks go first, then the closing slash is added. Without the trimming they would
        // become part of the path.
        p.DefaultDir = "  /nc/progs  ";
        p.DefaultSaveDir = "Saved";
        p.DefaultExt = " tap ";
        p.FilterFiles = true;
        // Code 10 is the line feed. Saving has to rebuild strip_set from this text, or the profile
        // in use would go on stripping the old characters.
        p.StripChars = "<10>";
        p.CommParity = "odd";
        apply_save_corrections(p, kData);
        QCOMPARE(p.CommParity, QString("O"));
        QVERIFY(p.WaitForSignal);
        QCOMPARE(p.DefaultDir, QString("/nc/progs/"));
        QCOMPARE(p.DefaultSaveDir, kData + "Saved");
        QCOMPARE(p.DefaultExt, QString(".tap"));
        QVERIFY(p.FilterFiles);
        QCOMPARE(p.strip_set, QByteArray("\n"));
        // The corrections run a second time without an extension, and now the filter has to go
        // off, as it does on load.
        p.DefaultExt.clear();
        apply_save_corrections(p, kData);
        QVERIFY(!p.FilterFiles);
    }

    // Written as "Lathe 2" and read as "LATHE 2", so a blank in the name and a change of case are
    // covered too. Going through to_bytes() includes the trimming and encoding of the file format,
    // which reading from the same object could miss.
    void write_then_read_gives_the_profile_back() {
        const MachineProfile p = unusual_profile();
        IniFile ini;
        write_machine_profile(ini, "Lathe 2", p);
        const MachineProfile back =
            read_machine_profile(IniFile::from_bytes(ini.to_bytes()), "LATHE 2", kData);
        QMap<QString, QString> expected = profile_fields(p);
        // A profile that has been read holds "1" here, even from an empty section, so the expected
        // map takes that value and not the one of the hand-made profile.
        expected["port_reopen"] = "1";
        QCOMPARE(profile_fields(back), expected);
    }

    void written_keys_and_spellings() {
        // Holds a comment, a key the profile doesn't know and its own spelling of UseSubprograms,
        // so the check can see whether a write disturbs any of them.
        IniFile ini = IniFile::from_bytes("[M]\r\n; keep me\r\nUseSubprograms=1\r\n"
                                          "Custom=kept\r\nSelectStart=1\r\nMaxLog=9\r\n");
        MachineProfile p;
        p.UseSubprograms = false;
        // This and MaxLog differ from the file on purpose. The file must still say 1 and 9
        // afterwards, which shows that saving leaves these two keys alone.
        p.SelectStart = false;
        p.MaxLog = 3;
        write_machine_profile(ini, "M", p);
        const QByteArray out = ini.to_bytes();
        QVERIFY(out.startsWith("[M]\r\n; keep me\r\nUseSubprograms=0\r\nCustom=kept\r\n"
                               "SelectStart=1\r\nMaxLog=9\r\n"));
        // One hit means that the existing key was updated under its old spelling. A second key
        // would leave two values in the section.
        QCOMPARE(out.count("UseSub"), 1);
        // A new section spells it the way the file always has.
        IniFile fresh;
        write_machine_profile(fresh, "N", p);
        QVERIFY(fresh.to_bytes().contains("\r\nUseSubPrograms=0\r\n"));
        // The two keys that are left alone in an existing section are not created in a new one
        // either.
        QVERIFY(!fresh.has_key("N", "SelectStart"));
        QVERIFY(!fresh.has_key("N", "MaxLog"));
        // Fields nobody changed are written with their defaults, so a new section doesn't depend
        // on what a later default may be.
        QCOMPARE(fresh.value("N", "CommParity"), QString("E"));
        QCOMPARE(fresh.value("N", "Color3"), QString("clBlack"));
    }

    // An unused device adds no key to a section that never had one. Once the key exists, clearing
    // the field must write it as empty, because leaving it out would let the old device come back
    // at the next load.
    void comm_device_written_only_when_used() {
        MachineProfile p;
        IniFile ini;
        write_machine_profile(ini, "M", p);
        QVERIFY(!ini.has_key("M", "CommDevice"));
        p.CommDevice = "/dev/ttyUSB1";
        write_machine_profile(ini, "M", p);
        QCOMPARE(ini.value("M", "CommDevice"), QString("/dev/ttyUSB1"));
        p.CommDevice.clear();
        write_machine_profile(ini, "M", p);
        QVERIFY(ini.has_key("M", "CommDevice"));
        // The fallback "x" would appear if the key were missing, so an empty result proves that it
        // is there with no value.
        QCOMPARE(ini.value("M", "CommDevice", "x"), QString());
    }

    // "names" is the label the error must start with, or empty when the strings are fine. Three
    // kinds of mistake are tried: a code that is not closed, one that is not a number and one with
    // nothing between the brackets.
    void control_string_errors_name_the_field_data() {
        QTest::addColumn<QString>("strip");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("names");
        QTest::newRow("all fine") << "<0> "
                                  << "<18>%"
                                  << "<20>"
                                  << "";
        QTest::newRow("strip unclosed") << "<12"
                                        << ""
                                        << ""
                                        << "Strip Characters";
        QTest::newRow("before not a number") << ""
                                             << "<x>"
                                             << ""
                                             << "Before String";
        QTest::newRow("after empty code") << ""
                                          << ""
                                          << "%<>"
                                          << "After String";
        // Both strings are wrong and only the first is named, so the strings are checked in a
        // fixed order with Before String ahead of After String.
        QTest::newRow("first of several") << ""
                                          << "<1"
                                          << "<2"
                                          << "Before String";
    }
    void control_string_errors_name_the_field() {
        QFETCH(QString, strip);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, names);
        MachineProfile p;
        p.StripChars = strip;
        p.BeforeString = before;
        p.AfterString = after;
        const QString error = profile_control_string_error(p);
        // The colon after the label is part of the check, so the message has to open with the
        // whole label and not just contain it.
        if (names.isEmpty())
            QVERIFY2(error.isEmpty(), qPrintable(error));
        else
            QVERIFY2(error.startsWith(names + ":"), qPrintable(error));
    }

    void normalize_folder_cases_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Empty stays empty and doesn't turn into the data folder, so "not set" can still be told
        // apart.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("folder") << "/nc"
                                << "/nc/";
        QTest::newRow("folder with separator") << "/nc/"
                                               << "/nc/";
        // Without a separator the text is taken as a name inside the data folder. It gets no
        // closing slash, whether it has a dot or not.
        QTest::newRow("bare name") << "NC" << kData + "NC";
        QTest::newRow("bare file name") << "bexlin.exe" << kData + "bexlin.exe";
        // A dot in the last part marks a file, which must not get a closing slash.
        QTest::newRow("file") << "/tools/bexlin.exe"
                              << "/tools/bexlin.exe";
        // Only the last part is searched for a dot, so a folder such as nc.v2 further up doesn't
        // make the path a file.
        QTest::newRow("dot in a folder only") << "/nc.v2/progs"
                                              << "/nc.v2/progs/";
        // A relative path that has a separator stays relative; it gets the closing slash but not
        // the data folder.
        QTest::newRow("relative folder") << "nc/progs"
                                         << "nc/progs/";
    }
    void normalize_folder_cases() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(normalize_folder(text, kData), expected);
        // A data folder given without its trailing separator still makes a path.
        QCOMPARE(normalize_folder(text, "/data/Varnel"), expected);
    }

    void field_texts_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("wait");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("increment");
        QTest::addColumn<QString>("seconds");
        // The five numbers stand in the order of the five texts. The rows check what each text
        // turns into, and the fields don't share one rule for bad input.
        QTest::addColumn<QList<int>>("expected"); // port, wait, start, increment, seconds
        QTest::newRow("plain") << "3"
                               << "10"
                               << "10"
                               << "2"
                               << "5" << QList<int>{3, 10, 10, 2, 5};
        // The text is worked out as arithmetic, so 2*5 gives 10 in each field.
        QTest::newRow("arithmetic") << "2*5"
                                    << "2*5"
                                    << "2*5"
                                    << "2*5"
                                    << "2*5" << QList<int>{10, 10, 10, 10, 10};
        // The first four round halves to the even neighbour: 2.5 gives 2, 3.5 and 4.5 both give 4,
        // and 0.5 gives 0. Seconds are cut off, so 29.9 stays 29 where rounding would give 30.
        QTest::newRow("halves to even, seconds truncated") << "2.5"
                                                           << "3.5"
                                                           << "4.5"
                                                           << "0.5"
                                                           << "29.9" << QList<int>{2, 4, 4, 0, 29};
        // Text that can't be worked out falls back per field: port 1, wait 0, start and increment
        // 5, seconds 0. "COM3" is not searched for its digit.
        QTest::newRow("not numbers") << "COM3"
                                     << "x"
                                     << ""
                                     << "?"
                                     << "a" << QList<int>{1, 0, 5, 5, 0};
        // Port 256 goes to 1 and is not wrapped to a byte as on load. Wait, start and increment
        // are clamped to 100, 1000 and 100, and 45 seconds become 0.
        QTest::newRow("out of range") << "256"
                                      << "250"
                                      << "1001"
                                      << "101"
                                      << "45" << QList<int>{1, 100, 1000, 100, 0};
        // Start and increment differ here: -1 gives 0 for the start but the default 5 for the
        // increment. -0.5 seconds is cut off to 0.
        QTest::newRow("negative") << "-1"
                                  << "-5"
                                  << "-1"
                                  << "-1"
                                  << "-0.5" << QList<int>{1, 0, 0, 5, 0};
        // About 10 to the power of 22, more than a 64-bit integer can hold. The limits must
        // therefore be applied before the result is converted to int, and the fields end up as
        // they do for other values above their range.
        const QString huge = "99999999999*99999999999";
        QTest::newRow("huge") << huge << huge << huge << huge << huge
                              << QList<int>{1, 100, 1000, 100, 0};
        // The outermost values that are still accepted, so a limit moved by one in the wrong
        // direction fails here.
        QTest::newRow("edges") << "255"
                               << "100"
                               << "1000"
                               << "0"
                               << "30" << QList<int>{255, 100, 1000, 0, 30};
    }
    void field_texts() {
        QFETCH(QString, port);
        QFETCH(QString, wait);
        QFETCH(QString, start);
        QFETCH(QString, increment);
        QFETCH(QString, seconds);
        QFETCH(QList<int>, expected);
        MachineProfile p;
        // The texts are matched to the struct by position alone. They are all strings, so swapping
        // two of them would still compile and put a value in the wrong field.
        apply_field_texts({port, wait, start, increment, seconds}, p);
        QCOMPARE((QList<int>{p.CommPort, p.PunchWait, p.RenumberStart, p.RenumberIncrement,
                             p.AutoReceiveSeconds}),
                 expected);
        // Goes back from numbers to text: what is shown afterwards is the corrected value, not
        // what was entered, so "256" comes back as "1".
        const ProfileFieldTexts shown = field_texts_of(p);
        QCOMPARE(shown.CommPort, QString::number(expected[0]));
        QCOMPARE(shown.AutoReceiveSeconds, QString::number(expected[4]));
    }

    void global_settings() {
        const IniFile empty;
        // An IniFile with nothing in it stands for a fresh installation and has to give usable
        // defaults.
        const GlobalSettings d = read_global_settings(empty, kData);
        QCOMPARE(d.IPPort, QString("8081"));
        QCOMPARE(d.PrintMargin, 0);
        QVERIFY(!d.UseInternetServer && !d.WindowColor && !d.EditorReadOnly);

        // The header is in small letters, to show that the section is found without regard to
        // case, and PrintMargin=x has to fall back to 0.
        IniFile ini = IniFile::from_bytes("[varnel]\r\nBexlinPath=bexlin.exe\r\nPrintMargin=x\r\n"
                                          "WindowColor=1\r\nIPPort=80\r\n");
        GlobalSettings g = read_global_settings(ini, kData);
        QCOMPARE(g.BexlinPath, kData + "bexlin.exe");
        QCOMPARE(g.PrintMargin, 0);
        QVERIFY(g.WindowColor);
        QCOMPARE(g.IPPort, QString("80"));

        // Some of these keys are missing from the text above, so the write has to add keys as well
        // as replace the value of PrintMargin.
        g.LanguageFile = "Deutsch.lang";
        g.LastMachine = "MILL1";
        g.PrintMargin = 4;
        g.UseInternetServer = true;
        g.IPAddress = "10.0.0.5";
        write_global_settings(ini, g);
        // The existing section is reused under its own spelling and its first key stays first. A
        // second section with other capitals would hide one set of values from the reader.
        QVERIFY(ini.to_bytes().startsWith("[varnel]\r\nBexlinPath="));
        const GlobalSettings back =
            read_global_settings(IniFile::from_bytes(ini.to_bytes()), kData);
        QCOMPARE(back.LanguageFile, g.LanguageFile);
        QCOMPARE(back.LastMachine, g.LastMachine);
        QCOMPARE(back.PrintMargin, 4);
        QVERIFY(back.UseInternetServer);
        QCOMPARE(back.IPAddress, g.IPAddress);
        // The bare name was completed with the data folder at the first read and saved in full.
        // Reading it again must not put the folder in front a second time.
        QCOMPARE(back.BexlinPath, g.BexlinPath);
    }
};

// No window is opened, so QCoreApplication is enough and the test also runs without a display.
QTEST_GUILESS_MAIN(TestMachineProfile)
#include "test_machine_profile.moc"
