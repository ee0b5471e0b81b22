#pragma once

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
    bool WaitForSignal = true;
    bool AutoServe = false;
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
