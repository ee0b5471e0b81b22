/*
 * Turns a MachineProfile into a sorted map from key name to text, so that two profiles can be
 * compared in one step and a table can name a field by a string. Numbers, flags and byte sets are
 * converted to text, and text fields are taken as they are. The list is written by hand: a field
 * missing here is invisible to a comparison of two maps, so a new profile field needs its own
 * line.
 */
#pragma once

#include "settings/machine_profile.h"

#include <QMap>
#include <QString>

// Every field of a profile as text under its key name, so that tests can compare whole
// profiles and name single fields in their tables.
inline QMap<QString, QString> profile_fields(const MachineProfile& p) {
    // Assigning through a key replaces what was there, so a key name used twice would leave one
    // entry and hide the other field.
    QMap<QString, QString> f;
    auto n = [](int v) { return QString::number(v); };
    // Flags become "1" and "0", the same text that IniFile::set_bool writes, so they can be
    // compared with file values.
    auto b = [](bool v) { return v ? QString("1") : QString("0"); };
    f["PunchType"] = n(p.PunchType);
    f["CommHandshake"] = n(p.CommHandshake);
    f["PunchWait"] = n(p.PunchWait);
    f["CommPort"] = n(p.CommPort);
    f["CommBaudRate"] = n(p.CommBaudRate);
    f["CommParity"] = p.CommParity;
    f["CommDataBits"] = n(p.CommDataBits);
    f["CommStopBits"] = n(p.CommStopBits);
    f["EOB"] = n(p.EOB);
    f["CommDevice"] = p.CommDevice;
    f["CommConnectTimeout"] = n(p.CommConnectTimeout);
    f["WaitForSignal"] = b(p.WaitForSignal);
    f["AutoServe"] = b(p.AutoServe);
    f["SelectStart"] = b(p.SelectStart);
    f["BeforeString"] = p.BeforeString;
    f["AfterString"] = p.AfterString;
    f["DefaultExt"] = p.DefaultExt;
    f["DefaultDir"] = p.DefaultDir;
    f["DefaultSaveDir"] = p.DefaultSaveDir;
    f["EndofReceiveString"] = p.EndofReceiveString;
    f["SkipComments"] = b(p.SkipComments);
    f["StartCommentChar"] = p.StartCommentChar;
    f["EndCommentChar"] = p.EndCommentChar;
    f["StripBlankLines"] = b(p.StripBlankLines);
    f["EndChar3"] = b(p.EndChar3);
    f["EndChar4"] = b(p.EndChar4);
    f["EndChar20"] = b(p.EndChar20);
    f["EndSecondPercent"] = b(p.EndSecondPercent);
    f["EndOnString"] = b(p.EndOnString);
    f["SendChar20"] = b(p.SendChar20);
    f["UseSubprograms"] = b(p.UseSubprograms);
    f["GetCommand"] = p.GetCommand;
    f["SaveCommand"] = p.SaveCommand;
    f["LogCommand"] = p.LogCommand;
    f["ResetCommand"] = p.ResetCommand;
    f["AutoSaveCommand"] = p.AutoSaveCommand;
    f["LogProgNumber"] = p.LogProgNumber;
    f["FontSize"] = n(p.FontSize);
    f["EditorBold"] = b(p.EditorBold);
    f["FileFontSize"] = n(p.FileFontSize);
    f["FileBold"] = b(p.FileBold);
    f["StripChars"] = p.StripChars;
    f["MaxLog"] = n(p.MaxLog);
    f["InputFilter"] = p.InputFilter;
    f["OutputFilter"] = p.OutputFilter;
    f["SendByLine"] = n(p.SendByLine);
    f["InBuffer"] = n(p.InBuffer);
    f["OutBuffer"] = n(p.OutBuffer);
    f["FilterFiles"] = b(p.FilterFiles);
    f["FinishedSendWave"] = p.FinishedSendWave;
    f["StartSendWave"] = p.StartSendWave;
    f["FinishReceiveWave"] = p.FinishReceiveWave;
    f["WaitRemoteWave"] = p.WaitRemoteWave;
    f["StartReceiveWave"] = p.StartReceiveWave;
    f["UseSounds"] = b(p.UseSounds);
    // The profile arrays count from 0 and the key names from 1: Address[0] is "Address1" and
    // Address[4] is "Address5".
    for (int i = 0; i < 5; ++i) {
        const QString k = QString::number(i + 1);
        f["Address" + k] = p.Address[i];
        f["Color" + k] = p.Color[i];
        f["Bold" + k] = b(p.Bold[i]);
        f["BackColor" + k] = p.BackColor[i];
    }
    f["CommentColor"] = p.CommentColor;
    f["CommentBackColor"] = p.CommentBackColor;
    f["CommentBold"] = b(p.CommentBold);
    f["UseColorHighlight"] = b(p.UseColorHighlight);
    f["RenumberStart"] = n(p.RenumberStart);
    f["RenumberIncrement"] = n(p.RenumberIncrement);
    f["ExistingOnly"] = b(p.ExistingOnly);
    f["AddSpaces"] = b(p.AddSpaces);
    f["IncludeComments"] = b(p.IncludeComments);
    f["SetupPrint"] = b(p.SetupPrint);
    f["Theme"] = b(p.Theme);
    f["PrintColumns"] = n(p.PrintColumns);
    f["SendEvent"] = p.SendEvent;
    f["ReceiveEvent"] = p.ReceiveEvent;
    f["AutoReceiveTimer"] = b(p.AutoReceiveTimer);
    f["AutoReceiveSeconds"] = n(p.AutoReceiveSeconds);
    // Shown as hex because the set may hold control characters: the bytes 13 and 10 give "0d0a".
    f["strip_set"] = QString::fromLatin1(p.strip_set.toHex());
    f["port_reopen"] = b(p.port_reopen);
    // The map holds copies, so later changes to the profile do not alter it.
    return f;
}
