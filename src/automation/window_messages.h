#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>

class AutomationHost;

// Kinds of the data other programs send to the window.
enum CopyDataKind : int {
    COPYDATA_MACHINE_NAME = 1, // the answer to "which machine is current"
    COPYDATA_LOAD = 3,         // load a file
    COPYDATA_LOAD_FOR_MACHINE = 4,
};

// The file name in a load message: the text between the first and the second double
// quote, or the whole text when it has no quote.
QString copydata_file_name(const QString& data);
// The machine name in a load-for-machine message: the text between the first "<" and the
// first ">" after it; empty when there is none.
QString copydata_machine_name(const QString& data);

// The object /Messages (interface org.varnel.Messages): what other programs send to the
// running window. CopyData(kind, data) loads a file (kind 3) or loads it for a machine
// (kind 4); other kinds are ignored. CurrentMachine answers with the current machine's
// name. A file that cannot be loaded is an error reply, and the editor keeps its text.
class WindowMessages : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varnel.Messages")
public:
    explicit WindowMessages(AutomationHost& host, QObject* parent = nullptr);

public Q_SLOTS:
    void CopyData(int kind, const QString& data);
    QString CurrentMachine();

private:
    AutomationHost& host_;
};
