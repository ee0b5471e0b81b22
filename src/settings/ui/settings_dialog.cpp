/*
 * Builds the ten-page configuration dialog and moves values between its widgets and the live
 * profile. build_pages registers a show and a take function for the fields; show_profile runs the
 * first kind, and Save runs the second, hands the result to ProfileStore and rolls the profile
 * back when it is refused. Many fields also act while they are edited, through live_change, which
 * is muted while a profile is being shown. Each tree entry carries its page number, because rows
 * and pages stop matching when the sounds entry is left out.
 */
#include "settings/ui/settings_dialog.h"

#include "core/main_state.h"
#include "core/messenger.h"
#include "i18n/text_table.h"
#include "settings/control_string.h"
#include "settings/folder_text.h"
#include "settings/machine_profile.h"
#include "settings/profile_field_texts.h"
#include "settings/profile_store.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// The entries are matched as text against the stored rate written in decimal, so they must be
// plain digits: a stored 9600 finds index 6.
const char* const kBaudRates[] = {"110",   "300",   "600",    "1200",   "2400",
                                  "4800",  "9600",  "14400",  "19200",  "38400",
                                  "56000", "57600", "115200", "128000", "256000"};

// The page names in page order; page 6 has no key.
const char* const kPageKeys[] = {"T_SERIAL_FORMAT", "T_FILES",   "T_MACHINE", "T_START_AND_END",
                                 "T_AUTO_SERVE",    "T_EDITOR",  nullptr,     "T_SOUNDS",
                                 "T_COLORS",        "T_ADVANCED"};
// Both the page index and, before an entry is removed, the tree row of the sounds page;
// set_tree_items relies on the two being equal.
constexpr int kSoundsPage = 7;

// Turns a stored colour name into the colour of its swatch. Qt::green is the full-intensity green,
// which is what clLime means. A name outside the table gives black, so a name added to
// colour_names needs an entry here as well.
QColor colour_of(const QString& name) {
    static const QHash<QString, QColor> colours = {
        {"clBlack", Qt::black},   {"clRed", Qt::red},    {"clLime", Qt::green},
        {"clYellow", Qt::yellow}, {"clBlue", Qt::blue},  {"clFuchsia", Qt::magenta},
        {"clAqua", Qt::cyan},     {"clWhite", Qt::white}};
    return colours.value(name, Qt::black);
}

// A group of radio buttons that can show no choice at all, for a stored value that none of
// its buttons stands for; saving then keeps the value in force.
void show_choice(QButtonGroup* group, int id) {
    // An exclusive group does not let its checked button be unchecked, so without this switch an
    // id that matches no button would leave the previous choice showing. Afterwards checkedId() is
    // -1, which is how the take functions recognise that nothing is chosen.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons())
        b->setChecked(group->id(b) == id);
    group->setExclusive(true);
}

// Lets the operator type digits only. The empty text passes too, so the code that reads the field
// has to cope with it. The validator is a child of the edit and is destroyed with it.
QLineEdit* digits_only(QLineEdit* edit) {
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

} // namespace

const QStringList& TSettingsDialog::colour_names() {
    static const QStringList names = {"clBlack", "clRed",     "clLime", "clYellow",
                                      "clBlue",  "clFuchsia", "clAqua", "clWhite"};
    return names;
}

// build_pages has to come before set_settings_form_language, which writes captions into the
// widgets it creates, and before fill_language_list, which fills one of its boxes. The tree's
// signal is connected before the first entry is selected, so that the page follows it. The three
// hooks set here are working defaults; each place that calls a hook tests it first.
TSettingsDialog::TSettingsDialog(ProfileStore& store, MainState& state, Messenger& messenger,
                                 const QString& data_folder, QWidget* parent)
    : QDialog(parent), store_(store), state_(state), messenger_(messenger),
      data_folder_(data_folder) {
    setWindowTitle(QStringLiteral("Configuration"));
    setFixedSize(486 + 120, 397 + 60);
    hooks.port_list = [] { return get_com_ports(); };
    // Gives an empty string when the operator cancels, which the caller takes as no change.
    hooks.ask_open_file = [this](const QString& folder, const QString& filter,
                                 const QString& suffix) {
        QFileDialog dlg(this, QString(), folder, filter);
        dlg.setFileMode(QFileDialog::ExistingFile);
        if (!suffix.isEmpty())
            dlg.setDefaultSuffix(suffix);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()
                   ? dlg.selectedFiles().first()
                   : QString();
    };
    hooks.ask_folder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, QString(), start);
    };

    CurrentFormatLabel = new QLabel(QStringLiteral("Current Format:"));
    Label1 = new QLabel;
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setStyleSheet(QStringLiteral("color: red;"));
    auto* top = new QHBoxLayout;
    top->addWidget(CurrentFormatLabel);
    top->addWidget(Label1, 1);

    teTreeView1 = new QTreeWidget;
    teTreeView1->setHeaderHidden(true);
    teTreeView1->setRootIsDecorated(false);
    teTreeView1->setFixedWidth(130);
    teTreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Notebook1 = new QStackedWidget;
    auto* middle = new QHBoxLayout;
    middle->addWidget(teTreeView1);
    middle->addWidget(Notebook1, 1);

    TeButton1 = new QPushButton(QStringLiteral("&Save"));
    TeButton1->setDefault(true);
    TeButton5 = new QPushButton(QStringLiteral("&Cancel"));
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(TeButton1);
    bottom->addWidget(TeButton5);

    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addLayout(middle, 1);
    main->addLayout(bottom);

    build_pages();

    connect(teTreeView1, &QTreeWidget::currentItemChanged, this,
            &TSettingsDialog::teTreeView1Change);
    connect(TeButton1, &QPushButton::clicked, this, &TSettingsDialog::TeButton1Click);
    connect(TeButton5, &QPushButton::clicked, this, &QDialog::reject);

    // Creation: the tree, the language list, the folder labels, page 0.
    set_settings_form_language();
    // set_settings_form_language has just set the translated title. The fixed one is put back here
    // and stays until that method runs again.
    setWindowTitle(QStringLiteral("Configuration"));
    fill_language_list();
    Notebook1->setCurrentIndex(0);
    select_tree_entry(0);
    BufferSizeLabel->hide();
    InitCommCheckBox->hide();
}

TSettingsDialog::~TSettingsDialog() = default;

// ---- building the pages --------------------------------------------------------------

QWidget* TSettingsDialog::add_page() {
    // A page gets its index from the order of these calls, and that index must match its place in
    // kPageKeys. The stack owns the page; pages_ remembers it for apply_window_color.
    auto* page = new QWidget;
    // A plain child widget paints no background of its own, so without this the Window colour set
    // by apply_window_color would not show.
    page->setAutoFillBackground(true);
    Notebook1->addWidget(page);
    pages_.push_back(page);
    return page;
}

// Registers how a field is shown and how it is read back. The pairs run in the order of
// registration, and the files page picks some of them by position, so the order counts. Both
// functions must be callable, since they are called without a test.
void TSettingsDialog::bind(std::function<void(const MachineProfile&)> show,
                           std::function<void(MachineProfile&)> take) {
    bindings_.push_back({std::move(show), std::move(take)});
}

// Writes a field into the live profile as soon as it changes, without waiting for Save. While
// show_profile fills the widgets, their change signals arrive here too; the test drops them, so
// that showing a profile does not write anything back.
void TSettingsDialog::live_change(const std::function<void(MachineProfile&)>& take) {
    if (!showing_)
        take(store_.profile());
}

// Ties an edit to a text member, taken exactly as typed, without trimming. The same take function
// serves Save and the live path, so the two cannot differ. With live set, each keystroke changes
// the profile in force; otherwise the text waits for Save.
void TSettingsDialog::bind_text(QLineEdit* edit, QString MachineProfile::*member, bool live) {
    auto take = [edit, member](MachineProfile& p) { p.*member = edit->text(); };
    bind([edit, member](const MachineProfile& p) { edit->setText(p.*member); }, take);
    if (live)
        connect(edit, &QLineEdit::textChanged, this, [this, take] { live_change(take); });
}

// The check-box twin of bind_text. A tick set before this call does not reach the profile, because
// the signal is connected only here.
void TSettingsDialog::bind_check(QCheckBox* box, bool MachineProfile::*member, bool live) {
    auto take = [box, member](MachineProfile& p) { p.*member = box->isChecked(); };
    bind([box, member](const MachineProfile& p) { box->setChecked(p.*member); }, take);
    if (live)
        connect(box, &QCheckBox::toggled, this, [this, take] { live_change(take); });
}

// Builds the pages in index order, one block each, and binds their fields on the way. Most
// captions stay blank until set_settings_form_language fills them. The helpers take the widget
// members by reference or address, so they create a widget and store it where the other methods
// find it in one step.
void TSettingsDialog::build_pages() {
    auto group = [](QGroupBox*& box, QLayout* layout) {
        box = new QGroupBox;
        box->setLayout(layout);
        return box;
    };
    // The id of each button is the value the profile stores, so the checked id can be written to
    // the member without a translation table. The captions are matched by position: there must be
    // one for each button, in the same order.
    auto radio_group = [this](std::initializer_list<std::pair<QRadioButton**, int>> buttons,
                              const char* const* captions) {
        auto* g = new QButtonGroup(this);
        auto* layout = new QVBoxLayout;
        int i = 0;
        for (auto [button, id] : buttons) {
            *button = new QRadioButton(QString::fromUtf8(captions[i++]));
            g->addButton(*button, id);
            layout->addWidget(*button);
        }
        return std::pair{g, layout};
    };
    // The browse button comes back unconnected; the caller wires it to the slot that fits the
    // field.
    auto edit_row = [](QLineEdit*& edit, QToolButton*& button) {
        edit = new QLineEdit;
        button = new QToolButton;
        button->setText(QStringLiteral("..."));
        auto* row = new QHBoxLayout;
        row->addWidget(edit, 1);
        row->addWidget(button);
        return row;
    };

    // 0: serial format.
    {
        QWidget* page = add_page();
        auto* grid = new QGridLayout(page);
        BaudrateComboBox = new QComboBox;
        for (const char* rate : kBaudRates)
            BaudrateComboBox->addItem(QString::fromLatin1(rate));
        auto* baud = new QVBoxLayout;
        baud->addWidget(BaudrateComboBox);
        grid->addWidget(group(BaudRateGroupBox, baud), 0, 0);
        const char* const data_bits[] = {"7", "8"};
        auto [g_data, l_data] = radio_group({{&RadioButton15, 7}, {&RadioButton16, 8}}, data_bits);
        grid->addWidget(group(NGGroupBox5, l_data), 0, 1);
        const char* const stop_bits[] = {"1", "2"};
        auto [g_stop, l_stop] = radio_group({{&RadioButton12, 1}, {&RadioButton14, 2}}, stop_bits);
        grid->addWidget(group(NGGroupBox7, l_stop), 0, 2);
        const char* const handshakes[] = {"Xon / Xoff", "RTS / CTS", "None"};
        auto [g_hs, l_hs] = radio_group(
            {{&RadioButton17, HS_XONXOFF}, {&RadioButton18, HS_RTSCTS}, {&RadioButton19, HS_NONE}},
            handshakes);
        grid->addWidget(group(NGGroupBox6, l_hs), 1, 0);
        const char* const formats[] = {"ISO", "EIA", "ASCII"};
        auto [g_fmt, l_fmt] = radio_group({{&RadioButton6, FORMAT_ISO},
                                           {&RadioButton7, FORMAT_EIA},
                                           {&RadioButton8, FORMAT_ASCII}},
                                          formats);
        grid->addWidget(group(NGGroupBox3, l_fmt), 1, 1);
        const char* const eols[] = {"LF", "CR/LF", "LF/CR/CR"};
        auto [g_eol, l_eol] = radio_group(
            {{&RadioButton9, EOL_LF}, {&RadioButton10, EOL_CRLF}, {&RadioButton11, EOL_LFCRCR}},
            eols);
        grid->addWidget(group(NGGroupBox4, l_eol), 1, 2);
        // The ids are the character codes of the parity letters, 'E' being 69, so the binding
        // below can turn an id straight into the stored letter.
        const char* const parities[] = {"Odd", "Even", "None"};
        auto [g_par, l_par] = radio_group(
            {{&RadioButton20, 'O'}, {&RadioButton21, 'E'}, {&RadioButton22, 'N'}}, parities);
        grid->addWidget(group(NGGroupBox1, l_par), 2, 0);
        ComPortComboBox = new QComboBox;
        ComPortComboBox->setEditable(true);
        CommDeviceLabel = new QLabel(QStringLiteral("Device (overrides the number):"));
        CommDeviceCombo = new QComboBox;
        CommDeviceCombo->setEditable(true);
        CommDeviceCombo->setMinimumContentsLength(18);
        CommDeviceCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        auto* port = new QVBoxLayout;
        port->addWidget(ComPortComboBox);
        port->addWidget(CommDeviceLabel);
        port->addWidget(CommDeviceCombo);
        grid->addWidget(group(NGGroupBox8, port), 2, 1, 1, 2);

        // A rate that is not in the list selects index -1, an empty box, and the take function
        // then leaves the stored rate alone. A profile with 250000 keeps it through a save unless
        // the operator picks another rate.
        bind(
            [this](const MachineProfile& p) {
                BaudrateComboBox->setCurrentIndex(
                    BaudrateComboBox->findText(QString::number(p.CommBaudRate)));
            },
            [this](MachineProfile& p) {
                if (BaudrateComboBox->currentIndex() >= 0)
                    p.CommBaudRate = BaudrateComboBox->currentText().toInt();
            });
        struct Coded {
            QButtonGroup* group;
            int MachineProfile::*member;
        };
        // These five share one rule: a stored value without a button shows no choice, and the
        // resulting -1 must not be written over it. A data-bits value of 5, for example, leaves
        // both buttons clear and is still 5 after a save.
        for (Coded c :
             {Coded{g_data, &MachineProfile::CommDataBits},
              Coded{g_stop, &MachineProfile::CommStopBits},
              Coded{g_hs, &MachineProfile::CommHandshake}, Coded{g_fmt, &MachineProfile::PunchType},
              Coded{g_eol, &MachineProfile::EOB}}) {
            // The struct is captured by value, because the loop variable is gone long before the
            // bindings run.
            bind([c](const MachineProfile& p) { show_choice(c.group, p.*c.member); },
                 [c](MachineProfile& p) {
                     if (c.group->checkedId() != -1)
                         p.*c.member = c.group->checkedId();
                 });
        }
        QButtonGroup* parity = g_par;
        bind(
            [parity](const MachineProfile& p) {
                // Only the first letter counts, in either case: "even" gives 'E' and checks the
                // even button, and an empty text counts as 'N'. A letter without a button shows no
                // choice and is kept on save.
                show_choice(parity,
                            p.CommParity.isEmpty() ? 'N' : p.CommParity.at(0).toUpper().unicode());
            },
            [parity](MachineProfile& p) {
                if (parity->checkedId() != -1)
                    p.CommParity = QChar(parity->checkedId());
            });
        // An empty device means that the port number is used, so blanks around the text are
        // removed; a lone space would otherwise be stored as a device name.
        bind(
            [this](const MachineProfile& p) { CommDeviceCombo->setCurrentText(p.CommDevice); },
            [this](MachineProfile& p) { p.CommDevice = CommDeviceCombo->currentText().trimmed(); });
    }
    // 1: files.
    {
        QWidget* page = add_page();
        auto* v = new QVBoxLayout(page);
        Label2 = new QLabel;
        Label8 = new QLabel;
        v->addWidget(Label2);
        v->addLayout(edit_row(DefaultReadDirectory, ReadDirectoryButton));
        v->addWidget(Label8);
        v->addLayout(edit_row(DefaultSaveDirectory, SaveDirectoryButton));
        DefaultExtension = new QLineEdit;
        FilterFiles = new QCheckBox;
        auto* ext = new QHBoxLayout;
        ext->addWidget(DefaultExtension);
        ext->addWidget(FilterFiles);
        v->addWidget(group(FileExtensionGroupBox, ext));
        LanguageComboBox = new QComboBox;
        auto* lang = new QVBoxLayout;
        lang->addWidget(LanguageComboBox);
        v->addWidget(group(LanguageGroupBox, lang));
        LanguageGroupBox->setTitle(QStringLiteral("Language Files"));
        v->addStretch();
        connect(ReadDirectoryButton, &QToolButton::clicked, this,
                &TSettingsDialog::ReadDirectoryButtonClick);
        connect(SaveDirectoryButton, &QToolButton::clicked, this,
                &TSettingsDialog::SaveDirectoryButtonClick);
        // The folders and the extension act at once, completed as they are when saved.
        const QString folder = data_folder_;
        // The profile gets the completed folder, while the box keeps the text as typed until a
        // profile is shown again.
        bind([this](const MachineProfile& p) { DefaultReadDirectory->setText(p.DefaultDir); },
             [this, folder](MachineProfile& p) {
                 p.DefaultDir = normalize_folder(DefaultReadDirectory->text().trimmed(), folder);
             });
        bind([this](const MachineProfile& p) { DefaultSaveDirectory->setText(p.DefaultSaveDir); },
             [this, folder](MachineProfile& p) {
                 p.DefaultSaveDir =
                     normalize_folder(DefaultSaveDirectory->text().trimmed(), folder);
             });
        bind([this](const MachineProfile& p) { DefaultExtension->setText(p.DefaultExt); },
             [this](MachineProfile& p) {
                 p.DefaultExt = with_leading_dot(DefaultExtension->text().trimmed());
             });
        QLineEdit* const live_edits[] = {DefaultReadDirectory, DefaultSaveDirectory,
                                         DefaultExtension};
        // The edits need the take functions of the three bindings just made, which are found by
        // counting back from the end: with k = 0 the index is size - 3, the read folder. A binding
        // added between those three and this loop would pair the edits with the wrong functions.
        for (size_t k = 0; k < 3; ++k) {
            QLineEdit* edit = live_edits[k];
            // Copied rather than referenced: later calls to bind grow the vector and may move its
            // elements.
            auto take = bindings_[bindings_.size() - 3 + k].take;
            connect(edit, &QLineEdit::textChanged, this, [this, take] { live_change(take); });
        }
        bind_check(FilterFiles, &MachineProfile::FilterFiles, false);
    }
    // 2: machine.
    {
        QWidget* page = add_page();
        auto* v = new QVBoxLayout(page);
        StripComment = new QCheckBox;
        StartCommentLabel = new QLabel;
        EndCommentLabel = new QLabel;
        StartCommentChar = new QLineEdit;
        EndCommentChar = new QLineEdit;
        for (QLineEdit* e : {StartCommentChar, EndCommentChar})
            e->setMaximumWidth(40);
        auto* comments = new QGridLayout;
        comments->addWidget(StripComment, 0, 0, 1, 2);
        comments->addWidget(StartCommentLabel, 1, 0);
        comments->addWidget(StartCommentChar, 1, 1);
        comments->addWidget(EndCommentLabel, 2, 0);
        comments->addWidget(EndCommentChar, 2, 1);
        v->addWidget(group(CommentsGroupbox, comments));
        Label6 = new QLabel;
        Label7 = new QLabel;
        BeforeString = new QLineEdit;
        AfterString = new QLineEdit;
        auto* extra = new QFormLayout;
        extra->addRow(Label6, BeforeString);
        extra->addRow(Label7, AfterString);
        v->addWidget(group(ExtraCharacterGroupbox, extra));
        TeLabel2 = new QLabel;
        PunchWait = new QLineEdit;
        auto* wait = new QHBoxLayout;
        wait->addWidget(TeLabel2);
        wait->addWidget(PunchWait);
        v->addLayout(wait);
        StripChars = new QLineEdit;
        auto* strip = new QVBoxLayout;
        strip->addWidget(StripChars);
        v->addWidget(group(StripCharactersGroupbox, strip));
        StripBlankLines = new QCheckBox;
        v->addWidget(StripBlankLines);
        v->addStretch();
        // This switch takes effect with Save, while the texts and the blank-line box below act at
        // once.
        bind_check(StripComment, &MachineProfile::SkipComments, false);
        bind_text(StartCommentChar, &MachineProfile::StartCommentChar, true);
        bind_text(EndCommentChar, &MachineProfile::EndCommentChar, true);
        bind_text(BeforeString, &MachineProfile::BeforeString, true);
        bind_text(AfterString, &MachineProfile::AfterString, true);
        bind_text(StripChars, &MachineProfile::StripChars, true);
        bind_check(StripBlankLines, &MachineProfile::StripBlankLines, true);
    }
    // 3: start and end.
    {
        QWidget* page = add_page();
        auto* v = new QVBoxLayout(page);
        WaitForSignal = new QCheckBox;
        v->addWidget(WaitForSignal);
        Char3 = new QCheckBox;
        Char20 = new QCheckBox;
        Char4 = new QCheckBox;
        SecondPercent = new QCheckBox;
        EndOnString = new QCheckBox;
        EndOfReceiveText = new QLineEdit;
        AfterReceiveTimer = new QCheckBox(QStringLiteral("Seconds After"));
        // Shown and read by the numeric binding at the end of build_pages, so a change here waits
        // for Save.
        EOFTime = digits_only(new QLineEdit(QStringLiteral("0")));
        auto* end = new QGridLayout;
        end->addWidget(Char3, 0, 0);
        end->addWidget(Char20, 0, 1);
        end->addWidget(Char4, 1, 0);
        end->addWidget(SecondPercent, 1, 1);
        end->addWidget(EndOnString, 2, 0);
        end->addWidget(EndOfReceiveText, 2, 1);
        end->addWidget(AfterReceiveTimer, 3, 0);
        end->addWidget(EOFTime, 3, 1);
        v->addWidget(group(endreceivegroupbox, end));
        SendChar20 = new QCheckBox;
        auto* after = new QVBoxLayout;
        after->addWidget(SendChar20);
        v->addWidget(group(TeGroupBox4, after));
        v->addStretch();
        // Ticked before bind_check connects the signals, so these defaults appear in a new dialog
        // without touching the live profile.
        Char20->setChecked(true);
        SendChar20->setChecked(true);
        bind_check(WaitForSignal, &MachineProfile::WaitForSignal, true);
        bind_check(Char3, &MachineProfile::EndChar3, true);
        bind_check(Char20, &MachineProfile::EndChar20, true);
        bind_check(Char4, &MachineProfile::EndChar4, true);
        bind_check(SecondPercent, &MachineProfile::EndSecondPercent, true);
        bind_check(EndOnString, &MachineProfile::EndOnString, true);
        bind_text(EndOfReceiveText, &MachineProfile::EndofReceiveString, true);
        bind_check(AfterReceiveTimer, &MachineProfile::AutoReceiveTimer, true);
        bind_check(SendChar20, &MachineProfile::SendChar20, true);
    }
    // 4: Auto Serve.
    {
        QWidget* page = add_page();
        auto* v = new QVBoxLayout(page);
        AutoServe1 = new QCheckBox;
        v->addWidget(AutoServe1);
        ServeAlways = new QCheckBox;
        v->addWidget(ServeAlways);
        auto* form = new QFormLayout;
        struct Row {
            QLabel** label;
            QLineEdit** edit;
            const char* initial;
        };
        // The rows hold the addresses of the members, as the widgets do not exist yet. The initial
        // texts are put in before bind_text connects the signals, so creating the dialog does not
        // write them to the live profile; the first profile shown replaces them.
        for (Row r : {Row{&TeLabel3, &GetFileEdit, "(G* "}, Row{&TeLabel9, &SaveFileEdit, "(S*"},
                      Row{&TeLabel6, &AutoSaveEdit, "(A*"}, Row{&TeLabel10, &ResetEdit, "(X*"},
                      Row{&TeLabel8, &GetLogEdit, "(L*"}, Row{&TeLabel12, &LogProgNumber, ""}}) {
            *r.label = new QLabel;
            *r.edit = new QLineEdit(QString::fromLatin1(r.initial));
            form->addRow(*r.label, *r.edit);
        }
        v->addWidget(group(TeGroupBox2, form));
        v->addStretch();
        // Not live, because the switch is applied by ProfileStore during a save. The box is filled
        // from two places: this binding shows the stored value, and FormActivate then shows the
        // state that is running. TeButton1Click decides which of them is stored.
        bind_check(AutoServe1, &MachineProfile::AutoServe, false);
        bind_check(ServeAlways, &MachineProfile::Serve, false);
        bind_text(GetFileEdit, &MachineProfile::GetCommand, true);
        bind_text(SaveFileEdit, &MachineProfile::SaveCommand, true);
        bind_text(AutoSaveEdit, &MachineProfile::AutoSaveCommand, true);
        bind_text(ResetEdit, &MachineProfile::ResetCommand, true);
        bind_text(GetLogEdit, &MachineProfile::LogCommand, true);
        bind_text(LogProgNumber, &MachineProfile::LogProgNumber, true);
    }
    // 5: editor.
    {
        QWidget* page = add_page();
        auto* v = new QVBoxLayout(page);
        // Adds one font group to the page. The button ids 9 and 12 are the sizes as the profile
        // stores them.
        auto font_group = [&](QGroupBox*& box, QRadioButton*& small, QRadioButton*& large,
                              QCheckBox*& bold, int MachineProfile::*size,
                              bool MachineProfile::*bolded) {
            small = new QRadioButton;
            large = new QRadioButton;
            bold = new QCheckBox;
            auto* g = new QButtonGroup(this);
            g->addButton(small, 9);
            g->addButton(large, 12);
            auto* row = new QHBoxLayout;
            row->addWidget(small);
            row->addWidget(large);
            row->addWidget(bold);
            v->addWidget(group(box, row));
            // A size other than 12 shows as the small one and is saved as 9, so a stored 10
            // becomes 9 with the next save. The serial and colour fields differ in this: they keep
            // a value they cannot show.
            bind([g, size](const MachineProfile& p) { show_choice(g, p.*size == 12 ? 12 : 9); },
                 [large, size](MachineProfile& p) { p.*size = large->isChecked() ? 12 : 9; });
            bind_check(bold, bolded, false);
        };
        font_group(EditorFontGroupbox, FontMedium, FontLarge, EditorBold, &MachineProfile::FontSize,
                   &MachineProfile::EditorBold);
        font_group(FileListFontGroupbox, FileFontMedium, FileFontLarge, FileBold,
                   &MachineProfile::FileFontSize, &MachineProfile::FileBold);
        StartNumberLabel = new QLabel;
        IncrementLabel = new QLabel;
        // These two edits have no bind_text. The shared numeric binding shows and saves them, and
        // two connections at the end of build_pages make them live.
        StartNumber = digits_only(new QLineEdit);
        Increment = digits_only(new QLineEdit);
        ExistingOnly = new QCheckBox;
        AddSpacesCheckbox = new QCheckBox;
        IncludeComments = new QCheckBox;
        auto* renumber = new QGridLayout;
        renumber->addWidget(StartNumberLabel, 0, 0);
        renumber->addWidget(StartNumber, 0, 1);
        renumber->addWidget(IncrementLabel, 1, 0);
        renumber->addWidget(Increment, 1, 1);
        renumber->addWidget(ExistingOnly, 2, 0);
        renumber->addWidget(AddSpacesCheckbox, 2, 1);
        renumber->addWidget(IncludeComments, 3, 0);
        v->addWidget(group(RenumberGroupbox, renumber));
        v->addStretch();
        bind_check(ExistingOnly, &MachineProfile::ExistingOnly, true);
        bind_check(AddSpacesCheckbox, &MachineProfile::AddSpaces, true);
        bind_check(IncludeComments, &MachineProfile::IncludeComments, true);
    }
    // 6: scripts.
    {
        QWidget* page = add_page();
        auto* v = new QVBoxLayout(page);
        struct Script {
            QLineEdit** edit;
            const char* caption;
            int tag;
            QString MachineProfile::*member;
        };
        // The tag tells TeSpeedButton1Click which edit a browse button belongs to. A tag changed
        // here must change in its switch too, and in ask_script_or_sound, where 4 is the last
        // script tag.
        for (Script s :
             {Script{&InputScriptEdit, "Input Script: (runs for every received line)", 1,
                     &MachineProfile::InputFilter},
              Script{&OutputScriptEdit, "Output Script: (runs for every sent line)", 2,
                     &MachineProfile::OutputFilter},
              Script{&SendScriptEdit, "Send Script: (runs once when send button pressed)", 3,
                     &MachineProfile::SendEvent},
              Script{&ReceiveScriptEdit, "Receive Script: (runs once when receive button pressed)",
                     4, &MachineProfile::ReceiveEvent}}) {
            v->addWidget(new QLabel(QString::fromLatin1(s.caption)));
            QToolButton* browse = nullptr;
            v->addLayout(edit_row(*s.edit, browse));
            browse->setToolTip(QStringLiteral("Load File"));
            browse->setProperty("Tag", s.tag);
            browse->setObjectName(QStringLiteral("browse_%1").arg(s.tag));
            connect(browse, &QToolButton::clicked, this, &TSettingsDialog::TeSpeedButton1Click);
            bind_text(*s.edit, s.member, true);
        }
        TeSpeedButton5 = new QToolButton;
        TeSpeedButton5->setText(QStringLiteral("?"));
        TeSpeedButton5->setToolTip(QStringLiteral("Help"));
        connect(TeSpeedButton5, &QToolButton::clicked, this, &TSettingsDialog::HelpButton1Click);
        v->addWidget(TeSpeedButton5, 0, Qt::AlignRight);
        v->addStretch();
    }
    // 7: sounds.
    {
        QWidget* page = add_page();
        auto* v = new QVBoxLayout(page);
        PlaySoundCheckbox = new QCheckBox;
        v->addWidget(PlaySoundCheckbox);
        bind_check(PlaySoundCheckbox, &MachineProfile::UseSounds, true);
        struct Sound {
            QGroupBox** box;
            QLineEdit** edit;
            int tag;
            QString MachineProfile::*member;
        };
        // The tags go on from the script tags and skip 7, for which TeSpeedButton1Click has no
        // case. The page is built even when the tree leaves out its entry, so the sound settings
        // of a profile still pass through show_profile and take_fields.
        for (Sound s :
             {Sound{&SoundGroupFinishedSending, &SoundFinishedSending, 5,
                    &MachineProfile::FinishedSendWave},
              Sound{&SoundGroupStartSending, &SoundStartSending, 6, &MachineProfile::StartSendWave},
              Sound{&SoundGroupFinishedReceiving, &SoundFinishedRecieving, 8,
                    &MachineProfile::FinishReceiveWave},
              Sound{&SoundGroupWaitForRemote, &SoundWaitForRemote, 9,
                    &MachineProfile::WaitRemoteWave},
              Sound{&SoundGroupStartReceiving, &SoundStartReceiving, 10,
                    &MachineProfile::StartReceiveWave}}) {
            QToolButton* browse = nullptr;
            v->addWidget(group(*s.box, edit_row(*s.edit, browse)));
            browse->setToolTip(QStringLiteral("Load File"));
            browse->setProperty("Tag", s.tag);
            browse->setObjectName(QStringLiteral("browse_%1").arg(s.tag));
            connect(browse, &QToolButton::clicked, this, &TSettingsDialog::TeSpeedButton1Click);
            bind_text(*s.edit, s.member, true);
        }
        v->addStretch();
    }
    // 8: colours.
    {
        QWidget* page = add_page();
        auto* v = new QVBoxLayout(page);
        UseColorCheckbox = new QCheckBox;
        auto* grid = new QGridLayout;
        TeLabel7 = new QLabel;
        TeLabel11 = new QLabel;
        TeLabel13 = new QLabel;
        TeLabel14 = new QLabel;
        TeLabel1 = new QLabel;
        grid->addWidget(UseColorCheckbox, 0, 0, 1, 4);
        grid->addWidget(TeLabel7, 1, 0);
        grid->addWidget(TeLabel11, 1, 1);
        grid->addWidget(TeLabel13, 1, 2);
        grid->addWidget(TeLabel14, 1, 3);
        auto colour_box = [] {
            auto* box = new QComboBox;
            for (const QString& name : colour_names()) {
                QPixmap swatch(12, 12);
                swatch.fill(colour_of(name));
                // The operator sees the name without its first two letters, "Red" for clRed, while
                // the item data holds the full name that the profile stores.
                box->addItem(QIcon(swatch), name.mid(2), name);
            }
            return box;
        };
        // A stored colour that is not one of the eight shows no choice and is kept on save.
        auto bind_colour = [this](QComboBox* box, auto member) {
            // The member argument is a function that returns the colour text inside a profile, so
            // one helper serves array elements and plain members alike. The cast lets the same
            // accessor read a const profile; nothing is written through it.
            bind(
                [box, member](const MachineProfile& p) {
                    box->setCurrentIndex(box->findData(member(const_cast<MachineProfile&>(p))));
                },
                [box, member](MachineProfile& p) {
                    if (box->currentIndex() >= 0)
                        member(p) = box->currentData().toString();
                });
        };
        // Row 0 holds the check box and row 1 the headings, so address i stands in row i + 2. The
        // last one, i = 4, is in row 6, and the comment colours follow in row 7, which would have
        // to move if the count grew.
        for (int i = 0; i < 5; ++i) {
            Address[i] = new QLineEdit;
            // The limit also applies to setText: a longer stored text is cut to its first
            // character when shown, and that is what a save then takes.
            Address[i]->setMaxLength(1);
            Color[i] = colour_box();
            Bold[i] = new QCheckBox;
            BackColor[i] = colour_box();
            grid->addWidget(Address[i], i + 2, 0);
            grid->addWidget(Color[i], i + 2, 1);
            grid->addWidget(Bold[i], i + 2, 2);
            grid->addWidget(BackColor[i], i + 2, 3);
            bind([this, i](const MachineProfile& p) { Address[i]->setText(p.Address[i]); },
                 [this, i](MachineProfile& p) { p.Address[i] = Address[i]->text(); });
            bind([this, i](const MachineProfile& p) { Bold[i]->setChecked(p.Bold[i]); },
                 [this, i](MachineProfile& p) { p.Bold[i] = Bold[i]->isChecked(); });
            bind_colour(Color[i], [i](MachineProfile& p) -> QString& { return p.Color[i]; });
            bind_colour(BackColor[i],
                        [i](MachineProfile& p) -> QString& { return p.BackColor[i]; });
        }
        CommentColor = colour_box();
        CommentBold = new QCheckBox;
        CommentBackColor = colour_box();
        grid->addWidget(TeLabel1, 7, 0);
        grid->addWidget(CommentColor, 7, 1);
        grid->addWidget(CommentBold, 7, 2);
        grid->addWidget(CommentBackColor, 7, 3);
        bind_colour(CommentColor, [](MachineProfile& p) -> QString& { return p.CommentColor; });
        bind_colour(CommentBackColor,
                    [](MachineProfile& p) -> QString& { return p.CommentBackColor; });
        bind_check(CommentBold, &MachineProfile::CommentBold, false);
        bind_check(UseColorCheckbox, &MachineProfile::UseColorHighlight, false);
        v->addWidget(group(TeGroupBox15, grid));
        // No button group is needed here: radio buttons with the same parent exclude each other,
        // so checking one clears the other. The pairs on the advanced page work the same way.
        ThemeDefault = new QRadioButton(QStringLiteral("Default"));
        ThemeBlack = new QRadioButton(QStringLiteral("Carbon"));
        ThemeDefault->setChecked(true);
        auto* theme = new QHBoxLayout;
        theme->addWidget(ThemeDefault);
        theme->addWidget(ThemeBlack);
        v->addWidget(group(ThemeGroupBox, theme));
        ThemeGroupBox->setTitle(QStringLiteral("Theme"));
        v->addStretch();
        bind(
            [this](const MachineProfile& p) {
                (p.Theme ? ThemeBlack : ThemeDefault)->setChecked(true);
            },
            [this](MachineProfile& p) { p.Theme = ThemeBlack->isChecked(); });
    }
    // 9: advanced.
    {
        QWidget* page = add_page();
        auto* v = new QVBoxLayout(page);
        TeRadioButton2 = new QRadioButton(QStringLiteral("Send By Character (Normal)"));
        TeRadioButton3 = new QRadioButton(QStringLiteral("Send By Line"));
        TeRadioButton2->setChecked(true);
        auto* method = new QVBoxLayout;
        method->addWidget(TeRadioButton2);
        method->addWidget(TeRadioButton3);
        v->addWidget(group(TeGroupBox5, method));
        UseSubprograms = new QCheckBox;
        v->addWidget(UseSubprograms);
        SetupPrintRadio = new QRadioButton;
        SetupPreviewRadio = new QRadioButton;
        SetupPrintRadio->setChecked(true);
        auto* setup = new QHBoxLayout;
        setup->addWidget(SetupPrintRadio);
        setup->addWidget(SetupPreviewRadio);
        v->addWidget(group(GroupBox1, setup));
        Label14 = new QLabel;
        Label4 = new QLabel;
        for (QLabel* l : {Label14, Label4}) {
            l->setWordWrap(true);
            l->setMinimumSize(281, 40);
            l->setTextInteractionFlags(Qt::TextSelectableByMouse);
            v->addWidget(l);
        }
        BufferSizeLabel = new QLabel;
        InitCommCheckBox = new QCheckBox;
        v->addWidget(BufferSizeLabel);
        v->addWidget(InitCommCheckBox);
        v->addStretch();
        // Only 1 stands for sending by line. Another stored number shows as sending by character
        // and is saved as 0.
        bind(
            [this](const MachineProfile& p) {
                (p.SendByLine == 1 ? TeRadioButton3 : TeRadioButton2)->setChecked(true);
            },
            [this](MachineProfile& p) { p.SendByLine = TeRadioButton3->isChecked() ? 1 : 0; });
        bind_check(UseSubprograms, &MachineProfile::UseSubprograms, true);
        bind(
            [this](const MachineProfile& p) {
                (p.SetupPrint ? SetupPrintRadio : SetupPreviewRadio)->setChecked(true);
            },
            [this](MachineProfile& p) { p.SetupPrint = SetupPrintRadio->isChecked(); });
        // One connection covers both directions, since choosing the preview unchecks the print
        // button and so toggles it as well.
        connect(SetupPrintRadio, &QRadioButton::toggled, this, [this] {
            live_change([this](MachineProfile& p) { p.SetupPrint = SetupPrintRadio->isChecked(); });
        });
        // For display only. The take function does nothing but has to exist, because take_fields
        // calls every one of them and calling an unset std::function throws.
        bind(
            [this](const MachineProfile& p) {
                BufferSizeLabel->setText(QStringLiteral("Buffer size= ") +
                                         QString::number(p.InBuffer));
            },
            [](MachineProfile&) {});
    }
    // The numeric fields are read with the evaluator when saved.
    bind(
        [this](const MachineProfile& p) {
            // One binding serves five edits on four pages, because field_texts_of and
            // apply_field_texts handle their texts together.
            const ProfileFieldTexts t = field_texts_of(p);
            ComPortComboBox->setCurrentText(t.CommPort);
            PunchWait->setText(t.PunchWait);
            StartNumber->setText(t.RenumberStart);
            Increment->setText(t.RenumberIncrement);
            EOFTime->setText(t.AutoReceiveSeconds);
        },
        [this](MachineProfile& p) {
            // The braces fill the structure by position, so the order has to stay port, delay,
            // start number, increment, seconds.
            apply_field_texts({ComPortComboBox->currentText(), PunchWait->text(),
                               StartNumber->text(), Increment->text(), EOFTime->text()},
                              p);
        });
    // The renumber reads its two fields as they stand, saved or not.
    connect(StartNumber, &QLineEdit::textChanged, this, [this] {
        // Of the five numeric fields only the start number and the increment are live; the port
        // number, the character delay and the receive time wait for Save.
        live_change([this](MachineProfile& p) {
            p.RenumberStart = renumber_start_from_text(StartNumber->text());
        });
    });
    connect(Increment, &QLineEdit::textChanged, this, [this] {
        live_change([this](MachineProfile& p) {
            p.RenumberIncrement = renumber_increment_from_text(Increment->text());
        });
    });
}

// ---- tree ------------------------------------------------------------------------

void TSettingsDialog::set_tree_items() {
    // Clearing and refilling the tree could otherwise report a change of the current entry and let
    // teTreeView1Change turn the page. The caller selects an entry afterwards.
    teTreeView1->blockSignals(true);
    teTreeView1->clear();
    for (int n = 0; n < 10; ++n) {
        auto* item = new QTreeWidgetItem(teTreeView1);
        item->setText(0, kPageKeys[n] ? T(kPageKeys[n]) : QStringLiteral("Scripts"));
        // The page number is kept with the entry because the row stops matching it once the sounds
        // entry is gone: row 7 then belongs to page 8.
        item->setData(0, Qt::UserRole, n);
    }
    // Deleting an item also takes it out of the tree. The item is found by its row, so this has to
    // follow the loop, when rows and page numbers still agree. The page itself stays in the stack.
    if (!store_.globals().ShowSoundsPage)
        delete teTreeView1->topLevelItem(kSoundsPage);
    teTreeView1->blockSignals(false);
}

// Gives the page numbers in tree order: 0 to 9, without 7 when the sounds entry is left out.
QList<int> TSettingsDialog::tree_pages() const {
    QList<int> out;
    for (int i = 0; i < teTreeView1->topLevelItemCount(); ++i)
        out << teTreeView1->topLevelItem(i)->data(0, Qt::UserRole).toInt();
    return out;
}

int TSettingsDialog::current_page() const {
    return Notebook1->currentIndex();
}

// The index is a tree row, not a page number, and a row that does not exist is ignored. Selecting
// the entry turns the page through teTreeView1Change.
void TSettingsDialog::select_tree_entry(int index) {
    if (QTreeWidgetItem* item = teTreeView1->topLevelItem(index))
        teTreeView1->setCurrentItem(item);
}

// Without a current entry the page stays as it is.
void TSettingsDialog::teTreeView1Change() {
    if (QTreeWidgetItem* item = teTreeView1->currentItem())
        Notebook1->setCurrentIndex(item->data(0, Qt::UserRole).toInt());
}

// ---- creation and showing ---------------------------------------------------------

void TSettingsDialog::fill_language_list() {
    // Entry 0 is the default language and the files follow by name, so an index above 0 means a
    // language file.
    LanguageComboBox->clear();
    LanguageComboBox->addItem(QString::fromLatin1(default_language_name));
    QDir dir(data_folder_);
    const QStringList files =
        dir.entryList({QStringLiteral("*.lang")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    LanguageComboBox->addItems(files);
    const int stored = LanguageComboBox->findText(store_.globals().LanguageFile);
    // findText gives -1 when the stored file is not in the folder. The default is then selected,
    // and as Save stores the text of this box, the next save replaces the name that was not found.
    LanguageComboBox->setCurrentIndex(stored > 0 ? stored : 0);
    // For a language file the captions are written again, which also rebuilds the tree and goes
    // back to its first entry.
    if (LanguageComboBox->currentIndex() > 0)
        set_settings_form_language();
}

void TSettingsDialog::fill_folder_labels() {
    // The folders read exactly as they are, so that they can be selected and copied; the
    // labels wrap after the caption.
    Label4->setText(T("T_USER_DATA_FOLDER") + QStringLiteral(": ") +
                    QDir::toNativeSeparators(data_folder_));
    Label4->setToolTip(QDir::toNativeSeparators(data_folder_));
    // The path normally comes without a closing slash, which is added so that it reads as a
    // folder. The test keeps the root folder "/" from becoming "//".
    QString install = QCoreApplication::applicationDirPath();
    if (!install.endsWith(QLatin1Char('/')))
        install += QLatin1Char('/');
    Label14->setText(T("T_INSTALL_FOLDER") + QStringLiteral(": ") +
                     QDir::toNativeSeparators(install));
    Label14->setToolTip(QDir::toNativeSeparators(install));
}

void TSettingsDialog::fill_port_list() {
    ports_ = hooks.port_list ? hooks.port_list() : std::vector<ComPort>{};
    // Clearing an editable box empties its text as well, and the first entry added becomes the
    // current one. Both texts are therefore saved here and put back at the end, so a stored port
    // that is not present now still shows and is still saved.
    const QString number = ComPortComboBox->currentText();
    const QString device = CommDeviceCombo->currentText();
    ComPortComboBox->clear();
    CommDeviceCombo->clear();
    // The empty first entry is the way back from a device to the port number.
    CommDeviceCombo->addItem(QString());
    CommDeviceCombo->setItemData(0, QStringLiteral("Use the port number"), Qt::ToolTipRole);
    for (const ComPort& port : ports_) {
        // The description is the hint over the entry; a port without one shows none.
        const QString hint = port.description;
        CommDeviceCombo->addItem(port.name);
        if (!hint.isEmpty())
            CommDeviceCombo->setItemData(CommDeviceCombo->count() - 1, hint, Qt::ToolTipRole);
        static const QRegularExpression standard(QStringLiteral("^/dev/ttyS(\\d+)$"));
        if (const auto m = standard.match(port.name); m.hasMatch()) {
            // Port numbers count from 1 and the ttyS devices from 0: /dev/ttyS0 is offered as 1
            // and /dev/ttyS4 as 5. A device with another kind of name, such as /dev/ttyUSB0,
            // appears in the device box alone.
            ComPortComboBox->addItem(QString::number(m.captured(1).toInt() + 1));
            const QString tip =
                hint.isEmpty() ? QString() : port.name + QStringLiteral(": ") + hint;
            if (!tip.isEmpty())
                ComPortComboBox->setItemData(ComPortComboBox->count() - 1, tip, Qt::ToolTipRole);
        }
    }
    ComPortComboBox->setCurrentText(number);
    CommDeviceCombo->setCurrentText(device);
}

// Expects a profile to have been shown already: fill_port_list keeps the texts it finds in the
// boxes, and the test after it reads a box that show_profile fills.
void TSettingsDialog::after_first_load() {
    fill_port_list();
    // When both end marks are ticked, #20 wins. Unticking the other one goes through live_change,
    // so the live profile loses it too, not just the box.
    if (Char20->isChecked())
        SecondPercent->setChecked(false);
    ready_ = true;
}

// FormActivate runs with every show event, so a dialog that is hidden and shown again picks up the
// machine and the Auto Serve state of that moment.
void TSettingsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

void TSettingsDialog::FormActivate() {
    Label1->setText(hooks.current_machine ? hooks.current_machine() : QString());
    // The box shows whether Auto Serve runs now (Load or the remote control may have
    // switched it since the profile was read); a save changes it only when the operator did.
    auto_serve_shown_ = state_.auto_serve;
    // The value shown is remembered beside the box so that Save can tell a change by the operator
    // from a state that was merely displayed.
    AutoServe1->setChecked(auto_serve_shown_);
}

// Fills every page from the profile. The stored Auto Serve is kept apart because FormActivate may
// overwrite the box with the running state, and Save needs the stored value when the operator
// leaves the box alone. showing_ has to be set before the first binding runs and cleared after the
// last.
void TSettingsDialog::show_profile(const MachineProfile& profile) {
    auto_serve_saved_ = profile.AutoServe;
    showing_ = true;
    for (const Binding& b : bindings_)
        b.show(profile);
    showing_ = false;
}

// Reads every page, including those the operator did not open. A profile must therefore have been
// shown first, or the initial contents of the widgets would be taken for settings.
void TSettingsDialog::take_fields(MachineProfile& profile) {
    for (const Binding& b : bindings_)
        b.take(profile);
}

// Colours the pages for one of three cases. Carbon without the system colour follows the
// application's palette unchanged; with the system colour, Carbon or not, the background takes the
// palette's Base colour; otherwise it is a fixed cream tone.
void TSettingsDialog::apply_window_color(bool system_color, bool carbon) {
    for (QWidget* page : pages_) {
        if (carbon && !system_color) {
            page->setPalette(QApplication::palette());
            continue;
        }
        // Starts from the application's palette and not from the page's own, so repeated calls do
        // not build on each other.
        QPalette p = QApplication::palette(page);
        p.setColor(QPalette::Window,
                   system_color ? p.color(QPalette::Base) : QColor(255, 251, 240));
        page->setPalette(p);
    }
}

// ---- Save --------------------------------------------------------------------------

void TSettingsDialog::TeButton1Click() {
    // During a transfer nothing is written and take_fields does not run, yet the dialog closes.
    // Fields that wait for Save are dropped, while edits in live fields are in the profile
    // already.
    if (state_.sending) {
        messenger_.show_message(QStringLiteral("Cannot Save When Sending in Progress"), QString(),
                                MT_INFO);
        accept();
        return;
    }
    // Without a machine there is no profile to save: a section made up for it ([Default])
    // would be a machine nobody asked for.
    if (hooks.current_machine && hooks.current_machine().isEmpty()) {
        messenger_.show_message(QStringLiteral("Settings not saved"),
                                QStringLiteral("No machine is chosen. Add one in Settings, "
                                               "Machines, or pick one in the selector."),
                                MT_INFO);
        return;
    }
    // A refused save (a malformed control string, a settings file that cannot be read or
    // written) changes nothing live: the profile in force is put back and the dialog stays
    // open on the field at fault.
    const MachineProfile in_force = store_.profile();
    const QString language_in_force = store_.globals().LanguageFile;
    // set_settings works on the live profile, so the fields go there first. The profile in force
    // has to be copied before this step, and by value, since a reference would change along with
    // it. The copy already holds the live edits, so a refusal leaves those in place.
    take_fields(store_.profile());
    // Suppose the file says Auto Serve is on but it was switched off since, so the box shows off.
    // If the operator leaves it, take_fields has just put "off" into the profile; the stored "on"
    // is put back, and set_settings is told to leave the running state alone. Only a box that
    // differs from what was shown counts as a decision.
    const bool auto_serve_changed = AutoServe1->isChecked() != auto_serve_shown_;
    if (!auto_serve_changed)
        store_.profile().AutoServe = auto_serve_saved_;
    store_.globals().LanguageFile = LanguageComboBox->currentText();
    // An empty name gets this far only when the hook is unset, because an empty answer from the
    // hook has returned above. ProfileStore then writes to the section Default.
    if (!store_.set_settings(hooks.current_machine ? hooks.current_machine() : QString(),
                             auto_serve_changed)) {
        // Copied before the rollback, because focus_refused_field has to test the texts that were
        // refused, not those put back.
        const MachineProfile refused = store_.profile();
        store_.profile() = in_force;
        store_.globals().LanguageFile = language_in_force;
        focus_refused_field(refused);
        return;
    }
    // The save has succeeded from here on. An armed transfer is cancelled and the pending send is
    // cleared before the port may be reopened.
    if (hooks.cancel_armed_transfer)
        hooks.cancel_armed_transfer();
    state_.send_pending = false;
    // port_reopen is read after set_settings, from the profile as the save left it.
    if (store_.profile().port_reopen && hooks.reopen_port)
        hooks.reopen_port();
    accept();
}

// Leads the operator to the first malformed control string, in the order strip, before, after.
// When the save failed for another reason, such as a file that could not be written, the three
// texts can all pass the check, and then the focus stays where it is.
void TSettingsDialog::focus_refused_field(const MachineProfile& refused) {
    const std::pair<QLineEdit*, const QString*> fields[] = {
        {StripChars, &refused.StripChars},
        {BeforeString, &refused.BeforeString},
        {AfterString, &refused.AfterString},
    };
    for (const auto& [edit, text] : fields) {
        if (control_string_error(*text).isEmpty())
            continue;
        // The entry is found by asking which page contains the edit, so it does not matter where
        // the field stands or which rows the tree leaves out. Selecting it turns the page before
        // the focus is set, so the edit is on the visible page by then.
        for (int i = 0; i < teTreeView1->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = teTreeView1->topLevelItem(i);
            QWidget* page = Notebook1->widget(item->data(0, Qt::UserRole).toInt());
            if (page && page->isAncestorOf(edit))
                teTreeView1->setCurrentItem(item);
        }
        edit->setFocus();
        edit->selectAll();
        return;
    }
}

// ---- browse buttons ----------------------------------------------------------------

QString TSettingsDialog::ask_script_or_sound(int tag) {
    // An unset hook looks like a cancelled dialog to the caller. Tags up to 4 are scripts and
    // higher ones sounds, as numbered in build_pages.
    if (!hooks.ask_open_file)
        return {};
    // "All files" is "*": a program or script named without a dot must be listed too.
    if (tag <= 4)
        return hooks.ask_open_file(data_folder_,
                                   QStringLiteral("Filter Files (*.pcu);;All Files (*)"),
                                   QStringLiteral("pcu"));
    return hooks.ask_open_file(data_folder_,
                               QStringLiteral("Wave sound files (*.wav);;All files (*)"),
                               QStringLiteral("wav"));
}

// Serves all browse buttons of the script and sound pages, told apart by the Tag property of the
// sender. Called directly, or from an object without that property, it gets 0 and does nothing.
void TSettingsDialog::TeSpeedButton1Click() {
    const int tag = sender() ? sender()->property("Tag").toInt() : 0;
    QLineEdit* target = nullptr;
    switch (tag) {
    case 1:
        target = InputScriptEdit;
        break;
    case 2:
        target = OutputScriptEdit;
        break;
    case 3:
        target = SendScriptEdit;
        break;
    case 4:
        target = ReceiveScriptEdit;
        break;
    case 5:
        target = SoundFinishedSending;
        break;
    case 6:
        target = SoundStartSending;
        break;
    case 8:
        target = SoundFinishedRecieving;
        break;
    case 9:
        target = SoundWaitForRemote;
        break;
    case 10:
        target = SoundStartReceiving;
        break;
    default:
        return;
    }
    const QString path = ask_script_or_sound(tag);
    if (path.isEmpty())
        return;
    // Setting the text fires textChanged, and the live binding stores the path in the profile at
    // once. The script_chosen hook comes after it, so its handler finds the new path already
    // there. It is called only for the two scripts that run for each line, tags 1 and 2.
    target->setText(QDir::toNativeSeparators(path));
    if ((tag == 1 || tag == 2) && hooks.script_chosen)
        hooks.script_chosen(tag);
}

// An empty answer means cancelled and keeps the folder. A new text passes through textChanged, so
// the choice acts at once, before a save.
void TSettingsDialog::ReadDirectoryButtonClick() {
    if (!hooks.ask_folder)
        return;
    const QString chosen = hooks.ask_folder(DefaultReadDirectory->text());
    if (!chosen.isEmpty())
        DefaultReadDirectory->setText(normalize_folder(chosen, data_folder_));
}

void TSettingsDialog::SaveDirectoryButtonClick() {
    if (!hooks.ask_folder)
        return;
    const QString chosen = hooks.ask_folder(DefaultSaveDirectory->text());
    if (!chosen.isEmpty())
        DefaultSaveDirectory->setText(normalize_folder(chosen, data_folder_));
}

void TSettingsDialog::HelpButton1Click() {
    if (hooks.show_script_help)
        hooks.show_script_help();
}

// ---- texts -------------------------------------------------------------------------

void TSettingsDialog::set_settings_form_language() {
    // The tree is rebuilt because its entries hold translated texts. That drops the current entry,
    // so each call takes the dialog back to page 0.
    set_tree_items();
    select_tree_entry(0);
    // Holds the widgets whose whole caption comes from one key; the null key marks the fixed
    // caption "Comm Port". A new translated widget needs a row here, and the loop below works out
    // how to set its text.
    const QPair<QWidget*, const char*> captions[] = {
        {BaudRateGroupBox, "T_BAUD_RATE"},
        {NGGroupBox5, "T_DATA_BITS"},
        {NGGroupBox7, "T_STOP_BITS"},
        {NGGroupBox6, "T_HANDSHAKING"},
        {NGGroupBox3, "T_FORMAT"},
        {NGGroupBox4, "T_END_OF_LINE"},
        {NGGroupBox1, "T_PARITY"},
        {NGGroupBox8, nullptr},
        {Label2, "T_DEFAULT_READ_AND_DISPLAY_DIRECTORY"},
        {Label8, "T_DEFAULT_SAVE_DIRECTORY"},
        {CommentsGroupbox, "T_STRIP_COMMENTS"},
        {StripComment, "T_STRIP_COMMENTS_WHEN_SENDING"},
        {StartCommentLabel, "T_START_COMMENT_CHARACTER"},
        {EndCommentLabel, "T_END_COMMENT_CHARACTER"},
        {ExtraCharacterGroupbox, "T_SEND_EXTRA_CHARACTERS"},
        {Label6, "T_BEFORE_FILE"},
        {Label7, "T_AFTER_FILE"},
        {StripCharactersGroupbox, "T_STRIP_CHARACTERS"},
        {TeLabel2, "T_CHARACTER_DELAY_MILLISECONDS"},
        {FileExtensionGroupBox, "T_DEFAULT_FILE_EXTENSION"},
        {StripBlankLines, "T_STRIP_BLANK_LINES"},
        {endreceivegroupbox, "T_END_RECEIVE_FILE_ON"},
        {EndOnString, "T_STRING"},
        {WaitForSignal, "T_WAIT_FOR_SIGNAL_FROM_MACHINE_BEFORE_SEND"},
        {AutoServe1, "T_USE_AUTO_SERVE_DNC"},
        {ServeAlways, "T_SERVE_AT_ALL_TIMES"},
        {TeGroupBox2, "T_SERVER_COMMAND_STRINGS"},
        {TeLabel3, "T_GET_FILE"},
        {TeLabel9, "T_SAVE_FILE"},
        {TeLabel8, "T_GET_LOG"},
        {TeLabel10, "T_RESET"},
        {TeLabel6, "T_AUTO_SAVE"},
        {CurrentFormatLabel, "T_CURRENT_FORMAT"},
        {RadioButton20, "T_ODD"},
        {RadioButton21, "T_Even"},
        {RadioButton22, "T_NONE"},
        {RadioButton19, "T_NONE"},
        {TeGroupBox5, "T_OUTPUT_METHOD"},
        {TeButton1, "T_SAVE"},
        {TeButton5, "T_CANCEL"},
        {FilterFiles, "T_FILTER_FILES"},
        {EditorFontGroupbox, "T_EDITOR_FONT"},
        {FileListFontGroupbox, "T_FILE_LIST_FONT"},
        {TeGroupBox4, "T_ADD_AFTER_SENDING_FILE"},
        {UseSubprograms, "T_USE_SUB_PROGRAMS"},
        {SoundGroupFinishedSending, "T_FINISHED_SENDING"},
        {SoundGroupStartSending, "T_START_SENDING"},
        {SoundGroupFinishedReceiving, "T_FINISHED_RECEIVING"},
        {SoundGroupWaitForRemote, "T_WAITING_FOR_REMOTE_START"},
        {SoundGroupStartReceiving, "T_START_RECEIVING"},
        {PlaySoundCheckbox, "T_PLAY_SOUND_FILES_FOR_EVENTS"},
        {TeLabel12, "T_LOG_PROGRAM_NUMBER"},
        {TeRadioButton2, "T_SEND_BY_CHAR"},
        {TeRadioButton3, "T_SEND_BY_LINE"},
        {FontMedium, "T_SMALL"},
        {FontLarge, "T_LARGE"},
        {EditorBold, "T_BOLD"},
        {FileFontMedium, "T_SMALL"},
        {FileFontLarge, "T_LARGE"},
        {FileBold, "T_BOLD"},
        {TeGroupBox15, "T_HIGHLIGHT_ADDRESS"},
        {TeLabel7, "T_ADDRESS"},
        {TeLabel11, "T_ADDRESS_COLOR"},
        {TeLabel13, "T_ADDRESS_BOLD"},
        {TeLabel14, "T_ADDRESS_BACKGROUND_COLOR"},
        {TeLabel1, "T_COMMENTS"},
        {UseColorCheckbox, "T_USE_COLOR_HIGHLIGHT"},
        {RenumberGroupbox, "T_RENUMBER"},
        {StartNumberLabel, "T_START_NUMBER"},
        {IncrementLabel, "T_INCREMENT"},
        {ExistingOnly, "T_EXISTING_ONLY"},
        {AddSpacesCheckbox, "T_ADD_SPACES"},
        {IncludeComments, "T_INCLUDE_COMMENTS"},
        {SetupPrintRadio, "T_PRINT"},
        {SetupPreviewRadio, "T_PREVIEW"},
        {GroupBox1, "T_SETUP_SHEET"},
    };
    // Two texts of the table keep old misspellings for language files written against them;
    // untranslated, the dialog shows its own captions, spelled right.
    static const QHash<QString, QString> designed = {
        {QStringLiteral("T_STRIP_CHARACTERS"), QStringLiteral("Strip Characters - Send/Receive")},
        {QStringLiteral("T_DEFAULT_FILE_EXTENSION"), QStringLiteral("Default File Extension")},
    };
    // A text equal to the English one counts as untranslated, and the designed caption then
    // replaces it if there is one: an untranslated T_STRIP_CHARACTERS shows "Strip Characters -
    // Send/Receive". In every other case the table's text is used as it is.
    const auto caption = [](const char* key) {
        const QString k = QString::fromLatin1(key);
        const TextTable& table = TextTable::instance();
        const QString text = table.get(k);
        return text == table.english(k) && designed.contains(k) ? designed.value(k) : text;
    };
    for (const auto& [widget, key] : captions) {
        // Check boxes, radio buttons and push buttons are all QAbstractButton, so one branch
        // covers them. A widget of a type not tested here would be passed over silently, so a new
        // kind needs its own branch.
        const QString text = key ? caption(key) : QStringLiteral("Comm Port");
        if (auto* box = qobject_cast<QGroupBox*>(widget))
            box->setTitle(text);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setText(text);
        else if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(text);
    }
    setWindowTitle(T("T_SETTINGS"));
    // These captions join a translated word to a fixed part, so they cannot come from the table
    // above.
    Char3->setText(T("T_CHAR") + QStringLiteral(" #3"));
    Char20->setText(T("T_CHAR") + QStringLiteral(" #20"));
    Char4->setText(T("T_CHAR") + QStringLiteral(" #4"));
    SecondPercent->setText(T("T_SECOND") + QStringLiteral(" %"));
    SendChar20->setText(T("T_SEND") + QLatin1Char(' ') + T("T_CHAR") + QStringLiteral(" #20"));
    // The folder labels contain translated words too and have to be written again with the rest.
    fill_folder_labels();
}
