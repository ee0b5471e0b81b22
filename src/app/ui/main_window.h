#pragma once

#include "automation/automation_host.h"
#include "core/command_line.h"
#include "core/main_state.h"
#include "core/messenger.h"
#include "core/views.h"
#include "core/window_controls.h"
#include "remote/remote_settings.h"
#include "scripting/utilities.h"
#include "serial/serial_device.h"
#include "settings/profile_host.h"
#include "settings/shortcuts.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class NcEditor;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QWidget;
class TAboutBox;
class TDirectories;
class FileListView;
class JournalMenu;
class TMachines;
class TSettingsDialog;
class HelpWindow;
class WidgetMessageBox;
class ProfileStore;
class IniFile;
class BinaryTransfer;
class SendEngine;
class ReceiveEngine;
class AutoServe;
class TransferEvents;
class TransferProgress;
class Station;
class TBinaryReceiveForm;
struct TransferContext;
class CommPort;
class SerialDevice;
class MainWindowRemote;
class TRemoteForm;
struct MachineProfile;
class AddressHighlight;
class AddressFormatter;
class QPrinter;
class TPrint_Columns;

class AutomationServer;
class CorvidLink;
class MainWindowAutomation;
class MainWindowScripting;
class ScriptHost;
class ServedMachinesPanel;
class StationRemote;
class StationSet;

// The main window: the program's spine. It owns the editor, the machine selector, the
// status line and lamp, and the state shared by every transfer; the transfer logic itself
// lives in core objects that reach the window through small interfaces.
class TPunch_d : public QMainWindow, public StatusView, public ProfileHost, public WindowControls {
    Q_OBJECT
    friend class MainWindowRemote;
    friend class MainWindowScripting;
    friend class MainWindowAutomation;

public:
    // `box` replaces the program's own message box and `device` the serial device (tests
    // answer without a modal box and talk to a fake port).
    TPunch_d(const QString& data_folder, const CommandLine& command_line,
             MessageBoxView* box = nullptr, std::unique_ptr<SerialDevice> device = nullptr,
             QWidget* parent = nullptr);
    ~TPunch_d() override;

    // The steps after the windows exist: the first profile load, the port, and from then
    // on machine changes are acted upon.
    void finish_start();
    // Every machine served at all times (Serve=1, --serve) gets a station of its own in the
    // background, and the panel of served machines lists them; the window's machine among
    // them leaves its port to the window. Nothing happens without served machines.
    void start_served_machines();
    StationSet* served_stations() const { return served_.get(); }
    ServedMachinesPanel* served_panel() const { return served_panel_; }
    // A first start without DNC.ini: offers the example machines (Yes) or the Machines
    // window (No); Cancel leaves the window empty. Nothing happens when DNC.ini is there.
    void offer_first_machines();

    // Status line, lamp and serial settings line.
    void note(const QString& text) override;
    void note_color(StatusColor color) override;
    void led(bool on) override;
    void set_settings_line(const QString& text) override;

    void enable_buttons() override;
    void disable_buttons() override;
    void set_clear_button(int button_type) override; // 1 Clear, anything else Cancel
    bool select_start() const override;
    // The Escape check of a running transfer: true once after the operator pressed Escape
    // in this window (the key is consumed).
    bool escape_pressed();
    void check_use_subs();
    // The Send and Receive pictures: the script picture while a script filters that side
    // (an output or send script; an input or receive script), else the arrow.
    void show_script_pictures();
    // With no machine set up there is nothing to send with: Send and Receive wait.
    void refresh_machine_controls();
    void set_machine_dropdown();
    // Shows `folder` in the file list, keeps the shortcut selector in step and the caption.
    void show_folder(const QString& folder);
    QString shown_folder() const;

    void stop_button() override;
    void clear_button();
    bool save_file(const QString& file_name);
    bool save_editor_file();
    int check_if_file_saved(); // 0 saved or unmodified, 2 cancelled (question or save), else No
    // A Yes/No question to the operator (ask_yes_no); under the remote control it goes to
    // the status line and the answer is No.
    bool ask_operator(const QString& caption, const QString& text);
    bool load_into_editor(const QString& path);

    void set_main_form_language();
    void update_caption();

    int show_message(const QString& title, const QString& body, int type) {
        return messenger_.show_message(title, body, type);
    }

    MainState& state() { return state_; }
    RemoteSettings& remote() { return remote_; }
    NcEditor* editor() const { return Memo1; }
    QComboBox* machine_dropdown() const { return MachineDropdown; }
    QComboBox* shortcut_dropdown() const { return ShortcutDropdown; }
    const QString& data_folder() const { return data_folder_; }
    QString status_text() const;
    bool lamp_on() const { return lamp_on_; }

    void set_select_start(bool on) override;

    // What loading a profile changes on this window.
    void show_profile(const MachineProfile& profile) override;
    void apply_editor_font(int size, bool bold) override;
    void apply_file_list_font(int size, bool bold) override;
    void apply_theme(bool carbon) override;
    void apply_window_color(bool system_color) override;
    // The file list's and the configuration pages' colours after the two settings above.
    void apply_list_and_page_colors();
    void set_file_filter(const QString& filter) override;
    void rebuild_highlight_table(const MachineProfile& profile) override;
    void set_status_color(StatusColor color) override { note_color(color); }
    void reload_language(const QString& language) override;
    void start_auto_serve_receive() override;
    void clear_cancel_action() override { ClearButtonClick(); }

    // The machine this window is a view onto.
    Station& station() { return *station_; }
    ProfileStore& profiles() { return *profiles_; }
    CommPort& comm() { return *comm_; }
    SendEngine& send_engine() { return *send_; }
    QProgressBar* transfer_bar() const { return TransferBar; }
    bool ReceiveButtonEnabled() const;
    // The help window, ready to take input beside whatever modal dialog asks for it.
    HelpWindow& help_window();
    ReceiveEngine& receive_engine() { return *receive_; }
    AutoServe& auto_serve() { return *serve_; }
    BinaryTransfer& binary_transfer() { return *binary_; }
    MainWindowRemote& remote_link() { return *remote_link_; }
    // OK of the Remote dialog: saves the settings and rebuilds the server on them.
    void apply_remote_settings(const RemoteSettings& settings);

    // The automation service on the session bus (other programs drive the window); false,
    // with the reason, when there is no bus. Null until started.
    bool start_automation(QString* error = nullptr);
    void stop_automation();
    AutomationServer* automation() const;
    // The File menu's "Corvid" commands (external editor).
    CorvidLink& corvid();
    // The script engine with the hooks and the host library (main_window_scripting.cpp).
    ScriptHost& scripts();
    // The Renumber command, for the automation's Renumber (the File menu's Renumber).
    std::function<void()> renumber_command;

    TSettingsDialog* settings_dialog() const { return settings_; }
    TMachines* machines_window() const { return machines_; }
    TDirectories* directories_window() const { return directories_; }
    FileListView* file_list() const { return FileList; }
    QLineEdit* filter_edit() const { return FilterEdit; }
    // The directory shortcut of folder `s` is selected and shown; false when none names it.
    bool Check_Shortcut(const QString& s);

    // Asks a question with Yes, No and Cancel; Escape and the frame's close button answer
    // Cancel. The answer is kAnswerNo, kAnswerYes or kAnswerCancel (so that a replacement
    // that answers true or false means Yes or No). Tests replace it to answer without a
    // modal box.
    enum { kAnswerNo = 0, kAnswerYes = 1, kAnswerCancel = 2 };
    std::function<int(const QString& caption, const QString& text)> ask_yes_no;
    // Told every status text as it is shown (tests listen to the status line).
    std::function<void(const QString& text)> status_echo;
    // Told after every status text too: the remote server's board of stations follows it.
    std::function<void()> status_shown;
    // Told every status text as well: the automation answers reads of it from what it was
    // told (AutomationHost::watch_status).
    std::function<void(const QString& text)> status_to_automation;
    // The save dialog; tests replace it. Returns the chosen path or an empty text.
    std::function<QString(const QString& folder, const QString& name, const QString& filter)>
        ask_save_path;
    // Sets up the printer for a print: the default printer, or a PDF file when the machine
    // has none. False when the operator cancelled. Tests replace it to print to PDF.
    std::function<bool(QPrinter& printer)> choose_printer;

    // Printing and renumbering (main_window_editing.cpp).
    TPrint_Columns* print_columns() const { return print_columns_; }
    const QString& print_file() const { return print_file_; }
    // Prints the print file (empty: the editor) in `columns` columns.
    void print_columns_chosen(int columns);

    // The open dialog of "Send Text"; tests replace it. Returns the chosen path or an
    // empty text.
    std::function<QString(const QString& folder, const QString& filter)> ask_open_path;
    // The file filter of "Load..." and "Send Text".
    static constexpr const char* load_filter = "CNC Files (*);;All Files (*)";

public Q_SLOTS:
    void ClearButtonClick();
    void GetButtonClick();
    void SaveButtonClick();
    void Load1Click();
    void MachineDropdownChange();
    void SelectStart1Click();
    void About1Click();
    void Index1Click();
    void ConfigurationMenuClick();
    void Machines1Click();
    void Directories1Click();
    void FilterEditChange();
    void ClearFilterButtonClick();
    void LevelUpButtonClick();
    void FileListPathChanged();
    void MachineDropdownActivated();
    void Memo1FileDropped(const QString& path);
    void ShortcutDropdownChange(int index);
    void SendButtonClick();
    void ReceiveButtonClick();
    void Send1Click();    // Direct File > Send Text
    void Receive1Click(); // Direct File > Receive Text
    void Renumber2Click();
    void PrintWindowButtonClick();
    void PrintFileButtonClick();

    void Remote1Click();

    // Setup sheet and the File menu's utilities (main_window_utilities.cpp).
    void SetupSheetButtonClick();
    void BatchClick(int tag); // the utility item with that tag (1 to 10)

public:
    // Runs a compiled script of a utility inside the program.
    void run_utility_script(const QString& path);
    // The File menu's utility item with tag 1 to 10 (`Utility11` ... `Utility101`).
    QAction* utility_item(int tag) const;
    // Where a utility command without a folder is taken from: the program's own folder.
    // Tests point it elsewhere.
    QString utility_folder;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void build_controls();
    void build_menus();
    void attach_engines();
    void attach_editing();
    static bool held_during_renumber(const QEvent* event);

    void attach_automation();
    void attach_scripting();
    friend class MainWindowAutomation;
    void read_ini_at_start();
    void validate_directory();
    bool auto_serve_allows_load();
    void create_remote_server();
    void stop_remote_server();

    void create_setup_windows();
    void retranslate_setup_windows();

    void build_utility_menu();
    void load_utilities();
    std::array<QAction*, varnel::utility_count> utility_items_{};
    varnel::UtilityTable utilities_;

    QString data_folder_;
    CommandLine command_line_;
    RemoteSettings remote_;
    std::unique_ptr<WidgetMessageBox> own_box_;
    Messenger messenger_;
    // The machine this window shows: its state, profile, port and engines. The members
    // below name the station's parts for the window's own code.
    std::unique_ptr<Station> station_;
    MainState& state_;
    ProfileStore* profiles_ = nullptr;
    CommPort* comm_ = nullptr;
    TransferContext* ctx_ = nullptr;
    TransferEvents* events_ = nullptr;
    SendEngine* send_ = nullptr;
    ReceiveEngine* receive_ = nullptr;
    AutoServe* serve_ = nullptr;
    BinaryTransfer* binary_ = nullptr;
    std::unique_ptr<TransferProgress> progress_;
    TBinaryReceiveForm* binary_form_ = nullptr;
    std::unique_ptr<AutomationHost> automation_host_;
    std::unique_ptr<CorvidLink> corvid_;
    std::unique_ptr<AutomationServer> automation_;
    bool escape_pressed_ = false;
    bool renumbering_ = false; // input is held back while a renumber runs
    std::unique_ptr<AddressHighlight> highlight_;
    std::unique_ptr<AddressFormatter> address_formatter_;
    TPrint_Columns* print_columns_ = nullptr;
    JournalMenu* journal_menu_ = nullptr; // a child object
    QString print_file_; // the file the next print takes; empty for the editor
    bool shortcut_guard_ = false;
    bool missing_command_line_file_ = false;
    bool carbon_ = false;
    bool machine_change_ran_ = false;
    QString title_text_;
    bool lamp_on_ = true;
    bool window_color_ = false;
    int http_port_ = 0; // while the remote server listens
    std::unique_ptr<MainWindowRemote> remote_link_;
    std::unique_ptr<StationSet> served_;
    ServedMachinesPanel* served_panel_ = nullptr; // a dock of the window
    QString waiting_for_port_; // the served machine whose port the window waits for
    // The served machines' objects on the bus (each lives on its station's thread).
    std::vector<std::pair<QString, QObject*>> served_objects_;
    // Their remote page hosts (each on its station's thread): the page's requests for a
    // served machine go there, except while the window has that machine's port.
    std::vector<std::pair<QString, StationRemote*>> served_remotes_;
    QStringList served_paths_;
    void stop_served_machines();
    TRemoteForm* remote_form_ = nullptr;
    MainWindowScripting* scripting_ = nullptr; // a child object

    // Left panel.
    QWidget* Panel1 = nullptr;
    QComboBox* ShortcutDropdown = nullptr;
    FileListView* FileList = nullptr;
    QLineEdit* FilterEdit = nullptr;
    QPushButton* ClearFilterButton = nullptr;
    QPushButton* LevelUpButton = nullptr;
    QPushButton* GetButton = nullptr;
    QPushButton* PrintFileButton = nullptr;
    QPushButton* SetupSheetButton = nullptr;
    QSplitter* Splitter1 = nullptr;
    // Right panel.
    QWidget* TntPanel2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* StatusLabel = nullptr;
    QLabel* SubProgramLabel = nullptr;
    QLabel* XONLED = nullptr;
    QProgressBar* TransferBar = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label4 = nullptr;
    QComboBox* MachineDropdown = nullptr;
    QLineEdit* FilenameDisplayBox = nullptr;
    NcEditor* Memo1 = nullptr;
    QPushButton* ReceiveButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* SendButton = nullptr;
    QPushButton* ClearButton = nullptr;
    QPushButton* PrintWindowButton = nullptr;
    QPushButton* CloseButton = nullptr;
    // Menus.
    QMenu* File1 = nullptr;
    QMenu* Edit1 = nullptr;
    QMenu* Settings2 = nullptr;
    QMenu* Help2 = nullptr;
    QMenu* Corvid1 = nullptr;
    QMenu* DirectFile1 = nullptr;
    QAction* Load1 = nullptr;
    QAction* SaveAs1 = nullptr;
    QAction* Renumber2 = nullptr;
    QAction* LoadFromCorvid1 = nullptr;
    QAction* SendToCorvid1 = nullptr;
    QAction* DNCFromCorvid1 = nullptr;
    QAction* Send1 = nullptr;
    QAction* Receive1 = nullptr;
    QAction* SendBinary1 = nullptr;
    QAction* ReceiveBinary1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* Cut1 = nullptr;
    QAction* Copy1 = nullptr;
    QAction* Paste1 = nullptr;
    QAction* SelectAll1 = nullptr;
    QAction* Find1 = nullptr;
    QAction* Replace1 = nullptr;
    QAction* ConfigurationMenu = nullptr;
    QAction* Machines1 = nullptr;
    QAction* Directories1 = nullptr;
    QAction* SelectStart1 = nullptr;
    QAction* RemoteControl1 = nullptr;
    QAction* Index2 = nullptr;
    QAction* About2 = nullptr;

    TAboutBox* about_box_ = nullptr;
    TSettingsDialog* settings_ = nullptr;
    TMachines* machines_ = nullptr;
    TDirectories* directories_ = nullptr;
    HelpWindow* help_window_ = nullptr;
};
