/*
 * Turns one machine's section of an INI file into a MachineProfile and back, and does the same for
 * the global section. Loading takes each key with the struct's own default as fallback, corrects
 * some values and ends by deriving the strip set. Saving is two separate steps:
 * apply_save_corrections changes the profile in place, then write_machine_profile copies it out as
 * it stands, so the corrections have to come first. The two sets of corrections differ: PunchWait
 * and the font sizes, for example, are corrected only when saving. The writers change the IniFile
 * object alone; the caller saves it to disk.
 */
#include "settings/machine_profile.h"

#include "core/ini_file.h"
#include "settings/control_string.h"

#include <QtGlobal>

namespace {

// Reads one section with the profile's defaults.
class SectionReader {
public:
    // Only a reference to the IniFile is kept, so the reader must not outlive it; the section name
    // is copied and may be a temporary.
    SectionReader(const IniFile& ini, const QString& section) : ini_(ini), section_(section) {}

    // The fallback is what the caller gets when the key is missing, which is why the callers pass
    // the field's present value.
    QString text(const QString& key, const QString& fallback) const {
        return ini_.value(section_, key, fallback);
    }
    int number(const QString& key, int fallback) const {
        return ini_.int_value(section_, key, fallback);
    }
    bool flag(const QString& key, bool fallback) const {
        return ini_.bool_value(section_, key, fallback);
    }

private:
    const IniFile& ini_;
    QString section_;
};

// Writes one section key by key.
class SectionWriter {
public:
    // Holds the IniFile by reference, as the reader does, but not const: each call below changes
    // the caller's object at once.
    SectionWriter(IniFile& ini, const QString& section) : ini_(ini), section_(section) {}

    void text(const QString& key, const QString& value) { ini_.set_value(section_, key, value); }
    void number(const QString& key, int value) { ini_.set_int(section_, key, value); }
    void flag(const QString& key, bool value) { ini_.set_bool(section_, key, value); }

private:
    IniFile& ini_;
    QString section_;
};

// Both ends count as inside. A value outside is replaced by the fallback and not moved to the
// nearest end, unlike qBound: with 1 to 60 and fallback 5, 60 stays 60 while 61 gives 5.
int in_range_or(int value, int low, int high, int fallback) {
    return value >= low && value <= high ? value : fallback;
}

// "EVEN", "Odd", "n" ... are known by their first letter; an empty value means none.
QString parity_letter(const QString& text) {
    // A key that is present but empty ends up here as "N". A missing key does not, because the
    // loader passes "EVEN" as its fallback and so gets "E".
    if (text.isEmpty())
        return QStringLiteral("N");
    return text.left(1).toUpper();
}

// Builds the numbered key names, so "Color" and 3 give "Color3". The stem is read as Latin-1.
QString numbered(const char* stem, int n) {
    return QLatin1String(stem) + QString::number(n);
}

// Limits for InBuffer and OutBuffer when a profile is loaded; both limits are themselves accepted
// values.
constexpr int kMinBuffer = 1024;
constexpr int kMaxBuffer = 125000;

} // namespace

// Checks StripChars first and converts only a well-formed string; a malformed one gives an empty
// set, with the reason stored only if the caller passed a pointer. The result depends on PunchType
// as well as StripChars, so it has to be computed again whenever either of them changes.
QByteArray compute_strip_set(const MachineProfile& profile, QString* error) {
    // Strip characters are compared with the bytes as they are in the file, before any
    // code conversion, hence skip_format.
    const QString problem = control_string_error(profile.StripChars);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return {};
    }
    // toLatin1 gives one byte per character, which suits a set that is compared byte by byte.
    return translate_control_string(profile.StripChars.toLatin1(), true, profile.PunchType, error);
}

MachineProfile read_machine_profile(const IniFile& ini, const QString& section,
                                    const QString& data_folder, QString* strip_error) {
    // The default member values of this fresh object serve as the fallbacks below: p.PunchType is
    // still FORMAT_ASCII when it is passed to r.number. A default changed in the struct therefore
    // changes what a missing key means, except where a literal is passed, as for CommParity,
    // CommConnectTimeout and AutoReceiveSeconds.
    MachineProfile p;
    const SectionReader r(ini, section);

    p.PunchType = r.number("PunchType", p.PunchType);
    p.CommHandshake = r.number("CommHandshake", p.CommHandshake);
    // Mode 5 is folded into HS_RTSCTS, which is 4, so the next save writes 4 to the file.
    if (p.CommHandshake == 5)
        p.CommHandshake = HS_RTSCTS;
    p.PunchWait = r.number("PunchWait", p.PunchWait);
    // The cast keeps the low eight bits: 255 stays 255, 256 becomes 0 and 300 becomes 44. The
    // limit of at least 1 is applied only when saving.
    p.CommPort = static_cast<quint8>(r.number("CommPort", p.CommPort));
    p.CommBaudRate = r.number("CommBaudRate", p.CommBaudRate);
    p.CommParity = parity_letter(r.text("CommParity", QStringLiteral("EVEN")));
    p.CommDataBits = r.number("CommDataBits", p.CommDataBits);
    // Two values are allowed, so this is a test for membership and not a clamp: 9 becomes 7, not
    // 8.
    if (p.CommDataBits != 7 && p.CommDataBits != 8)
        p.CommDataBits = 7;
    p.CommStopBits = r.number("CommStopBits", p.CommStopBits);
    if (p.CommStopBits != 1 && p.CommStopBits != 2)
        p.CommStopBits = 2;
    p.EOB = r.number("EOB", p.EOB);
    // Anything above 2 falls back to EOL_CRLF, and that includes EOL_CR, which is 3.
    if (p.EOB > EOL_LF)
        p.EOB = EOL_CRLF;
    p.CommDevice = r.text("CommDevice", p.CommDevice);
    p.CommConnectTimeout = in_range_or(r.number("CommConnectTimeout", 5), 1, 60, 5);

    p.WaitForSignal = r.flag("WaitForSignal", p.WaitForSignal);
    p.AutoServe = r.flag("AutoServe", p.AutoServe);
    p.Serve = r.flag("Serve", p.Serve);
    p.SelectStart = r.flag("SelectStart", p.SelectStart);

    p.BeforeString = r.text("BeforeString", p.BeforeString);
    p.AfterString = r.text("AfterString", p.AfterString);
    // DefaultExt must be read before FilterFiles further down, which tests whether it is empty.
    p.DefaultExt = with_leading_dot(r.text("DefaultExt", p.DefaultExt));
    p.DefaultDir = normalize_folder(r.text("DefaultDir", p.DefaultDir), data_folder);
    p.DefaultSaveDir = normalize_folder(r.text("DefaultSaveDir", p.DefaultSaveDir), data_folder);
    p.EndofReceiveString = r.text("EndofReceiveString", p.EndofReceiveString);
    p.SkipComments = r.flag("SkipComments", p.SkipComments);
    p.StartCommentChar = r.text("StartCommentChar", p.StartCommentChar);
    p.EndCommentChar = r.text("EndCommentChar", p.EndCommentChar);
    p.StripBlankLines = r.flag("StripBlankLines", p.StripBlankLines);
    p.EndChar3 = r.flag("EndChar3", p.EndChar3);
    p.EndChar4 = r.flag("EndChar4", p.EndChar4);
    p.EndChar20 = r.flag("EndChar20", p.EndChar20);
    p.EndSecondPercent = r.flag("EndSecondPercent", p.EndSecondPercent);
    p.EndOnString = r.flag("EndOnString", p.EndOnString);
    p.SendChar20 = r.flag("SendChar20", p.SendChar20);
    p.UseSubprograms = r.flag("UseSubprograms", p.UseSubprograms);
    p.GetCommand = r.text("GetCommand", p.GetCommand);
    p.SaveCommand = r.text("SaveCommand", p.SaveCommand);
    p.LogCommand = r.text("LogCommand", p.LogCommand);
    p.ResetCommand = r.text("ResetCommand", p.ResetCommand);
    p.AutoSaveCommand = r.text("AutoSaveCommand", p.AutoSaveCommand);
    p.LogProgNumber = r.text("LogProgNumber", p.LogProgNumber);

    p.FontSize = r.number("FontSize", p.FontSize);
    p.EditorBold = r.flag("EditorBold", p.EditorBold);
    p.FileFontSize = r.number("FileFontSize", p.FileFontSize);
    p.FileBold = r.flag("FileBold", p.FileBold);

    p.StripChars = r.text("StripChars", p.StripChars);

    p.MaxLog = r.number("MaxLog", p.MaxLog);
    p.InputFilter = r.text("InputFilter", p.InputFilter);
    p.OutputFilter = r.text("OutputFilter", p.OutputFilter);
    p.SendByLine = r.number("SendByLine", p.SendByLine);
    // Buffer sizes are moved to the nearest limit instead of being reset to the default: 500
    // becomes 1024 and 200000 becomes 125000.
    p.InBuffer = qBound(kMinBuffer, r.number("InBuffer", p.InBuffer), kMaxBuffer);
    p.OutBuffer = qBound(kMinBuffer, r.number("OutBuffer", p.OutBuffer), kMaxBuffer);
    // The filter needs an extension to filter by, so the flag is dropped when DefaultExt is empty,
    // even if the file has it on.
    p.FilterFiles = r.flag("FilterFiles", p.FilterFiles) && !p.DefaultExt.isEmpty();

    p.FinishedSendWave = r.text("FinishedSendWave", p.FinishedSendWave);
    p.StartSendWave = r.text("StartSendWave", p.StartSendWave);
    p.FinishReceiveWave = r.text("FinishReceiveWave", p.FinishReceiveWave);
    p.WaitRemoteWave = r.text("WaitRemoteWave", p.WaitRemoteWave);
    p.StartReceiveWave = r.text("StartReceiveWave", p.StartReceiveWave);
    p.UseSounds = r.flag("UseSounds", p.UseSounds);

    // Key names count from 1 and the arrays from 0, so Address1 fills p.Address[0] and Address5
    // fills p.Address[4].
    for (int i = 0; i < 5; ++i) {
        p.Address[i] = r.text(numbered("Address", i + 1), p.Address[i]);
        p.Color[i] = r.text(numbered("Color", i + 1), p.Color[i]);
        p.Bold[i] = r.flag(numbered("Bold", i + 1), p.Bold[i]);
        p.BackColor[i] = r.text(numbered("BackColor", i + 1), p.BackColor[i]);
    }
    p.CommentColor = r.text("CommentColor", p.CommentColor);
    p.CommentBackColor = r.text("CommentBackColor", p.CommentBackColor);
    p.CommentBold = r.flag("CommentBold", p.CommentBold);
    p.UseColorHighlight = r.flag("UseColorHighlight", p.UseColorHighlight);

    // Zero is accepted for both renumber values. Too large a value is not cut to the limit: a
    // start of 1001 gives 5, not 1000.
    p.RenumberStart = in_range_or(r.number("RenumberStart", p.RenumberStart), 0, 1000, 5);
    p.RenumberIncrement =
        in_range_or(r.number("RenumberIncrement", p.RenumberIncrement), 0, 100, 5);
    p.ExistingOnly = r.flag("ExistingOnly", p.ExistingOnly);
    p.AddSpaces = r.flag("AddSpaces", p.AddSpaces);
    p.IncludeComments = r.flag("IncludeComments", p.IncludeComments);

    p.SetupPrint = r.flag("SetupPrint", p.SetupPrint);
    p.Theme = r.flag("Theme", p.Theme);
    p.PrintColumns = r.number("PrintColumns", p.PrintColumns);

    p.SendEvent = in_data_folder_unless_folder_given(r.text("SendEvent", p.SendEvent), data_folder);
    p.ReceiveEvent =
        in_data_folder_unless_folder_given(r.text("ReceiveEvent", p.ReceiveEvent), data_folder);

    p.AutoReceiveTimer = r.flag("AutoReceiveTimer", p.AutoReceiveTimer);
    // Two different fallbacks are at work: a missing key gives 2, while a number outside the
    // range, such as 45, gives 0.
    p.AutoReceiveSeconds = in_range_or(r.number("AutoReceiveSeconds", 2), 0, 30, 0);

    // Must come after PunchType and StripChars have been read, since the set is built from both. A
    // malformed string does not stop the load; the profile then has an empty set.
    p.strip_set = compute_strip_set(p, strip_error);
    // A load may bring another port, speed or device, so a port opened with the earlier values
    // must not be used further.
    p.port_reopen = true;
    return p;
}

// Changes the caller's profile in place, so the live profile and the file agree after a save.
// Several of the checks repeat those of loading, because the fields may have been edited since.
void apply_save_corrections(MachineProfile& p, const QString& data_folder) {
    if (p.CommPort < 1 || p.CommPort > 255)
        p.CommPort = 1;
    // Trimming comes first because only the first character counts: " odd" has to give "O" and not
    // a blank.
    p.CommParity = parity_letter(p.CommParity.trimmed());
    // Auto Serve implies waiting for the signal, so the flag is forced on. Turning Auto Serve off
    // later does not restore the earlier choice.
    if (p.AutoServe)
        p.WaitForSignal = true;
    // The delay is moved to the nearest limit: -5 becomes 0 and 250 becomes 100.
    p.PunchWait = qBound(0, p.PunchWait, 100);
    p.DefaultDir = normalize_folder(p.DefaultDir.trimmed(), data_folder);
    p.DefaultSaveDir = normalize_folder(p.DefaultSaveDir.trimmed(), data_folder);
    p.DefaultExt = with_leading_dot(p.DefaultExt);
    // Only two sizes exist here: 12 is kept and anything else, 10 or 14 included, becomes 9.
    p.FontSize = p.FontSize == 12 ? 12 : 9;
    p.FileFontSize = p.FileFontSize == 12 ? 12 : 9;
    // Placed after the DefaultExt correction so that it tests the extension in its final form.
    p.FilterFiles = p.FilterFiles && !p.DefaultExt.isEmpty();
    p.SendByLine = p.SendByLine == 1 ? 1 : 0;
    p.RenumberStart = in_range_or(p.RenumberStart, 0, 1000, 5);
    p.RenumberIncrement = in_range_or(p.RenumberIncrement, 0, 100, 5);
    p.AutoReceiveSeconds = in_range_or(p.AutoReceiveSeconds, 0, 30, 0);
    p.CommConnectTimeout = in_range_or(p.CommConnectTimeout, 1, 60, 5);
    // No error pointer is passed, so a malformed StripChars would silently give an empty set.
    // ProfileStore::set_settings calls profile_control_string_error beforehand and refuses such a
    // profile.
    p.strip_set = compute_strip_set(p);
}

// Copies the fields without checking them. The derived strip_set and port_reopen are not written,
// as loading produces them anew.
void write_machine_profile(IniFile& ini, const QString& section, const MachineProfile& p) {
    SectionWriter w(ini, section);

    w.number("CommBaudRate", p.CommBaudRate);
    w.number("CommPort", p.CommPort);
    // An empty device is written only if the key already exists. That keeps the key out of
    // sections that never used it, yet lets a cleared field overwrite an old device path.
    if (!p.CommDevice.isEmpty() || ini.has_key(section, QStringLiteral("CommDevice")))
        w.text("CommDevice", p.CommDevice);
    // The same rule with 5 as the value not worth a new key: going back from 20 to 5 still has to
    // replace the 20 in the file.
    if (p.CommConnectTimeout != 5 || ini.has_key(section, QStringLiteral("CommConnectTimeout")))
        w.number("CommConnectTimeout", p.CommConnectTimeout);
    w.number("PunchType", p.PunchType);
    w.number("CommHandshake", p.CommHandshake);
    w.text("CommParity", p.CommParity);
    w.number("CommDataBits", p.CommDataBits);
    w.number("CommStopBits", p.CommStopBits);
    w.number("EOB", p.EOB);

    w.flag("AutoServe", p.AutoServe);
    // Serve follows this rule too: false is written only over an existing key, so that switching
    // it off takes effect.
    if (p.Serve || ini.has_key(section, QStringLiteral("Serve")))
        w.flag("Serve", p.Serve);
    w.flag("WaitForSignal", p.WaitForSignal);
    w.number("PunchWait", p.PunchWait);

    w.text("DefaultDir", p.DefaultDir);
    w.text("DefaultSaveDir", p.DefaultSaveDir);
    w.text("DefaultExt", p.DefaultExt);

    w.text("BeforeString", p.BeforeString);
    w.text("AfterString", p.AfterString);
    w.text("StartCommentChar", p.StartCommentChar);
    w.text("EndCommentChar", p.EndCommentChar);
    w.flag("SkipComments", p.SkipComments);
    w.flag("StripBlankLines", p.StripBlankLines);
    w.text("GetCommand", p.GetCommand);
    w.text("SaveCommand", p.SaveCommand);
    w.text("LogCommand", p.LogCommand);
    w.text("ResetCommand", p.ResetCommand);
    w.text("AutoSaveCommand", p.AutoSaveCommand);
    w.text("LogProgNumber", p.LogProgNumber);
    w.text("StripChars", p.StripChars);
    w.flag("SendChar20", p.SendChar20);
    w.flag("EndChar3", p.EndChar3);
    w.flag("EndChar4", p.EndChar4);
    w.flag("EndChar20", p.EndChar20);
    w.flag("EndSecondPercent", p.EndSecondPercent);
    w.flag("EndOnString", p.EndOnString);
    w.flag("UseSubPrograms", p.UseSubprograms);
    w.text("EndofReceiveString", p.EndofReceiveString);

    w.flag("EditorBold", p.EditorBold);
    w.number("FontSize", p.FontSize);
    w.flag("FileBold", p.FileBold);
    w.number("FileFontSize", p.FileFontSize);

    w.flag("FilterFiles", p.FilterFiles);

    w.number("SendByLine", p.SendByLine);
    w.text("InputFilter", p.InputFilter);
    w.text("OutputFilter", p.OutputFilter);
    w.text("SendEvent", p.SendEvent);
    w.text("ReceiveEvent", p.ReceiveEvent);
    w.number("InBuffer", p.InBuffer);
    w.number("OutBuffer", p.OutBuffer);
    w.text("FinishedSendWave", p.FinishedSendWave);
    w.text("StartSendWave", p.StartSendWave);
    w.text("FinishReceiveWave", p.FinishReceiveWave);
    w.text("WaitRemoteWave", p.WaitRemoteWave);
    w.text("StartReceiveWave", p.StartReceiveWave);
    w.flag("UseSounds", p.UseSounds);

    // These loops write one kind of key at a time, whereas the loader takes the four kinds
    // together for each index. Both rely on the same numbering from 1 and on arrays of five.
    for (int i = 0; i < 5; ++i)
        w.text(numbered("Address", i + 1), p.Address[i]);
    for (int i = 0; i < 5; ++i)
        w.flag(numbered("Bold", i + 1), p.Bold[i]);
    w.flag("CommentBold", p.CommentBold);
    for (int i = 0; i < 5; ++i)
        w.text(numbered("Color", i + 1), p.Color[i]);
    w.text("CommentColor", p.CommentColor);
    for (int i = 0; i < 5; ++i)
        w.text(numbered("BackColor", i + 1), p.BackColor[i]);
    w.text("CommentBackColor", p.CommentBackColor);
    w.flag("UseColorHighlight", p.UseColorHighlight);

    w.number("RenumberStart", p.RenumberStart);
    w.number("RenumberIncrement", p.RenumberIncrement);
    w.flag("ExistingOnly", p.ExistingOnly);
    w.flag("AddSpaces", p.AddSpaces);
    w.flag("IncludeComments", p.IncludeComments);
    w.flag("SetupPrint", p.SetupPrint);
    w.flag("Theme", p.Theme);
    w.number("PrintColumns", p.PrintColumns);
    w.flag("AutoReceiveTimer", p.AutoReceiveTimer);
    w.number("AutoReceiveSeconds", p.AutoReceiveSeconds);
}

QString profile_control_string_error(const MachineProfile& p) {
    // The entries refer to the strings inside p without copying them, which is fine as the table
    // does not live beyond this call. The order decides which problem is reported when several
    // strings are malformed.
    const struct {
        const char* label;
        const QString& text;
    } fields[] = {
        {"Strip Characters", p.StripChars},
        {"Before String", p.BeforeString},
        {"After String", p.AfterString},
    };
    for (const auto& field : fields) {
        const QString error = control_string_error(field.text);
        // Both parts go into a single arg call, so a percent marker inside the error text is not
        // mistaken for a placeholder.
        if (!error.isEmpty())
            return QStringLiteral("%1: %2").arg(QLatin1String(field.label), error);
    }
    return {};
}

int style_to_int(bool bold) {
    return bold ? 1 : 0;
}

// Works like the profile loader: the defaults of g are the fallbacks for missing keys.
GlobalSettings read_global_settings(const IniFile& ini, const QString& data_folder) {
    GlobalSettings g;
    const SectionReader r(ini, QLatin1String(global_section));
    g.LanguageFile = r.text("LanguageFile", g.LanguageFile);
    g.LastMachine = r.text("LastMachine", g.LastMachine);
    g.PrintMargin = r.number("PrintMargin", g.PrintMargin);
    g.EditorReadOnly = r.flag("EditorReadOnly", g.EditorReadOnly);
    g.ShowSoundsPage = r.flag("ShowSoundsPage", g.ShowSoundsPage);
    g.WindowColor = r.flag("WindowColor", g.WindowColor);
    g.BexlinPath = normalize_folder(r.text("BexlinPath", g.BexlinPath), data_folder);
    g.UseInternetServer = r.flag("UseInternetServer", g.UseInternetServer);
    g.IPPort = r.text("IPPort", g.IPPort);
    g.IPAddress = r.text("IPAddress", g.IPAddress);
    // After trimming, an entry of nothing but spaces counts as empty, which stands for the local
    // file only.
    g.JournalDatabase = r.text("JournalDatabase", g.JournalDatabase).trimmed();
    // Rows are kept for at least one day: 0 and negative numbers become 1.
    g.JournalDays = std::max(1, r.number("JournalDays", g.JournalDays));
    return g;
}

// Sets only the keys listed here, so the journal keys that are already in the section keep their
// values.
void write_global_settings(IniFile& ini, const GlobalSettings& g) {
    SectionWriter w(ini, QLatin1String(global_section));
    w.text("LanguageFile", g.LanguageFile);
    w.text("LastMachine", g.LastMachine);
    w.number("PrintMargin", g.PrintMargin);
    w.flag("EditorReadOnly", g.EditorReadOnly);
    w.flag("ShowSoundsPage", g.ShowSoundsPage);
    w.flag("WindowColor", g.WindowColor);
    w.text("BexlinPath", g.BexlinPath);
    w.flag("UseInternetServer", g.UseInternetServer);
    w.text("IPPort", g.IPPort);
    w.text("IPAddress", g.IPAddress);
}
