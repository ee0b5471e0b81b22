#pragma once

#include "serial/com_ports.h"

#include <QDialog>

#include <functional>
#include <vector>

class Messenger;
class ProfileStore;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
struct MachineProfile;
struct MainState;

// The configuration dialog: the editor of the live profile of the current machine and of
// the language choice. It lives as long as the main window. Text and tick fields act on the
// live profile as soon as they change (Cancel undoes nothing); the coded values (format,
// handshake, baud rate, delays, fonts, theme, colours) take effect when the profile is saved
// or loaded. Save goes through the profile store, which writes DNC.ini key by key.
class TSettingsDialog : public QDialog {
    Q_OBJECT
public:
    TSettingsDialog(ProfileStore& store, MainState& state, Messenger& messenger,
                    const QString& data_folder, QWidget* parent = nullptr);
    ~TSettingsDialog() override;

    // What the dialog needs of the main window; empty hooks are skipped.
    struct Hooks {
        std::function<QString()> current_machine; // the machine selector's text
        // Press the Clear/Cancel button when it reads Cancel (a transfer is armed).
        std::function<void()> cancel_armed_transfer;
        std::function<void()> reopen_port; // close and re-open with the saved settings
        std::function<std::vector<ComPort>()> port_list;
        // File and folder choosers; tests answer them. An empty result means cancelled.
        std::function<QString(const QString& folder, const QString& filter,
                              const QString& default_suffix)>
            ask_open_file;
        std::function<QString(const QString& start)> ask_folder;
        std::function<void()> show_script_help;
        // A new file was chosen for the Input (1) or Output (2) script.
        std::function<void(int tag)> script_chosen;
    } hooks;

    // The fields show `profile` (after a load or a save).
    void show_profile(const MachineProfile& profile);
    // The pages' background: the system's colour, the program's palette in the dark look,
    // else the default cream.
    void apply_window_color(bool system_color, bool carbon = false);
    void set_tree_items();
    void set_settings_form_language();
    // The steps of creation that need the first profile: the port list, Char #20 against
    // Second %, and from then on the dialog is ready.
    void after_first_load();
    void fill_port_list();
    // Page numbers of the tree entries, in tree order.
    QList<int> tree_pages() const;
    int current_page() const;
    void select_tree_entry(int index);

    // Page tree and book.
    QTreeWidget* teTreeView1 = nullptr;
    QStackedWidget* Notebook1 = nullptr;
    QLabel* CurrentFormatLabel = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* TeButton1 = nullptr; // Save
    QPushButton* TeButton5 = nullptr; // Cancel
    // Serial format.
    QGroupBox *BaudRateGroupBox = nullptr, *NGGroupBox5 = nullptr, *NGGroupBox7 = nullptr,
              *NGGroupBox6 = nullptr, *NGGroupBox3 = nullptr, *NGGroupBox4 = nullptr,
              *NGGroupBox1 = nullptr, *NGGroupBox8 = nullptr;
    QComboBox* BaudrateComboBox = nullptr;
    QRadioButton *RadioButton15 = nullptr, *RadioButton16 = nullptr; // data bits 7, 8
    QRadioButton *RadioButton12 = nullptr, *RadioButton14 = nullptr; // stop bits 1, 2
    QRadioButton *RadioButton17 = nullptr, *RadioButton18 = nullptr, *RadioButton19 = nullptr;
    QRadioButton *RadioButton6 = nullptr, *RadioButton7 = nullptr, *RadioButton8 = nullptr;
    QRadioButton *RadioButton9 = nullptr, *RadioButton10 = nullptr, *RadioButton11 = nullptr;
    QRadioButton *RadioButton20 = nullptr, *RadioButton21 = nullptr, *RadioButton22 = nullptr;
    QComboBox* ComPortComboBox = nullptr; // the port number (COM n is /dev/ttyS(n-1))
    QComboBox* CommDeviceCombo = nullptr; // a device path that overrides the number
    QLabel* CommDeviceLabel = nullptr;
    // Files.
    QLabel *Label2 = nullptr, *Label8 = nullptr;
    QLineEdit *DefaultReadDirectory = nullptr, *DefaultSaveDirectory = nullptr;
    QToolButton *ReadDirectoryButton = nullptr, *SaveDirectoryButton = nullptr;
    QGroupBox* FileExtensionGroupBox = nullptr;
    QLineEdit* DefaultExtension = nullptr;
    QCheckBox* FilterFiles = nullptr;
    QGroupBox* LanguageGroupBox = nullptr;
    QComboBox* LanguageComboBox = nullptr;
    // Machine.
    QGroupBox *CommentsGroupbox = nullptr, *ExtraCharacterGroupbox = nullptr,
              *StripCharactersGroupbox = nullptr;
    QCheckBox* StripComment = nullptr;
    QLabel *StartCommentLabel = nullptr, *EndCommentLabel = nullptr, *Label6 = nullptr,
           *Label7 = nullptr, *TeLabel2 = nullptr;
    QLineEdit *StartCommentChar = nullptr, *EndCommentChar = nullptr, *BeforeString = nullptr,
              *AfterString = nullptr, *PunchWait = nullptr, *StripChars = nullptr;
    QCheckBox* StripBlankLines = nullptr;
    // Start and end.
    QCheckBox* WaitForSignal = nullptr;
    QGroupBox *endreceivegroupbox = nullptr, *TeGroupBox4 = nullptr;
    QCheckBox *Char3 = nullptr, *Char20 = nullptr, *Char4 = nullptr, *SecondPercent = nullptr,
              *EndOnString = nullptr, *AfterReceiveTimer = nullptr, *SendChar20 = nullptr;
    QLineEdit *EndOfReceiveText = nullptr, *EOFTime = nullptr;
    // Auto Serve.
    QCheckBox* AutoServe1 = nullptr;
    QCheckBox* ServeAlways = nullptr; // Serve: a station of its own, started with the program
    QGroupBox* TeGroupBox2 = nullptr;
    QLabel *TeLabel3 = nullptr, *TeLabel9 = nullptr, *TeLabel6 = nullptr, *TeLabel10 = nullptr,
           *TeLabel8 = nullptr, *TeLabel12 = nullptr;
    QLineEdit *GetFileEdit = nullptr, *SaveFileEdit = nullptr, *AutoSaveEdit = nullptr,
              *ResetEdit = nullptr, *GetLogEdit = nullptr, *LogProgNumber = nullptr;
    // Editor.
    QGroupBox *EditorFontGroupbox = nullptr, *FileListFontGroupbox = nullptr,
              *RenumberGroupbox = nullptr;
    QRadioButton *FontMedium = nullptr, *FontLarge = nullptr, *FileFontMedium = nullptr,
                 *FileFontLarge = nullptr;
    QCheckBox *EditorBold = nullptr, *FileBold = nullptr, *ExistingOnly = nullptr,
              *AddSpacesCheckbox = nullptr, *IncludeComments = nullptr;
    QLabel *StartNumberLabel = nullptr, *IncrementLabel = nullptr;
    QLineEdit *StartNumber = nullptr, *Increment = nullptr;
    // Scripts.
    QLineEdit *InputScriptEdit = nullptr, *OutputScriptEdit = nullptr, *SendScriptEdit = nullptr,
              *ReceiveScriptEdit = nullptr;
    QToolButton* TeSpeedButton5 = nullptr; // help
    // Sounds.
    QCheckBox* PlaySoundCheckbox = nullptr;
    QGroupBox *SoundGroupFinishedSending = nullptr, *SoundGroupStartSending = nullptr,
              *SoundGroupFinishedReceiving = nullptr, *SoundGroupWaitForRemote = nullptr,
              *SoundGroupStartReceiving = nullptr;
    QLineEdit *SoundFinishedSending = nullptr, *SoundStartSending = nullptr,
              *SoundFinishedRecieving = nullptr, *SoundWaitForRemote = nullptr,
              *SoundStartReceiving = nullptr;
    // Colours.
    QGroupBox* TeGroupBox15 = nullptr;
    QCheckBox* UseColorCheckbox = nullptr;
    QLabel *TeLabel7 = nullptr, *TeLabel11 = nullptr, *TeLabel13 = nullptr, *TeLabel14 = nullptr,
           *TeLabel1 = nullptr;
    QLineEdit* Address[5] = {};
    QComboBox* Color[5] = {};
    QCheckBox* Bold[5] = {};
    QComboBox* BackColor[5] = {};
    QComboBox *CommentColor = nullptr, *CommentBackColor = nullptr;
    QCheckBox* CommentBold = nullptr;
    QGroupBox* ThemeGroupBox = nullptr;
    QRadioButton *ThemeDefault = nullptr, *ThemeBlack = nullptr;
    // Advanced.
    QGroupBox *TeGroupBox5 = nullptr, *GroupBox1 = nullptr;
    QRadioButton *TeRadioButton2 = nullptr, *TeRadioButton3 = nullptr;
    QCheckBox* UseSubprograms = nullptr;
    QRadioButton *SetupPrintRadio = nullptr, *SetupPreviewRadio = nullptr;
    QLabel *Label14 = nullptr, *Label4 = nullptr, *BufferSizeLabel = nullptr;
    QCheckBox* InitCommCheckBox = nullptr;

    // The eight colours the colour boxes offer, black first.
    static const QStringList& colour_names();

public Q_SLOTS:
    void TeButton1Click(); // Save
    void TeSpeedButton1Click();
    void ReadDirectoryButtonClick();
    void SaveDirectoryButtonClick();
    void HelpButton1Click();
    void teTreeView1Change();
    void FormActivate();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Binding {
        std::function<void(const MachineProfile&)> show;
        std::function<void(MachineProfile&)> take;
    };
    void build_pages();
    QWidget* add_page();
    void bind_text(QLineEdit* edit, QString MachineProfile::*member, bool live);
    void bind_check(QCheckBox* box, bool MachineProfile::*member, bool live);
    void bind(std::function<void(const MachineProfile&)> show,
              std::function<void(MachineProfile&)> take);
    void live_change(const std::function<void(MachineProfile&)>& take);
    void take_fields(MachineProfile& profile);
    // Shows the page of the first control string of `refused` that cannot be read and puts
    // the caret in it.
    void focus_refused_field(const MachineProfile& refused);
    void fill_language_list();
    void fill_folder_labels();
    QString ask_script_or_sound(int tag);

    ProfileStore& store_;
    MainState& state_;
    Messenger& messenger_;
    QString data_folder_;
    std::vector<Binding> bindings_;
    std::vector<QWidget*> pages_;
    std::vector<ComPort> ports_;
    bool showing_ = false;          // the fields are being filled: their changes are not edits
    bool auto_serve_shown_ = false; // the Auto Serve box as shown: the live state
    bool auto_serve_saved_ = false; // the profile's setting as read or last saved
    bool ready_ = false;
};
