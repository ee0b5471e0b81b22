#pragma once

#include <QString>
#include <QUrl>

class Messenger;

// Help topics. The help button of the Scripts page carries the tag 2 and opens the
// scripting topic; every other request opens the overview.
inline constexpr int kScriptsHelpTag = 2;
inline constexpr int kScriptingTopic = 80;
inline constexpr int kIndexTopic = 100;

int help_topic(int tag);

// The help file set at start-up: the data folder + "Varnel.chm".
QString default_help_file(const QString& data_folder);

// The page of the help shipped inside the program for a topic.
QUrl bundled_help_page(int topic);

enum class HelpActionKind {
    BundledPage, // the program's own pages, shown in the help window
    OwnPage,     // an HTML file of the shop's own, shown in the help window
    OwnViewer,   // any other file of the shop's own, opened by the desktop's viewer
    MissingFile, // "Can't Find Help File" with the path
};

struct HelpAction {
    HelpActionKind kind = HelpActionKind::BundledPage;
    QUrl url;     // the page to show (BundledPage, OwnPage)
    QString path; // the file (OwnViewer, MissingFile)
};

// What a help request does. The program's help is the bundled pages: a help file with the
// default name (Varnel.chm, a compiled help format this program cannot show) or no help
// file at all means those pages. Any other file is the shop's own help: an HTML file is
// shown in the help window (at the anchor "topic80" or "topic100" when it has one), other
// files go to the desktop's viewer, and a missing one is reported with its path.
HelpAction decide_help(const QString& help_file, bool file_exists, int tag);

// Where help is shown; the help window implements it.
class HelpView {
public:
    virtual ~HelpView() = default;
    virtual void show_help_page(const QUrl& url) = 0;
    virtual void open_in_viewer(const QString& path) = 0;
};

// Help → Index (tag 0) and the Scripts page's help button (tag 2).
void open_help(const QString& help_file, int tag, Messenger& messenger, HelpView& view);
