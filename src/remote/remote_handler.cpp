#include "remote/remote_handler.h"

#include "i18n/text_table.h"
#include "remote/station_board.h"
#include "settings/machine_profile.h"
#include "transfer/auto_serve_names.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>

#include <thread>
#include <utility>

namespace {

const QString kFoldersLoaded = QStringLiteral("Folders Loaded");

QString with_separator(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Makes the path absolute and resolves "." and "..", so that two paths can be compared as text.
QString clean(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

RemoteReply html_reply(const QString& body) {
    return {true, body, false};
}

RemoteReply text_reply(const QString& body) {
    return {true, body, true};
}

RemoteHandler::RemoteHandler(RemoteHost& host, QObject* parent) : QObject(parent), host_(host) {
    // Fires once, from the event loop, so the step that started it has returned before the work
    // begins.
    InternetTimer.setSingleShot(true);
    InternetTimer.setInterval(10);
    connect(&InternetTimer, &QTimer::timeout, this, &RemoteHandler::InternetTimerTimer);
}

// Runs f on the thread that owns this object and returns its result, blocking the caller
// meanwhile. If the handler is closed, f isn't run and the caller gets a value-initialised result.
template <typename F> auto RemoteHandler::on_main(F f) -> decltype(f()) {
    using Result = decltype(f());
    Result result{};
    if (closed_)
        return result;
    // A blocking queued call to one's own thread would deadlock, so f is called directly. This way
    // doesn't wait for a hold.
    if (QThread::currentThread() == thread())
        return f();
    // The main thread may be closing the server while this request waits for it: once
    // closed, the step does nothing. A step that reaches the main thread while requests
    // are held does not run there; it waits for the release and comes again.
    for (bool ran = false; !ran;) {
        {
            // Waits here in the request's thread, which leaves the main thread free. Closing has
            // to end the wait as well, or the request would hang.
            std::unique_lock lock(hold_mutex_);
            hold_released_.wait(lock, [this] { return !held_ || closed_; });
        }
        // Capturing by reference works because the blocking call keeps this frame alive until the
        // lambda has returned.
        QMetaObject::invokeMethod(
            this,
            [&] {
                {
                    // Asked again because a hold may have begun between the wait above and this
                    // call. Returning with `ran` still false sends the request back to waiting.
                    std::lock_guard lock(hold_mutex_);
                    if (held_ && !closed_)
                        return;
                }
                if (!closed_)
                    result = f();
                ran = true;
            },
            Qt::BlockingQueuedConnection);
    }
    return result;
}

void RemoteHandler::hold(bool held) {
    {
        std::lock_guard lock(hold_mutex_);
        held_ = held;
    }
    if (held)
        return;
    hold_released_.notify_all();
    // The served requests' steps that came meanwhile run now, in the order they came,
    // each once the events of the release have run.
    std::vector<std::function<void()>> waiting;
    waiting.swap(held_steps_);
    for (auto& step : waiting)
        QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

void RemoteHandler::run_step(std::function<void()> step, std::function<void()> closed) {
    if (closed_) {
        closed();
        return;
    }
    // Queued even on this thread: a step never runs inside another one.
    QMetaObject::invokeMethod(
        this,
        [this, step = std::move(step), closed = std::move(closed)]() mutable {
            attempt_step(std::move(step), std::move(closed));
        },
        Qt::QueuedConnection);
}

void RemoteHandler::attempt_step(std::function<void()> step, std::function<void()> closed) {
    if (closed_) {
        closed();
        return;
    }
    bool held = false;
    {
        std::lock_guard lock(hold_mutex_);
        held = held_;
    }
    if (held) {
        // An edit of the whole program is running: the step comes again after it.
        held_steps_.push_back([this, step = std::move(step), closed = std::move(closed)]() mutable {
            attempt_step(std::move(step), std::move(closed));
        });
        return;
    }
    step();
}

void RemoteHandler::serve(const FormFields& fields, const QString& client, ReplyDone done) {
    auto finish = std::make_shared<ReplyDone>(std::move(done));
    const auto closed = [finish] { (*finish)(RemoteReply{}); };
    run_step(
        [this, fields, client, finish, closed] {
            if (fields.empty()) {
                (*finish)(page(QString(), QStringLiteral("List Loaded")));
                return;
            }
            const Step step = begin(fields, client);
            if (!step.wait) {
                (*finish)(step.reply);
                return;
            }
            // A transfer command answers after a second, with the state after its start;
            // the polling timer runs meanwhile on this thread.
            QTimer::singleShot(reply_delay_, this, [this, fields, finish, closed] {
                run_step([this, fields, finish] { (*finish)(after_wait(fields)); }, closed);
            });
        },
        closed);
}

// True for a name that can only mean an entry of one folder: "PART1.NC" passes, while "a/b", "..",
// "~x", ".x", an empty name and one with a NUL don't. Two dots in a row are refused anywhere, so
// "A..B" fails too.
bool RemoteHandler::is_bare_name(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    if (name.contains(QStringLiteral("..")) || name.startsWith(QLatin1Char('~')) ||
        name.startsWith(QLatin1Char('.')))
        return false;
    return !name.contains(QChar(0));
}

QString RemoteHandler::name_field(const FormFields& fields, const QString& key) const {
    // The page's options read "NAME;DETAILS" and carry no value of their own, so a browser
    // posts the whole option text. The name is the part before the first ";". Other
    // clients post bare names, which are taken as they come.
    const QString value = fields.value(key);
    if (page_type_ != QLatin1String("web"))
        return value;
    // "PART1.NC;1200" gives "PART1.NC".
    const qsizetype cut = value.indexOf(QLatin1Char(';'));
    return cut < 0 ? value : value.left(cut);
}

// Compares exactly, so callers pass the command in upper case. Some commands have two spellings
// with one code, and anything not listed is CmdBad.
int RemoteHandler::code_for(const QString& c) {
    static const QList<QPair<QString, int>> table = {
        {QStringLiteral("RESET"), CmdReset},
        {QStringLiteral("SEND"), CmdSend},
        {QStringLiteral("LOG"), CmdLog},
        {QStringLiteral("RECEIVE"), CmdReceive},
        {QStringLiteral("STATUS"), CmdStatus},
        {QStringLiteral("NOTIFY"), CmdNotify},
        {QStringLiteral("MACHINE"), CmdMachine},
        {QStringLiteral("CHANGE MACHINE"), CmdMachine},
        {QStringLiteral("FOLDERS"), CmdFolders},
        {QStringLiteral("REFRESH FOLDERS"), CmdFolders},
        {QStringLiteral("UPLEVEL"), CmdUpLevel},
        {QStringLiteral("UP ONE LEVEL"), CmdUpLevel},
        {QStringLiteral("DOWNLEVEL"), CmdDownLevel},
        {QStringLiteral("VIEWFILE"), CmdViewFile},
        {QStringLiteral("SEARCH"), CmdSearch},
    };
    for (const auto& [name, code] : table)
        if (name == c)
            return code;
    return CmdBad;
}

RemoteReply RemoteHandler::IdHTTPServer1CommandGet(const FormFields& fields,
                                                   const QString& client) {
    if (fields.empty())
        return on_main([&] { return page(QString(), QStringLiteral("List Loaded")); });
    const Step step = on_main([&] { return begin(fields, client); });
    if (!step.wait)
        return step.reply;
    wait_before_reply();
    return on_main([&] { return after_wait(fields); });
}

void RemoteHandler::wait_before_reply() {
    if (QThread::currentThread() != thread()) {
        std::this_thread::sleep_for(reply_delay_);
        return;
    }
    // Called on the main thread itself: the polling timer must still run meanwhile.
    QEventLoop loop;
    // Ends the loop after the delay; until then it handles events, among them InternetTimer's.
    QTimer::singleShot(reply_delay_, &loop, &QEventLoop::quit);
    loop.exec();
}

RemoteHandler::Step RemoteHandler::begin(const FormFields& fields, const QString& client) {
    page_type_ = fields.value(QStringLiteral("pagetype"));
    const QString command = fields.value(QStringLiteral("command"));
    QString folder_name;
    int code = CmdBad;
    const qsizetype folder_at = command.indexOf(QStringLiteral("folder:"));
    if (folder_at >= 0) {
        code = CmdDownLevel;
        if (page_type_ == QLatin1String("web"))
            folder_name = command.mid(folder_at + 7);
    } else {
        code = code_for(command.toUpper());
    }
    // Only a command that the polling timer carries out takes the action over: a page
    // that reads (STATUS, NOTIFY, LOG, a folder) in the moment before a SEND starts must not
    // call that SEND off, nor become its client.
    command_code_ = code;
    const auto take_action = [&] {
        action_code_ = code;
        action_client_ = client;
        action_initiator_.clear();
        InternetTimer.start();
    };
    host_.set_current_machine(name_field(fields, QStringLiteral("machine")));
    details_ = fields.value(QStringLiteral("fd")) == QLatin1String("1");

    const QString filename = name_field(fields, QStringLiteral("filename"));
    switch (code) {
    case CmdReset:
        take_action();
        return {{}, true};
    case CmdSend:
    case CmdReceive: {
        if (host_.sending())
            return {html_reply(in_progress_reply(host_.file_name_box())), false};
        const QString path = full_path(filename);
        if (!is_bare_name(filename) || !inside_program_folders(path))
            return {refused(filename), false};
        host_.set_target_file(path);
        if (code == CmdSend && !QFileInfo::exists(path)) {
            host_.note(QStringLiteral("File not found:") + path);
            return {html_reply(status_reply(host_.status_text(), host_.auto_serve(),
                                            host_.file_name_box())),
                    false};
        }
        take_action();
        return {{}, true};
    }
    case CmdLog:
        return {text_reply(host_.saved_files_log()), false};
    case CmdStatus:
        return {folders(host_.status_text()), false};
    case CmdNotify:
        return {html_reply(
                    status_reply(host_.status_text(), host_.auto_serve(), host_.file_name_box())),
                false};
    case CmdMachine:
        host_.select_machine(name_field(fields, QStringLiteral("machine")));
        return {folders(host_.status_text()), false};
    case CmdFolders:
        return {folders(kFoldersLoaded), false};
    case CmdUpLevel: {
        // The drives view is the top of the list: nothing above it.
        if (host_.current_folder().isEmpty())
            return {folders(kFoldersLoaded), false};
        QDir up(host_.current_folder());
        if (!up.cdUp() || !inside_program_folders(up.absolutePath()))
            return {folders(QStringLiteral("Not above the program folders")), false};
        host_.up_one_level();
        return {folders(kFoldersLoaded), false};
    }
    case CmdDownLevel:
        if (page_type_ == QLatin1String("phone"))
            folder_name = fields.value(QStringLiteral("downfolder"));
        else if (page_type_ != QLatin1String("web"))
            folder_name.clear();
        return {open_folder(folder_name), false};
    case CmdViewFile: {
        const QString path = full_path(filename);
        if (!is_bare_name(filename) || !inside_program_folders(path))
            return {refused(filename), false};
        return {text_reply(file_view(path)), false};
    }
    case CmdSearch:
        return {search(fields.value(QStringLiteral("mask"))), false};
    default: {
        RemoteReply r = html_reply(full_page(page_data(false, {}, QStringLiteral("Bad Command"))));
        return {r, false};
    }
    }
}

RemoteReply RemoteHandler::after_wait(const FormFields& fields) {
    // The command that waited is the one this request carries, whatever came since.
    const QString command = fields.value(QStringLiteral("command")).toUpper();
    // Read from the fields because action_code_ is set to 0 when the timer fires. A reset answers
    // with the whole page and its lists, a send or receive with the short status.
    if (code_for(command) == CmdReset)
        return page(name_field(fields, QStringLiteral("filename")), host_.status_text());
    return html_reply(status_reply(host_.status_text(), host_.auto_serve(), host_.file_name_box()));
}

// Without options the lists, the selection and the details flag keep their defaults, and only
// status, file box and auto-serve are filled in.
PageData RemoteHandler::page_data(bool with_options, const QString& selected,
                                  const QString& status) const {
    PageData d;
    d.with_options = with_options;
    if (with_options) {
        d.machines = host_.machines();
        // Is -1 when the selector's text isn't among the machines.
        d.selected_machine = int(d.machines.indexOf(host_.machine_selector_text()));
        d.default_ext = host_.profile().DefaultExt;
        d.entries = host_.entries();
        d.selected_file = selected;
        d.details = details_;
    }
    d.auto_serve = host_.auto_serve();
    d.status = status;
    d.file_box = host_.file_name_box();
    return d;
}

RemoteReply RemoteHandler::page(const QString& selected, const QString& status) const {
    return html_reply(full_page(page_data(true, selected, status)));
}

RemoteReply RemoteHandler::folders(const QString& status) const {
    return html_reply(folders_page(page_data(true, host_.file_name_box(), status),
                                   host_.current_folder(), page_type_));
}

RemoteReply RemoteHandler::refused(const QString& name) const {
    return text_reply(QStringLiteral("Name refused: ") + name);
}

// Tries the name as a subfolder of the folder shown, then as a caption in the list. Each way
// checks that the target is a folder and lies among the program folders before the host moves
// there.
RemoteReply RemoteHandler::open_folder(const QString& name) {
    // No name shows the current folder again.
    if (name.isEmpty())
        return folders(kFoldersLoaded);
    // A subfolder of the folder shown; in the drives view there is none.
    const QString base = host_.current_folder();
    if (!base.isEmpty() && is_bare_name(name)) {
        const QString target = with_separator(with_separator(base) + name);
        if (QFileInfo(target).isDir()) {
            if (!inside_program_folders(target))
                return text_reply(QStringLiteral("Folder refused: ") + name);
            host_.show_folder(target);
            return folders(kFoldersLoaded);
        }
    }
    // Otherwise an entry of the list whose caption is the name (a mount point of the drives
    // view). Its caption came from the list, so it may hold separators; where it leads
    // must still lie among the program folders.
    for (const PageEntry& e : host_.entries()) {
        if (!e.folder || e.name != name)
            continue;
        // Leaves the loop for the test below, which refuses the name: is_bare_name() accepts no
        // leading "." or "~".
        if (e.name.startsWith(QLatin1Char('.')) || e.name.startsWith(QLatin1Char('~')))
            break;
        // An entry with its own path leads there, whatever its caption; one without is taken as a
        // child of the current folder.
        const QString target = e.path.isEmpty() ? with_separator(base) + e.name : e.path;
        if (!QFileInfo(target).isDir())
            return {};
        if (!inside_program_folders(target))
            return text_reply(QStringLiteral("Folder refused: ") + name);
        host_.show_folder(with_separator(target));
        return folders(kFoldersLoaded);
    }
    if (!is_bare_name(name))
        return text_reply(QStringLiteral("Folder refused: ") + name);
    // A bare name that matches nothing gets a default reply instead of a refusal.
    return {};
}

// A mask without a star matches by its beginning: "O1" becomes "O1*", while "*7" stays as it is.
// An empty mask sets no filter.
RemoteReply RemoteHandler::search(QString mask) {
    if (!mask.isEmpty() && !mask.contains(QLatin1Char('*')))
        mask += QLatin1Char('*');
    host_.set_filter(mask);
    // The page has to be built while the filter is set; the reply already holds its text when the
    // filter is cleared.
    const RemoteReply reply = folders(QStringLiteral("Search: ") + mask);
    // The search lasts for this one reply.
    host_.set_filter(QString());
    return reply;
}

// Completes the name by the machine's profile and puts it in the current folder, unless the
// completed name already has a slash. In the drives view the result is empty, which
// inside_program_folders() refuses.
QString RemoteHandler::full_path(const QString& name) const {
    QString path = complete_file_name(name, host_.profile());
    if (!path.contains(QLatin1Char('/'))) {
        // The drives view has no folder to put a bare name in.
        const QString folder = host_.current_folder();
        path = folder.isEmpty() ? QString() : with_separator(folder) + path;
    }
    return path;
}

// True for a program folder itself or anything below it, compared as cleaned text. With the folder
// "/nc/prog", "/nc/prog/a.nc" passes, "/nc/prog2/a.nc" fails because the prefix ends in a
// separator, and "/nc/prog/../x" is cleaned to "/nc/x" and fails.
bool RemoteHandler::inside_program_folders(const QString& path) const {
    if (path.isEmpty())
        return false;
    const QString p = clean(path);
    for (const QString& folder : host_.program_folders()) {
        if (folder.isEmpty())
            continue;
        const QString f = clean(folder);
        if (p == f || p.startsWith(with_separator(f)))
            return true;
    }
    return false;
}

// Selects the machine the last request named, if any. When it is already the selected one nothing
// happens, so a running selection isn't made again.
void RemoteHandler::machine_switch() {
    const QString name = host_.current_machine();
    if (name.isEmpty() || name == host_.machine_selector_text())
        return;
    host_.clear_cancel();
    host_.select_machine(name);
}

void RemoteHandler::InternetTimerTimer() {
    InternetTimer.stop();
    // A send runs inside this call for as long as it lasts; a request arriving meanwhile
    // sets its own code, which must not be wiped when the send returns.
    const int action = action_code_;
    action_code_ = 0;
    // The journal names the remote page and the client as who started the transfer.
    const QString initiator = !action_initiator_.isEmpty() ? std::exchange(action_initiator_, {})
                              : action_client_.isEmpty()
                                  ? QStringLiteral("remote page")
                                  : QStringLiteral("remote page ") + action_client_;
    switch (action) {
    case CmdReset:
        host_.clear_cancel();
        host_.clear_editor();
        machine_switch();
        host_.clear_file_name_box();
        break;
    case CmdReceive:
        host_.clear_cancel();
        machine_switch();
        host_.show_file_name(QFileInfo(host_.target_file()).fileName());
        host_.set_initiator(initiator);
        host_.receive_start();
        break;
    case CmdSend: {
        machine_switch();
        const QString target = host_.target_file();
        if (!QFileInfo::exists(target) || !host_.load_file(target)) {
            host_.note(T("T_CANT_FIND") + QLatin1Char(' ') + T("T_FILENAME"));
            break;
        }
        host_.set_initiator(initiator);
        host_.send_start();
        break;
    }
    default:
        break;
    }
}

// ---- the dashboard and the API -------------------------------------------------------

void RemoteHandler::attach_board(std::shared_ptr<StationBoard> board) {
    {
        std::lock_guard lock(board_mutex_);
        board_ = std::move(board);
    }
    QMetaObject::invokeMethod(this, &RemoteHandler::publish, Qt::QueuedConnection);
}

void RemoteHandler::state_changed() {
    publish();
}

void RemoteHandler::transfer_began(bool) {
    publish();
}

void RemoteHandler::transfer_ended(bool) {
    publish();
}

void RemoteHandler::transfer_moved() {
    publish();
}

void RemoteHandler::publish() {
    std::shared_ptr<StationBoard> board;
    {
        std::lock_guard lock(board_mutex_);
        board = board_;
    }
    if (!board)
        return;
    if (!host_.listed()) {
        board->remove(this);
        return;
    }
    StationSnapshot s;
    host_.describe(s);
    board->publish(this, s);
}

namespace {

RemoteHandler::ApiResult api_error(int status, const QString& text) {
    return {status, QJsonObject{{QStringLiteral("error"), text}}};
}

} // namespace

void RemoteHandler::api_send(const QString& path, const QString& who, const ApiDone& done) {
    if (host_.sending())
        return done(api_error(409, QStringLiteral("A send is under way")));
    if (!inside_program_folders(path))
        return done(api_error(403, QStringLiteral("Not inside the program folders")));
    if (!QFileInfo(path).isFile())
        return done(api_error(404, QStringLiteral("No such program")));
    // The station keeps its machine: no switch comes with the API's commands.
    host_.set_current_machine(host_.machine_selector_text());
    host_.set_target_file(path);
    action_code_ = CmdSend;
    action_client_.clear();
    action_initiator_ = who;
    InternetTimer.start();
    publish();
    done({202, QJsonObject{{QStringLiteral("station"), host_.machine_selector_text()},
                           {QStringLiteral("action"), QStringLiteral("send")},
                           {QStringLiteral("program"), path}}});
}

void RemoteHandler::api_receive(const QString& path, const QString& who, const ApiDone& done) {
    if (host_.sending())
        return done(api_error(409, QStringLiteral("A send is under way")));
    if (!inside_program_folders(path) || !QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return done(api_error(403, QStringLiteral("Not inside the program folders")));
    host_.set_current_machine(host_.machine_selector_text());
    host_.set_target_file(path);
    action_code_ = CmdReceive;
    action_client_.clear();
    action_initiator_ = who;
    InternetTimer.start();
    publish();
    done({202, QJsonObject{{QStringLiteral("station"), host_.machine_selector_text()},
                           {QStringLiteral("action"), QStringLiteral("receive")},
                           {QStringLiteral("program"), path}}});
}

void RemoteHandler::api_abort(const ApiDone& done) {
    // A command the polling timer has not started yet goes with what runs.
    InternetTimer.stop();
    action_code_ = 0;
    action_initiator_.clear();
    host_.clear_cancel();
    publish();
    done({200, QJsonObject{{QStringLiteral("station"), host_.machine_selector_text()},
                           {QStringLiteral("action"), QStringLiteral("abort")}}});
}
