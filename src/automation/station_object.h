#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>

class ServedStation;

// One served machine on the session bus: the object /Stations/<name> with the interface
// org.varnel.Station. It reads and drives its station only; /Varnelx keeps driving the
// main one. Lives on the station's thread (Qt D-Bus delivers its calls there).
//
// Properties: Name, State (the status text), CurrentProgram (the program's file name),
// Progress (the percentage of the program sent, 0 to 100, or -1 when no send runs).
// Methods: LoadFile(path), Send(), Receive(), Abort().
// Signals: TransferStarted(kind) and TransferEnded(kind, outcome), kind "Send" or
// "Receive", outcome "Finished", "Cancelled", "Abandoned" or "Failed".
class StationObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varnel.Station")
    Q_PROPERTY(QString Name READ Name)
    Q_PROPERTY(QString State READ State)
    Q_PROPERTY(QString CurrentProgram READ CurrentProgram)
    Q_PROPERTY(int Progress READ Progress)
public:
    explicit StationObject(ServedStation& station, QObject* parent = nullptr);

    QString Name() const;
    QString State() const;
    QString CurrentProgram() const;
    int Progress() const;

public Q_SLOTS:
    void LoadFile(const QString& FileName);
    void Send();
    void Receive();
    void Abort();

Q_SIGNALS:
    void TransferStarted(const QString& Kind);
    void TransferEnded(const QString& Kind, const QString& Outcome);

private:
    ServedStation& s_;
};

// The object path of a station: "/Stations/" and the name with every character other
// than a letter or a digit written as "_" and its two hexadecimal digits (UTF-8 bytes),
// as a D-Bus path element must be.
QString station_object_path(const QString& name);
