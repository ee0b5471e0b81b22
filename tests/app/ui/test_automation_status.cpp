// /Varnelx answers reads of the status line on the bus library's own thread, from the
// status the window publishes, and hands every other call to TVarnelx on the window's
// thread. Real clients of the bus against the real window: the status read follows every
// change, still answers while the window's thread is busy, never overtakes the same client's
// earlier calls, and everything else answers exactly as TVarnelx registered on a bus
// connection of its own answers it.
#include "app/ui/main_window.h"
#include "automation/automation_names.h"
#include "automation/automation_server.h"
#include "automation/varnelx_object.h"
#include "core/memory_views.h"
#include "serial/fake_serial_device.h"
#include "support/outside_clients.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace an = automation_names;

namespace {

// init() writes this as DNC.ini into a new directory before each test function and each data row,
// so a setting changed over the bus in one row is gone in the next.
const QByteArray kIni = "[Varnel]\r\n"
                        "[MILL1]\r\nPunchType=1\r\nCommHandshake=1\r\nWaitForSignal=0\r\nEOB=2\r\n";

// True only when the file opened and the whole of bytes was accepted; a short write counts as a
// failure. The file closes as f goes out of scope, so the window can read it once this returns.
bool write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Property reads and writes are calls of Get, Set and GetAll on this interface; the interface that
// owns the property travels as their first argument.
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString varnelx_interface = QString::fromLatin1(an::varnelx_interface);

// The path is fixed and the service is open, so the same call can go to the window's automation by
// its well-known name or to the reference connection by its unique one. An empty iface leaves the
// interface out of the message, which D-Bus allows; some rows below rely on that.
QDBusMessage make_call(const QString& service, const QString& iface, const QString& member,
                       const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, QString::fromLatin1(an::varnelx_path),
                                                    iface, member);
    m.setArguments(args);
    return m;
}

// Set takes its value as a D-Bus variant. With this wrapper an int goes out with the signature v,
// without it as i; the row "Set without a variant" leaves it off on purpose.
QVariant variant(const QVariant& v) {
    return QVariant::fromValue(QDBusVariant(v));
}

// Declared ahead because the two overloads call each other: a container hands its elements to this
// one, and this one hands a nested container back.
QString dump(const QVariant& v);

// Everything a client can tell of a value: its D-Bus types and its contents.
QString dump(const QDBusArgument& a) {
    // The signature is taken before anything is read, since reading moves the argument on. It also
    // keeps the element type of an empty container visible: an empty a{sv} dumps as <a{sv}>{}.
    QString out = "<" + a.currentSignature() + ">";
    switch (a.currentType()) {
    case QDBusArgument::BasicType:
    case QDBusArgument::VariantType:
        return out + dump(a.asVariant());
    case QDBusArgument::ArrayType:
        a.beginArray();
        out += "[";
        // Each asVariant() returns one element and steps past it, which is what brings atEnd()
        // about. An element that is itself a container comes back as a QDBusArgument and so
        // returns to this function through the other overload.
        while (!a.atEnd())
            out += dump(a.asVariant()) + ",";
        a.endArray();
        return out + "]";
    case QDBusArgument::StructureType:
        a.beginStructure();
        out += "(";
        while (!a.atEnd())
            out += dump(a.asVariant()) + ",";
        a.endStructure();
        return out + ")";
    case QDBusArgument::MapType:
        a.beginMap();
        out += "{";
        while (!a.atEnd()) {
            a.beginMapEntry();
            // The key is read in a statement of its own. Key and value both come from asVariant(),
            // which moves on with each call, and within one + expression C++ does not settle which
            // of the two calls would run first.
            const QString key = dump(a.asVariant());
            out += key + ":" + dump(a.asVariant()) + ",";
            a.endMapEntry();
        }
        a.endMap();
        return out + "}";
    default:
        return out + "?";
    }
}

QString dump(const QVariant& v) {
    // The D-Bus types are picked out first because QVariant::toString() has no text for them: two
    // different object paths would both dump as empty and compare equal.
    if (v.userType() == qMetaTypeId<QDBusArgument>())
        return dump(qvariant_cast<QDBusArgument>(v));
    if (v.userType() == qMetaTypeId<QDBusVariant>())
        return "v(" + dump(qvariant_cast<QDBusVariant>(v).variant()) + ")";
    // The prefix keeps an object path apart from a string with the same characters: o:/a against
    // QString:/a.
    if (v.userType() == qMetaTypeId<QDBusObjectPath>())
        return "o:" + qvariant_cast<QDBusObjectPath>(v).path();
    if (v.userType() == qMetaTypeId<QDBusSignature>())
        return "g:" + qvariant_cast<QDBusSignature>(v).signature();
    // toString() gives an empty text for a list of several strings, so the entries are joined
    // here: /a and /b become QStringList:/a|/b.
    if (v.userType() == QMetaType::QStringList)
        return QString(v.typeName()) + ":" + v.toStringList().join("|");
    // The type name is part of the text, so the number 1 and the string "1" stay different: int:1
    // against QString:1.
    return QString(v.typeName()) + ":" + v.toString();
}

// A reply as its client sees it, serial numbers and names of the connections aside.
QString describe(const QDBusMessage& reply) {
    // An error's name and its message text both count in the comparison. A call that timed out
    // arrives as an error message too.
    if (reply.type() == QDBusMessage::ErrorMessage)
        return "error " + reply.errorName() + ": " + reply.errorMessage();
    // The signature stands in front even when there are no arguments, so an empty reply reads
    // "reply ()". A Get whose variant holds the int 2 reads "reply (v) v(int:2)".
    QString out = "reply (" + reply.signature() + ")";
    for (const QVariant& arg : reply.arguments())
        out += " " + dump(arg);
    return out;
}

// A client of its own thread that blocks on each call, as a plain C client does.
class BlockingReader : public QThread {
public:
    // Filled in before start() and not touched by the test afterwards; values is read only once
    // the thread has finished. That order stands in for a lock on the two lists.
    QStringList properties_to_read;
    QStringList values;
    // Released once per property after its value is stored, so the test can wait for the first so
    // many answers without running an event loop.
    QSemaphore answered;

protected:
    void run() override {
        // The connection is opened under a name of its own inside run(), so these calls share no
        // connection with client_, whose replies the test waits for on the window's thread.
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "blocking-reader");
        for (const QString& p : properties_to_read) {
            // QDBus::Block holds this thread until the answer or 20 seconds are up, so the next
            // property is not asked for before the last one is settled.
            const QDBusMessage reply =
                bus.call(make_call(QString::fromLatin1(an::service), properties, "Get",
                                   {varnelx_interface, p}),
                         QDBus::Block, 20000);
            // A failed read is stored as text and still counted in answered. The semaphore
            // therefore says only that a read is over; comparing values shows whether it was
            // right.
            values << (reply.type() == QDBusMessage::ReplyMessage
                           ? qvariant_cast<QDBusVariant>(reply.arguments().value(0))
                                 .variant()
                                 .toString()
                           : "error " + reply.errorMessage());
            answered.release();
        }
        // Gives the name up, so that a later connectToBus() with it opens a new connection.
        QDBusConnection::disconnectFromBus("blocking-reader");
    }
};

} // namespace

// The window and its automation are built anew for each test, while the two connections last for
// the whole run. The test functions run on the window's own thread, so whatever needs that thread
// is served only while a test runs the event loop.
class TestAutomationStatus : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    // Declared before w_ and therefore destroyed after it, as the window is given a pointer to it.
    MemoryMessageBox box_;
    std::unique_ptr<TPunch_d> w_;
    FakeSerialDevice* fake_ = nullptr;
    // QDBusConnection has no default constructor; the empty name makes an unconnected placeholder
    // until initTestCase() assigns the real one.
    QDBusConnection client_{QString()};
    // TVarnelx as Qt D-Bus serves an object on its own, for comparison.
    QDBusConnection reference_{QString()};

    QString data() const { return dir_->path() + "/"; }

    // Runs the event loop while it waits. The window lives on this thread, so a plain blocking
    // wait would keep a call handed to the window from ever being carried out. The 25 seconds
    // outlast the 20 that call() allows, so there a silent service shows up as a D-Bus error
    // first.
    QDBusMessage wait(const QDBusPendingCall& pending) {
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 25000))
            qWarning("no answer");
        return pending.reply();
    }
    QDBusMessage call(const QString& iface, const QString& member, const QVariantList& args = {}) {
        return wait(client_.asyncCall(
            make_call(QString::fromLatin1(an::service), iface, member, args), 20000));
    }
    // A failure comes back as "error ..." instead of a value, so the caller's QCOMPARE fails and
    // prints the reason.
    QString read(const QString& property) {
        const QDBusMessage r = call(properties, "Get", {varnelx_interface, property});
        return r.type() == QDBusMessage::ReplyMessage
                   ? qvariant_cast<QDBusVariant>(r.arguments().value(0)).variant().toString()
                   : "error " + r.errorMessage();
    }

private Q_SLOTS:
    void initTestCase() {
        client_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "client");
        // A failed check in initTestCase() makes Qt Test skip the test functions, so a missing bus
        // is reported once and not by each of them.
        QVERIFY2(client_.isConnected(), "run under dbus-run-session");
        reference_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "reference");
        QVERIFY(reference_.isConnected());
    }
    void cleanupTestCase() {
        QDBusConnection::disconnectFromBus("client");
        QDBusConnection::disconnectFromBus("reference");
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        // Both files are written before the window is given the directory.
        QVERIFY(write_file(data() + "DNC.ini", kIni));
        QVERIFY(write_file(data() + "p.nc", "%\nO1000\nN10 G01 X1.\nN20 M30\n%\n"));
        auto device = std::make_unique<FakeSerialDevice>();
        fake_ = device.get();
        w_ = std::make_unique<TPunch_d>(data(), parse_command_line({}), &box_, std::move(device));
        // Answers no at once, so a question from the window cannot hold up a test with nobody
        // there to reply.
        w_->ask_yes_no = [](const QString&, const QString&) { return false; };
        w_->finish_start();
        // Noted before start_automation(), so the first data row can check that a status already
        // on show is published at the start and not just later changes.
        w_->note(QStringLiteral("Shown before the automation starts"));
        QString error;
        QVERIFY2(w_->start_automation(&error), qPrintable(error));
        // The tests call the service by its well-known name; if the automation did not own it,
        // none of those calls would reach this window.
        QVERIFY(w_->automation()->owns_name());
    }
    void cleanup() {
        // The reference connection exports an object reached through the window's automation, so
        // it lets go before the window is destroyed. This also frees the path: registerObject() in
        // the next row would return false if it were still taken. Where nothing was registered it
        // does nothing.
        reference_.unregisterObject(QString::fromLatin1(an::varnelx_path));
        w_.reset();
    }

    // ---- the snapshot follows the status line ------------------------------------------

    void status_reads_follow_every_change_data() {
        // "how" chooses the route by which the status changes, "shown" is the text expected
        // afterwards. For "start" the text is filled in by the test function.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("shown");
        QTest::newRow("as it was when the automation started") << "start"
                                                               << "";
        QTest::newRow("the window notes") << "note"
                                          << "Tool 5 ready";
        QTest::newRow("a client's Note") << "Note"
                                         << "Hello from CAM";
        QTest::newRow("a client sets Status") << "Status"
                                              << "Set as Status";
        QTest::newRow("a client sets DNCStatus") << "DNCStatus"
                                                 << "Set as DNCStatus";
        QTest::newRow("text beyond one byte") << "note" << QString::fromUtf8("Grüße ✓");
        QTest::newRow("a send ends") << "send"
                                     << "Finished Sending";
        // init() has already shown a text, so this row fails if an empty status were taken for no
        // change and the old text kept.
        QTest::newRow("an empty status") << "note"
                                         << "";
    }
    void status_reads_follow_every_change() {
        QFETCH(QString, how);
        QFETCH(QString, shown);
        if (how == "start") {
            shown = QStringLiteral("Shown before the automation starts");
        } else if (how == "note") {
            w_->note(shown);
        } else if (how == "Note") {
            QCOMPARE(call(varnelx_interface, "Note", {shown}).type(), QDBusMessage::ReplyMessage);
        } else if (how == "send") {
            QVERIFY(w_->load_into_editor(data() + "p.nc"));
            // The reply to Send is not taken as the end of the transfer; the final status is
            // waited for separately, with the event loop running so that the window can get on
            // with it.
            QCOMPARE(call(varnelx_interface, "Send").type(), QDBusMessage::ReplyMessage);
            QTRY_COMPARE_WITH_TIMEOUT(w_->status_text(), shown, 20000);
        } else {
            // Here "how" is itself the property name, Status or DNCStatus.
            QCOMPARE(call(properties, "Set", {varnelx_interface, how, variant(shown)}).type(),
                     QDBusMessage::ReplyMessage);
        }
        // The window's own text is checked first, which tells a change that never happened from
        // one that was not published. Nothing waits between the change and the reads, so the new
        // text has to be published by the time note() or the reply returns.
        QCOMPARE(w_->status_text(), shown);
        QCOMPARE(read("DNCStatus"), shown);
        // Status is expected in Latin-1 and DNCStatus in full. For "Grüße ✓" the ü and ß survive
        // in both, while the check mark is lost from Status.
        QCOMPARE(read("Status"), QString::fromLatin1(shown.toLatin1())); // single-byte text
    }

    // A client that does not wait for its calls' answers reads what its earlier calls did:
    // its read is not answered before them.
    void a_read_never_overtakes_the_same_clients_calls() {
        // The number makes each round's text unique. In round 3 a read that overtook would give
        // "Step 2 noted" or "Step 3" in place of "Step 3 noted".
        for (int i = 0; i < 20; ++i) {
            const QString text = QString("Step %1").arg(i);
            const QDBusPendingCall set =
                client_.asyncCall(make_call(QString::fromLatin1(an::service), properties, "Set",
                                            {varnelx_interface, "Status", variant(text)}));
            const QDBusPendingCall note = client_.asyncCall(make_call(
                QString::fromLatin1(an::service), varnelx_interface, "Note", {text + " noted"}));
            const QDBusPendingCall get =
                client_.asyncCall(make_call(QString::fromLatin1(an::service), properties, "Get",
                                            {varnelx_interface, "DNCStatus"}));
            // The event loop first runs here, after all three calls have gone out, so the window
            // cannot have carried out Set and Note before the Get was sent. The read is awaited
            // first to leave it every chance of arriving early.
            const QDBusMessage got = wait(get);
            QCOMPARE(wait(set).type(), QDBusMessage::ReplyMessage);
            QCOMPARE(wait(note).type(), QDBusMessage::ReplyMessage);
            QCOMPARE(qvariant_cast<QDBusVariant>(got.arguments().value(0)).variant().toString(),
                     text + " noted");
        }
    }

    // While the window's thread is held (here: waiting for the reader itself), a status read
    // is still answered, with the status shown; a read of anything else waits for the thread
    // and then answers as ever.
    void a_status_read_answers_while_the_window_is_busy() {
        w_->note(QStringLiteral("Busy cutting"));
        BlockingReader reader;
        // The order matters: CurrentMachine needs the window's thread, so the reader stays in that
        // call until the thread is free. Ahead of the two status reads it would keep them from
        // being sent at all.
        reader.properties_to_read = {"Status", "DNCStatus", "CurrentMachine"};
        reader.start();
        // However the test ends, the reader ends first; this thread serves it meanwhile.
        const auto finish = qScopeGuard([&] {
            (void)QTest::qWaitFor([&] { return reader.isFinished(); }, 70000);
            // QVERIFY leaves the function at once on failure, hence a guard; it is declared after
            // reader and so runs before reader is destroyed, and destroying a QThread that still
            // runs aborts the program. The 70 seconds cover three calls of up to 20 seconds each.
            reader.wait(30000);
        });
        // Blocks this thread; a read that needed it could not be answered meanwhile.
        const bool status_answered = reader.answered.tryAcquire(2, 20000);
        QVERIFY2(status_answered, "a status read waited for the window's thread");
        // The event loop runs again from here, which lets the waiting CurrentMachine read be
        // answered and the reader finish.
        QVERIFY(QTest::qWaitFor([&] { return reader.isFinished(); }, 25000));
        QCOMPARE(reader.values,
                 QStringList({"Busy cutting", "Busy cutting", w_->state().current_machine}));
    }

    // The automation ends and starts again while a client keeps calling, status reads and
    // calls handed to the window's thread in turn: nothing hangs, and the new automation
    // answers both.
    void ending_while_a_client_calls() {
        // Both are shared with the caller's thread and so are atomic. They are declared before the
        // thread object and outlive it.
        std::atomic<bool> stop{false};
        std::atomic<int> answered{0};
        std::unique_ptr<QThread> caller(QThread::create([&] {
            QDBusConnection bus =
                QDBusConnection::connectToBus(QDBusConnection::SessionBus, "caller");
            for (int i = 0; !stop; ++i) {
                // Even turns ask for the number of lines, which needs the window's thread; odd
                // turns read Status, which does not. So i = 0 is handed over and i = 1 is a status
                // read.
                const QDBusMessage m = i % 2
                                           ? make_call(QString::fromLatin1(an::service), properties,
                                                       "Get", {varnelx_interface, "Status"})
                                           : make_call(QString::fromLatin1(an::service),
                                                       varnelx_interface, "GetNumberOfLines", {});
                // Only real replies are counted. While the automation is down a call can fail at
                // once, and the short sleep keeps the loop from spinning until the service is
                // back.
                if (bus.call(m, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage)
                    ++answered;
                else
                    QThread::msleep(1);
            }
            QDBusConnection::disconnectFromBus("caller");
        }));
        caller->start();
        const auto finish = qScopeGuard([&] {
            // The caller may be in the middle of a GetNumberOfLines that only this thread can
            // answer, so the event loop runs until the thread has finished; joining straight away
            // would leave it waiting for its 5 second timeout.
            stop = true;
            (void)QTest::qWaitFor([&] { return caller->isFinished(); }, 30000);
            caller->wait(10000);
        });
        for (int round = 1; round <= 5; ++round) {
            // The marks are totals, 20 for the first round up to 100 for the fifth, and the event
            // loop runs during the wait so that the handed-over calls can be answered.
            QVERIFY(QTest::qWaitFor([&] { return answered >= round * 20; }, 20000));
            // The caller is not paused, so the stop can fall at any point of one of its calls.
            // Stop and start both run here with no event loop between them.
            w_->stop_automation();
            QString error;
            QVERIFY2(w_->start_automation(&error), qPrintable(error));
        }
        // Taken after the last restart, so the 20 answers asked for next cannot be made up from
        // earlier rounds.
        const int before = answered;
        QVERIFY(QTest::qWaitFor([&] { return answered >= before + 20; }, 20000));
        // A new text after the restarts shows that the window publishes to the automation now
        // running; an old snapshot would still give the earlier status.
        w_->note(QStringLiteral("After the restarts"));
        QCOMPARE(read("Status"), QString("After the restarts"));
    }

    // ---- everything else is TVarnelx's own answer --------------------------------------

    void other_calls_answer_as_tvarnelx_itself_data() {
        // Each row is sent twice, to the automation and to the reference, and just the two answers
        // are compared. A row therefore needs no expected value, and an error is as good a result
        // as a reply.
        QTest::addColumn<QString>("iface");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QVariantList>("args");
        const QString x = varnelx_interface;
        const QString p = properties;
        const QString intro = QStringLiteral("org.freedesktop.DBus.Introspectable");
        QTest::newRow("Introspect") << intro << "Introspect" << QVariantList{};
        QTest::newRow("Introspect, no interface") << ""
                                                  << "Introspect" << QVariantList{};
        QTest::newRow("Introspect with an argument") << intro << "Introspect" << QVariantList{1};
        QTest::newRow("Get EditorText") << p << "Get" << QVariantList{x, "EditorText"};
        QTest::newRow("Get Stations (as)") << p << "Get" << QVariantList{x, "Stations"};
        QTest::newRow("Get CorvidFlag (a variant)") << p << "Get" << QVariantList{x, "CorvidFlag"};
        QTest::newRow("Get CommPort, no interface") << ""
                                                    << "Get" << QVariantList{x, "CommPort"};
        // This row and the next name Status with an empty and with a foreign interface, to check
        // that such reads also get the answer Qt D-Bus would give.
        QTest::newRow("Get Status of no interface") << p << "Get" << QVariantList{"", "Status"};
        QTest::newRow("Get Status of another interface")
            << p << "Get" << QVariantList{"org.example.Other", "Status"};
        QTest::newRow("Get a property there is not") << p << "Get" << QVariantList{x, "Nothing"};
        QTest::newRow("Get with one argument") << p << "Get" << QVariantList{x};
        QTest::newRow("Get with a number") << p << "Get" << QVariantList{x, 3};
        QTest::newRow("GetAll") << p << "GetAll" << QVariantList{x};
        QTest::newRow("GetAll of no interface") << p << "GetAll" << QVariantList{""};
        QTest::newRow("GetAll of another interface") << p << "GetAll" << QVariantList{"org.no"};
        QTest::newRow("Set a read-only property")
            << p << "Set" << QVariantList{x, "Stations", variant(QStringList{"/x"})};
        QTest::newRow("Set a number to text")
            << p << "Set" << QVariantList{x, "CommPort", variant("z")};
        QTest::newRow("Set a property there is not")
            << p << "Set" << QVariantList{x, "Nothing", variant(1)};
        // Both routes reach the same object, so the second Set finds the value already at 2 and
        // must still answer like the first.
        QTest::newRow("Set CommPort") << p << "Set" << QVariantList{x, "CommPort", variant(2)};
        QTest::newRow("Set without a variant") << p << "Set" << QVariantList{x, "CommPort", 2};
        QTest::newRow("a Properties member there is not") << p << "Fetch" << QVariantList{x};
        QTest::newRow("GetNumberOfLines") << x << "GetNumberOfLines" << QVariantList{};
        QTest::newRow("GetNumberOfLines, no interface") << ""
                                                        << "GetNumberOfLines" << QVariantList{};
        QTest::newRow("GetLine") << x << "GetLine" << QVariantList{1};
        // The loaded program has five lines, so 99 lies well outside them.
        QTest::newRow("SetLine outside the lines") << x << "SetLine" << QVariantList{99, "N1"};
        QTest::newRow("LoadFile of no file") << x << "LoadFile" << QVariantList{"/no/such.nc"};
        QTest::newRow("LoadFile with a number") << x << "LoadFile" << QVariantList{7};
        QTest::newRow("Journal") << x << "Journal" << QVariantList{QVariantMap{}};
        QTest::newRow("History") << x << "History" << QVariantList{"O1000"};
        QTest::newRow("a member there is not") << x << "Nothing" << QVariantList{};
        QTest::newRow("an interface there is not") << "org.example.Other"
                                                   << "GetLine" << QVariantList{1};
        QTest::newRow("Peer.Ping") << "org.freedesktop.DBus.Peer"
                                   << "Ping" << QVariantList{};
    }
    void other_calls_answer_as_tvarnelx_itself() {
        QFETCH(QString, iface);
        QFETCH(QString, member);
        QFETCH(QVariantList, args);
        // Gives EditorText, GetLine and GetNumberOfLines something to answer with.
        QVERIFY(w_->load_into_editor(data() + "p.nc"));
        // The very object behind the automation is exported a second time, under the same path on
        // another connection. Both answers thus come from one state, and a difference can only
        // come from the way the call took.
        QVERIFY(reference_.registerObject(
            QString::fromLatin1(an::varnelx_path), &w_->automation()->varnelx(),
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        // Waited for before the second call goes out, so the two never run at the same time on the
        // shared object.
        const QDBusMessage through_varnel = wait(
            client_.asyncCall(make_call(QString::fromLatin1(an::service), iface, member, args)));
        // baseService() is the reference connection's unique bus name; it claims no well-known
        // name of its own.
        const QDBusMessage itself =
            wait(client_.asyncCall(make_call(reference_.baseService(), iface, member, args)));
        QCOMPARE(describe(through_varnel), describe(itself));
    }

    // The introspection data names every member (so the comparison above compares them).
    void introspection_names_the_members() {
        const QDBusMessage r = call("org.freedesktop.DBus.Introspectable", "Introspect");
        const QString xml = r.arguments().value(0).toString();
        // The tags are matched as literal text, attribute order and spacing included, and a
        // missing one is named in the failure.
        for (const char* tag : {"<interface name=\"org.varnel.IVarnelx\">",
                                "<property name=\"Status\" type=\"s\" access=\"readwrite\"/>",
                                "<property name=\"DNCStatus\" type=\"s\" access=\"readwrite\"/>",
                                "<property name=\"Stations\" type=\"as\" access=\"read\"/>",
                                "<method name=\"SendLine\">", "<method name=\"Journal\">",
                                "<interface name=\"org.freedesktop.DBus.Properties\">",
                                "<interface name=\"org.freedesktop.DBus.Introspectable\">",
                                "<interface name=\"org.freedesktop.DBus.Peer\">"})
            QVERIFY2(xml.contains(QLatin1String(tag)), tag);
        // Counts the properties of all interfaces together. A property added to or taken from
        // TVarnelx means changing this number.
        QCOMPARE(xml.count("<property "), 31);
        // The tree above still names the object.
        QDBusMessage root =
            QDBusMessage::createMethodCall(QString::fromLatin1(an::service), "/",
                                           "org.freedesktop.DBus.Introspectable", "Introspect");
        // The call is built by hand because make_call() always uses the Varnelx path, and this one
        // asks the root for its child nodes.
        const QString tree = wait(client_.asyncCall(root)).arguments().value(0).toString();
        for (const char* node :
             {"<node name=\"Varnelx\"/>", "<node name=\"VarnelE\"/>", "<node name=\"Messages\"/>"})
            QVERIFY2(tree.contains(QLatin1String(node)), qPrintable(tree));
        // 23 in all. The 3 are Get, Set and GetAll, the 1 is Introspect and the 2 are Ping and
        // GetMachineId; a method added to the object changes the 17.
        QCOMPARE(xml.count("<method name=\""),
                 17 + 3 + 1 + 2); // IVarnelx, Properties, Introspectable, Peer
    }
};

// On a session bus of its own: the service name is this test's, whichever other test
// claims it on the suite's bus at the same time.
int main(int argc, char** argv) {
    // Declared first and so destroyed last, after the test object with its connections and the
    // application.
    PrivateBus bus;
    // Without a daemon of its own the test stops here, and does not go on to claim the service
    // name on whichever bus the environment names.
    if (bus.address().isEmpty()) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return 1;
    }
    // Set before QApplication exists, since the address is looked up when a session bus connection
    // is opened and Qt's platform code may open one while the application starts.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());
    QApplication app(argc, argv);
    TestAutomationStatus test;
    // qExec() returns the number of failed tests, so the exit code is 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}
#include "test_automation_status.moc"
