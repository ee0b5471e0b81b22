#include "scripting/script_host.h"

#include "core/main_state.h"
#include "core/messenger.h"
#include "core/views.h"
#include "settings/machine_profile.h"
#include "transfer/transfer_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>

namespace {

const QString kScriptError = QStringLiteral("Script Error");

// Counts a nesting level for the scope.
struct Depth {
    explicit Depth(int& d) : d_(d) { ++d_; }
    ~Depth() { --d_; }
    int& d_;
};

} // namespace

ScriptHost::ScriptHost(TransferContext& ctx, ScriptServices services, QObject* parent)
    : QObject(parent), ctx_(ctx), services_(std::move(services)) {
    for (int i = 1; i <= 9; ++i)
        engine_.define_global(QStringLiteral("Global%1").arg(i), basic::Variant(0));

    basic::EngineLimits limits;
    // No time limit: a hook may wait for the operator; Escape and Stop end any run.
    limits.yield_interval_ms = 50;
    engine_.set_limits(limits);
    engine_.set_yield_handler([this] { guarded_events(false); });
    engine_.set_message_handler([this](const QString& prompt, int buttons, const QString& title) {
        // MsgBox over the program's box, which has OK, or OK and Cancel: OK is the first
        // choice of the buttons asked for (OK, Abort, Yes, Retry), Cancel the last.
        const int kind = buttons & 7;
        const int type = kind == 0 ? MT_INFO : MT_QUESTION;
        const QString caption = title.isEmpty() ? QStringLiteral("Varnel") : title;
        if (ctx_.messenger.diverts(type)) {
            // Nobody may be at the screen: the whole text goes to the status line and the
            // answer is the choice that does nothing nobody agreed to (OK, Cancel, Abort,
            // No).
            static constexpr int safe[] = {1, 2, 3, 2, 7, 2, 1, 1};
            ctx_.messenger.ask(caption, prompt, type);
            return safe[kind];
        }
        const int r = show_box(caption, prompt, type);
        static constexpr int first[] = {1, 1, 3, 6, 6, 4, 1, 1};
        static constexpr int last[] = {1, 2, 5, 2, 7, 2, 2, 2};
        return r == MR_CANCEL ? last[kind] : first[kind];
    });
    engine_.set_input_handler(
        [this](const QString& prompt, const QString& title, const QString& initial) {
            if (ctx_.messenger.diverts(MT_QUESTION)) {
                // As a cancelled InputBox: nobody typed anything.
                ctx_.messenger.ask(title, prompt, MT_QUESTION);
                return QString();
            }
            return services_.ask_input ? services_.ask_input(prompt, title, initial) : initial;
        });

    wait_timer_.setSingleShot(true);

    install_io_line_functions(*this);
    install_editor_functions(*this);
    install_file_functions(*this);
    install_port_functions(*this);
    install_file_list_functions(*this);
    install_spreadsheet_functions(*this);
    install_nc_word_functions(*this);
}

ScriptHost::~ScriptHost() {
    if (guarded_ > 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

QString ScriptHost::data_folder() const {
    return ctx_.data_folder;
}

int ScriptHost::show_box(const QString& title, const QString& body, int type) {
    // Under the remote control the whole text goes to the status line, and a question
    // answers Cancel.
    return ctx_.messenger.ask(title, body, type);
}

void ScriptHost::reset_globals() {
    for (int i = 1; i <= 9; ++i)
        engine_.set_global(QStringLiteral("Global%1").arg(i), basic::Variant(0));
}

// ---- running ----------------------------------------------------------------------------

QString ScriptHost::slot_path(HookSlot slot) const {
    const MachineProfile& p = ctx_.profile;
    switch (slot) {
    case HookSlot::Input:
        return p.InputFilter;
    case HookSlot::Output:
        return p.OutputFilter;
    case HookSlot::Send:
        return p.SendEvent;
    case HookSlot::Receive:
        return p.ReceiveEvent;
    }
    return {};
}

bool ScriptHost::load_file(const QString& path) {
    // A script file is Basic source text; it is checked as it is read, so a script with
    // a syntax error is "not a valid script" and never starts.
    return engine_.load_file(path);
}

bool ScriptHost::load_hook(HookSlot slot) {
    for (bool& m : marks_)
        m = false;
    print_buffer.clear();
    reset_globals();
    if (services_.globals_changed)
        services_.globals_changed();
    const QString path = slot_path(slot);
    const bool ok = load_file(path);
    marks_[int(slot)] = ok;
    if (!ok) {
        report_load_failure(path);
        return false;
    }
    if (slot == HookSlot::Input && !run_resident(false)) {
        // A failed first run is reported as a failed load; the mark stays as the load set it.
        if (engine_.error().number == basic::kErrHalted)
            report_run_failure();
        else
            report_load_failure(path);
        return marks_[int(slot)];
    }
    return true;
}

void ScriptHost::report_load_failure(const QString& path) {
    const basic::ScriptError& e = engine_.error();
    QString body = QStringLiteral("Cannot load ") + path;
    if (!e.description.isEmpty())
        body += QLatin1Char('\n') + (e.line > 0 ? e.message() : e.description);
    last_error_ = body;
    ctx_.messenger.show_message(kScriptError, body, MT_ALWAYS);
}

void ScriptHost::report_run_failure() {
    const basic::ScriptError& e = engine_.error();
    const QString where = QFileInfo(e.file).fileName();
    if (e.number == basic::kErrHalted) {
        // The operator asked for it: a note, no box.
        last_error_ = QStringLiteral("Script halted: %1 line %2").arg(where).arg(e.line);
        ctx_.status.note(last_error_);
        return;
    }
    last_error_ = QStringLiteral("%1 line %2: %3").arg(e.file).arg(e.line).arg(e.description);
    ctx_.status.note(kScriptError + QStringLiteral(": ") + where +
                     QStringLiteral(" line %1").arg(e.line));
    ctx_.messenger.show_message(kScriptError, last_error_, MT_INFO);
}

bool ScriptHost::run_resident(bool report) {
    if (!engine_.is_loaded())
        return false;
    bool ok = false;
    {
        const Depth d(depth_);
        if (depth_ == 1)
            halt_ = ended_ = false;
        ok = engine_.run();
    }
    // A halt the script asked for itself (and no one else) is a normal end.
    if (!ok && ended_ && !halt_ && engine_.error().number == basic::kErrHalted)
        ok = true;
    if (depth_ == 0)
        halt_ = ended_ = false;
    if (services_.globals_changed)
        services_.globals_changed();
    if (!ok && report)
        report_run_failure();
    return ok;
}

void ScriptHost::request_stop() {
    if (!running())
        return;
    halt_ = true;
    engine_.request_stop();
    wait_timer_.stop();
}

void ScriptHost::abort_run() {
    halt_ = true;
    engine_.request_stop();
}

void ScriptHost::end_run() {
    ended_ = true;
    engine_.request_stop();
}

// ---- the points of a transfer --------------------------------------------------------

bool ScriptHost::start_of_send() {
    // A hook never runs inside another script's run (it would replace the script that
    // is running); only Punch from a Send script gets here, and its send runs as is.
    if (running())
        return true;
    bool go_on = true;
    if (!ctx_.profile.SendEvent.isEmpty() && load_hook(HookSlot::Send))
        go_on = run_resident();
    if (!ctx_.profile.OutputFilter.isEmpty())
        load_hook(HookSlot::Output);
    return go_on;
}

void ScriptHost::start_of_receive() {
    if (running())
        return;
    if (!ctx_.profile.ReceiveEvent.isEmpty() && load_hook(HookSlot::Receive))
        run_resident();
    if (!ctx_.profile.InputFilter.isEmpty())
        load_hook(HookSlot::Input);
}

std::optional<QByteArray> ScriptHost::output_line(const QByteArray& line, bool from_send_file) {
    // Lines of a send that a script runs (Punch) go out as they are.
    if (from_send_file || ctx_.profile.OutputFilter.isEmpty() || running())
        return line;
    io_line = QString::fromLatin1(line);
    if (marks_[int(HookSlot::Output)] && !run_resident()) {
        // An error or a halt ends the send: the line does not go out.
        marks_[int(HookSlot::Output)] = false;
        ctx_.state.stop_request = true;
        return std::nullopt;
    }
    QByteArray out = io_line.toLatin1();
    if (ctx_.profile.StripBlankLines && out.isEmpty()) {
        ctx_.state.first_line = false;
        return std::nullopt;
    }
    return out;
}

QString ScriptHost::input_line(const QString& line) {
    if (ctx_.profile.InputFilter.isEmpty() || running())
        return line;
    io_line = line;
    if (marks_[int(HookSlot::Input)] && !run_resident()) {
        // Nothing received is lost: the line is stored as it came, and the script is left
        // out for the rest of this reception instead of failing on every line.
        marks_[int(HookSlot::Input)] = false;
        return line;
    }
    return io_line;
}

void ScriptHost::end_of_receive() {
    if (ctx_.profile.InputFilter.isEmpty() || running())
        return;
    io_line.clear();
    if (marks_[int(HookSlot::Input)])
        run_resident();
}

bool ScriptHost::run_utility_script(const QString& path) {
    if (running()) {
        ctx_.status.note(QStringLiteral("A script is running"));
        return false;
    }
    // The utility takes the engine for its run; the hook script that was resident (the
    // Output script of a running send, the Input script of a reception) is loaded back
    // afterwards with its mark, so the rest of the transfer is still filtered.
    int resident = -1;
    for (int i = 0; i < 4; ++i)
        if (marks_[i])
            resident = i;
    std::fill(std::begin(marks_), std::end(marks_), false);
    bool ok = load_file(path);
    if (!ok)
        report_load_failure(path);
    else
        ok = run_resident();
    if (resident >= 0) {
        const QString hook = slot_path(HookSlot(resident));
        if (load_file(hook))
            marks_[resident] = true;
        else
            report_load_failure(hook);
    }
    return ok;
}

// ---- waiting while a script runs -------------------------------------------------------

bool ScriptHost::eventFilter(QObject* watched, QEvent* event) {
    // Timers other than the Wait's own are held back: they fire again when the script
    // has ended (a Qt timer whose event is not delivered stays armed).
    if (event->type() == QEvent::Timer && watched != &wait_timer_)
        return true;
    return QObject::eventFilter(watched, event);
}

void ScriptHost::guarded_events(bool wait) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (guarded_++ == 0)
        app->installEventFilter(this);
    QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeSocketNotifiers;
    if (wait)
        flags |= QEventLoop::WaitForMoreEvents;
    QCoreApplication::processEvents(flags);
    if (--guarded_ == 0)
        app->removeEventFilter(this);
}

void ScriptHost::wait_ms(int ms) {
    if (ms <= 0)
        return;
    QElapsedTimer clock;
    clock.start();
    while (!halt_ && !ended_) {
        const qint64 left = qint64(ms) - clock.elapsed();
        if (left <= 0)
            break;
        wait_timer_.start(int(std::min<qint64>(left, 1'000'000)));
        guarded_events(true);
    }
    wait_timer_.stop();
}
