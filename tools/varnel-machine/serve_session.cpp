/*
 * Keeps the line in use across many exchanges, running at most one at a time. Operator commands
 * enter a queue, and start_command() turns each into a send, a reception or a request; a
 * meaningful byte on an idle line starts a reception without a command. Line events, bytes and
 * time are forwarded to the running exchange, and when it reports itself finished,
 * finish_exchange() saves its file and starts two timers. One timer discards late bytes, the other
 * holds back the next command until on_time() finds it expired.
 */
#include "serve_session.h"

#include "line_codes.h"
#include "program_encoder.h"
#include "receive_session.h"
#include "request_session.h"
#include "send_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace {

// A reception is written under this suffix and takes its name only when text came, so an
// empty or failed answer never replaces an earlier file.
const QString kPart = QStringLiteral(".part");

const char kHelp[] =
    "commands: get NAME | request TEXT | tell TEXT | send FILE | read | help | quit";

// Bytes that begin no transmission: tape leader, flow control, the end character.
bool is_line_noise(unsigned char byte) {
    return byte == line_codes::NUL || byte == line_codes::XON || byte == line_codes::XOFF ||
           byte == line_codes::DC4 || byte == line_codes::CR || byte == line_codes::LF;
}

QByteArray framed(const QString& text, const MachineOptions& o) {
    return frame_transmission(encode_program(text.toLatin1() + '\n', o.code, o.eob), o.leader,
                              o.dc2, o.dc4);
}

} // namespace

ServeSession::ServeSession(const MachineOptions& options, PacedOutput& out, const Console& console)
    : options_(options), out_(out), console_(console) {}

ServeSession::~ServeSession() {
    exchange_.reset(); // before the options it reads
}

void ServeSession::start(TimePoint, bool peer_present) {
    // Remembered because an exchange may start long after the line opened and must be told its
    // state then.
    peer_present_ = peer_present;
    console_.result(QStringLiteral("READY %1").arg(QLatin1String(kHelp)));
}

void ServeSession::on_peer_opened(TimePoint now) {
    peer_present_ = true;
    if (exchange_)
        exchange_->on_peer_opened(now);
    else
        console_.event(QStringLiteral("the line was opened"));
}

void ServeSession::on_peer_closed(TimePoint now) {
    peer_present_ = false;
    if (exchange_) {
        exchange_->on_peer_closed(now);
        // A hang-up can complete a reception, so its file is saved here without waiting for the
        // next tick.
        if (exchange_->finished())
            finish_exchange(now);
    } else {
        console_.event(QStringLiteral("the line was closed"));
    }
}

void ServeSession::on_byte(unsigned char byte, TimePoint at) {
    // Compares the byte's own arrival time, so a byte handed over late is still judged by when it
    // came.
    if (settle_until_ && at < *settle_until_)
        return;
    if (!exchange_) {
        if (is_line_noise(byte))
            return;
        // The server sends on its own (the operator pressed Send): take it in.
        auto options = std::make_unique<MachineOptions>(options_);
        options->start_xon = false;
        exchange_file_ = numbered_path(QStringLiteral("received"));
        options->out_file = exchange_file_ + kPart;
        // The session keeps a reference to these options, so they must be in their final place
        // before it is built.
        exchange_options_ = std::move(options);
        exchange_ = std::make_unique<ReceiveSession>(*exchange_options_, out_, console_,
                                                     QStringLiteral("RECEIVED"), false);
        // Started first, then given the byte that triggered it below, so the reception keeps its
        // first character.
        exchange_->start(at, peer_present_);
    }
    exchange_->on_byte(byte, at);
    if (exchange_->finished())
        finish_exchange(at);
}

void ServeSession::on_time(TimePoint now) {
    if (settle_until_ && now >= *settle_until_)
        settle_until_.reset();
    if (rest_until_ && now >= *rest_until_) {
        rest_until_.reset();
        // A command started here also gets its first on_time() call below, in the same pass.
        start_next(now);
    }
    if (!exchange_)
        return;
    exchange_->on_time(now);
    if (exchange_->finished())
        finish_exchange(now);
}

// Returns the earliest of the exchange's deadline and the two timers. With no exchange, settling
// until 200 ms and resting until 1000 ms, the loop is due at 200 and then at 1000.
std::optional<TimePoint> ServeSession::next_deadline() const {
    std::optional<TimePoint> next = exchange_ ? exchange_->next_deadline() : std::nullopt;
    if (settle_until_ && (!next || *settle_until_ < *next))
        next = settle_until_;
    if (rest_until_ && (!next || *rest_until_ < *next))
        next = rest_until_;
    return next;
}

void ServeSession::abort(TimePoint now, const char* reason, int status) {
    if (exchange_) {
        exchange_->abort(now, reason, status);
        // Needed after an abort too: what the reception wrote is still under the temporary name.
        finish_exchange(now);
    }
    finished_ = true;
    // A signal is the ordinary way to stop serving.
    status_ = qstrcmp(reason, "interrupted") == 0 ? EXIT_DONE : status;
}

void ServeSession::on_command(const QByteArray& line, TimePoint now) {
    const QString text = QString::fromLocal8Bit(line).trimmed();
    const qsizetype blank = text.indexOf(' ');
    // Without a blank the index is -1, and left() then returns the whole text. "get PART 12"
    // splits into "get" and "PART 12", since only the first blank separates.
    const QString verb = text.left(blank).toLower();
    const QString argument = blank < 0 ? QString() : text.mid(blank + 1).trimmed();
    if (verb == "help") {
        console_.result(QLatin1String(kHelp));
        return;
    }
    // Like help, this acts at once and does not wait behind queued commands.
    if (verb == "quit") {
        abort(now, "interrupted", EXIT_DONE);
        return;
    }
    const bool known =
        verb == "get" || verb == "request" || verb == "tell" || verb == "send" || verb == "read";
    if (!known) {
        console_.error(QStringLiteral("unknown command \"%1\"; %2").arg(text, kHelp));
        return;
    }
    // True for both kinds of misuse: read with an argument, or another command without one.
    if (argument.isEmpty() != (verb == "read")) {
        if (verb == "read") {
            console_.error(QStringLiteral("read takes no argument; %1").arg(kHelp));
            return;
        }
        console_.error(QStringLiteral("%1 needs an argument; %2").arg(verb, kHelp));
        return;
    }
    queue_.push_back({verb, argument});
    // The command is already in the queue, so a size above 1 means others are ahead of it. A
    // command left waiting is picked up by on_time() after the rest.
    if (exchange_ || queue_.size() > 1 || (rest_until_ && now < *rest_until_))
        console_.result(QStringLiteral("QUEUED %1").arg(text));
    else
        start_next(now);
}

void ServeSession::start_next(TimePoint now) {
    // Loops because a send whose file cannot be opened creates no exchange; the next command then
    // gets its turn at once. The pair is copied before the pop, which destroys the queued one.
    while (!exchange_ && !queue_.empty()) {
        const auto [verb, argument] = queue_.front();
        queue_.pop_front();
        start_command(verb, argument, now);
    }
}

void ServeSession::start_command(const QString& verb, const QString& argument, TimePoint now) {
    // Each exchange gets its own copy, so its output file and wait mode do not alter the shared
    // settings.
    auto options = std::make_unique<MachineOptions>(options_);
    if (verb == "read") {
        // The operator readies the control to read: XON until the server sends.
        exchange_file_ = numbered_path(QStringLiteral("received"));
        options->out_file = exchange_file_ + kPart;
        exchange_options_ = std::move(options);
        exchange_ = std::make_unique<ReceiveSession>(*exchange_options_, out_, console_,
                                                     QStringLiteral("RECEIVED"), true);
    } else if (verb == "send" || verb == "tell") {
        QByteArray bytes;
        if (verb == "send") {
            QFile file(argument);
            if (!file.open(QIODevice::ReadOnly)) {
                console_.error(QStringLiteral("cannot read the program %1: %2")
                                   .arg(argument, file.errorString()));
                return;
            }
            bytes = frame_transmission(encode_program(file.readAll(), options->code, options->eob),
                                       options->leader, options->dc2, options->dc4);
        } else {
            bytes = framed(argument, *options);
        }
        // Overrides the configured wait. If the line is already open, the start delay still
        // applies.
        options->wait = SendWait::Open;
        exchange_options_ = std::move(options);
        exchange_ = std::make_unique<SendSession>(*exchange_options_, bytes, out_, console_);
        // An empty name tells finish_exchange() that there is nothing to save.
        exchange_file_.clear();
    } else {
        // "get O1234" sends "(G* O1234)" and saves to O1234.nc; a plain request goes out as typed
        // and gets a numbered answer file.
        const QString request = verb == "get" ? QStringLiteral("(G* %1)").arg(argument) : argument;
        exchange_file_ =
            verb == "get" ? save_path(argument) : numbered_path(QStringLiteral("answer"));
        options->out_file = exchange_file_ + kPart;
        const QByteArray bytes = framed(request, *options);
        exchange_options_ = std::move(options);
        exchange_ = std::make_unique<RequestSession>(*exchange_options_, bytes, out_, console_);
    }
    // on_byte() checks the settling time before the exchange, so leaving it set could drop the
    // start of an answer.
    settle_until_.reset();
    exchange_->start(now, peer_present_);
}

void ServeSession::finish_exchange(TimePoint now) {
    exchange_.reset(); // a reception has written its file by now
    if (!exchange_file_.isEmpty()) {
        const QString part = exchange_file_ + kPart;
        // A missing file also has size 0 and is not renamed.
        if (QFileInfo(part).size() > 0 &&
            std::rename(QFile::encodeName(part).constData(),
                        QFile::encodeName(exchange_file_).constData()) == 0)
            console_.result(QStringLiteral("SAVED %1").arg(exchange_file_));
        else
            QFile::remove(part);
    }
    exchange_options_.reset();
    exchange_file_.clear();
    // With 300 ms linger and 1000 ms rest, an exchange ending at 5000 drops bytes before 5300 and
    // lets a command start from 6000.
    settle_until_ = now + std::chrono::milliseconds(options_.linger_ms);
    rest_until_ = now + std::chrono::milliseconds(options_.rest_ms);
}

// A name from a command becomes a file name in the save folder: characters other than
// letters, digits, ".", "-" and "_" become "_", so it cannot leave the folder.
QString ServeSession::save_path(const QString& wanted) const {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString name = QString(wanted).replace(unsafe, QStringLiteral("_"));
    // "../a b" has become ".._a_b" and now turns into "_.._a_b"; having a dot, it gets no
    // extension.
    if (name.startsWith('.'))
        name.prepend('_');
    if (!name.contains('.'))
        name += QStringLiteral(".nc");
    return QDir(options_.save_dir).filePath(name);
}

QString ServeSession::numbered_path(const QString& stem) const {
    const QDir dir(options_.save_dir);
    // Takes the lowest free number: with 1 and 3 present, 2 is next.
    for (int n = 1;; ++n) {
        const QString path = dir.filePath(QStringLiteral("%1-%2.nc").arg(stem).arg(n));
        if (!QFileInfo::exists(path))
            return path;
    }
}
