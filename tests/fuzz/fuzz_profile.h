#pragma once

// A machine profile made from fuzz input the way the program makes one: a section of
// DNC.ini with fuzzed values, read by the profile loader with all its corrections. The
// folders are the caller's, so that a fuzzed folder can never send a write elsewhere.

#include "fuzz_input.h"

#include "settings/ini_file.h"
#include "settings/machine_profile.h"

inline MachineProfile fuzzed_profile(FuzzInput& in, const QString& read_folder = QString(),
                                     const QString& save_folder = QString(),
                                     const QString& data_folder = QString()) {
    static const char* const numbers[] = {"PunchType",  "EOB",      "CommHandshake",
                                          "MaxLog",     "InBuffer", "AutoReceiveSeconds",
                                          "SendByLine", "PunchWait"};
    static const char* const flags[] = {
        "SkipComments",     "StripBlankLines",  "EndChar3",   "EndChar4",       "EndChar20",
        "EndSecondPercent", "EndOnString",      "SendChar20", "UseSubprograms", "AutoServe",
        "WaitForSignal",    "AutoReceiveTimer", "FilterFiles"};
    static const char* const texts[] = {
        "StartCommentChar", "EndCommentChar", "StripChars",   "EndofReceiveString", "GetCommand",
        "SaveCommand",      "LogCommand",     "ResetCommand", "AutoSaveCommand",    "LogProgNumber",
        "DefaultExt",       "BeforeString",   "AfterString"};
    const QString section = QStringLiteral("M");
    IniFile ini;
    for (const char* key : numbers) {
        // Mostly small values, sometimes anything a hand-edited file could hold.
        const int v = in.flag() ? int(static_cast<int8_t>(in.byte()))
                                : int(in.byte()) << 24 | int(in.byte()) << 8 | in.byte();
        ini.set_int(section, QLatin1String(key), v);
    }
    const uint8_t bits0 = in.byte(), bits1 = in.byte();
    const unsigned bits = bits0 | unsigned(bits1) << 8;
    for (unsigned i = 0; i < std::size(flags); ++i)
        ini.set_bool(section, QLatin1String(flags[i]), bits >> i & 1);
    for (const char* key : texts) {
        // A set bit keeps the default value of the key.
        if (in.flag())
            continue;
        ini.set_value(section, QLatin1String(key), in.latin1_chunk(12));
    }
    if (!read_folder.isEmpty())
        ini.set_value(section, QStringLiteral("DefaultDir"), read_folder);
    if (!save_folder.isEmpty())
        ini.set_value(section, QStringLiteral("DefaultSaveDir"), save_folder);
    return read_machine_profile(ini, section, data_folder);
}
