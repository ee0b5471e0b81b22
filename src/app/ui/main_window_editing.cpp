// The main window's editing tools: renumbering, printing, address highlighting.
#include "app/ui/main_window.h"
#include "app/ui/main_window_remote.h"
#include "browser/ui/file_list.h"
#include "core/timer_hold.h"
#include "editing/address_highlight.h"
#include "editing/line_store.h"
#include "editing/program_file.h"
#include "editing/renumber.h"
#include "editing/ui/address_formatter.h"
#include "editing/ui/nc_editor.h"
#include "editing/ui/print_columns.h"
#include "editing/ui/program_printer.h"
#include "i18n/text_table.h"
#include "settings/profile_store.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>

void TPunch_d::attach_editing() {
    highlight_ = std::make_unique<AddressHighlight>();
    address_formatter_ = std::make_unique<AddressFormatter>(
        *highlight_, [this] { return profiles_->profile().UseColorHighlight && !state_.sending; });
    Memo1->set_line_style_hook(
        [this](int, const QString& text) { return address_formatter_->format(text); },
        [this] { return quint64(address_formatter_->active()); });

    print_columns_ = new TPrint_Columns(this);
    connect(print_columns_, &TPrint_Columns::printRequested, this, &TPunch_d::print_columns_chosen);
    connect(Renumber2, &QAction::triggered, this, &TPunch_d::Renumber2Click);
    renumber_command = [this] { Renumber2Click(); };
    connect(PrintWindowButton, &QPushButton::clicked, this, &TPunch_d::PrintWindowButtonClick);
    connect(PrintFileButton, &QPushButton::clicked, this, &TPunch_d::PrintFileButtonClick);

    choose_printer = [this](QPrinter& printer) {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (!info.isNull()) {
            printer.setPrinterName(info.printerName());
            return true;
        }
        // No printer on this machine: the operator may keep the pages as a PDF file.
        const QString base = print_file_.isEmpty() ? state_.current_file : print_file_;
        const QString name = base.isEmpty()
                                 ? QStringLiteral("program.pdf")
                                 : QFileInfo(base).completeBaseName() + QStringLiteral(".pdf");
        const QString folder =
            base.isEmpty() ? profiles_->profile().DefaultDir : QFileInfo(base).absolutePath();
        const QString path = ask_save_path(folder, name, QStringLiteral("PDF Files (*.pdf)"));
        if (path.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        return true;
    };
}

void TPunch_d::rebuild_highlight_table(const MachineProfile& profile) {
    highlight_->rebuild(profile);
    Memo1->restyle();
}

// ---- renumbering -------------------------------------------------------------------

bool TPunch_d::held_during_renumber(const QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

void TPunch_d::Renumber2Click() {
    if (renumbering_)
        return;
    MachineProfile& profile = profiles_->profile();
    if (profile.EndCommentChar.isEmpty())
        profile.EndCommentChar = QStringLiteral(")");
    state_.stop_request = false;
    escape_pressed_ = false;
    renumbering_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The keyboard is looked at every tenth of a second of work: often enough for Escape
    // to answer at once, seldom enough to cost nothing. The renumber writes its lines back
    // over the editor's, so nothing else may change the program meanwhile: the window's
    // input other than Escape is dropped, data from the serial port stays queued, timers
    // (the remote page's actions, Auto Serve, the port's recovery) and remote requests
    // wait until the renumber has ended, and then run. The first look comes early, after
    // a thousand lines, so an Escape already waiting is seen before much is changed.
    TimerHold held_timers;
    remote_link_->handler().hold(true);
    QElapsedTimer since_look;
    since_look.start();
    int lines = 0;
    bool first_look = true;
    const auto stop = [&] {
        if ((++lines & 1023) == 0 && (first_look || since_look.elapsed() >= 100)) {
            first_look = false;
            QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
            since_look.restart();
            if (escape_pressed_) {
                escape_pressed_ = false;
                state_.stop_request = true;
            }
        }
        return state_.stop_request;
    };
    renumber(*Memo1, profile, stop);
    remote_link_->handler().hold(false);
    QApplication::restoreOverrideCursor();
    renumbering_ = false;
}

// ---- printing ----------------------------------------------------------------------

void TPunch_d::PrintWindowButtonClick() {
    if (Memo1->line_count() == 0) {
        show_message(T("T_NOTHING_IN_EDIT_WINDOW"), QString(), MT_INFO);
        return;
    }
    print_file_.clear();
    print_columns_->open();
}

void TPunch_d::PrintFileButtonClick() {
    if (FileList->selected_count() < 1) {
        show_message(T("T_NO_FILE_SELECTED"), QString(), MT_INFO);
        return;
    }
    const QFileInfo info(FileList->selected_path());
    if (!info.exists() || info.isDir())
        return;
    print_file_ = info.absoluteFilePath();
    print_columns_->open();
}

void TPunch_d::print_columns_chosen(int columns) {
    // The choice is the machine's from now on; saving the configuration keeps it.
    profiles_->profile().PrintColumns = columns;

    PrintSource source;
    LineStore file_lines;
    if (print_file_.isEmpty()) {
        // The header names what the editor holds: its file, else that it is not saved.
        source.file_name = !state_.current_file.isEmpty()          ? state_.current_file
                           : !FilenameDisplayBox->text().isEmpty() ? FilenameDisplayBox->text()
                                                                   : QStringLiteral("(not saved)");
        source.line_count = Memo1->line_count();
        source.line = [this](qint64 i) { return Memo1->line(int(i) + 1); };
        const qint64 eol = Memo1->file_format().eol.size();
        for (int n = 1; n <= Memo1->line_count(); ++n)
            source.total_size += Memo1->lines().line_length(n - 1) + eol;
    } else {
        QString error;
        std::optional<LoadedProgram> loaded = load_program_file(print_file_, &error);
        if (!loaded) {
            show_message(error, QString(), MT_INFO);
            return;
        }
        source.file_name = print_file_;
        source.total_size = loaded->bytes.size();
        const bool latin1 = loaded->format.latin1;
        file_lines.load(std::move(loaded->bytes), latin1);
        source.line_count = file_lines.is_empty() ? 0 : file_lines.line_count();
        source.line = [&file_lines](qint64 i) { return file_lines.line(int(i)); };
    }

    QPrinter printer(QPrinter::HighResolution);
    if (!choose_printer || !choose_printer(printer))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int pages = print_program(printer, source, columns, profiles_->globals().PrintMargin);
    QApplication::restoreOverrideCursor();
    if (pages == 0)
        show_message(QStringLiteral("The printer could not be started"), printer.printerName(),
                     MT_INFO);
}
