/*
 * Turns requests from the session bus into the window's own actions, mostly by calling the same
 * click handlers and engines the operator uses, so both routes share one editor, state and port.
 * attach_automation builds the host and the link to the external editor, and has to run before
 * start_automation or corvid, which dereference them. start_automation then puts a server on top
 * of the host and ties it to the transfer events; stop_automation undoes that in reverse, while
 * the host stays for a later start.
 */
#include "app/ui/main_window.h"

#include "automation/automation_host.h"
#include "automation/automation_server.h"
#include "automation/corvid_link.h"
#include "automation/send_line_queue.h"
#include "automation/varnele_object.h"
#include "editing/program_file.h"
#include "editing/ui/nc_editor.h"
#include "serial/comm_port.h"
#include "settings/profile_store.h"
#include "transfer/auto_serve.h"
#include "transfer/receive_engine.h"
#include "transfer/send_engine.h"
#include "transfer/transfer_events.h"

#include <QAction>
#include <QComboBox>
#include <QDBusConnection>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

// Other programs drive the window: the automation objects on the session bus act on it
// through this host, and the File menu's "Corvid" commands reach the external editor.

class MainWindowAutomation : public AutomationHost {
public:
    explicit MainWindowAutomation(TPunch_d& w) : w_(w) {}

    // State, profile and editor text are handed out by reference: a change made through them is a
    // change to the window's own data, not to a copy.
    MainState& state() override { return w_.state_; }
    MachineProfile& profile() override { return w_.profiles_->profile(); }
    ProgramText& text() override { return *w_.Memo1; }

    QString data_folder() const override { return w_.data_folder(); }
    QStringList stations() const override { return w_.served_paths_; }
    // An empty text means success, anything else is the reason. The editor is touched only once
    // the file has been read, and the current file and the name box are not set here;
    // set_current_file does that.
    QString load_file(const QString& path) override {
        QString error;
        auto loaded = load_program_file(path, &error);
        if (!loaded)
            return error;
        w_.Memo1->load_program(std::move(*loaded));
        return {};
    }

    QString save_file(const QString& path) override {
        QString error;
        if (!w_.Memo1->save_program(path, &error))
            return error;
        w_.events_->editor_saved(QFileInfo(path).absoluteFilePath());
        return {};
    }

    // The journal names D-Bus as who started it; a start that did not happen (unsaved text
    // in the way) leaves no name for the next.
    void send() override {
        w_.events_->next_initiator = QStringLiteral("D-Bus");
        w_.SendButtonClick();
        w_.events_->next_initiator.clear();
    }
    void receive() override {
        w_.events_->next_initiator = QStringLiteral("D-Bus");
        w_.ReceiveButtonClick();
        w_.events_->next_initiator.clear();
    }
    void save() override { w_.SaveButtonClick(); }

    // Both directions are reported as cancelled, whichever was running. The stop request is set
    // and the queued lines dropped before wake, so whatever it releases already finds the request
    // and an empty queue.
    void abort() override {
        w_.events_->transfer_ended(TransferKind::Send, TransferOutcome::Cancelled);
        w_.events_->transfer_ended(TransferKind::Receive, TransferOutcome::Cancelled);
        w_.state_.stop_request = true;
        // The host exists from attach_automation on, but the server only while it is started.
        if (w_.automation_)
            w_.automation_->line_queue().clear();
        w_.send_->wake();
        w_.comm_->comm_close();
        w_.comm_->comm_open();
        w_.enable_buttons();
    }

    // True says only that the command was run: a renumber cut short by Escape, or refused because
    // one is already running, gives true as well.
    bool renumber() override {
        if (!w_.renumber_command)
            return false;
        w_.renumber_command();
        return true;
    }

    void clear() override {
        w_.Memo1->cut();
        w_.Memo1->clear();
        // The mark is taken off after the text is emptied, so that the emptying itself does not
        // leave a blank editor counted as unsaved.
        w_.Memo1->set_modified(false);
        w_.state_.current_file.clear();
        w_.FilenameDisplayBox->clear();
    }

    void close() override {
        // After the reply: closing may ask about unsaved text.
        QTimer::singleShot(0, &w_, &QWidget::close);
    }

    int send_line(const QByteArray& line) override { return w_.send_->punch_line_main(line); }

    QString status_text() const override { return w_.status_text(); }
    void note(const QString& text) override { w_.note(text); }
    // There is one listener; a later call replaces the earlier one.
    void watch_status(std::function<void(const QString&)> changed) override {
        w_.status_to_automation = std::move(changed);
    }

    QStringList machine_entries() const override {
        QStringList names;
        for (int i = 0; i < w_.MachineDropdown->count(); ++i)
            names.append(w_.MachineDropdown->itemText(i));
        return names;
    }

    void set_machine_entries(const QStringList& names) override {
        // The stored machine list is not changed; the selector keeps the machine in use
        // selected while it is among the new entries.
        QComboBox* box = w_.MachineDropdown;
        box->blockSignals(true);
        box->clear();
        box->addItems(names);
        // A machine missing from the new entries gives -1, which leaves nothing selected: with A,
        // B, C and B in use the index is 1, with D in use it is -1.
        box->setCurrentIndex(int(names.indexOf(w_.state_.current_machine)));
        box->blockSignals(false);
    }

    QString machine_text() const override { return w_.MachineDropdown->currentText(); }

    // The whole name must match, capitals included: "MILL" does not find "Mill", and the selection
    // then stays as it was.
    bool select_machine(const QString& name) override {
        const int index =
            w_.MachineDropdown->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (index < 0)
            return false;
        // With signals blocked the change handler runs once, by the direct call below, even when
        // the entry was already selected and the box would have signalled nothing.
        w_.MachineDropdown->blockSignals(true);
        w_.MachineDropdown->setCurrentIndex(index);
        w_.MachineDropdown->blockSignals(false);
        w_.MachineDropdownChange();
        return true;
    }

    void set_current_file(const QString& path) override {
        w_.state_.current_file = path;
        w_.FilenameDisplayBox->setText(QFileInfo(path).fileName());
    }

    qint64 window_handle() override { return qint64(w_.winId()); }

    void restore_window() override {
        // A window that is not minimized is left alone, since showNormal would also take a
        // maximized one out of that state.
        if (w_.isMinimized())
            w_.showNormal();
    }

    QString clear_and_load(const QString& path) override {
        // The file is read before the editor is cleared, so that a file that cannot be
        // loaded costs the operator nothing.
        QString error;
        auto loaded = load_program_file(path, &error);
        if (!loaded)
            return error;
        w_.clear_button();
        w_.Memo1->load_program(std::move(*loaded));
        // Kept as an absolute path, so a relative request still names the same file if the working
        // directory changes; the box shows just the last part, O7.txt for nc/O7.txt.
        w_.state_.current_file = QFileInfo(path).absoluteFilePath();
        w_.FilenameDisplayBox->setText(QFileInfo(path).fileName());
        return {};
    }

private:
    TPunch_d& w_;
};

void TPunch_d::attach_automation() {
    automation_host_ = std::make_unique<MainWindowAutomation>(*this);
    corvid_ = std::make_unique<CorvidLink>(*ctx_, *events_, *send_, QDBusConnection::sessionBus());
    corvid_->show_file_name = [this](const QString& name) { FilenameDisplayBox->setText(name); };
    connect(LoadFromCorvid1, &QAction::triggered, this,
            [this] { corvid_->LoadFromCorvid1Click(); });
    connect(SendToCorvid1, &QAction::triggered, this, [this] { corvid_->SendToCorvid1Click(); });
    connect(DNCFromCorvid1, &QAction::triggered, this, [this] { corvid_->DNCFromCorvid1Click(); });
    // The commands become available only here, once the link they call exists.
    for (QAction* a : {LoadFromCorvid1, SendToCorvid1, DNCFromCorvid1})
        a->setEnabled(true);
}

bool TPunch_d::start_automation(QString* error) {
    automation_ =
        std::make_unique<AutomationServer>(*automation_host_, QDBusConnection::sessionBus());
    if (!automation_->start(error)) {
        // Dropping the failed server keeps automation() null, and the transfer events are attached
        // only after a successful start.
        automation_.reset();
        return false;
    }
    attach_transfer_events(automation_->events(), *events_, *serve_);
    return true;
}

void TPunch_d::stop_automation() {
    // Detached before the server goes, so the transfer events no longer lead to an object about to
    // be destroyed.
    if (events_ && serve_)
        detach_transfer_events(*events_, *serve_);
    automation_.reset();
}

AutomationServer* TPunch_d::automation() const {
    return automation_.get();
}

CorvidLink& TPunch_d::corvid() {
    return *corvid_;
}
