#include "app/ui/main_window.h"

#include "app/help.h"
#include "app/program_file.h"
#include "app/startup.h"
#include "app/ui/about_box.h"
#include "app/ui/help_window.h"
#include "app/ui/nc_editor.h"
#include "app/ui/widget_message_box.h"
#include "i18n/text_table.h"
#include "serial/comm_port.h"
#include "serial/posix_serial_device.h"
#include "settings/ini_file.h"
#include "settings/profile_store.h"
#include "transfer/auto_serve.h"
#include "transfer/binary_transfer.h"
#include "transfer/qt_sound_player.h"
#include "transfer/receive_engine.h"
#include "transfer/send_engine.h"
#include "transfer/transfer_events.h"
#include "transfer/transfer_context.h"
#include "transfer/ui/binary_receive_form.h"

#include <QApplication>
#include <QBoxLayout>
#include <QPushButton>
#include <QMenuBar>
#include <QStyle>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>

TPunch_d::TPunch_d(const QString& data_folder, const CommandLine& command_line,
                   MessageBoxView* box, std::unique_ptr<SerialDevice> device, QWidget* parent)
    : QMainWindow(parent), data_folder_(data_folder), command_line_(command_line),
      own_box_(box ? nullptr : std::make_unique<WidgetMessageBox>(this)),
      messenger_(remote_, *this, box ? *box : *own_box_),
      profiles_(std::make_unique<ProfileStore>(data_folder_, state_, messenger_, remote_, *this)) {
    if (!device)
        device = std::make_unique<PosixSerialDevice>();
    comm_ = std::make_unique<CommPort>(std::move(device), state_, profiles_->profile(), *this,
                                       messenger_);
    comm_->hooks.clear_cancel = [this] { ClearButtonClick(); };
    ask_yes_no = [this](const QString& caption, const QString& text) {
        return QMessageBox::question(this, caption, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    ask_save_path = [this](const QString& folder, const QString& name, const QString& filter) {
        QFileDialog dlg(this, QString(), folder, filter);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
        dlg.selectFile(name);
        const QString ext = filter.section(QLatin1String("(*."), 1, 1).section(QLatin1Char(')'), 0, 0);
        if (!ext.isEmpty() && !ext.contains(QLatin1Char('*')))
            dlg.setDefaultSuffix(ext);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()
                   ? dlg.selectedFiles().first()
                   : QString();
    };
    build_controls();
    build_menus();
    attach_engines();
    FormCreate();
}

TPunch_d::~TPunch_d() {
    // Child windows that hold references to the engines go before the engines do.
    delete binary_form_;
    delete help_window_;
    qApp->removeEventFilter(this);
}

// The transfer engines work on the window through the context; each engine's menu
// entries and buttons are connected here.
void TPunch_d::attach_engines() {
    ctx_ = std::make_unique<TransferContext>(TransferContext{
        state_, profiles_->profile(), *comm_, *Memo1, *this, messenger_, *this, data_folder_});

    sounds_ = std::make_unique<QtSoundPlayer>();
    events_ = std::make_unique<TransferEvents>(*ctx_, *sounds_);
    send_ = std::make_unique<SendEngine>(*ctx_, *events_);
    receive_ = std::make_unique<ReceiveEngine>(*ctx_, *events_, remote_);
    serve_ = std::make_unique<AutoServe>(*ctx_, *events_, *receive_, remote_);

    send_->escape_pressed = [this] { return escape_pressed(); };
    send_->reset_receive_side = [this] { receive_->note_send_start(); };
    send_->show_direct_file = [this](const QString& path) {
        FilenameDisplayBox->setText(QFileInfo(path).fileName());
    };
    receive_->hooks.on_xon = [this] { send_->flow().on_xon(); };
    receive_->hooks.on_xoff = [this] { send_->flow().on_xoff(); };
    receive_->hooks.show_file_name = [this](const QString& name) {
        FilenameDisplayBox->setText(name);
    };
    receive_->hooks.offer_save = [this] { check_if_file_saved(); };
    serve_->send_start = [this] { send_->SendButtonClick(); };
    close_direct_files = [this] {
        send_->close_direct_file();
        receive_->close_direct_file();
    };
    start_auto_serve_wait = [this] { serve_->wait_for_command(); };
    auto_serve_reset = [this] { serve_->reset(); };
    stop_receive_timers = [this](bool silence_only) { receive_->stop_timers(silence_only); };
    on_closing = [this] { receive_->set_closing(true); };
    connect(SendButton, &QPushButton::clicked, this, &TPunch_d::SendButtonClick);
    connect(ReceiveButton, &QPushButton::clicked, this, &TPunch_d::ReceiveButtonClick);
    connect(Send1, &QAction::triggered, this, &TPunch_d::Send1Click);
    connect(Receive1, &QAction::triggered, this, &TPunch_d::Receive1Click);
    for (QWidget* b : {static_cast<QWidget*>(SendButton), static_cast<QWidget*>(ReceiveButton)})
        b->setEnabled(true);
    Send1->setEnabled(true);
    Receive1->setEnabled(true);

    binary_ = std::make_unique<BinaryTransfer>(*ctx_);
    receive_->hooks.binary_transfer_running = [this] { return binary_->binary_transfer(); };
    binary_->ask_open_path = [this](const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(this, QString(), folder, filter);
    };
    binary_->escape_check = [this] { return escape_pressed(); };
    binary_->show_file_name = [this](const QString& p) { FilenameDisplayBox->setText(p); };
    binary_form_ = new TBinaryReceiveForm(*binary_, this);
    binary_form_->ask_save_path = [this](const QString& current) {
        return ask_save_path(profiles_->profile().DefaultSaveDir, current,
                             QStringLiteral("All Files (*)"));
    };
    connect(SendBinary1, &QAction::triggered, this, [this] { binary_->SendBinary1Click(); });
    connect(ReceiveBinary1, &QAction::triggered, this, [this] { binary_form_->run_modal(); });
    SendBinary1->setEnabled(true);
    ReceiveBinary1->setEnabled(true);
}

// ---- creation ----------------------------------------------------------------------

void TPunch_d::FormCreate() {
    state_ = MainState{};
    state_.sending = false;

    read_ini_at_start();

    state_.leader_char = 0;
    if (command_line_.minimized)
        setWindowState(Qt::WindowMinimized);
    QApplication::setApplicationDisplayName(state_.current_machine + QStringLiteral(" DNC"));
    if (!command_line_.file.isEmpty())
        load_into_editor(command_line_.file);
    http_port_ = command_line_.http_port.value_or(remote_.ip_port.toInt() > 0
                                                      ? remote_.ip_port.toInt()
                                                      : 8081);
    led(true);
    update_caption();
}

void TPunch_d::finish_start() {
    // What creating the configuration used to do: the first profile, the port, and from
    // now on a machine change is acted upon.
    profiles_->read_setting_values(MachineDropdown->currentText());
    if (!comm_->device().is_open())
        comm_->comm_open();
    state_.settings_ready = true;
    // The file list opens on the machine's read folder when it has one.
    const QString dir = profiles_->profile().DefaultDir;
    if (!dir.isEmpty() && QFileInfo(dir).isDir()) {
        FileList->setRootIndex(file_model_->setRootPath(dir));
        update_caption();
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TPunch_d::read_ini_at_start() {
    const QString ini_path = data_folder_ + QStringLiteral("DNC.ini");
    if (!QFileInfo::exists(ini_path)) {
        // The path goes into the title: while the remote control is on, only the title is
        // shown (on the status line).
        show_message(T("T_CANT_FIND_INI_FILE") + QLatin1Char(' ') + ini_path, QString(), MT_INFO);
        return;
    }
    QString error;
    const IniFile ini = IniFile::load(ini_path, &error);
    profiles_->read_global_settings();
    TextTable::instance().load_language(profiles_->globals().LanguageFile, data_folder_);
    set_main_form_language();

    const QStringList machines = machine_names(ini);
    MachineDropdown->blockSignals(true);
    MachineDropdown->clear();
    MachineDropdown->addItems(machines);
    MachineDropdown->setMaxVisibleItems(machine_dropdown_rows(int(machines.size())));
    const QString cli_file = command_line_.file;
    const StartMachine start = choose_start_machine(
        machines, ini.value(QStringLiteral("Varnel"), QStringLiteral("LastMachine")),
        command_line_.machine, cli_file, !cli_file.isEmpty() && QFileInfo::exists(cli_file));
    MachineDropdown->setCurrentIndex(start.index);
    MachineDropdown->blockSignals(false);
    state_.current_machine = MachineDropdown->currentText();
    command_line_.file = start.file_to_load;

    const GlobalSettings& g = profiles_->globals();
    Memo1->setReadOnly(g.EditorReadOnly);
    apply_window_color(g.WindowColor);
    remote_.use_internet_server = g.UseInternetServer;
    remote_.ip_port = g.IPPort;
    remote_.ip_address = g.IPAddress;
}

void TPunch_d::build_controls() {
    setMinimumSize(666, 432);
    resize(900, 620);

    Panel1 = new QWidget;
    auto* left = new QVBoxLayout(Panel1);
    left->setContentsMargins(4, 4, 4, 4);
    ShortcutDropdown = new QComboBox;
    file_model_ = new QFileSystemModel(this);
    file_model_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDot);
    file_model_->setNameFilterDisables(false);
    FileList = new QListView;
    FileList->setModel(file_model_);
    FileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FileList->setDragEnabled(true);
    auto* filter_row = new QHBoxLayout;
    FilterEdit = new QLineEdit;
    ClearFilterButton = new QPushButton(QStringLiteral("X"));
    ClearFilterButton->setFixedWidth(28);
    filter_row->addWidget(FilterEdit);
    filter_row->addWidget(ClearFilterButton);
    LevelUpButton = new QPushButton;
    GetButton = new QPushButton;
    PrintFileButton = new QPushButton;
    SetupSheetButton = new QPushButton;
    left->addWidget(ShortcutDropdown);
    left->addWidget(FileList, 1);
    left->addLayout(filter_row);
    left->addWidget(LevelUpButton);
    left->addWidget(GetButton);
    left->addWidget(PrintFileButton);
    left->addWidget(SetupSheetButton);

    TntPanel2 = new QWidget;
    TntPanel2->setMinimumWidth(300);
    auto* right = new QVBoxLayout(TntPanel2);
    right->setContentsMargins(4, 4, 4, 4);
    Label1 = new QLabel;
    StatusLabel = new QLabel;
    QFont bold = StatusLabel->font();
    bold.setBold(true);
    StatusLabel->setFont(bold);
    SubProgramLabel = new QLabel;
    XONLED = new QLabel;
    XONLED->setFixedSize(16, 16);
    auto* status_row = new QHBoxLayout;
    status_row->addWidget(StatusLabel, 1);
    status_row->addWidget(SubProgramLabel);
    status_row->addWidget(XONLED);
    Label5 = new QLabel;
    MachineDropdown = new QComboBox;
    MachineDropdown->setMinimumContentsLength(16);
    Label4 = new QLabel;
    FilenameDisplayBox = new QLineEdit;
    FilenameDisplayBox->setReadOnly(true);
    auto* machine_row = new QHBoxLayout;
    machine_row->addWidget(Label5);
    machine_row->addWidget(MachineDropdown, 1);
    machine_row->addWidget(Label4);
    machine_row->addWidget(FilenameDisplayBox, 1);
    Memo1 = new NcEditor;
    auto* button_row = new QHBoxLayout;
    ReceiveButton = new QPushButton;
    SaveButton = new QPushButton;
    SendButton = new QPushButton;
    ClearButton = new QPushButton;
    PrintWindowButton = new QPushButton;
    CloseButton = new QPushButton;
    for (QPushButton* b :
         {ReceiveButton, SaveButton, SendButton, ClearButton, PrintWindowButton, CloseButton})
        button_row->addWidget(b);
    right->addWidget(Label1);
    right->addLayout(status_row);
    right->addLayout(machine_row);
    right->addWidget(Memo1, 1);
    right->addLayout(button_row);

    Splitter1 = new QSplitter;
    Splitter1->addWidget(Panel1);
    Splitter1->addWidget(TntPanel2);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({357, 543});
    setCentralWidget(Splitter1);

    // Transfers, printing and the file browser's extras arrive with their engines; until
    // then their buttons are present but do nothing.
    connect(GetButton, &QPushButton::clicked, this, &TPunch_d::GetButtonClick);
    connect(SaveButton, &QPushButton::clicked, this, &TPunch_d::SaveButtonClick);
    connect(ClearButton, &QPushButton::clicked, this, &TPunch_d::ClearButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
    connect(MachineDropdown, &QComboBox::currentIndexChanged, this,
            &TPunch_d::MachineDropdownChange);
    connect(FileList, &QListView::doubleClicked, this, &TPunch_d::GetButtonClick);
    connect(LevelUpButton, &QPushButton::clicked, this, [this] {
        QDir d(shown_folder());
        if (d.cdUp()) {
            FileList->setRootIndex(file_model_->setRootPath(d.absolutePath()));
            update_caption();
        }
    });
    connect(FilterEdit, &QLineEdit::textChanged, this, [this](const QString& t) {
        file_model_->setNameFilters(t.isEmpty() ? QStringList() : QStringList{t});
    });
    connect(ClearFilterButton, &QPushButton::clicked, FilterEdit, &QLineEdit::clear);
    connect(Memo1, &NcEditor::fileDropped, this, &TPunch_d::Memo1FileDropped);
    connect(Memo1, &NcEditor::caretLineClicked, this, [this](int line) {
        state_.current_line = line;
    });
    connect(Memo1, &NcEditor::findRequested, Memo1, &NcEditor::show_find_dialog);
    connect(Memo1, &NcEditor::replaceRequested, Memo1, &NcEditor::show_replace_dialog);

    const QString start = QFileInfo::exists(data_folder_) ? data_folder_ : QDir::homePath();
    FileList->setRootIndex(file_model_->setRootPath(start));

    // Every key typed anywhere in the window passes here first (capital letters).
    qApp->installEventFilter(this);
}

void TPunch_d::build_menus() {
    File1 = menuBar()->addMenu(QString());
    Load1 = File1->addAction(QString(), this, &TPunch_d::Load1Click);
    SaveAs1 = File1->addAction(QString(), this, &TPunch_d::SaveButtonClick);
    Renumber2 = File1->addAction(QString());
    Corvid1 = File1->addMenu(QStringLiteral("Corvid"));
    LoadFromCorvid1 = Corvid1->addAction(QString());
    SendToCorvid1 = Corvid1->addAction(QString());
    DNCFromCorvid1 = Corvid1->addAction(QString());
    DirectFile1 = File1->addMenu(QString());
    Send1 = DirectFile1->addAction(QString());
    Receive1 = DirectFile1->addAction(QString());
    SendBinary1 = DirectFile1->addAction(QStringLiteral("Send Binary"));
    ReceiveBinary1 = DirectFile1->addAction(QStringLiteral("Receive Binary"));
    File1->addSeparator();
    Exit1 = File1->addAction(QStringLiteral("Exit"), this, &QWidget::close);

    Edit1 = menuBar()->addMenu(QString());
    Cut1 = Edit1->addAction(QString(), Memo1, &NcEditor::cut);
    Copy1 = Edit1->addAction(QString(), Memo1, &NcEditor::copy);
    Paste1 = Edit1->addAction(QString(), Memo1, &NcEditor::paste);
    SelectAll1 = Edit1->addAction(QString(), Memo1, &NcEditor::selectAll);
    Edit1->addSeparator();
    Find1 = Edit1->addAction(QString(), Memo1, &NcEditor::show_find_dialog);
    Replace1 = Edit1->addAction(QString(), Memo1, &NcEditor::show_replace_dialog);

    Settings2 = menuBar()->addMenu(QString());
    ConfigurationMenu = Settings2->addAction(QStringLiteral("Configuration"));
    Machines1 = Settings2->addAction(QString());
    Directories1 = Settings2->addAction(QStringLiteral("Directory Shortcuts"));
    SelectStart1 = Settings2->addAction(QString(), this, &TPunch_d::SelectStart1Click);
    SelectStart1->setCheckable(true);
    RemoteControl1 = Settings2->addAction(QStringLiteral("Remote Control"));
    RemoteControl1->setCheckable(true);
    RemoteControl1->setEnabled(false);

    Help2 = menuBar()->addMenu(QString());
    Index2 = Help2->addAction(QString(), this, &TPunch_d::Index1Click);
    About2 = Help2->addAction(QString(), this, &TPunch_d::About1Click);

    // Menu items whose engines are not built yet stay visible but inactive.
    for (QAction* a : {Renumber2, LoadFromCorvid1, SendToCorvid1, DNCFromCorvid1, Send1, Receive1,
                       SendBinary1, ReceiveBinary1, ConfigurationMenu, Machines1, Directories1})
        a->setEnabled(false);
    for (QPushButton* b : {PrintWindowButton, PrintFileButton, SetupSheetButton})
        b->setEnabled(false);
    set_main_form_language();
    set_clear_button(1);
}

// ---- texts -------------------------------------------------------------------------

void TPunch_d::set_main_form_language() {
    title_text_ = T("T_VARNEL");
    QApplication::setApplicationName(QStringLiteral("Varnel"));
    LevelUpButton->setText(T("T_UP_ONE_LEVEL"));
    GetButton->setText(T("T_LOAD"));
    PrintFileButton->setText(T("T_PRINT_FILE"));
    SetupSheetButton->setText(T("T_SETUP_SHEET"));
    ReceiveButton->setText(T("T_RECEIVE"));
    SaveButton->setText(T("T_SAVE"));
    SendButton->setText(T("T_SEND"));
    ClearButton->setText(ClearButton->property("cancel").toBool() ? T("T_CANCEL") : T("T_CLEAR"));
    PrintWindowButton->setText(T("T_PRINT"));
    CloseButton->setText(T("T_CLOSE"));
    Label5->setText(T("T_MACHINE"));
    Label4->setText(T("T_FILENAME"));
    Label1->setText(T("T_NOT_CONNECTED"));
    Renumber2->setText(T("T_RENUMBER"));
    LoadFromCorvid1->setText(T("T_LOAD_FROM_CORVID"));
    SendToCorvid1->setText(T("T_SEND_TO_CORVID"));
    DNCFromCorvid1->setText(T("T_DNC_FROM_CORVID"));
    DirectFile1->setTitle(T("T_DIRECT_FILE"));
    Send1->setText(T("T_SEND_TEXT"));
    Receive1->setText(T("T_RECEIVE_TEXT"));
    Settings2->setTitle(T("T_SETTINGS"));
    ConfigurationMenu->setText(QStringLiteral("Configuration"));
    Machines1->setText(T("T_MACHINES"));
    Directories1->setText(QStringLiteral("Directory Shortcuts"));
    SelectStart1->setText(T("T_SELECT_START"));
    File1->setTitle(T("T_FILE"));
    Edit1->setTitle(T("T_EDIT"));
    Help2->setTitle(T("T_HELP"));
    Index2->setText(T("T_INDEX"));
    About2->setText(T("T_ABOUT"));
    Cut1->setText(T("T_CUT"));
    Copy1->setText(T("T_COPY"));
    Paste1->setText(T("T_PASTE"));
    SelectAll1->setText(T("T_SELECT_ALL"));
    Load1->setText(T("T_LOAD"));
    SaveAs1->setText(T("T_SAVE_AS"));
    Find1->setText(T("T_FIND"));
    Replace1->setText(T("T_REPLACE"));
    update_caption();
}

QString TPunch_d::shown_folder() const {
    QString f = file_model_->rootPath();
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f;
}

void TPunch_d::update_caption() {
    setWindowTitle(window_caption(title_text_, http_port_, shown_folder()));
}

// ---- status line and lamp ----------------------------------------------------------

void TPunch_d::note(const QString& text) {
    StatusLabel->setText(text);
    StatusLabel->repaint();
}

QString TPunch_d::status_text() const { return StatusLabel->text(); }

void TPunch_d::note_color(StatusColor color) {
    QPalette p = StatusLabel->palette();
    p.setColor(QPalette::WindowText, color == StatusColor::Blue ? Qt::blue : Qt::red);
    StatusLabel->setPalette(p);
}

void TPunch_d::led(bool on) {
    lamp_on_ = on;
    XONLED->setStyleSheet(on ? QStringLiteral("background:#00c000; border-radius:8px;")
                             : QStringLiteral("background:#d00000; border-radius:8px;"));
    XONLED->setToolTip(on ? QStringLiteral("Clear to send") : QStringLiteral("Held"));
}

void TPunch_d::set_settings_line(const QString& text) { Label1->setText(text); }

// ---- control states ----------------------------------------------------------------

void TPunch_d::enable_buttons() {
    state_.send_pending = false;
    state_.editor_feed = false;
    SendButton->setEnabled(true);
    ReceiveButton->setEnabled(true);
    SaveButton->setEnabled(true);
    ClearButton->setEnabled(true);
    // The highlight followed the send; at rest it shows only with "Select Start".
    Memo1->set_show_active_line(SelectStart1->isChecked());
    Memo1->set_active_line(1);
    Memo1->viewport()->update();
    if (ClearButton->property("cancel").toBool())
        set_clear_button(1);
    note_color(state_.auto_serve ? StatusColor::Blue : StatusColor::Red);
    check_use_subs();
}

void TPunch_d::disable_buttons() {
    SendButton->setEnabled(false);
    ReceiveButton->setEnabled(false);
    SaveButton->setEnabled(false);
    PrintWindowButton->setEnabled(false);
    note_color(state_.auto_serve ? StatusColor::Blue : StatusColor::Red);
}

void TPunch_d::set_clear_button(int button_type) {
    const bool cancel = button_type != 1;
    ClearButton->setProperty("cancel", cancel);
    ClearButton->setText(cancel ? T("T_CANCEL") : T("T_CLEAR"));
    ClearButton->setIcon(style()->standardIcon(cancel ? QStyle::SP_BrowserStop
                                                      : QStyle::SP_DialogResetButton));
    ClearButton->repaint();
}

void TPunch_d::check_use_subs() {
    SubProgramLabel->setText(profiles_->profile().UseSubprograms ? T("T_SUBPROGRAMS_ON") : QString());
}

void TPunch_d::set_machine_dropdown() {
    const IniFile ini = IniFile::load(data_folder_ + QStringLiteral("DNC.ini"));
    const QStringList machines = machine_names(ini);
    MachineDropdown->blockSignals(true);
    MachineDropdown->clear();
    MachineDropdown->addItems(machines);
    MachineDropdown->setMaxVisibleItems(machine_dropdown_rows(int(machines.size())));
    MachineDropdown->setCurrentIndex(machines.indexOf(state_.current_machine));
    MachineDropdown->blockSignals(false);
}

// ---- stop and clear ----------------------------------------------------------------

void TPunch_d::stop_button() {
    state_.sending = false;
    state_.stop_request = true;
    if (state_.direct_file) {
        if (close_direct_files)
            close_direct_files();
        state_.direct_file = false;
    }
    if (state_.auto_serve) {
        if (start_auto_serve_wait)
            start_auto_serve_wait();
        return;
    }
    state_.stop_mark = true;
    comm_->comm_ready();
    enable_buttons();
}

void TPunch_d::clear_button() {
    state_.sending = false;
    // A short program goes to the clipboard first, so that a Clear by mistake can be undone
    // by pasting it back; a long one would cost too much memory there.
    if (Memo1->line_count() < 2000)
        QApplication::clipboard()->setText(Memo1->text());
    Memo1->clear();
    Memo1->set_modified(false);
    state_.current_file.clear();
    FilenameDisplayBox->clear();
}

void TPunch_d::ClearButtonClick() {
    if (stop_receive_timers)
        stop_receive_timers(/*silence_only=*/true);
    state_.sending = false;
    state_.stop_request = true;
    if (state_.auto_serve) {
        if (auto_serve_reset)
            auto_serve_reset();
        return;
    }
    if (stop_receive_timers)
        stop_receive_timers(/*silence_only=*/false);
    const bool cancel = ClearButton->property("cancel").toBool();
    stop_button();
    if (!cancel)
        clear_button();
    if (!comm_->device().is_open())
        comm_->comm_open();
    comm_->comm_ready();
}

// ---- loading -----------------------------------------------------------------------

bool TPunch_d::auto_serve_allows_load() {
    if (!state_.auto_serve)
        return true;
    if (!ask_yes_no(QStringLiteral("Load File"),
                    QStringLiteral("Must Turn off Auto Serve to Load File.\r\n"
                                   "Do You Want to Turn it Off?")))
        return false;
    serve_->set_auto_serve(false);
    stop_button();
    return true;
}

bool TPunch_d::load_into_editor(const QString& path) {
    QString error;
    auto loaded = load_program_file(path, &error);
    if (!loaded) {
        // The editor keeps what it had; the operator learns why.
        show_message(error, QString(), MT_INFO);
        return false;
    }
    Memo1->load_program(std::move(*loaded));
    state_.current_file = QFileInfo(path).absoluteFilePath();
    FilenameDisplayBox->setText(QFileInfo(path).fileName());
    return true;
}

void TPunch_d::GetButtonClick() {
    if (!auto_serve_allows_load())
        return;
    state_.direct_file = false;
    const QModelIndexList sel = FileList->selectionModel()->selectedIndexes();
    if (sel.size() != 1) {
        show_message(T("T_NO_FILE_SELECTED"), QString(), MT_INFO);
        return;
    }
    const QString path = file_model_->filePath(sel.first());
    if (file_model_->isDir(sel.first())) {
        FileList->setRootIndex(file_model_->setRootPath(QDir(path).absolutePath()));
        update_caption();
        return;
    }
    if (!QFileInfo::exists(path)) {
        note(T("T_CANT_FIND") + QLatin1Char(' ') + T("T_FILENAME"));
        return;
    }
    load_into_editor(path);
}

void TPunch_d::Load1Click() {
    if (state_.auto_serve) {
        show_message(T("T_MUST_TURN_OFF_AUTOSERVE_TO_LOAD_FILE"), QString(), MT_ALWAYS);
        return;
    }
    const QString path = QFileDialog::getOpenFileName(
        this, QString(), data_folder_, QStringLiteral("CNC Files (*.*);;All Files (*.*)"));
    if (!path.isEmpty())
        load_into_editor(path);
}

void TPunch_d::Memo1FileDropped(const QString& path) {
    if (!auto_serve_allows_load())
        return;
    load_into_editor(path);
}

// ---- saving ------------------------------------------------------------------------

bool TPunch_d::save_file(const QString& file_name) {
    QString error;
    if (!Memo1->save_program(file_name, &error)) {
        // Nothing is lost: the editor keeps its text and its modified mark.
        show_message(error, QString(), MT_INFO);
        return false;
    }
    Memo1->set_modified(false);
    state_.current_file = QFileInfo(file_name).absoluteFilePath();
    FilenameDisplayBox->setText(QFileInfo(file_name).fileName());
    note(T("T_FILE_SAVED"));
    return true;
}

bool TPunch_d::save_editor_file() {
    const QString ext = profiles_->profile().DefaultExt;
    const QString folder = profiles_->profile().DefaultSaveDir;
    const QString bare = ext.startsWith(QLatin1Char('.')) ? ext.mid(1) : ext;
    const QString filter =
        bare.isEmpty() ? QStringLiteral("CNC files (*.*);;All files (*.*)")
                       : QStringLiteral("CNC files (*%1);;All files (*.*)").arg(ext);
    const QString path = ask_save_path(folder, FilenameDisplayBox->text(), filter);
    if (path.isEmpty())
        return false;
    return save_file(path);
}

void TPunch_d::SaveButtonClick() {
    state_.sending = false;
    save_editor_file();
}

int TPunch_d::check_if_file_saved() {
    if (!Memo1->modified())
        return 0;
    if (!ask_yes_no(QStringLiteral("Save Text"),
                    QStringLiteral("Text Not Saved. Do You Want to Save it?")))
        return QMessageBox::No;
    return save_editor_file() ? 0 : 2;
}

// ---- closing -----------------------------------------------------------------------

void TPunch_d::closeEvent(QCloseEvent* event) {
    if (check_if_file_saved() == 2) {
        event->ignore();
        return;
    }
    note(T("T_CLOSING") + QLatin1Char(' ') + T("T_VARNEL"));
    state_.stop_request = true;
    state_.sending = false;
    if (on_closing)
        on_closing();
    comm_->device().purge_read_write();
    QString error;
    if (QFileInfo::exists(profiles_->ini_path()) &&
        !profiles_->write_last_machine(state_.current_machine, &error))
        QMessageBox::warning(this, QStringLiteral("Varnel"), error);
    if (help_window_)
        help_window_->close();
    event->accept();
}

// ---- keyboard, resizing ------------------------------------------------------------

bool TPunch_d::escape_pressed() {
    const bool pressed = escape_pressed_;
    escape_pressed_ = false;
    if (pressed)
        state_.stop_request = true;
    return pressed;
}

bool TPunch_d::select_start() const { return SelectStart1->isChecked(); }

bool TPunch_d::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this) {
            auto* k = static_cast<QKeyEvent*>(event);
            // During a transfer, Escape stops it; the key goes no further.
            if (k->key() == Qt::Key_Escape && (state_.sending || binary_->binary_transfer())) {
                escape_pressed_ = true;
                return true;
            }
            const QString t = k->text();
            if (t.size() == 1 && t[0] >= QLatin1Char('a') && t[0] <= QLatin1Char('z') &&
                !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
                // NC programs are typed in capitals: hand on the same key, upper-cased.
                QKeyEvent upper(QEvent::KeyPress, k->key(), k->modifiers() | Qt::ShiftModifier,
                                t.toUpper(), k->isAutoRepeat(), ushort(k->count()));
                QCoreApplication::sendEvent(watched, &upper);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TPunch_d::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    const QList<int> sizes = Splitter1->sizes();
    if (sizes.size() != 2)
        return;
    int left = sizes[0];
    const int width = Splitter1->width();
    if (width - 30 < left)
        left = width - 30;
    left = std::max(left, 30);
    if (width - left < 295)
        left = 357;
    if (left != sizes[0])
        Splitter1->setSizes({left, std::max(0, width - left)});
}

// ---- machine change ----------------------------------------------------------------

void TPunch_d::MachineDropdownChange() {
    if (MachineDropdown->count() == 0 || !state_.settings_ready)
        return;
    if (state_.sending)
        ClearButtonClick();
    state_.current_machine = MachineDropdown->currentText();
    if (!state_.current_machine.isEmpty()) {
        profiles_->read_setting_values(state_.current_machine);
        update_caption();
        Memo1->setFocus();
        QApplication::setApplicationDisplayName(state_.current_machine + QStringLiteral(" DNC"));
        comm_->comm_open();
        comm_->comm_ready();
        const QString dir = profiles_->profile().DefaultDir;
        if (!dir.isEmpty() && QFileInfo(dir).isDir())
            FileList->setRootIndex(file_model_->setRootPath(dir));
        ShortcutDropdown->setCurrentIndex(ShortcutDropdown->count() > 0 ? 0 : -1);
    }
    update_caption();
}

// ---- Settings and Help menus -------------------------------------------------------

void TPunch_d::SelectStart1Click() {
    // The menu item toggles itself; write the new tick for the machine shown, if any.
    const bool on = SelectStart1->isChecked();
    profiles_->profile().SelectStart = on;
    profiles_->write_select_start(MachineDropdown->currentText(), on);
    Memo1->set_show_active_line(on);
    Memo1->setFocus();
}

void TPunch_d::set_select_start(bool on) {
    SelectStart1->setChecked(on);
    Memo1->set_show_active_line(on);
}

void TPunch_d::About1Click() {
    if (!about_box_)
        about_box_ = new TAboutBox(this);
    about_box_->setWindowTitle(T("T_ABOUT"));
    about_box_->exec();
}

void TPunch_d::Index1Click() {
    if (!help_window_)
        help_window_ = new HelpWindow(nullptr);
    open_help(default_help_file(data_folder_), 0, messenger_, *help_window_);
}

// ---- what a profile load changes here ---------------------------------------------

void TPunch_d::show_profile(const MachineProfile&) {
    // The configuration dialog shows the profile's fields; the main window has none.
}

void TPunch_d::apply_editor_font(int size, bool bold) {
    Memo1->set_editor_font(size == 12 ? 12 : 9, bold);
}

void TPunch_d::apply_file_list_font(int size, bool bold) {
    QFont f = FileList->font();
    f.setPointSize(size == 12 ? 12 : 9);
    f.setBold(bold);
    FileList->setFont(f);
}

void TPunch_d::apply_theme(bool carbon) {
    if (window_color_)
        return;
    if (carbon)
        Memo1->set_editor_colors(Qt::black, Qt::white);
    else
        Memo1->set_editor_colors(QColor(233, 255, 242), Qt::black);
}

void TPunch_d::apply_window_color(bool system_color) {
    window_color_ = system_color;
    if (system_color)
        Memo1->set_editor_colors(palette().color(QPalette::Base), palette().color(QPalette::Text));
}

void TPunch_d::set_file_filter(const QString& filter) {
    FilterEdit->setText(filter);
}

void TPunch_d::rebuild_highlight_table(const MachineProfile&) {
    // Address highlighting attaches its style hook to the editor; nothing to rebuild yet.
    Memo1->restyle();
}

void TPunch_d::reload_language(const QString& language) {
    TextTable::instance().load_language(language, data_folder_);
    set_main_form_language();
}

void TPunch_d::start_auto_serve_receive() {
    if (start_auto_serve_wait)
        start_auto_serve_wait();
    else
        note(T("T_WAITING_FOR_SERVER_COMMAND"));
}

// ---- transfers -----------------------------------------------------------------------

void TPunch_d::SendButtonClick() {
    Memo1->set_show_active_line(true);
    send_->SendButtonClick();
}

void TPunch_d::ReceiveButtonClick() { receive_->ReceiveButtonClick(); }

void TPunch_d::Send1Click() {
    const QString path = QFileDialog::getOpenFileName(
        this, QString(), profiles_->profile().DefaultDir, QStringLiteral("All Files (*)"));
    if (!path.isEmpty())
        send_->send_text(path);
}

void TPunch_d::Receive1Click() {
    const QString path =
        ask_save_path(profiles_->profile().DefaultSaveDir, QString(), QStringLiteral("All Files (*)"));
    if (!path.isEmpty())
        receive_->receive_text(path);
}
