#pragma once

// A stand-in for the external NC editor on the session bus: its own connection, its object
// on a thread of its own, so that Varnel's blocking calls reach it as they would reach
// another process.

#include "automation/automation_names.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

class FakeCorvid : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varnel.ICorvidx")
public:
    // What the editor holds; set before the editor is started, read after the calls.
    QStringList lines;
    int dialect = 0;
    QString text;
    QString file_name;
    int fail_at_line = -1; // NextLine answers with an error at this line

    QString written_text;
    QString written_name;
    QString prepared = QStringLiteral("never called");
    int start_mode = -1;

public Q_SLOTS:
    void StartFeed(int mode) {
        start_mode = mode;
        pos_ = 0;
    }
    QString NextLine() {
        if (pos_ == fail_at_line) {
            sendErrorReply(QStringLiteral("org.varnel.Corvid.Error"), QStringLiteral("tape torn"));
            return {};
        }
        return lines.value(pos_);
    }
    void PrepareFeed(const QString& t) { prepared = t; }
    QString GetFileName() { return file_name; }
    void SetFileName(const QString& n) { written_name = n; }
    QString GetProgramText() { return text; }
    void SetProgramText(const QString& t) { written_text = t; }
    int Dialect() { return dialect; }
    void Advance() {
        ++pos_;
        Q_EMIT advanced(pos_);
    }
    bool EndReached() { return pos_ >= lines.size(); }

Q_SIGNALS:
    void advanced(int position);

private:
    int pos_ = 0;
};

// Runs a FakeCorvid on its own connection and thread while it lives. `with_object` false
// owns the editor's name without its object (an editor that cannot be linked to).
class FakeCorvidService {
public:
    explicit FakeCorvidService(FakeCorvid& editor, bool with_object = true)
        : editor_(editor),
          bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-corvid")) {
        editor_.moveToThread(&thread_);
        thread_.start();
        if (with_object)
            bus_.registerObject(QString::fromLatin1(automation_names::editor_path), &editor_,
                                QDBusConnection::ExportAllSlots);
        registered_ = bus_.registerService(QString::fromLatin1(automation_names::editor_service));
    }
    ~FakeCorvidService() {
        bus_.unregisterService(QString::fromLatin1(automation_names::editor_service));
        bus_.unregisterObject(QString::fromLatin1(automation_names::editor_path));
        thread_.quit();
        thread_.wait();
        QDBusConnection::disconnectFromBus("fake-corvid");
    }
    bool registered() const { return registered_; }

private:
    FakeCorvid& editor_;
    QDBusConnection bus_;
    QThread thread_;
    bool registered_ = false;
};
