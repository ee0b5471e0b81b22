#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The remote page and the short replies built for it. The page is a fixed template; the
// builders insert the program's state at fixed places relative to its labels.

// The template: one form with the command buttons, the machine and file selectors and the
// folder area, in the character set windows-1252.
const QString& web_page_template();

// One entry of the file list as the page shows it.
struct PageEntry {
    QString name;
    bool folder = false;
    qint64 size = 0;
    QDateTime modified;
    // Where the entry leads when it is not the shown folder's own child (the drives
    // view's mount points); empty otherwise.
    QString path;
};

// What the page shows.
struct PageData {
    bool with_options = true; // machine and file options (the bare page has none)
    QStringList machines;
    int selected_machine = -1; // into `machines`; -1 none
    QString default_ext;       // the selected machine's default extension
    QList<PageEntry> entries;  // the file list in order, folders included
    QString selected_file;     // the file option shown selected
    bool details = false;      // sizes and dates in the file options
    bool auto_serve = false;
    QString status;
    QString file_box; // the main window's file-name box
};

// The file list's first 100 entries count for the file options; folders among them too.
inline constexpr int kMaxFileOptions = 100;
// VIEWFILE shows at most this many bytes of a file.
inline constexpr qint64 kMaxViewBytes = 50000;

// "(1234) 12/5/15;3:07PM": size, then month/day/two-digit year;hour:minute and AM or PM.
QString file_details(qint64 size, const QDateTime& modified);

// Text from the program or the disk made safe to stand inside the page's HTML.
QString html_text(const QString& text);

QString full_page(const PageData& data);
// The full page with the folder shown after "Path:" and one entry per folder after
// "Folders:": a submit button "folder:NAME" for the page type "web", the bare name and a
// line break for other clients.
QString folders_page(const PageData& data, const QString& folder, const QString& page_type);

// "Code=4;Mode:0<br>Status:Finished Sending<br>File:PART1.NC</td>": the code is 4 after a
// finished send, 3 after a finished receive, else 0.
QString status_reply(const QString& status, bool auto_serve, const QString& file_box);
QString in_progress_reply(const QString& file_box);

// The file at `path` as the page shows it: its path and text, cut after 50000 bytes with a
// closing note; "File not found" when there is no such file.
QString file_view(const QString& path);
