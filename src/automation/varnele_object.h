#pragma once

#include <QDBusAbstractAdaptor>
#include <QObject>
#include <QString>

// The event object /VarnelE. Its interface org.varnel.IVarnelE has four members; the
// events go out as the signals of org.varnel.IVarnelEEvents on the same object, to every
// client that listens (D-Bus signals have no single sink, and no reply).
//
// - AfterReceive and AfterSend do nothing and succeed.
// - OnGetFile raises the OnGetFile event.
// - OnBeforeSendLine(Line) raises OnBeforeSendLine with the same line and returns it
//   unchanged: a signal cannot hand a changed line back.
//
// Varnel itself raises AfterSend at the end of every send, AfterReceive at the end of
// every receive (each followed by TransferEnded with the kind and the outcome) and
// OnGetFile when Auto Serve answers a machine's request for a file.
class TVarnelE : public QObject {
    Q_OBJECT
public:
    explicit TVarnelE(QObject* parent = nullptr);

    void raise_after_receive(const QString& outcome) {
        Q_EMIT AfterReceive();
        Q_EMIT TransferEnded(QStringLiteral("Receive"), outcome);
    }
    void raise_after_send(const QString& outcome) {
        Q_EMIT AfterSend();
        Q_EMIT TransferEnded(QStringLiteral("Send"), outcome);
    }
    void raise_on_get_file() { Q_EMIT OnGetFile(); }
    void raise_on_before_send_line(const QString& line) { Q_EMIT OnBeforeSendLine(line); }

Q_SIGNALS:
    void AfterReceive();
    void AfterSend();
    void OnGetFile();
    void OnBeforeSendLine(const QString& Line);
    // Kind "Send" or "Receive"; Outcome "Finished", "Cancelled", "Abandoned" or "Failed".
    void TransferEnded(const QString& Kind, const QString& Outcome);
};

// org.varnel.IVarnelE: the members clients call.
class VarnelEAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varnel.IVarnelE")
public:
    explicit VarnelEAdaptor(TVarnelE* object);

public Q_SLOTS:
    void AfterReceive() {}
    void AfterSend() {}
    void OnGetFile();
    QString OnBeforeSendLine(const QString& Line);

private:
    TVarnelE* object_;
};

// org.varnel.IVarnelEEvents: the events, as signals.
class VarnelEEventsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varnel.IVarnelEEvents")
public:
    explicit VarnelEEventsAdaptor(TVarnelE* object);

Q_SIGNALS:
    void AfterReceive();
    void AfterSend();
    void OnGetFile();
    void OnBeforeSendLine(const QString& Line);
    void TransferEnded(const QString& Kind, const QString& Outcome);
};
