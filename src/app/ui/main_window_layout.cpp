/*
 * Builds the main window: two panels in a splitter, the menu bar, and the texts on both.
 * build_controls has to run before build_menus, because the menus use Memo1 and FileList as signal
 * receivers and senders, and build_menus ends by calling set_main_form_language, which writes to
 * widgets and actions without checking most of them for null. Many controls and actions are
 * created blank and get their words there, so reload_language can run the same method again on a
 * live window. Some menu entries start disabled, and the code that supplies their engines connects
 * and enables them later, as attach_engines does for Send1 and Receive1.
 */
#include "app/ui/main_window.h"

#include "editing/ui/print_columns.h"

#include "app/startup.h"
#include "browser/ui/file_list.h"
#include "core/ini_file.h"
#include "editing/ui/nc_editor.h"
#include "i18n/text_table.h"
#include "journal/ui/journal_windows.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTimer>

// The window's controls, menus and captions.

void TPunch_d::build_controls() {
    setMinimumSize(666, 432);
    resize(900, 620);

    // Widgets are created without a parent on purpose: a layout hands its widgets to the panel it
    // sits on, the splitter takes the panels and setCentralWidget takes the splitter, so the
    // window ends up owning them and nothing here is deleted by hand. A widget left out of this
    // chain would neither show nor be freed.
    Panel1 = new QWidget;
    auto* left = new QVBoxLayout(Panel1);
    left->setContentsMargins(4, 4, 4, 4);
    ShortcutDropdown = new QComboBox;
    ShortcutDropdown->setEditable(true);
    // The box is editable, and by default Enter would add the typed text to the list as a new
    // entry.
    ShortcutDropdown->setInsertPolicy(QComboBox::NoInsert);
    FileList = new FileListView;
    auto* filter_row = new QHBoxLayout;
    FilterEdit = new QLineEdit;
    FilterEdit->setPlaceholderText(QStringLiteral("Filter"));
    ClearFilterButton = new QPushButton(QStringLiteral("X"));
    ClearFilterButton->setFixedWidth(28);
    filter_row->addWidget(FilterEdit);
    filter_row->addWidget(ClearFilterButton);
    LevelUpButton = new QPushButton;
    GetButton = new QPushButton;
    PrintFileButton = new QPushButton;
    SetupSheetButton = new QPushButton;
    left->addWidget(ShortcutDropdown);
    // The stretch of 1 gives the list the spare height; the rows below it keep their natural size.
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
    // A copy of the label's own font is changed and set back, so family and size stay as the style
    // chose them.
    QFont bold = StatusLabel->font();
    bold.setBold(true);
    StatusLabel->setFont(bold);
    SubProgramLabel = new QLabel;
    XONLED = new QLabel;
    XONLED->setFixedSize(16, 16);
    TransferBar = new QProgressBar;
    TransferBar->setFixedWidth(160);
    TransferBar->setTextVisible(true);
    auto* status_row = new QHBoxLayout;
    status_row->addWidget(StatusLabel, 1);
    status_row->addWidget(TransferBar);
    status_row->addWidget(SubProgramLabel);
    status_row->addWidget(XONLED);
    Label5 = new QLabel;
    MachineDropdown = new QComboBox;
    // Reserves width for about 16 characters, so the box stays readable while the machine list is
    // still empty or holds short names.
    MachineDropdown->setMinimumContentsLength(16);
    Label4 = new QLabel;
    FilenameDisplayBox = new QLineEdit;
    // Read-only because the program writes it after a load, a save or a transfer, and
    // save_editor_file offers this text as the name to save under.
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
    // Index 1 is the right panel: it takes the extra width when the window grows. The starting
    // sizes below add up to the 900 pixels of the resize above (357 + 543).
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({357, 543});
    setCentralWidget(Splitter1);

    // Transfers, printing and the file browser's extras arrive with their engines; until
    // then their buttons are present but do nothing.
    connect(GetButton, &QPushButton::clicked, this, &TPunch_d::GetButtonClick);
    connect(SaveButton, &QPushButton::clicked, this, &TPunch_d::SaveButtonClick);
    connect(ClearButton, &QPushButton::clicked, this, &TPunch_d::ClearButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
    connect(MachineDropdown, &QComboBox::currentIndexChanged, this, [this] {
        // The activation that follows a pick needs no second change; a change made by the
        // program has no activation, so the mark is dropped once the event is over.
        machine_change_ran_ = true;
        // A zero timer fires from the event loop, not inside this signal, so the mark outlasts the
        // handler and is still there for the activated signal that Qt emits next for the same
        // pick.
        QTimer::singleShot(0, this, [this] { machine_change_ran_ = false; });
        MachineDropdownChange();
    });
    // Picking the machine already shown runs the change again (a profile edited outside).
    connect(MachineDropdown, &QComboBox::activated, this, &TPunch_d::MachineDropdownActivated);
    // Activating an entry takes the same path as the Load button, so the Auto Serve question, the
    // opening of folders and the missing-file note apply to both.
    connect(FileList, &FileListView::entryActivated, this, &TPunch_d::GetButtonClick);
    connect(FileList, &FileListView::pathChanged, this, &TPunch_d::FileListPathChanged);
    connect(LevelUpButton, &QPushButton::clicked, this, &TPunch_d::LevelUpButtonClick);
    // textChanged also fires when the program sets a different text, which is how
    // MainWindowRemote::set_filter takes effect. Setting the same text again emits nothing.
    connect(FilterEdit, &QLineEdit::textChanged, this, &TPunch_d::FilterEditChange);
    connect(ClearFilterButton, &QPushButton::clicked, this, &TPunch_d::ClearFilterButtonClick);
    connect(ShortcutDropdown, &QComboBox::currentIndexChanged, this,
            &TPunch_d::ShortcutDropdownChange);
    connect(Memo1, &NcEditor::fileDropped, this, &TPunch_d::Memo1FileDropped);
    connect(Memo1, &NcEditor::caretLineClicked, this,
            [this](int line) { state_.current_line = line; });
    connect(Memo1, &NcEditor::findRequested, Memo1, &NcEditor::show_find_dialog);
    connect(Memo1, &NcEditor::replaceRequested, Memo1, &NcEditor::show_replace_dialog);

    // An empty or missing data folder fails the exists test, and the list then opens in the home
    // folder. This comes after the connections so that a path change it causes reaches
    // FileListPathChanged.
    const QString start = QFileInfo::exists(data_folder_) ? data_folder_ : QDir::homePath();
    show_folder(start);

    // Every key typed anywhere in the window passes here first (capital letters).
    qApp->installEventFilter(this);
}

// Actions added with an empty QString get their text from set_main_form_language. Literal captions
// that it does not set, such as "Send Binary" and "Exit", stay in English after a language change.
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
    build_utility_menu();
    journal_menu_ =
        new JournalMenu(File1, this, data_folder_, [this] { return state_.current_file; });
    // The journal menu must exist by now: it is the receiver, and QObject::connect makes no
    // connection to a null one.
    connect(FileList, &FileListView::historyRequested, journal_menu_, &JournalMenu::show_history);
    File1->addSeparator();
    Exit1 = File1->addAction(QStringLiteral("Exit"), this, &QWidget::close);

    Edit1 = menuBar()->addMenu(QString());
    // The editing actions call the editor directly, whichever widget has the focus: Copy picked
    // from the menu while the filter line is active copies the editor's selection.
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
    // Stays off until create_remote_server has a server to configure; that method enables the
    // item, sets its tick and connects it.
    RemoteControl1->setEnabled(false);

    Help2 = menuBar()->addMenu(QString());
    Index2 = Help2->addAction(QString(), this, &TPunch_d::Index1Click);
    About2 = Help2->addAction(QString(), this, &TPunch_d::About1Click);

    // Menu items whose engines are not built yet stay visible but inactive.
    for (QAction* a : {LoadFromCorvid1, SendToCorvid1, DNCFromCorvid1, Send1, Receive1, SendBinary1,
                       ReceiveBinary1, ConfigurationMenu, Machines1, Directories1})
        a->setEnabled(false);
    // Shortcuts a machinist without a mouse expects; the editor keeps its own editing keys
    // while it has the focus.
    Load1->setShortcut(QKeySequence::Open);
    // The standard keys are looked up per platform, and a platform may define none for an entry
    // such as Quit. Replace is the exception here, with a fixed Ctrl+R.
    SaveAs1->setShortcut(QKeySequence::Save);
    Exit1->setShortcut(QKeySequence::Quit);
    Cut1->setShortcut(QKeySequence::Cut);
    Copy1->setShortcut(QKeySequence::Copy);
    Paste1->setShortcut(QKeySequence::Paste);
    SelectAll1->setShortcut(QKeySequence::SelectAll);
    Find1->setShortcut(QKeySequence::Find);
    Replace1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    Index2->setShortcut(QKeySequence::HelpContents);
    // Has to follow the creation of the actions above, since it sets their texts through the
    // member pointers.
    set_main_form_language();
    set_clear_button(1);
}

// ---- texts -------------------------------------------------------------------------

void TPunch_d::set_main_form_language() {
    title_text_ = T("T_VARNEL");
    // The application name is the same in every language, unlike the title text; Qt builds default
    // settings and data paths from it, so a translated name would move them.
    QApplication::setApplicationName(QStringLiteral("Varnel"));
    LevelUpButton->setText(T("T_UP_ONE_LEVEL"));
    GetButton->setText(T("T_LOAD"));
    PrintFileButton->setText(T("T_PRINT_FILE"));
    SetupSheetButton->setText(T("T_SETUP_SHEET"));
    ReceiveButton->setText(T("T_RECEIVE"));
    SaveButton->setText(T("T_SAVE"));
    SendButton->setText(T("T_SEND"));
    // The button has two meanings, and its "cancel" property tells which one applies, so a
    // language change keeps the current one. Without the property the value reads as false and the
    // caption is Clear.
    ClearButton->setText(ClearButton->property("cancel").toBool() ? T("T_CANCEL") : T("T_CLEAR"));
    PrintWindowButton->setText(T("T_PRINT"));
    CloseButton->setText(T("T_CLOSE"));
    Label5->setText(T("T_MACHINE"));
    Label4->setText(T("T_FILENAME"));
    Label1->setText(T("T_NOT_CONNECTED"));
    Renumber2->setText(T("T_RENUMBER"));
    // The print columns object may not exist yet when the texts are set; show_profile makes the
    // same check.
    if (print_columns_)
        print_columns_->set_language();
    if (journal_menu_)
        journal_menu_->set_language();
    LoadFromCorvid1->setText(T("T_LOAD_FROM_CORVID"));
    SendToCorvid1->setText(T("T_SEND_TO_CORVID"));
    DNCFromCorvid1->setText(T("T_DNC_FROM_CORVID"));
    DirectFile1->setTitle(T("T_DIRECT_FILE"));
    Send1->setText(T("T_SEND_TEXT"));
    Receive1->setText(T("T_RECEIVE_TEXT"));
    ConfigurationMenu->setText(QStringLiteral("Configuration"));
    Machines1->setText(T("T_MACHINES"));
    Directories1->setText(QStringLiteral("Directory Shortcuts"));
    SelectStart1->setText(T("T_SELECT_START"));
    // The menu titles open with Alt and their first letter (a language's own "&" wins).
    const auto mnemonic = [](const QString& title) {
        // "File" becomes "&File" and opens with Alt+F, while a translation such as "Da&tei" is
        // left alone and opens with Alt+T. A second "&" in front would compete with the
        // translator's choice.
        return title.contains(QLatin1Char('&')) ? title : QLatin1Char('&') + title;
    };
    File1->setTitle(mnemonic(T("T_FILE")));
    Edit1->setTitle(mnemonic(T("T_EDIT")));
    Settings2->setTitle(mnemonic(T("T_SETTINGS")));
    Help2->setTitle(mnemonic(T("T_HELP")));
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
    // Comes after title_text_ is set, because the caption is built from it.
    update_caption();
}

// Asks the list each time instead of keeping a copy, so the caption and the remote control see the
// folder the operator sees.
QString TPunch_d::shown_folder() const {
    return FileList->folder();
}

// Rebuilds the whole title from its three parts. Code that changes the title text, the port or the
// folder has to call this for the title to follow; http_port_ is 0 while no server listens.
void TPunch_d::update_caption() {
    setWindowTitle(window_caption(title_text_, http_port_, shown_folder()));
}
