#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class AutomationHost;

// The automation object /Varnelx (interface org.varnel.IVarnelx): every member acts on the
// main window and its live profile through AutomationHost. Property writes change the live
// profile only; they last until the profile is read again and reach DNC.ini only when the
// configuration is saved. `Line`, which takes an index, is the pair GetLine and SetLine.
class TVarnelx : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varnel.IVarnelx")

    Q_PROPERTY(QString CommentChar READ CommentChar WRITE setCommentChar)
    Q_PROPERTY(QDBusVariant CorvidFlag READ CorvidFlag WRITE setCorvidFlag)
    Q_PROPERTY(QString DNCStatus READ DNCStatus WRITE setDNCStatus)
    // The object paths of the machines served at all times (/Stations/<name>), each with
    // the interface org.varnel.Station.
    Q_PROPERTY(QStringList Stations READ Stations)
    Q_PROPERTY(QString CurrentMachine READ CurrentMachine WRITE setCurrentMachine)
    Q_PROPERTY(QString Machines READ Machines WRITE setMachines)
    Q_PROPERTY(QString EditorText READ EditorText WRITE setEditorText)
    Q_PROPERTY(int BlockIncrement READ BlockIncrement WRITE setBlockIncrement)
    Q_PROPERTY(int StartBlock READ StartBlock WRITE setStartBlock)
    Q_PROPERTY(QString DefaultSaveDir READ DefaultSaveDir WRITE setDefaultSaveDir)
    Q_PROPERTY(QString DefaultReadDir READ DefaultReadDir WRITE setDefaultReadDir)
    Q_PROPERTY(QString Status READ Status WRITE setStatus)
    Q_PROPERTY(int CommPort READ CommPort WRITE setCommPort)
    Q_PROPERTY(QString CommDevice READ CommDevice WRITE setCommDevice)
    Q_PROPERTY(int StopBits READ StopBits WRITE setStopBits)
    Q_PROPERTY(int EndofLine READ EndofLine WRITE setEndofLine)
    Q_PROPERTY(QString Parity READ Parity WRITE setParity)
    Q_PROPERTY(int Handshake READ Handshake WRITE setHandshake)
    Q_PROPERTY(bool SkipComments READ SkipComments WRITE setSkipComments)
    Q_PROPERTY(int DataBits READ DataBits WRITE setDataBits)
    Q_PROPERTY(int Format READ Format WRITE setFormat)
    Q_PROPERTY(int BaudRate READ BaudRate WRITE setBaudRate)
    Q_PROPERTY(QString AutoSaveString READ AutoSaveString WRITE setAutoSaveString)
    Q_PROPERTY(QString ResetString READ ResetString WRITE setResetString)
    Q_PROPERTY(QString SaveFileString READ SaveFileString WRITE setSaveFileString)
    Q_PROPERTY(QString GetFileString READ GetFileString WRITE setGetFileString)
    Q_PROPERTY(QString SendCharAfter READ SendCharAfter WRITE setSendCharAfter)
    Q_PROPERTY(QString SendCharBefore READ SendCharBefore WRITE setSendCharBefore)
    Q_PROPERTY(QString DefaultFileExt READ DefaultFileExt WRITE setDefaultFileExt)
    Q_PROPERTY(int CharDelay READ CharDelay WRITE setCharDelay)
    Q_PROPERTY(QString FileName READ FileName WRITE setFileName)

public:
    explicit TVarnelx(AutomationHost& host, QObject* parent = nullptr);

    // SendLine hands its line here with the call to answer and the connection it came on
    // (none when not called over the bus); unset, the line goes straight to the host and
    // the call is answered after it.
    std::function<void(const QByteArray& line, const QDBusMessage& call, const QDBusConnection& on)>
        queue_line;

    QString CommentChar() const;
    void setCommentChar(const QString& v);
    QDBusVariant CorvidFlag() const { return corvid_flag_; }
    void setCorvidFlag(const QDBusVariant& v) { corvid_flag_ = v; }
    QString DNCStatus() const;
    void setDNCStatus(const QString& v);
    QString CurrentMachine() const;
    void setCurrentMachine(const QString& v);
    QString Machines() const;
    QStringList Stations() const;
    void setMachines(const QString& v);
    QString EditorText() const;
    void setEditorText(const QString& v);
    int BlockIncrement() const;
    void setBlockIncrement(int v);
    int StartBlock() const;
    void setStartBlock(int v);
    QString DefaultSaveDir() const;
    void setDefaultSaveDir(const QString& v);
    QString DefaultReadDir() const;
    void setDefaultReadDir(const QString& v);
    QString Status() const;
    void setStatus(const QString& v);
    int CommPort() const;
    void setCommPort(int v);
    // The device path that overrides CommPort when it is set (empty: CommPort's device).
    QString CommDevice() const;
    void setCommDevice(const QString& v);
    int StopBits() const;
    void setStopBits(int v);
    int EndofLine() const;
    void setEndofLine(int v);
    QString Parity() const;
    void setParity(const QString& v);
    int Handshake() const;
    void setHandshake(int v);
    bool SkipComments() const;
    void setSkipComments(bool v);
    int DataBits() const;
    void setDataBits(int v);
    int Format() const;
    void setFormat(int v);
    int BaudRate() const;
    void setBaudRate(int v);
    QString AutoSaveString() const;
    void setAutoSaveString(const QString& v);
    QString ResetString() const;
    void setResetString(const QString& v);
    QString SaveFileString() const;
    void setSaveFileString(const QString& v);
    QString GetFileString() const;
    void setGetFileString(const QString& v);
    QString SendCharAfter() const;
    void setSendCharAfter(const QString& v);
    QString SendCharBefore() const;
    void setSendCharBefore(const QString& v);
    QString DefaultFileExt() const;
    void setDefaultFileExt(const QString& v);
    int CharDelay() const;
    void setCharDelay(int v);
    QString FileName() const;
    void setFileName(const QString& v);

public Q_SLOTS:
    void LoadFile(const QString& FileName);
    void SaveFile(const QString& FileName);
    void Send();
    void Receive();
    void Abort();
    void Renumber();
    void Clear();
    void Close();
    void Save();
    void Note(const QString& S);
    QString SendLine(const QString& S);
    int GetNumberOfLines();
    QString GetLine(int Index);
    void SetLine(int Index, const QString& S);
    int GetWindowHandle();
    // The transfer journal's rows that match `filter` (machine, program, outcome, from, to,
    // limit), and a program's revisions and sends.
    QList<QVariantMap> Journal(const QVariantMap& filter);
    QList<QVariantMap> History(const QString& program);

private:
    // Replies with an error (a D-Bus error reply when called over the bus).
    void fail(const char* name, const QString& text);

    AutomationHost& host_;
    // Kept for the client that wrote it; Varnel itself does not use it.
    QDBusVariant corvid_flag_{QVariant(QString())};
};
