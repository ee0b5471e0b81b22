#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariant>

// Varnel's side of the external NC editor (Corvid) on the session bus: service
// org.varnel.Corvid, object /Corvidx, interface org.varnel.ICorvidx (docs/external-editor.md).
// Every call waits for the editor's answer, at most `timeout_ms`; an error or a time-out
// is the call's failure, with its text in error().
class CorvidClient {
public:
    enum class Link {
        Linked,       // the editor answers on its interface
        NotInstalled, // nobody owns the editor's name, and the bus cannot start it
        NoObject,     // the name is there, the editor's object or interface is not
    };

    explicit CorvidClient(const QDBusConnection& bus, int timeout_ms = 10000);

    // Finds the editor (the bus starts it when it is installed as a bus service).
    Link link();

    bool start_feed(int mode);              // start of a feed (called with 0)
    bool next_line(QString& line);          // the line to send
    bool prepare_feed(const QString& text); // prepare a feed (called with an empty text)
    bool file_name(QString& name);
    bool set_file_name(const QString& name);
    bool program_text(QString& text); // lines separated by "\n"
    bool set_program_text(const QString& text);
    bool dialect(int& dialect); // 2: CALL/RTS subprograms, else M98/M99
    bool advance();
    bool end_reached(bool& end);

    const QString& error() const { return error_; }

private:
    bool call(const char* method, const QVariantList& args, QVariant* result);

    QDBusConnection bus_;
    int timeout_ms_;
    QString error_;
};
