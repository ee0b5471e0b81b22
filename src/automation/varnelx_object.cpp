/*
 * Turns bus calls into actions on the automation host and the host's answers into replies. Calls
 * come in from VarnelxFront over the inner link, and the host is asked afresh each time, so a read
 * shows its present state. Most members answer when they return. Those that may take long answer
 * first and work afterwards, and a queued line is answered later by whoever takes it from the
 * queue. Errors go out through one helper, which replies but does not stop the member that called
 * it.
 */
#include "automation/varnelx_object.h"

#include "automation/automation_host.h"
#include "automation/automation_names.h"
#include "core/main_state.h"
#include "editing/program_text.h"
#include "journal/journal_database.h"
#include "journal/journal_query.h"
#include "settings/machine_profile.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>

namespace {

// Text to the single-byte form the port and the status line's old readers use.
QString as_single_byte(const QString& text) {
    // Characters outside Latin-1 do not survive the round trip: é stays, while a character such as
    // € is typically replaced by a question mark.
    return QString::fromLatin1(text.toLatin1());
}

} // namespace

// The type must be registered before the first reply that carries it, because Qt D-Bus cannot
// marshal a type it does not know. The host is kept by reference and must outlive this object.
TVarnelx::TVarnelx(AutomationHost& host, QObject* parent) : QObject(parent), host_(host) {
    // Journal and History answer a list of dictionaries (aa{sv}).
    qDBusRegisterMetaType<QList<QVariantMap>>();
}

QList<QVariantMap> TVarnelx::Journal(const QVariantMap& filter) {
    // The query reports failure through this text, not through the rows: an empty list with no
    // error simply means that nothing matched.
    QString error;
    const QString folder = host_.data_folder();
    const QList<QVariantMap> rows =
        journal_rows(QDir(folder).filePath(JournalDatabase::file_name()), filter, &error);
    // Once an error reply is sent, Qt D-Bus ignores the slot's return value, so the rows returned
    // below do not become a second answer.
    if (!error.isEmpty())
        fail(automation_names::error_argument, error);
    return rows;
}

QList<QVariantMap> TVarnelx::History(const QString& program) {
    QString error;
    // Reads the same database file as Journal, found anew from the host's data folder at each
    // call.
    const QList<QVariantMap> rows = program_history(
        QDir(host_.data_folder()).filePath(JournalDatabase::file_name()), program, &error);
    if (!error.isEmpty())
        fail(automation_names::error_argument, error);
    return rows;
}

// Does nothing when called inside the process, where there is no message to answer. It returns
// normally, so a member that must not go on has to return by itself.
void TVarnelx::fail(const char* name, const QString& text) {
    if (calledFromDBus())
        sendErrorReply(QString::fromLatin1(name), text);
}

// A member whose work may open a dialog or run a whole send answers its caller first, so
// that the client is not held (or timed out) while the window works.
#define VARNEL_REPLY_FIRST()                                                                       \
    do {                                                                                           \
        if (calledFromDBus()) {                                                                    \
            setDelayedReply(true);                                                                 \
            connection().send(message().createReply());                                            \
        }                                                                                          \
    } while (false)

// ---- methods ----------------------------------------------------------------------------

void TVarnelx::LoadFile(const QString& FileName) {
    // The host answers with an error text, and an empty one means success.
    const QString error = host_.load_file(FileName);
    if (!error.isEmpty())
        fail(automation_names::error_file, error);
}

void TVarnelx::SaveFile(const QString& FileName) {
    const QString error = host_.save_file(FileName);
    if (!error.isEmpty())
        fail(automation_names::error_file, error);
}

void TVarnelx::Send() {
    // The reply goes out before the work, so success tells the client only that the call was
    // accepted; how the send went must be learned elsewhere, for instance from events. Marking the
    // reply as delayed keeps Qt from sending a second one on return.
    VARNEL_REPLY_FIRST();
    host_.send();
}

void TVarnelx::Receive() {
    VARNEL_REPLY_FIRST();
    host_.receive();
}

void TVarnelx::Abort() {
    // No early reply here: the client hears back once the host has returned.
    host_.abort();
}

void TVarnelx::Renumber() {
    if (!host_.renumber())
        fail(automation_names::error_not_available,
             QStringLiteral("Renumbering is not available in this build"));
}

void TVarnelx::Clear() {
    host_.clear();
}

void TVarnelx::Close() {
    // The reply has to leave first, since closing may end the process that would send it.
    VARNEL_REPLY_FIRST();
    host_.close();
}

void TVarnelx::Save() {
    VARNEL_REPLY_FIRST();
    host_.save();
}

void TVarnelx::Note(const QString& S) {
    host_.note(S);
}

QString TVarnelx::SendLine(const QString& S) {
    // The line travels as Latin-1 bytes, one per character.
    const QByteArray line = S.toLatin1();
    if (queue_line) {
        if (calledFromDBus()) {
            // Must be set before the slot returns, or Qt would answer at once with the empty
            // string. The queue gets the message and its connection so that it can reply when it
            // is done with the line.
            setDelayedReply(true);
            queue_line(line, message(), connection());
        } else {
            // An invalid message and an unconnected connection stand for a caller that awaits no
            // reply.
            queue_line(line, QDBusMessage(), QDBusConnection(QString()));
        }
    } else
        host_.send_line(line);
    // Reaches a bus client only when the line went straight to the host; with a queue, the delayed
    // reply takes its place.
    return QString();
}

int TVarnelx::GetNumberOfLines() {
    return host_.text().line_count();
}

QString TVarnelx::GetLine(int Index) {
    // Lines count from 1, and an index of 0 or less reads the first line instead of failing,
    // unlike SetLine.
    return host_.text().line(std::max(1, Index));
}

void TVarnelx::SetLine(int Index, const QString& S) {
    ProgramText& text = host_.text();
    // With 3 lines, 1 to 3 are accepted while 0 and 4 are refused, so a write cannot append a
    // line.
    if (Index < 1 || Index > text.line_count()) {
        fail(automation_names::error_argument,
             QStringLiteral("Line %1 does not exist; the editor has %2 lines")
                 .arg(Index)
                 .arg(text.line_count()));
        // Needed because the error reply alone would let the write below go ahead.
        return;
    }
    text.set_line(Index, S);
}

int TVarnelx::GetWindowHandle() {
    return int(host_.window_handle());
}

// ---- properties -------------------------------------------------------------------------

QString TVarnelx::CommentChar() const {
    return host_.profile().StartCommentChar;
}
void TVarnelx::setCommentChar(const QString& v) {
    host_.profile().StartCommentChar = v;
}

QStringList TVarnelx::Stations() const {
    return host_.stations();
}

QString TVarnelx::DNCStatus() const {
    return host_.status_text();
}
void TVarnelx::setDNCStatus(const QString& v) {
    // A write is handed over as a note and not stored here; the next read returns whatever status
    // text the host then has.
    host_.note(v);
}

QString TVarnelx::CurrentMachine() const {
    return host_.machine_text();
}
void TVarnelx::setCurrentMachine(const QString& v) {
    // The next failed port opening is not shown in a box: nobody may be at the screen.
    host_.state().suppress_port_error = true;
    // Comes after the flag, so that the flag already holds if the selection leads to a port being
    // opened.
    host_.select_machine(v);
}

QString TVarnelx::Machines() const {
    // Each name is closed by a line end, the last one too: A and B give "A\r\nB\r\n", which
    // setMachines turns back into the same two names.
    QString out;
    for (const QString& name : host_.machine_entries())
        out += name + QStringLiteral("\r\n");
    return out;
}
void TVarnelx::setMachines(const QString& v) {
    // Accepts both kinds of line end. "A\r\nB\r\n" splits into A, B and an empty piece, which is
    // dropped; without the final line end the result is the same. An empty text gives an empty
    // list, but empty lines between names stay as entries.
    QString text = v;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList names = text.split(QLatin1Char('\n'));
    // The line end after the last name closes it; it opens no empty entry.
    if (!names.isEmpty() && names.last().isEmpty())
        names.removeLast();
    host_.set_machine_entries(names);
}

QString TVarnelx::EditorText() const {
    return host_.text().text();
}
void TVarnelx::setEditorText(const QString& v) {
    // The editor is given bare line feeds, so text from a client with CR LF line ends leaves no
    // stray carriage returns.
    QString text = v;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    host_.text().set_text(text);
}

int TVarnelx::BlockIncrement() const {
    return host_.profile().RenumberIncrement;
}
void TVarnelx::setBlockIncrement(int v) {
    host_.profile().RenumberIncrement = v;
}
int TVarnelx::StartBlock() const {
    return host_.profile().RenumberStart;
}
void TVarnelx::setStartBlock(int v) {
    host_.profile().RenumberStart = v;
}

QString TVarnelx::DefaultSaveDir() const {
    return host_.profile().DefaultSaveDir;
}
void TVarnelx::setDefaultSaveDir(const QString& v) {
    host_.profile().DefaultSaveDir = v;
}
QString TVarnelx::DefaultReadDir() const {
    // The read folder is the profile's DefaultDir, a field separate from DefaultSaveDir, so
    // changing one leaves the other alone.
    return host_.profile().DefaultDir;
}
void TVarnelx::setDefaultReadDir(const QString& v) {
    host_.profile().DefaultDir = v;
}

QString TVarnelx::Status() const {
    // The same text as DNCStatus, reduced to Latin-1.
    return as_single_byte(host_.status_text());
}
void TVarnelx::setStatus(const QString& v) {
    host_.note(v);
}

int TVarnelx::CommPort() const {
    return host_.profile().CommPort;
}
void TVarnelx::setCommPort(int v) {
    // Stored as given, with no range check here, as are the other numeric settings.
    host_.profile().CommPort = v;
}
QString TVarnelx::CommDevice() const {
    return host_.profile().CommDevice;
}
void TVarnelx::setCommDevice(const QString& v) {
    // A value of blanks only becomes empty, which hands the choice of device back to CommPort.
    host_.profile().CommDevice = v.trimmed();
}
int TVarnelx::StopBits() const {
    return host_.profile().CommStopBits;
}
void TVarnelx::setStopBits(int v) {
    host_.profile().CommStopBits = v;
}
int TVarnelx::EndofLine() const {
    return host_.profile().EOB;
}
void TVarnelx::setEndofLine(int v) {
    host_.profile().EOB = v;
}
QString TVarnelx::Parity() const {
    return host_.profile().CommParity.left(1);
}
void TVarnelx::setParity(const QString& v) {
    // Only the first letter is kept, in the case it was written: "Even" is stored as "E". An empty
    // write is ignored, so it cannot wipe the setting.
    if (!v.isEmpty())
        host_.profile().CommParity = v.left(1);
}
int TVarnelx::Handshake() const {
    return host_.profile().CommHandshake;
}
void TVarnelx::setHandshake(int v) {
    host_.profile().CommHandshake = v;
}
bool TVarnelx::SkipComments() const {
    return host_.profile().SkipComments;
}
void TVarnelx::setSkipComments(bool v) {
    host_.profile().SkipComments = v;
}
int TVarnelx::DataBits() const {
    return host_.profile().CommDataBits;
}
void TVarnelx::setDataBits(int v) {
    host_.profile().CommDataBits = v;
}
int TVarnelx::Format() const {
    return host_.profile().PunchType;
}
void TVarnelx::setFormat(int v) {
    host_.profile().PunchType = v;
}
int TVarnelx::BaudRate() const {
    return host_.profile().CommBaudRate;
}
void TVarnelx::setBaudRate(int v) {
    host_.profile().CommBaudRate = v;
}

QString TVarnelx::AutoSaveString() const {
    // This and the three string properties after it are the profile's command fields, under other
    // names on the bus.
    return host_.profile().AutoSaveCommand;
}
void TVarnelx::setAutoSaveString(const QString& v) {
    host_.profile().AutoSaveCommand = v;
}
QString TVarnelx::ResetString() const {
    return host_.profile().ResetCommand;
}
void TVarnelx::setResetString(const QString& v) {
    host_.profile().ResetCommand = v;
}
QString TVarnelx::SaveFileString() const {
    return host_.profile().SaveCommand;
}
void TVarnelx::setSaveFileString(const QString& v) {
    host_.profile().SaveCommand = v;
}
QString TVarnelx::GetFileString() const {
    return host_.profile().GetCommand;
}
void TVarnelx::setGetFileString(const QString& v) {
    host_.profile().GetCommand = v;
}
QString TVarnelx::SendCharAfter() const {
    return host_.profile().AfterString;
}
void TVarnelx::setSendCharAfter(const QString& v) {
    host_.profile().AfterString = v;
}
QString TVarnelx::SendCharBefore() const {
    return host_.profile().BeforeString;
}
void TVarnelx::setSendCharBefore(const QString& v) {
    host_.profile().BeforeString = v;
}
QString TVarnelx::DefaultFileExt() const {
    return host_.profile().DefaultExt;
}
void TVarnelx::setDefaultFileExt(const QString& v) {
    host_.profile().DefaultExt = v;
}
int TVarnelx::CharDelay() const {
    return host_.profile().PunchWait;
}
void TVarnelx::setCharDelay(int v) {
    host_.profile().PunchWait = v;
}

QString TVarnelx::FileName() const {
    return host_.state().current_file;
}
void TVarnelx::setFileName(const QString& v) {
    // Reads take the field straight from the state, but a write goes through the host, so that it
    // takes part in the change.
    host_.set_current_file(v);
}
