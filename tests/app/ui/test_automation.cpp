// Other programs drive the running window over the session bus: every automation member
// is called by a real D-Bus client (a second connection of this process, and the stock
// gdbus and busctl tools) against the real objects over the real main window.
#include "app/ui/main_window.h"
#include "automation/automation_names.h"
#include "automation/automation_server.h"
#include "core/memory_views.h"
#include "editing/ui/nc_editor.h"
#include "journal/journal_database.h"
#include "journal/journal_writer.h"
#include "serial/comm_port.h"
#include "serial/fake_serial_device.h"
#include "settings/machine_profile.h"
#include "settings/profile_store.h"
#include "transfer/binary_transfer.h"
#include "transfer/code_tables.h"
#include "transfer/receive_engine.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace an = automation_names;

namespace {

// True only when the file opened and every byte was accepted. Opening with WriteOnly empties a
// file that is already there, and the QFile closes as the function returns, so a reader that opens
// the path afterwards sees the complete content.
bool write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty bytes, the same as an empty file. That lets the
// tests poll for a file that is still to be saved: the comparison simply stays unequal until the
// content is there.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Three machines in the order the selector shows them; MILL1 is current after start.
// WaitForSignal=0 lets a plain send run through without an XON; the tests that need a send to halt
// change the live profile. Several tests compare DNC.ini with this constant byte for byte to show
// that nothing was written back, and others rely on its values (start 10, PunchType 1 for MILL1
// and 3 for LATHE), so an edit here reaches far.
const QByteArray kIni = "[Varnel]\r\n"
                        "[MILL1]\r\nPunchType=1\r\nCommHandshake=1\r\nWaitForSignal=0\r\n"
                        "EOB=2\r\nSendChar20=0\r\nRenumberStart=10\r\n"
                        "[LATHE]\r\nPunchType=3\r\nCommHandshake=1\r\nWaitForSignal=0\r\n"
                        "[SERVE]\r\nCommHandshake=1\r\nWaitForSignal=0\r\nAutoServe=1\r\n";

// Ask ok() before trusting value(): a D-Bus error reply can carry its text as the first argument.
// A reply without arguments gives an invalid QVariant, because QList::value(0) returns a default
// where at(0) would assert.
struct Reply {
    QDBusMessage message;
    bool ok() const { return message.type() == QDBusMessage::ReplyMessage; }
    QVariant value() const { return message.arguments().value(0); }
};

// Runs a stock command-line client while the window keeps serving.
struct Tool {
    // Stays -1 when the tool could not be started, so a missing gdbus or busctl fails the
    // exit-code checks, and is -1 too for one that crashed.
    int exit_code = -1;
    QString out;
    QString err;
};
// The tool calls back into this very process, and the window answers from the same thread. The
// wait therefore has to run the event loop.
Tool run_tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    Tool t;
    if (!p.waitForStarted(10000))
        return t;
    // QProcess::waitForFinished() would block the thread that has to answer the tool's call, and
    // both sides would wait for each other. qWaitFor keeps handling events, D-Bus calls among
    // them, while it checks the state.
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000))
        p.kill();
    t.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    t.out = QString::fromUtf8(p.readAllStandardOutput());
    t.err = QString::fromUtf8(p.readAllStandardError());
    return t;
}

// The ways a transfer ends, for the table of ends.
enum End {
    // The table carries these as int and the test casts them back with End(end). A new value needs
    // a row in every_end_is_told_once_data(), a case in the switch that drives the transfer and,
    // if the Auto Serve server starts it, a place in the list that decides the expected initiator.
    SendFinished,
    SendStoppedWaitingForXon,
    SendCancelledWaitingForXon,
    SendAbandonedByReceive,
    ReceiveFinished,
    ReceiveStopped,
    ReceiveAbortedByClient,
    ReceiveReplacedByReceive,
    AutoServeReception,
    AutoServeSave,
    AutoServeSaveFails,
    AutoServeSaveAnsweredAsRequest,
    AutoServeLogAnswer,
    RemoteSaveFails,
    ReceiveTextFileFails,
    BinarySendFinished,
    BinaryReceiveClosed,
    BinaryReceiveCannotCreate,
};

} // namespace

// The window and its client live in one process and one thread, joined only through the bus.
// init() builds a new data folder, fake device and window for each test row, but QtTest runs all
// rows on the same object, so the client connection and the list of heard events carry over from
// one row to the next.
class TestAutomation : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    // Declared before the window, which keeps a pointer to it: members are destroyed in reverse
    // order, so the window goes first.
    MemoryMessageBox box_;
    std::unique_ptr<TPunch_d> w_;
    // Not owned: it points at the device handed over to the window in init(), and dangles from
    // cleanup() until the next init().
    FakeSerialDevice* fake_ = nullptr;
    // QDBusConnection has no default constructor, so the member needs some name here.
    // initTestCase() assigns the connected one before the first test runs.
    QDBusConnection client_{QString()};

    QString data() const { return dir_->path() + "/"; }

    // A call from another client of the bus; the window serves it meanwhile.
    Reply call(const char* path, const char* iface, const QString& method,
               const QVariantList& args = {}) {
        // Builds the message by hand instead of using QDBusInterface, which would introspect the
        // object first, with a blocking call into this same thread.
        QDBusMessage msg = QDBusMessage::createMethodCall(QString::fromLatin1(an::service),
                                                          QString::fromLatin1(path),
                                                          QString::fromLatin1(iface), method);
        msg.setArguments(args);
        // Asynchronous because the called object answers from this thread. The bus timeout of 20 s
        // is shorter than the 25 s wait below, so a call that is not answered normally ends as a
        // D-Bus error reply and not as an unfinished call.
        QDBusPendingCall pending = client_.asyncCall(msg, 20000);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 25000))
            qWarning("no answer to %s", qPrintable(method));
        // A call still pending here gives a message of type InvalidMessage, so ok() is false and
        // the caller's check fails.
        return Reply{pending.reply()};
    }
    Reply x(const QString& method, const QVariantList& args = {}) {
        return call(an::varnelx_path, an::varnelx_interface, method, args);
    }
    // The standard Properties interface returns the value wrapped in a variant; read() unwraps it.
    // Use get() itself where the reply type matters.
    Reply get(const QString& property) {
        return call(an::varnelx_path, "org.freedesktop.DBus.Properties", "Get",
                    {QString::fromLatin1(an::varnelx_interface), property});
    }
    // Properties.Set takes two strings and a variant. Without the QDBusVariant wrapper the value
    // would travel as a bare string or integer and the signature would not match. The type inside
    // the variant stays that of `value`, which is how a test can offer a wrong type on purpose.
    Reply set(const QString& property, const QVariant& value) {
        return call(an::varnelx_path, "org.freedesktop.DBus.Properties", "Set",
                    {QString::fromLatin1(an::varnelx_interface), property,
                     QVariant::fromValue(QDBusVariant(value))});
    }
    // The SERVE machine picked over the bus and its server started as the configuration's
    // "Use Auto Serve" starts it, `setup` changing the profile first; until the server's
    // first word.
    void serve_and_wait(const std::function<void(MachineProfile&)>& setup = {}) {
        // The machine is picked first because a machine change reads the profile again and would
        // undo what `setup` wrote. The checks in here return from this helper alone, so callers
        // must look at QTest::currentTestFailed() before they go on.
        QVERIFY(set("CurrentMachine", QString("SERVE")).ok());
        QTRY_VERIFY_WITH_TIMEOUT(w_->state().auto_serve, 20000);
        if (setup)
            setup(w_->profiles().profile());
        // Starts the reception with the changed profile. The machine change has already begun one
        // of its own, which this start replaces; that is why the callers see an Abandoned receive
        // first.
        w_->start_auto_serve_receive();
        // Once this text shows, the server is listening and bytes may be injected.
        QTRY_VERIFY2_WITH_TIMEOUT(w_->status_text().contains("Server Command"),
                                  qPrintable(w_->status_text()), 20000);
    }
    // A property's value (a variant property's own variant taken out as well).
    QVariant read(const QString& property) {
        // An error reply turns into an invalid QVariant, which reads as an empty text or 0. Tests
        // that expect such a value and must tell it from a failure should check get() as well.
        const Reply r = get(property);
        QVariant v = r.ok() ? qvariant_cast<QDBusVariant>(r.value()).variant() : QVariant();
        // Get always adds one variant layer. CorvidFlag, whose own type is a variant, arrives with
        // a second one inside it, and without this step the comparison would see a QDBusVariant
        // where it expects the text or number.
        if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
            v = qvariant_cast<QDBusVariant>(v).variant();
        return v;
    }
    // Finds the box by its one visible trait, being read-only. Another read-only QLineEdit in the
    // window would make the result depend on the order of the children.
    QLineEdit* file_box() const {
        for (QLineEdit* e : w_->findChildren<QLineEdit*>())
            if (e->isReadOnly())
                return e;
        return nullptr;
    }
    QString gdbus_dest() const { return QString::fromLatin1(an::service); }

private Q_SLOTS:
    // A connection of its own, under its own name, gives the client a different bus address from
    // the window's, so calls and signals really pass through the bus. If no session bus is there,
    // this fails and QtTest runs none of the tests.
    void initTestCase() {
        client_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "client");
        QVERIFY2(client_.isConnected(), "run under dbus-run-session");
    }
    void cleanupTestCase() { QDBusConnection::disconnectFromBus("client"); }

    void init() {
        // The folder and its files come before the window, which is given this folder as its data
        // path and finds its machines in DNC.ini. Assigning dir_ deletes the previous row's
        // folder; cleanup() has already destroyed the window that used it.
        dir_ = std::make_unique<QTemporaryDir>();
        box_.shown.clear();
        QVERIFY(write_file(data() + "DNC.ini", kIni));
        QVERIFY(write_file(data() + "p.nc", "%\nO1000\nN10 G01 X1.\nN20 M30\n%\n"));
        auto device = std::make_unique<FakeSerialDevice>();
        // The raw pointer is taken before the move: afterwards `device` is empty and the window
        // owns the object.
        fake_ = device.get();
        w_ = std::make_unique<TPunch_d>(data(), parse_command_line({}), &box_, std::move(device));
        // These hooks answer what would otherwise be a dialog waiting for a person. They are in
        // place before finish_start(), so a question asked during the start has an answer too.
        // Tests that need a path set ask_save_path again.
        w_->ask_yes_no = [](const QString&, const QString&) { return false; };
        w_->ask_save_path = [](const QString&, const QString&, const QString&) {
            return QString();
        };
        w_->finish_start();
        QString error;
        QVERIFY2(w_->start_automation(&error), qPrintable(error));
        // The client addresses its calls to the service name. Without the name in the window's
        // hands, the calls would reach nobody or another process.
        QVERIFY(w_->automation()->owns_name());
    }
    // The window goes before init() replaces the folder it works in, and before the next window
    // asks for the same bus name.
    void cleanup() { w_.reset(); }

    // ---- introspection -------------------------------------------------------------

    void introspection_names_every_member() {
        const Tool t = run_tool("gdbus", {"introspect", "--session", "--dest", gdbus_dest(),
                                          "--object-path", "/Varnelx"});
        QCOMPARE(t.exit_code, 0);
        QVERIFY(t.out.contains("interface org.varnel.IVarnelx"));
        // The opening bracket ends each name, so "Save(" is not satisfied by "SaveFile(" nor
        // "Send(" by "SendLine(".
        for (const char* m :
             {"LoadFile(", "SaveFile(", "Send(", "Receive(", "Abort(", "Renumber(", "Journal(",
              "History(", "Clear(", "Close(", "Save(", "Note(", "SendLine(", "GetNumberOfLines(",
              "GetLine(", "SetLine(", "GetWindowHandle("})
            QVERIFY2(t.out.contains(m), m);
        // The letter is the D-Bus type as gdbus prints it: s text, i 32-bit integer, b boolean, v
        // variant. Together with "readwrite" before and " = " after, it pins the whole name:
        // "readwrite s Status = " does not match the line of DNCStatus.
        for (const char* p :
             {"s CommentChar",    "v CorvidFlag",     "s DNCStatus",      "s CurrentMachine",
              "s Machines",       "s EditorText",     "i BlockIncrement", "i StartBlock",
              "s DefaultSaveDir", "s DefaultReadDir", "s Status",         "i CommPort",
              "s CommDevice",     "i StopBits",       "i EndofLine",      "s Parity",
              "i Handshake",      "b SkipComments",   "i DataBits",       "i Format",
              "i BaudRate",       "s AutoSaveString", "s ResetString",    "s SaveFileString",
              "s GetFileString",  "s SendCharAfter",  "s SendCharBefore", "s DefaultFileExt",
              "i CharDelay",      "s FileName"})
            QVERIFY2(t.out.contains(QString("readwrite %1 = ").arg(p)), p);

        const Tool e = run_tool("busctl", {"--user", "introspect", gdbus_dest(), "/VarnelE"});
        QCOMPARE(e.exit_code, 0);
        for (const char* line :
             {"org.varnel.IVarnelE", "org.varnel.IVarnelEEvents", ".OnBeforeSendLine"})
            QVERIFY2(e.out.contains(line), line);
        // AfterSend exists twice on this object, as a signal that listeners hear and as a method
        // that a client calls to raise it. A search for the name alone would be content with one
        // of them, so the expressions ask for the kind as well.
        QVERIFY(e.out.contains(QRegularExpression(R"(\.AfterSend\s+signal)")));
        QVERIFY(e.out.contains(QRegularExpression(R"(\.AfterSend\s+method)")));
    }

    // ---- editor and files ------------------------------------------------------------

    void load_save_and_lines() {
        // A path that LoadFile must leave alone: loading over this interface fills the editor
        // without changing which file the window considers current. The CopyData message, tested
        // further down, does change it.
        w_->state().current_file = "/keep/this.nc";
        QVERIFY(x("LoadFile", {data() + "p.nc"}).ok());
        // p.nc ends with a line break, which does not count as a sixth line. EditorText leaves
        // that last break out, and SaveFile writes it again.
        QCOMPARE(x("GetNumberOfLines").value().toInt(), 5);
        QCOMPARE(read("EditorText").toString(), QString("%\nO1000\nN10 G01 X1.\nN20 M30\n%"));
        QCOMPARE(w_->state().current_file, QString("/keep/this.nc"));

        QVERIFY(x("SetLine", {3, QString("N10 G00 X9.")}).ok());
        QCOMPARE(x("GetLine", {3}).value().toString(), QString("N10 G00 X9."));
        QCOMPARE(x("GetLine", {0}).value().toString(), QString("%"));
        QCOMPARE(x("GetLine", {-7}).value().toString(), QString("%"));
        const Reply bad = x("SetLine", {0, QString("X")});
        QCOMPARE(bad.message.errorName(), QString(an::error_argument));
        QCOMPARE(w_->editor()->line(1), QString("%"));

        QVERIFY(x("SaveFile", {data() + "out.nc"}).ok());
        QCOMPARE(read_file(data() + "out.nc"), QByteArray("%\nO1000\nN10 G00 X9.\nN20 M30\n%\n"));

        // CR LF counts as one line break, so this gives two lines and no stray CR at the end of
        // the first.
        QVERIFY(set("EditorText", QString("A\r\nB")).ok());
        QCOMPARE(w_->editor()->line_count(), 2);
        QCOMPARE(w_->editor()->line(2), QString("B"));
    }

    void file_errors_come_back_as_error_replies_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("load missing") << "LoadFile"
                                      << "missing.nc";
        QTest::newRow("load folder") << "LoadFile"
                                     << "";
        QTest::newRow("save into missing folder") << "SaveFile"
                                                  << "no/such/dir/x.nc";
    }
    void file_errors_come_back_as_error_replies() {
        QFETCH(QString, method);
        QFETCH(QString, path);
        // A known text with the modified flag cleared, so that the checks below can show that a
        // failed load or save touched neither.
        w_->editor()->set_text("KEEP");
        w_->editor()->set_modified(false);
        const Reply r = x(method, {data() + path});
        QCOMPARE(r.message.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(r.message.errorName(), QString(an::error_file));
        QVERIFY(!r.message.errorMessage().isEmpty());
        QCOMPARE(w_->editor()->text(), QString("KEEP"));
        QVERIFY(!w_->editor()->modified());
        // The error belongs to the calling program. A message box would wait on the screen for
        // someone who did not ask for anything.
        QVERIFY(box_.shown.empty());
    }

    void wrong_argument_types_are_refused() {
        // The argument is an integer where the method takes a text, so the call is turned down by
        // its signature. The property below gets a text for an integer, and the profile keeps the
        // 1 that MILL1 has in DNC.ini.
        const Reply m = x("LoadFile", {42});
        QCOMPARE(m.message.type(), QDBusMessage::ErrorMessage);
        const Reply p = set("Format", QString("EIA"));
        QCOMPARE(p.message.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(w_->profiles().profile().PunchType, 1);
    }

    void clear_keeps_the_selection_on_the_clipboard() {
        QVERIFY(w_->load_into_editor(data() + "p.nc"));
        w_->editor()->select_lines(2, 2);
        QVERIFY(x("Clear").ok());
        QVERIFY(QApplication::clipboard()->text().startsWith("O1000"));
        QCOMPARE(w_->editor()->text(), QString());
        QCOMPARE(read("FileName").toString(), QString());
        QCOMPARE(file_box()->text(), QString());
    }

    void file_name_shows_in_the_file_name_box() {
        // The state keeps the full path while the box shows its last part, O7.NC.
        QVERIFY(set("FileName", QString("/progs/O7.NC")).ok());
        QCOMPARE(w_->state().current_file, QString("/progs/O7.NC"));
        QCOMPARE(file_box()->text(), QString("O7.NC"));
        QCOMPARE(read("FileName").toString(), QString("/progs/O7.NC"));
    }

    // ---- machines and settings ---------------------------------------------------------

    void machines_and_current_machine() {
        // Each name ends with CR LF, the last one too, in the order of DNC.ini. The [Varnel]
        // section is not a machine and is left out.
        QCOMPARE(read("Machines").toString(), QString("MILL1\r\nLATHE\r\nSERVE\r\n"));
        QCOMPARE(read("CurrentMachine").toString(), QString("MILL1"));

        // A name that is not in the list is no D-Bus error: the write succeeds, and machine and
        // profile stay as they were. suppress_port_error is left set by such a write.
        QVERIFY(set("CurrentMachine", QString("NOSUCH")).ok());
        QCOMPARE(w_->state().current_machine, QString("MILL1"));
        QCOMPARE(w_->profiles().profile().PunchType, 1);
        QVERIFY(w_->state().suppress_port_error);

        QVERIFY(set("CurrentMachine", QString("LATHE")).ok());
        QCOMPARE(w_->state().current_machine, QString("LATHE"));
        // The 3 is LATHE's PunchType, which shows that the change of machine loaded that machine's
        // profile and not just its name.
        QCOMPARE(read("Format").toInt(), 3);

        // The selector's entries change; the stored machine list does not.
        QVERIFY(set("Machines", QString("A\r\nB\r\n")).ok());
        QCOMPARE(read("Machines").toString(), QString("A\r\nB\r\n"));
        QCOMPARE(w_->machine_dropdown()->count(), 2);
        QCOMPARE(read_file(data() + "DNC.ini"), kIni);
    }

    void settings_write_the_live_profile_only_data() {
        using Field = std::function<QVariant(const MachineProfile&)>;
        // Each row pairs a property with the value to write and a function that picks the matching
        // profile field. The value must differ from what MILL1 gets from DNC.ini, because the test
        // ends by reading the profile again and expecting another value: Format writes 2 over the
        // stored 1, StartBlock 100 over 10, Handshake 5 over 1.
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<Field>("field");
        const auto row = [](const char* name, QVariant v, Field f) {
            QTest::newRow(name) << QString(name) << v << f;
        };
        row("CommentChar", QString("["), [](auto& p) { return QVariant(p.StartCommentChar); });
        row("BlockIncrement", 7, [](auto& p) { return QVariant(p.RenumberIncrement); });
        row("StartBlock", 100, [](auto& p) { return QVariant(p.RenumberStart); });
        row("DefaultSaveDir", QString("/nc/out/"),
            [](auto& p) { return QVariant(p.DefaultSaveDir); });
        row("DefaultReadDir", QString("/nc/in/"), [](auto& p) { return QVariant(p.DefaultDir); });
        row("CommPort", 4, [](auto& p) { return QVariant(p.CommPort); });
        row("CommDevice", QString("/dev/ttyUSB3"), [](auto& p) { return QVariant(p.CommDevice); });
        row("StopBits", 1, [](auto& p) { return QVariant(p.CommStopBits); });
        row("EndofLine", 3, [](auto& p) { return QVariant(p.EOB); });
        row("Parity", QString("O"), [](auto& p) { return QVariant(p.CommParity); });
        row("Handshake", 5, [](auto& p) { return QVariant(p.CommHandshake); });
        row("SkipComments", true, [](auto& p) { return QVariant(p.SkipComments); });
        row("DataBits", 8, [](auto& p) { return QVariant(p.CommDataBits); });
        row("Format", 2, [](auto& p) { return QVariant(p.PunchType); });
        row("BaudRate", 19200, [](auto& p) { return QVariant(p.CommBaudRate); });
        row("AutoSaveString", QString("(AS*"), [](auto& p) { return QVariant(p.AutoSaveCommand); });
        row("ResetString", QString("(RS*"), [](auto& p) { return QVariant(p.ResetCommand); });
        row("SaveFileString", QString("(SV*"), [](auto& p) { return QVariant(p.SaveCommand); });
        row("GetFileString", QString("(GT*"), [](auto& p) { return QVariant(p.GetCommand); });
        row("SendCharAfter", QString("M30"), [](auto& p) { return QVariant(p.AfterString); });
        row("SendCharBefore", QString("%"), [](auto& p) { return QVariant(p.BeforeString); });
        row("DefaultFileExt", QString(".TAP"), [](auto& p) { return QVariant(p.DefaultExt); });
        row("CharDelay", 12, [](auto& p) { return QVariant(p.PunchWait); });
    }
    void settings_write_the_live_profile_only() {
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        // The alias Field is local to the data function, so the type is spelled out here. QFETCH
        // stops the test if it differs from the column's type.
        QFETCH(std::function<QVariant(const MachineProfile&)>, field);
        QVERIFY(set(property, value).ok());
        // The value is looked for in three places: read back over the bus, in the live profile
        // that transfers use, and in DNC.ini, which must not have changed.
        QCOMPARE(read(property), value);
        QCOMPARE(field(w_->profiles().profile()), value);
        QCOMPARE(read_file(data() + "DNC.ini"), kIni);
        // Reading the profile again (a machine change) brings the stored value back.
        QVERIFY(set("CurrentMachine", QString("MILL1")).ok());
        // MILL1 was selected already, yet writing its name again reloads the profile. If the value
        // were still there, it would have been stored somewhere.
        QVERIFY(field(w_->profiles().profile()) != value);
    }

    void parity_takes_the_first_character_and_ignores_an_empty_text() {
        QVERIFY(set("Parity", QString("Nothing")).ok());
        QCOMPARE(read("Parity").toString(), QString("N"));
        QVERIFY(set("Parity", QString()).ok());
        QCOMPARE(read("Parity").toString(), QString("N"));
    }

    void corvid_flag_keeps_what_the_client_wrote() {
        // The property is declared as a variant, so the type is kept along with the value: a text
        // first, then an integer in its place.
        QVERIFY(set("CorvidFlag", QString(":1.42")).ok());
        QCOMPARE(read("CorvidFlag").toString(), QString(":1.42"));
        QVERIFY(set("CorvidFlag", 7).ok());
        QCOMPARE(read("CorvidFlag").toInt(), 7);
    }

    void status_line() {
        QVERIFY(x("Note", {QString("Hello from CAM")}).ok());
        QCOMPARE(w_->status_text(), QString("Hello from CAM"));
        QCOMPARE(read("DNCStatus").toString(), QString("Hello from CAM"));
        QVERIFY(set("Status", QString("Tool 5 ready")).ok());
        QCOMPARE(read("Status").toString(), QString("Tool 5 ready"));
        // Status reads as single-byte text.
        w_->note(QString::fromUtf8("Grüße ✓"));
        // The umlaut and the sharp s have Latin-1 codes and survive; the check mark has none and
        // comes back as a question mark. DNCStatus gives the same line unchanged.
        QCOMPARE(read("Status").toString(), QString::fromUtf8("Grüße ?"));
        QCOMPARE(read("DNCStatus").toString(), QString::fromUtf8("Grüße ✓"));
    }

    void window_handle_is_the_main_windows() {
        const Reply r = x("GetWindowHandle");
        QVERIFY(r.ok());
        // The reply is a 32-bit integer while winId() is wider, so the expected side is cut to int
        // in the same way before the two are compared.
        QCOMPARE(qint64(r.value().toInt()), qint64(int(w_->winId())));
    }

    // ---- transfers ------------------------------------------------------------------

    void format_2_makes_the_next_send_eia_without_touching_the_settings() {
        QVERIFY(w_->load_into_editor(data() + "p.nc"));
        // Send works from the live profile, so the new format counts from the next send on without
        // a reload, and DNC.ini keeps its 1 for MILL1.
        QVERIFY(set("Format", 2).ok());
        QVERIFY(x("Send").ok());
        QTRY_COMPARE_WITH_TIMEOUT(w_->status_text(), QString("Finished Sending"), 20000);
        const QByteArray sent = fake_->written();
        // EIA: the line end is 0x80, and no byte is left in ASCII.
        QVERIFY2(sent.contains('\x80') && !sent.contains('\n'), sent.toHex().constData());
        // The expected code comes from the program's own table. The file begins with '%', so the
        // first byte sent must be that character's EIA code.
        QVERIFY(sent.startsWith(char(ascii_to_eia('%'))));
        QCOMPARE(read_file(data() + "DNC.ini"), kIni);
    }

    void send_line_returns_empty_and_reaches_the_line() {
        const Reply r = x("SendLine", {QString("G01 X1.")});
        QVERIFY(r.ok());
        QCOMPARE(r.value().toString(), QString());
        // The reply comes before the bytes are known to be out, so the line is polled. written()
        // keeps growing through the test, which is why every later comparison includes what was
        // sent earlier.
        QTRY_COMPARE_WITH_TIMEOUT(fake_->written(), QByteArray("G01 X1.\n"), 20000);
        // Order is kept when the client does not wait between lines.
        for (int i = 0; i < 20; ++i)
            x("SendLine", {QString("N%1").arg(i)});
        // The full expected stream: the first line, then N0 to N19, each with its line break.
        // Comparing it whole shows a lost, doubled or swapped line alike.
        QByteArray want = "G01 X1.\n";
        for (int i = 0; i < 20; ++i)
            want += "N" + QByteArray::number(i) + "\n";
        QTRY_COMPARE_WITH_TIMEOUT(fake_->written(), want, 20000);
        // A Stop (here the client's Abort) does not keep later lines from going out.
        QVERIFY(x("Abort").ok());
        QVERIFY(x("SendLine", {QString("M30")}).ok());
        QTRY_COMPARE_WITH_TIMEOUT(fake_->written(), want + "M30\n", 20000);
    }

    void abort_stops_and_gives_the_controls_back() {
        // The running send is only pretended: the flag and the disabled buttons are set by hand,
        // so Abort finds something to stop without any timing involved. It must leave a stop
        // request behind and the port open.
        w_->state().sending = true;
        w_->disable_buttons();
        QVERIFY(x("Abort").ok());
        QVERIFY(w_->state().stop_request);
        QVERIFY(w_->comm().device().is_open());
    }

    void receive_starts_a_receive() {
        QVERIFY(x("Receive").ok());
        // Either text shows that a receive is under way, so the test does not depend on which of
        // them is up when it looks.
        QTRY_VERIFY_WITH_TIMEOUT(
            w_->status_text().contains("Receiv") || w_->status_text().contains("Wait"), 20000);
    }

    // Renumber runs the File menu's Renumber on the editor's lines, with the profile's start.
    void renumber_renumbers_the_editor() {
        // The block numbers 5 and 7 differ from the expected 10 and 15, so lines left untouched
        // could not pass. The blanks inside the blocks are gone afterwards as well.
        QVERIFY(write_file(data() + "r.nc", "N5 G01 X1.\nN7 G00 Y2.\n"));
        QVERIFY(w_->load_into_editor(data() + "r.nc"));
        QVERIFY(x("Renumber").ok());
        // The profile's start (10) and the default increment (5).
        QCOMPARE(w_->editor()->line(1), QString("N10G01X1."));
        QCOMPARE(w_->editor()->line(2), QString("N15G00Y2."));
        QVERIFY(w_->editor()->modified());
    }

    void save_runs_the_save_button() {
        QVERIFY(w_->load_into_editor(data() + "p.nc"));
        QString offered;
        // The hook's second argument is the name that the dialog would propose. It is recorded
        // here because the test also checks that the loaded file's name, p.nc, is offered.
        w_->ask_save_path = [&](const QString&, const QString& name, const QString&) {
            offered = name;
            return data() + "saved.nc";
        };
        QVERIFY(x("Save").ok());
        // Polled because Save may reply before the file is written. Until then read_file() gives
        // empty bytes, which differ from p.nc.
        QTRY_COMPARE_WITH_TIMEOUT(read_file(data() + "saved.nc"), read_file(data() + "p.nc"),
                                  20000);
        QCOMPARE(offered, QString("p.nc"));
        QCOMPARE(w_->state().current_file, data() + "saved.nc");
    }

    void close_ends_the_window_after_replying() {
        // Shown first, since the check at the end would pass at once for a window that was never
        // visible. Clearing the modified flag leaves no unsaved text to ask about on closing.
        w_->show();
        w_->editor()->set_modified(false);
        QVERIFY(x("Close").ok());
        QTRY_VERIFY_WITH_TIMEOUT(!w_->isVisible(), 20000);
    }

    // ---- events -------------------------------------------------------------------------

    void events_reach_listeners() {
        // The empty member name subscribes to every signal of the interface, and a slot that takes
        // the whole QDBusMessage can receive them all, whatever their arguments.
        QVERIFY(client_.connect(QString(), "/VarnelE", an::varnele_events_interface, QString(),
                                this, SLOT(on_event(QDBusMessage))));
        // Listeners hear the events the program raises itself...
        QVERIFY(w_->load_into_editor(data() + "p.nc"));
        w_->SendButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(events_.contains("AfterSend"), 20000);
        // ...and the ones a client raises through IVarnelE.
        QVERIFY(call(an::varnele_path, an::varnele_interface, "OnGetFile").ok());
        // The method gives the caller's line back and also sends it out as an event of the same
        // name.
        const Reply r =
            call(an::varnele_path, an::varnele_interface, "OnBeforeSendLine", {QString("G01 X2.")});
        QCOMPARE(r.value().toString(), QString("G01 X2."));
        QVERIFY(call(an::varnele_path, an::varnele_interface, "AfterReceive").ok());
        QTRY_VERIFY_WITH_TIMEOUT(
            events_.contains("OnGetFile") && events_.contains("OnBeforeSendLine G01 X2."), 20000);
        // AfterReceive is the exception among the three calls: the client gets a reply, but
        // listeners are not to hear an event.
        QVERIFY(!events_.contains("AfterReceive"));
        // The test object outlives this test, so a subscription left in place would go on filling
        // the list during the tests that follow.
        client_.disconnect(QString(), "/VarnelE", an::varnele_events_interface, QString(), this,
                           SLOT(on_event(QDBusMessage)));
    }

    // Every end of a send and of a receive raises its event once, with the outcome after
    // it, whatever way the transfer ended, and writes its one row to the journal: the
    // outcome (a failure's own text), the kind, and the SHA-256 of the bytes that crossed
    // the line. A binary transfer raises no event but writes its row all the same.
    void every_end_is_told_once_data() {
        QTest::addColumn<int>("end");
        QTest::addColumn<QStringList>("told");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("outcome"); // the row's outcome starts with it
        // The texts have the form on_event() builds, the signal's name and then its arguments. A
        // finished send must be heard as "AfterSend" followed by "TransferEnded Send Finished", in
        // this order.
        const auto send = [](const char* outcome) {
            return QStringList{"AfterSend", QString("TransferEnded Send ") + outcome};
        };
        const auto receive = [](const char* outcome) {
            return QStringList{"AfterReceive", QString("TransferEnded Receive ") + outcome};
        };
        QTest::newRow("send finished") << int(SendFinished) << send("Finished") << "send"
                                       << "Send"
                                       << "Finished";
        QTest::newRow("Stop while the send waits for XON")
            << int(SendStoppedWaitingForXon) << send("Cancelled") << "send"
            << "Send"
            << "Cancelled";
        QTest::newRow("Cancel while the send waits for XON")
            << int(SendCancelledWaitingForXon) << send("Cancelled") << "send"
            << "Send"
            << "Cancelled";
        // Cancelled is an end that someone asked for; Abandoned is one brought about by a new
        // transfer taking the place of the old one. The replaced receive below follows the same
        // rule.
        QTest::newRow("send abandoned by a receive start")
            << int(SendAbandonedByReceive) << send("Abandoned") << "send"
            << "Send"
            << "Abandoned";
        QTest::newRow("receive finished")
            << int(ReceiveFinished) << receive("Finished") << "receive"
            << "Receive"
            << "Finished";
        QTest::newRow("receive stopped") << int(ReceiveStopped) << receive("Cancelled") << "receive"
                                         << "Receive"
                                         << "Cancelled";
        QTest::newRow("receive ended by the client's Abort")
            << int(ReceiveAbortedByClient) << receive("Cancelled") << "receive"
            << "Receive"
            << "Cancelled";
        QTest::newRow("receive replaced by another")
            << int(ReceiveReplacedByReceive) << receive("Abandoned") << "receive"
            << "Receive"
            << "Abandoned";
        QTest::newRow("Auto Serve reception")
            << int(AutoServeReception) << receive("Finished") << "Auto Serve request"
            << "Receive"
            << "Finished";
        QTest::newRow("Auto Serve save")
            << int(AutoServeSave) << receive("Finished") << "Auto Serve save"
            << "Receive"
            << "Finished";
        // The event says just Failed, while the journal row holds the failure's own text. The
        // column has its beginning; the path that follows is checked in the last switch of the
        // test.
        QTest::newRow("Auto Serve save fails")
            << int(AutoServeSaveFails) << receive("Failed") << "Auto Serve save"
            << "Receive"
            << "Received program not saved: ";
        // A transmission awaited as a program to save that holds a request is answered as
        // the request: its row is a request's, not a save that never happened.
        QTest::newRow("Auto Serve save answered as a request")
            << int(AutoServeSaveAnsweredAsRequest) << receive("Finished") << "Auto Serve request"
            << "Receive"
            << "Finished";
        QTest::newRow("Auto Serve log answer")
            << int(AutoServeLogAnswer) << send("Finished") << "log answer"
            << "Send"
            << "Finished";
        QTest::newRow("remote save fails") << int(RemoteSaveFails) << receive("Failed") << "receive"
                                           << "Receive"
                                           << "Received program not saved: ";
        QTest::newRow("Receive Text whose file fails")
            << int(ReceiveTextFileFails) << receive("Failed") << "direct file"
            << "Receive"
            << "Received text not saved: ";
        // An empty list means that no TransferEnded may be heard at all. The journal row is still
        // required.
        QTest::newRow("binary send finished")
            << int(BinarySendFinished) << QStringList{} << "binary"
            << "Send"
            << "Finished";
        QTest::newRow("binary receive ended by Close")
            << int(BinaryReceiveClosed) << QStringList{} << "binary"
            << "Receive"
            << "Finished";
        QTest::newRow("binary receive cannot create its file")
            << int(BinaryReceiveCannotCreate) << QStringList{} << "binary"
            << "Receive"
            << "Cannot create ";
    }
    void every_end_is_told_once() {
        QFETCH(int, end);
        QFETCH(QStringList, told);
        QFETCH(QString, kind);
        QFETCH(QString, direction);
        QFETCH(QString, outcome);
        QVERIFY(client_.connect(QString(), "/VarnelE", an::varnele_events_interface, QString(),
                                this, SLOT(on_event(QDBusMessage))));
        // The checks below return from the test at the first failure. The guard disconnects on
        // each of those ways out, so the next row does not hear every signal twice.
        const auto guard = qScopeGuard([this] {
            client_.disconnect(QString(), "/VarnelE", an::varnele_events_interface, QString(), this,
                               SLOT(on_event(QDBusMessage)));
        });
        // Signals of what came before may still be on their way: a marker raised now comes
        // after them, so what is heard after it belongs to what follows.
        const auto settle_events = [this] {
            // Static, so the number goes on counting from row to row and a late marker of an
            // earlier row cannot be taken for this one.
            static int marks = 0;
            const QString mark = QString("MARK %1").arg(++marks);
            QVERIFY(call(an::varnele_path, an::varnele_interface, "OnBeforeSendLine", {mark}).ok());
            QTRY_VERIFY_WITH_TIMEOUT(events_.contains("OnBeforeSendLine " + mark), 20000);
            events_.clear();
        };
        settle_events();
        // A failed check inside the lambda leaves just the lambda, so the test has to stop itself
        // here.
        if (QTest::currentTestFailed())
            return;
        // From here on written() holds the bytes of this row's transfer and nothing else, which
        // the size and hash comparisons at the end depend on.
        fake_->clear_writes();
        // What the machine sent in the reception that the row is about, and a binary send's
        // file.
        QByteArray received;
        QByteArray sent_binary;
        // Use this for the bytes of the reception whose row is checked. Bytes that belong to an
        // earlier reception, such as the request that comes before the program, go through
        // fake_->inject() directly; counted here, they would spoil the expected hash.
        const auto inject = [&](const QByteArray& bytes) {
            received += bytes;
            fake_->inject(bytes);
        };
        MachineProfile& p = w_->profiles().profile();
        const QByteArray program = "%\nO1\nG01 X1.\nM30\n%\n";
        switch (End(end)) {
        case SendFinished:
            QVERIFY(w_->load_into_editor(data() + "p.nc"));
            w_->SendButtonClick();
            break;
        case SendStoppedWaitingForXon:
        case SendCancelledWaitingForXon:
        case SendAbandonedByReceive:
            // With these two settings the send stops at "Waiting" until an XON that the test does
            // not send, so there is time to end it in each of the three ways.
            p.CommHandshake = 0;
            p.WaitForSignal = true;
            QVERIFY(w_->load_into_editor(data() + "p.nc"));
            w_->SendButtonClick();
            QTRY_VERIFY_WITH_TIMEOUT(w_->status_text().contains("Waiting"), 20000);
            // Three clicks for three ends: Stop, the Clear button, which cancels a running send,
            // and Receive, which starts something new and so abandons it.
            if (End(end) == SendStoppedWaitingForXon)
                w_->stop_button();
            else if (End(end) == SendCancelledWaitingForXon)
                w_->ClearButtonClick();
            else
                w_->ReceiveButtonClick();
            break;
        case ReceiveFinished:
        case ReceiveStopped:
        case ReceiveAbortedByClient:
        case ReceiveReplacedByReceive:
            w_->ReceiveButtonClick();
            // DC4 ends a reception.
            inject(End(end) == ReceiveFinished ? program + "\x14" : QByteArray("%\nO1\n"));
            // The bytes must have been taken before the receive is ended. Otherwise the row would
            // cover fewer bytes than `received` and its hash would not match.
            QTRY_VERIFY_WITH_TIMEOUT(w_->editor()->text().contains("O1"), 20000);
            if (End(end) == ReceiveStopped)
                w_->stop_button();
            else if (End(end) == ReceiveAbortedByClient)
                QVERIFY(x("Abort").ok());
            else if (End(end) == ReceiveReplacedByReceive) {
                // The editor holds what has just arrived. With the flag cleared, the second click
                // finds no unsaved text to ask about.
                w_->editor()->set_modified(false);
                w_->ReceiveButtonClick();
            }
            break;
        case AutoServeReception:
            serve_and_wait();
            if (QTest::currentTestFailed())
                return;
            // The machine change had begun that waiting receive already: the new start
            // replaced it. What the request's reception gives is what counts.
            QTRY_VERIFY_WITH_TIMEOUT(events_.contains("TransferEnded Receive Abandoned"), 20000);
            // The expected events are compared from the start of the list, so the Abandoned end of
            // the replaced receive must be out of it.
            events_.clear();
            // A transmission with no command in it: nothing is saved or answered, yet its
            // reception ends as Finished and gets a row of the request kind.
            inject("%\n(NOTHING TO DO)\n%\n\x14");
            break;
        case AutoServeSave:
        case AutoServeSaveFails:
            serve_and_wait([&](MachineProfile& p) {
                // The save folder decides the outcome. The program names SAVED and DefaultExt adds
                // .NC, so the target is SAVED.NC in the data folder in one case, and in a folder
                // that does not exist, where the save fails, in the other.
                p.DefaultSaveDir = data() + (End(end) == AutoServeSave ? "" : "no/such/folder/");
                p.DefaultExt = ".NC";
            });
            if (QTest::currentTestFailed())
                return;
            QTRY_VERIFY_WITH_TIMEOUT(events_.contains("TransferEnded Receive Abandoned"), 20000);
            events_.clear();
            // A program that names its own file in its second line.
            inject("%\nO1234 (A*SAVED)\nN10 G01 X1.\n%\n\x14");
            break;
        case AutoServeLogAnswer:
            QVERIFY(write_file(data() + "log.nc", "%\nO0099\n(SAVED A.NC)\nM30\n%\n"));
            serve_and_wait();
            if (QTest::currentTestFailed())
                return;
            // Sent past the recording lambda: the row checked here is that of the answer, a send,
            // and its bytes are taken from written().
            fake_->inject("%\n(L*)\n%\n\x14");
            QTRY_VERIFY2_WITH_TIMEOUT(w_->status_text().contains("Remote Start"),
                                      qPrintable(w_->status_text()), 20000);
            // The request's own end may still be on the bus.
            settle_events();
            if (QTest::currentTestFailed())
                return;
            // The machine's XON starts the answer.
            fake_->inject("\x11");
            QTRY_VERIFY_WITH_TIMEOUT(events_.contains("TransferEnded Send Finished"), 20000);
            break;
        case AutoServeSaveAnsweredAsRequest:
            serve_and_wait([&](MachineProfile& p) { p.DefaultSaveDir = data(); });
            if (QTest::currentTestFailed())
                return;
            // This first transmission only announces a save of PART7 and has a row of its own. It
            // is not recorded, because the checked row belongs to the transmission that follows.
            fake_->inject("%\n(S* PART7)\n%\n\x14");
            QTRY_VERIFY2_WITH_TIMEOUT(w_->status_text().contains("Waiting to Receive File"),
                                      qPrintable(w_->status_text()), 20000);
            // The save request's own end may still be on the bus.
            settle_events();
            if (QTest::currentTestFailed())
                return;
            // The program the machine sends names a save of its own in its first lines.
            inject("%\n(S* PART8)\nN10 G01 X1.\n%\n\x14");
            // The server now speaks of PART8: it took the transmission for a new save request, not
            // for the content of PART7.
            QTRY_VERIFY2_WITH_TIMEOUT(w_->status_text().contains("PART8"),
                                      qPrintable(w_->status_text()), 20000);
            break;
        case RemoteSaveFails:
            w_->remote().use_internet_server = true;
            w_->ReceiveButtonClick();
            // The name is set on the receive that is already running. It is needed only when DC4
            // ends the transmission, so it is there in time, and the missing folder makes the save
            // fail.
            w_->receive_engine().state().target_file_name = data() + "no/such/folder/R1.NC";
            inject(program + "\x14");
            QTRY_VERIFY_WITH_TIMEOUT(w_->status_text().contains("not saved"), 20000);
            break;
        case ReceiveTextFileFails:
            // "Receive Text" into a folder that is gone by the end of the transmission.
            QVERIFY(QDir().mkpath(data() + "sub"));
            w_->ask_save_path = [this](const QString&, const QString&, const QString&) {
                return data() + "sub/OUT.TXT";
            };
            w_->Receive1Click();
            inject(program);
            // The folder may go only after the program has been read, so that what fails is the
            // end of the receive. DC4 is held back until then.
            QTRY_VERIFY_WITH_TIMEOUT(fake_->pending_input().isEmpty(), 20000);
            QVERIFY(QDir(data() + "sub").removeRecursively());
            inject("\x14");
            break;
        case BinarySendFinished: {
            // Every byte value, the flow-control ones too.
            for (int v = 0; v < 256; ++v)
                sent_binary.append(char(v));
            QVERIFY(write_file(data() + "b.bin", sent_binary));
            // As the menu's "Send Binary" asks for the file.
            w_->binary_transfer().ask_open_path = [this](const QString&, const QString&) {
                return data() + "b.bin";
            };
            w_->binary_transfer().SendBinary1Click();
            break;
        }
        case BinaryReceiveClosed:
        case BinaryReceiveCannotCreate: {
            BinaryTransfer& binary = w_->binary_transfer();
            // The machine sends once the receive runs; Close ends it once all is taken. A
            // receive still running after 20 s is closed, so the test cannot hang.
            QTimer machine;
            // The start call further down returns only when the receive is over, so the machine
            // has to act from a timer inside the event loop that runs meanwhile.
            connect(&machine, &QTimer::timeout, this, [&] {
                if (!binary.receiving())
                    return;
                // First tick of a running receive: send. Later ticks wait until the device has
                // nothing left and then close. The length 11 is given because the data begins with
                // a zero byte, at which a plain C string would end.
                if (received.isEmpty())
                    inject(QByteArray("\x00\x11\x13 binary\xff", 11));
                else if (fake_->pending_input().isEmpty())
                    binary.ReceiveBinaryCloseButtonMouseUp();
            });
            machine.start(5);
            // The timer is the context object, so this shot is dropped when the block ends and
            // cannot reach the next row.
            QTimer::singleShot(20000, &machine, [&] { binary.ReceiveBinaryCloseButtonMouseUp(); });
            binary.StartBinaryRecieveButtonClick(
                data() + (End(end) == BinaryReceiveClosed ? "r.bin" : "no/such/folder/r.bin"));
            if (End(end) == BinaryReceiveClosed)
                QCOMPARE(read_file(data() + "r.bin"), received);
            break;
        }
        }
        if (!told.isEmpty()) {
            // Compares as many events as are expected, from the first on. Whatever the server or a
            // new receive reports later does not disturb this check; repeats are counted below.
            QTRY_COMPARE_WITH_TIMEOUT(events_.mid(0, told.size()), told, 20000);
        }
        // Told once: a later report of the same end (the send loop noticing the stop, the
        // finish timer) raises nothing more. The wait only shows that nothing more comes.
        QTest::qWait(300);
        if (told.isEmpty())
            QVERIFY2(!events_.join(' ').contains("TransferEnded"), qPrintable(events_.join(' ')));
        else
            QCOMPARE(events_.count(told.first()), 1);

        // The journal's row, read from the file as any other client would.
        const bool send = direction == "Send";
        JournalDatabase journal(data() + "journal.sqlite");
        JournalRow row;
        // The writer works in its own thread, so opening and reading are tried again until the row
        // is there. Kind, direction and beginning of the outcome are matched together, because an
        // Auto Serve case leaves other rows too, such as that of the replaced receive. The lambda
        // is called on the spot since the macro needs an expression.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (!journal.open())
                    return false;
                const QList<JournalRow> rows = journal.transfers({});
                for (const JournalRow& r : rows)
                    if (r.direction == direction && r.kind == kind && r.outcome.startsWith(outcome))
                        row = r;
                return !row.outcome.isEmpty();
            }(),
            20000);
        QCOMPARE(row.kind, kind);
        QCOMPARE(row.machine, w_->state().current_machine);
        QVERIFY(row.started.isValid() && row.started <= row.ended);
        // All that crossed the line counts, the closing DC4 included. For the finished receive
        // that is the program's 19 bytes and the DC4, so the row must say 20 bytes and 5 lines.
        const QByteArray crossed = send ? fake_->written() : received;
        QCOMPARE(row.sha256,
                 QString(QCryptographicHash::hash(crossed, QCryptographicHash::Sha256).toHex()));
        QCOMPARE(row.bytes, qint64(crossed.size()));
        QCOMPARE(row.lines, qint64(crossed.count('\n')));
        // The initiator is whoever started the transfer, not whoever ended it: a receive begun
        // with the button and stopped by the client's Abort still counts as the operator's.
        const bool serve = End(end) == AutoServeReception || End(end) == AutoServeSave ||
                           End(end) == AutoServeSaveFails ||
                           End(end) == AutoServeSaveAnsweredAsRequest ||
                           End(end) == AutoServeLogAnswer;
        QCOMPARE(row.initiator, QString(serve ? "machine" : "operator"));
        switch (End(end)) {
        case SendFinished:
            QCOMPARE(row.path, data() + "p.nc");
            break;
        case AutoServeSave: {
            QCOMPARE(row.path, data() + "SAVED.NC");
            // The program is kept as a revision too.
            QTRY_VERIFY_WITH_TIMEOUT(!journal.revisions("SAVED.NC").isEmpty(), 20000);
            break;
        }
        case AutoServeLogAnswer:
            // Compared without regard to case, so the test does not fix how the server spells the
            // log file's name.
            QCOMPARE(row.path.toLower(), (data() + "log.nc").toLower());
            QVERIFY2(fake_->written().contains("(SAVED A.NC)"), fake_->written().constData());
            break;
        case AutoServeSaveAnsweredAsRequest:
            QCOMPARE(row.path, QString());
            // The announced save did not take place, so there is neither a file nor a revision of
            // PART7.
            QVERIFY(!QFile::exists(data() + "PART7.NC"));
            QVERIFY(journal.revisions("PART7.NC").isEmpty());
            break;
        case AutoServeSaveFails:
            QCOMPARE(row.path, data() + "no/such/folder/SAVED.NC");
            QVERIFY2(row.outcome.contains(row.path), qPrintable(row.outcome));
            break;
        case BinarySendFinished:
            QCOMPARE(row.path, data() + "b.bin");
            // All 256 byte values must arrive in order: a binary send neither converts characters
            // nor acts on flow-control codes in the data.
            QCOMPARE(fake_->written(), sent_binary);
            break;
        case BinaryReceiveClosed:
            QCOMPARE(row.path, data() + "r.bin");
            break;
        case ReceiveTextFileFails:
            QCOMPARE(row.path, data() + "sub/OUT.TXT");
            QVERIFY2(row.outcome.contains(row.path), qPrintable(row.outcome));
            break;
        case BinaryReceiveCannotCreate:
            QVERIFY2(row.outcome.contains(data() + "no/such/folder/r.bin"),
                     qPrintable(row.outcome));
            break;
        default:
            break;
        }
    }

    // The journal and a program's history, asked for by a client of the bus: a send of
    // p.nc and a remote receive saved as R1.NC, each as the operator's action makes it.
    void journal_and_history_answer_over_the_bus() {
        QVERIFY(w_->load_into_editor(data() + "p.nc"));
        // The client's Send: the row says who started it.
        QVERIFY(x("Send").ok());
        QTRY_VERIFY_WITH_TIMEOUT(w_->status_text().contains("Finished"), 20000);
        const QByteArray program = "%\nO2\nG01 X2.\nM30\n%\n";
        w_->remote().use_internet_server = true;
        w_->ReceiveButtonClick();
        w_->receive_engine().state().target_file_name = data() + "R1.NC";
        fake_->inject(program + "\x14");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(data() + "R1.NC"), 20000);
        const QByteArray saved = read_file(data() + "R1.NC");

        // Rows arrive from the writer's thread: asked again until both are there.
        QList<QVariantMap> rows;
        // The reply is a list of maps that Qt leaves undecoded in a QDBusArgument; the >> operator
        // takes it apart. The list is emptied first, so a refused call does not leave the rows of
        // the one before.
        const auto journal = [&](const QVariantMap& filter) {
            rows.clear();
            const Reply r = x("Journal", {filter});
            if (!r.ok())
                return false;
            const QDBusArgument arg = r.value().value<QDBusArgument>();
            arg >> rows;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(journal({}) && rows.size() == 2, 20000);
        // The filter is written in capitals and still finds p.nc, so programs are matched without
        // regard to case. The remote receive's row must not come along.
        QVERIFY(journal({{"program", "P.NC"}}));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value("direction").toString(), QString("Send"));
        QCOMPARE(rows[0].value("outcome").toString(), QString("Finished"));
        QCOMPARE(rows[0].value("path").toString(), data() + "p.nc");
        QCOMPARE(rows[0].value("initiator").toString(), QString("D-Bus"));
        // A value that is no date gets an argument error that repeats it, not an unfiltered list.
        const Reply bad = x("Journal", {QVariantMap{{"from", "yesterday"}}});
        QCOMPARE(bad.message.errorName(), QString(an::error_argument));
        QVERIFY2(bad.message.errorMessage().contains("yesterday"),
                 qPrintable(bad.message.errorMessage()));

        // The received program is a revision, its bytes as saved.
        QList<QVariantMap> history;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const Reply r = x("History", {QString("R1.NC")});
                history.clear();
                if (r.ok())
                    r.value().value<QDBusArgument>() >> history;
                return !history.isEmpty();
            }(),
            20000);
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0].value("entry").toString(), QString("revision"));
        QCOMPARE(history[0].value("path").toString(), data() + "R1.NC");
        // The hash is that of the file on disk. The received bytes would give another one, as they
        // end with the DC4 that closed the transmission.
        QCOMPARE(history[0].value("sha256").toString(),
                 QString(QCryptographicHash::hash(saved, QCryptographicHash::Sha256).toHex()));

        // A stock client reads it too.
        const Tool t = run_tool("gdbus", {"call", "--session", "--dest", gdbus_dest(),
                                          "--object-path", "/Varnelx", "--method",
                                          "org.varnel.IVarnelx.Journal", "{'machine': <'MILL1'>}"});
        // gdbus takes and prints maps in GVariant text, where angle brackets enclose a variant;
        // the expected output below is written the same way.
        QCOMPARE(t.exit_code, 0);
        QVERIFY2(t.out.contains("'outcome': <'Finished'>") && t.out.contains("p.nc"),
                 qPrintable(t.out));
    }

    // The operator's Receive followed by Save keeps the machine's program as a revision,
    // once; a file loaded into the editor and saved is no revision.
    void received_and_saved_by_the_operator_is_a_revision() {
        const QByteArray program = "%\nO3\nG01 X3. F250\nM30\n%\n";
        w_->ReceiveButtonClick();
        fake_->inject(program + "\x14");
        QTRY_VERIFY_WITH_TIMEOUT(w_->editor()->text().contains("F250"), 20000);
        // The text can be in the editor before the receive has ended. Saving waits for the end, so
        // that what is saved is a finished reception.
        QTRY_VERIFY2_WITH_TIMEOUT(w_->status_text().contains("Finished Receiving"),
                                  qPrintable(w_->status_text()), 20000);
        QString asked;
        // `asked` is captured by reference, so each save below gets the path assigned just before
        // it.
        w_->ask_save_path = [&](const QString&, const QString&, const QString&) { return asked; };
        asked = data() + "R3.NC";
        w_->SaveButtonClick();
        // Saved again elsewhere, and a loaded file saved under the same name: no more
        // revisions.
        asked = data() + "R3-copy.NC";
        w_->SaveButtonClick();
        QVERIFY(w_->load_into_editor(data() + "p.nc"));
        asked = data() + "R3.NC";
        w_->SaveButtonClick();
        QCOMPARE(read_file(data() + "R3.NC"), read_file(data() + "p.nc"));

        JournalDatabase journal(data() + "journal.sqlite");
        QTRY_VERIFY_WITH_TIMEOUT(journal.open() && !journal.revisions("R3.NC").isEmpty(), 20000);
        // The writer must have no work left before the revisions are counted. Otherwise a count of
        // one could just mean that a second one was still on its way.
        QVERIFY(JournalWriter::shared(data())->wait_idle(20000));
        const QList<ProgramRevision> revs = journal.revisions("R3.NC");
        QCOMPARE(revs.size(), 1);
        QCOMPARE(revs[0].machine, QString("MILL1"));
        QCOMPARE(revs[0].path, data() + "R3.NC");
        QVERIFY(journal.revisions("R3-copy.NC").isEmpty());
        // The bytes as the operator saved them.
        QVERIFY(journal.program_bytes(revs[0].sha256).contains("G01 X3. F250"));
    }

    // ---- messages from other programs ------------------------------------------------

    void messages_load_files_and_name_the_machine() {
        w_->editor()->set_text("OLD");
        // Only the quoted part is the path; the rest of the text is passed over. The editor's
        // former text goes to the clipboard, and the file becomes the current one.
        QVERIFY(call(an::messages_path, an::messages_interface, "CopyData",
                     {3, QString("\"%1\" extra").arg(data() + "p.nc")})
                    .ok());
        QCOMPARE(w_->editor()->line(2), QString("O1000"));
        QCOMPARE(w_->state().current_file, data() + "p.nc");
        QCOMPARE(QApplication::clipboard()->text(), QString("OLD"));

        // Kind 4 also names a machine in angle brackets, which becomes the current one as if it
        // had been picked in the selector.
        QVERIFY(call(an::messages_path, an::messages_interface, "CopyData",
                     {4, QString("\"%1\" <LATHE>").arg(data() + "p.nc")})
                    .ok());
        QCOMPARE(w_->state().current_machine, QString("LATHE"));
        const Reply who = call(an::messages_path, an::messages_interface, "CurrentMachine");
        QCOMPARE(who.value().toString(), QString("LATHE"));

        // Other kinds are ignored; a file that cannot be loaded leaves the editor alone.
        w_->editor()->set_text("KEEP");
        QVERIFY(
            call(an::messages_path, an::messages_interface, "CopyData", {7, QString("x")}).ok());
        // The path comes without quotes here and is accepted as well: the error is about the file,
        // not about the form of the message.
        const Reply bad =
            call(an::messages_path, an::messages_interface, "CopyData", {3, data() + "missing.nc"});
        QCOMPARE(bad.message.errorName(), QString(an::error_file));
        QCOMPARE(w_->editor()->text(), QString("KEEP"));
    }

    // ---- stock clients ------------------------------------------------------------------

    void gdbus_drives_the_program() {
        const QString dest = gdbus_dest();
        Tool t =
            run_tool("gdbus", {"call", "--session", "--dest", dest, "--object-path", "/Varnelx",
                               "--method", "org.varnel.IVarnelx.LoadFile", data() + "p.nc"});
        QCOMPARE(t.exit_code, 0);
        t = run_tool("gdbus", {"call", "--session", "--dest", dest, "--object-path", "/Varnelx",
                               "--method", "org.varnel.IVarnelx.GetNumberOfLines"});
        // gdbus prints a reply as a tuple, and a tuple of one keeps its comma.
        QCOMPARE(t.out.trimmed(), QString("(5,)"));
        t = run_tool("gdbus", {"call", "--session", "--dest", dest, "--object-path", "/Varnelx",
                               "--method", "org.varnel.IVarnelx.LoadFile", data() + "nope.nc"});
        // An error reply makes gdbus end with a non-zero code and print the error's name and text,
        // so a script can tell what went wrong and with which file.
        QVERIFY(t.exit_code != 0);
        QVERIFY2(t.err.contains(an::error_file) && t.err.contains("nope.nc"), qPrintable(t.err));
        t = run_tool("busctl", {"--user", "get-property", dest, "/Varnelx", "org.varnel.IVarnelx",
                                "CurrentMachine"});
        // busctl prints the type letter and then the value, with texts in quotes. The write below
        // gives the two in the same order: i, then 2.
        QCOMPARE(t.out.trimmed(), QString("s \"MILL1\""));
        t = run_tool("busctl", {"--user", "set-property", dest, "/Varnelx", "org.varnel.IVarnelx",
                                "Format", "i", "2"});
        QCOMPARE(t.exit_code, 0);
        QCOMPARE(w_->profiles().profile().PunchType, 2);
    }

public Q_SLOTS:
    // Flattens a signal into one text, the name and its arguments separated by blanks:
    // TransferEnded with Send and Finished becomes "TransferEnded Send Finished". The expected
    // lists are written in this form, and a signal without arguments is its bare name.
    void on_event(const QDBusMessage& m) {
        QString what = m.member();
        for (const QVariant& a : m.arguments())
            what += " " + a.toString();
        events_.append(what);
    }

private:
    // Not emptied by init(), so entries of earlier tests may still be here. A test that counts or
    // compares events has to clear the list first, as every_end_is_told_once() does after its
    // marker.
    QStringList events_;
};

// With the widgets module in use, this creates a QApplication, which the main window needs. The
// moc file is included because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestAutomation)
#include "test_automation.moc"
