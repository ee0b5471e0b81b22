#pragma once

#include "settings/folder_text.h"

#include <QByteArray>
#include <QString>

class IniFile;

// Code formats (PunchType).
enum CodeFormat : int { FORMAT_ASCII = 1, FORMAT_EIA = 2, FORMAT_ISO = 3 };
// End-of-line codes (EOB).
enum EolCode : int { EOL_CRLF = 0, EOL_LFCRCR = 1, EOL_LF = 2, EOL_CR = 3 };
// Handshake modes the dialog offers (CommHandshake); 2, 3, 5 and 6 are further modes.
enum HandshakeMode : int { HS_XONXOFF = 0, HS_NONE = 1, HS_RTSCTS = 4 };

// The global section "Varnel" of DNC.ini.
struct GlobalSettings {
    QString LanguageFile;
    QString LastMachine;
    int PrintMargin = 0;
    bool EditorReadOnly = false;
    bool ShowSoundsPage = false;
    bool WindowColor = false;
    QString BexlinPath; // normalised on load
    bool UseInternetServer = false;
    QString IPPort = QStringLiteral("8081");
    QString IPAddress;
    // The transfer journal: a shared PostgreSQL journal's address (empty: the local file
    // only) and the days rows are kept. Read only; the window never writes them.
    QString JournalDatabase;
    int JournalDays = 3650;
};

// One machine's profile: one field per key of its section in DNC.ini, with the key's
// name, plus the values derived on load and save. The live profile is the current
// machine's; the engines read it at the moment they need a value.
struct MachineProfile {
    int PunchType = FORMAT_ASCII;
    int CommHandshake = HS_XONXOFF;
    int PunchWait = 0; // ms; clamped to 0..100 only when saved
    int CommPort = 1;  // held as one byte
    int CommBaudRate = 4800;
    QString CommParity = QStringLiteral("E"); // "E", "O" or "N"
    int CommDataBits = 7;
    int CommStopBits = 2;
    int EOB = EOL_CRLF;
    QString CommDevice; // a device path that overrides the port number (/dev/ttyUSB0, ...)
    // Seconds an opening may wait for a device server on the network (socket:// and
    // rfc2217:// devices) before it gives up; 1 to 60.
    int CommConnectTimeout = 5;
    bool WaitForSignal = true;
    bool AutoServe = false;
    bool Serve = false; // served at all times, on a station of its own, under Auto Serve
    bool SelectStart = false;
    QString BeforeString;
    QString AfterString;
    QString DefaultExt; // with its leading dot when not empty
    QString DefaultDir;
    QString DefaultSaveDir;
    QString EndofReceiveString;
    bool SkipComments = false;
    QString StartCommentChar = QStringLiteral("(");
    QString EndCommentChar = QStringLiteral(")");
    bool StripBlankLines = false;
    bool EndChar3 = false;
    bool EndChar4 = false;
    bool EndChar20 = true;
    bool EndSecondPercent = false;
    bool EndOnString = false;
    bool SendChar20 = true;
    bool UseSubprograms = false;
    QString GetCommand = QStringLiteral("(G*");
    QString SaveCommand = QStringLiteral("(S*");
    QString LogCommand = QStringLiteral("(L*");
    QString ResetCommand = QStringLiteral("(X*");
    QString AutoSaveCommand = QStringLiteral("(A*");
    QString LogProgNumber = QStringLiteral("O0099");
    int FontSize = 9;
    bool EditorBold = false;
    int FileFontSize = 9;
    bool FileBold = false;
    QString StripChars;
    int MaxLog = 6;
    QString InputFilter;
    QString OutputFilter;
    int SendByLine = 0;
    int InBuffer = 8192;
    int OutBuffer = 8192;
    bool FilterFiles = false;
    QString FinishedSendWave;
    QString StartSendWave;
    QString FinishReceiveWave;
    QString WaitRemoteWave;
    QString StartReceiveWave;
    bool UseSounds = false;
    QString Address[5];
    QString Color[5] = {"clBlack", "clBlack", "clBlack", "clBlack", "clBlack"};
    bool Bold[5] = {};
    QString BackColor[5] = {"clBlack", "clBlack", "clBlack", "clBlack", "clBlack"};
    QString CommentColor = QStringLiteral("clBlack");
    QString CommentBackColor = QStringLiteral("clBlack");
    bool CommentBold = false;
    bool UseColorHighlight = false;
    int RenumberStart = 5;
    int RenumberIncrement = 5;
    bool ExistingOnly = false;
    bool AddSpaces = false;
    bool IncludeComments = false;
    bool SetupPrint = true;
    bool Theme = false;
    int PrintColumns = 1;
    QString SendEvent;
    QString ReceiveEvent;
    bool AutoReceiveTimer = false;
    int AutoReceiveSeconds = 2;

    // Derived on load and save.
    QByteArray strip_set;     // StripChars after the control-string conversion
    bool port_reopen = false; // while set, every Send and Receive re-opens the port
};

// The section a profile saved with no machine selected goes to.
inline constexpr const char* default_machine_section = "Default";

// Reads a machine's section (missing keys and non-numbers give the defaults) with the
// corrections of loading: handshake 5 reads as 4, data bits other than 7/8 as 7, stop bits
// other than 1/2 as 2, EOB above 2 as 0, the port held as one byte, buffers clamped to
// 1024..125000, renumber values outside 1..100 as 5, seconds outside 0..30 as 0, folders
// normalised, the extension dotted, script paths completed. The character delay is not
// clamped here. Computes the strip set (a malformed StripChars gives an empty set and,
// when `strip_error` is given, the reason) and sets the port-reopen flag.
MachineProfile read_machine_profile(const IniFile& ini, const QString& section,
                                    const QString& data_folder, QString* strip_error = nullptr);

// The corrections of saving: port 1..255 else 1, parity as its letter, character delay clamped to
// 0..100, Wait for Signal on with Auto Serve, folders trimmed and normalised, extension dotted,
// filter off without an extension, font sizes 12 or 9, renumber 1..100 else 5, seconds 0..30 else
// 0, strip set recomputed.
void apply_save_corrections(MachineProfile& profile, const QString& data_folder);

// Writes every key that saving the configuration writes, key by key (SelectStart and MaxLog
// are not among them). CommDevice is written only when set or already in the section.
void write_machine_profile(IniFile& ini, const QString& section, const MachineProfile& profile);

// Empty when StripChars, BeforeString and AfterString are well-formed control strings;
// otherwise a message for the operator naming the first bad one.
QString profile_control_string_error(const MachineProfile& profile);

// The strip set of StripChars for the profile's code format (empty when malformed).
QByteArray compute_strip_set(const MachineProfile& profile, QString* error = nullptr);

// 1 for bold, 0 otherwise: the style value of the highlight table.
int style_to_int(bool bold);

// The global section "Varnel". BexlinPath is normalised on reading.
GlobalSettings read_global_settings(const IniFile& ini, const QString& data_folder);
void write_global_settings(IniFile& ini, const GlobalSettings& globals);
inline constexpr const char* global_section = "Varnel";
