/*
 * Builds the remote control's replies: the HTML page, its folder list, short status texts and the
 * view of a program file. The page starts as a constant template whose insertion places anchors()
 * finds once. page_parts pairs those places with escaped texts, folders_page adds the path and the
 * folder list, and assemble puts them all in. What is kept between calls is constant, so a reply
 * depends only on the arguments, the text table and, for file_view, the file on disk.
 */
#include "remote/web_page.h"

#include "i18n/text_table.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Where the builders put their text, found once in the template itself. Text inserted
// later (a status, a file name, a machine name) may hold a label such as "Folders:" or
// "Path:"; it never moves an insertion, because every place is the template's own.
struct Anchors {
    qsizetype mode = -1, status = -1, file = -1; // directly after the label
    qsizetype machines = -1;                     // after the machine placeholder option
    qsizetype files = -1;                        // after the file placeholder option
    qsizetype path = -1;                         // directly after "Path:"
    qsizetype folders = -1;                      // after the "</p>" that follows "Folders:"
};

// Gives the position just behind the label: a label of 5 characters found at 700 gives 705. A
// missing label gives -1, which assemble skips, so its text is dropped rather than misplaced.
qsizetype after(const QString& page, const QString& label, qsizetype from = 0) {
    const qsizetype at = page.indexOf(label, from);
    return at < 0 ? -1 : at + label.size();
}

const Anchors& anchors() {
    static const Anchors a = [] {
        const QString& t = web_page_template();
        Anchors x;
        x.mode = after(t, QStringLiteral("Mode:"));
        x.status = after(t, QStringLiteral("Status:"));
        x.file = after(t, QStringLiteral("File:"));
        const QString option_end = QStringLiteral("</option>");
        // The first option end in the template closes the "None;" placeholder, so the machine list
        // must stay ahead of the file list there.
        x.machines = after(t, option_end);
        // Starting at the file list's id skips the machine placeholder; otherwise both lists would
        // land in the machine list.
        const qsizetype select = t.indexOf(QStringLiteral("id=\"filename\""));
        x.files = after(t, option_end, select < 0 ? 0 : select);
        x.path = after(t, QStringLiteral("Path:"));
        const qsizetype folders = t.indexOf(QStringLiteral("Folders:"));
        // 12 is the 8 characters of "Folders:" plus the 4 of "</p>", so the list starts outside
        // that paragraph. Changing the template between the two means changing this number.
        x.folders = folders < 0 ? -1 : folders + 12;
        return x;
    }();
    return a;
}

// The template with each text at its place; places are positions in the template.
QString assemble(QList<QPair<qsizetype, QString>> parts) {
    // From the end backwards, so every earlier place is still where the template has it.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // A copy, so the shared template stays unchanged. With places 700 and 800, inserting 10
    // characters at 800 first leaves 700 valid; the other order would shift the second place to
    // 810.
    QString page = web_page_template();
    for (const auto& [at, text] : parts)
        if (at >= 0 && !text.isEmpty())
            page.insert(at, text);
    return page;
}

// Only the selected machine carries the extension, as in "Mill;NC"; the others are bare names. An
// index outside the list, such as -1, selects none.
QString machine_options(const PageData& d) {
    QString out;
    for (int i = 0; i < d.machines.size(); ++i) {
        if (i == d.selected_machine)
            out += QStringLiteral("<option selected>") + html_text(d.machines[i]) +
                   QLatin1Char(';') + html_text(d.default_ext) + QStringLiteral("</option>");
        else
            out +=
                QStringLiteral("<option>") + html_text(d.machines[i]) + QStringLiteral("</option>");
    }
    return out;
}

QString file_options(const PageData& d) {
    QString out;
    // The limit counts entries before folders are skipped, so folders among the first
    // kMaxFileOptions entries use up places.
    const qsizetype n = std::min<qsizetype>(d.entries.size(), kMaxFileOptions);
    for (qsizetype i = 0; i < n; ++i) {
        const PageEntry& e = d.entries[i];
        if (e.folder)
            continue;
        // The match is exact and case-sensitive; without one, no option is marked as selected.
        out += e.name == d.selected_file ? QStringLiteral("<option selected>")
                                         : QStringLiteral("<option>");
        // The semicolon is written even without details, so the name ends at a separator in both
        // forms.
        out += html_text(e.name) + QLatin1Char(';') +
               (d.details ? file_details(e.size, e.modified) : QString()) +
               QStringLiteral("</option>");
    }
    return out;
}

// The blanks keep the value apart from the label and the tag: "1" gives "Mode: 1 <br>". An empty
// text gives two blanks.
QString pad(const QString& text) {
    return QLatin1Char(' ') + html_text(text) + QLatin1Char(' ');
}

// Lines of a text, whatever line ends it uses.
QStringList text_lines(const QString& text) {
    // The two-character ending comes first in the pattern; otherwise each CR LF would split twice
    // and add an empty line.
    static const QRegularExpression ends(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(ends);
    // A final line end leaves an empty last piece, which is no line of its own. Thus "a\nb\n"
    // gives two lines and an empty text gives none.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// The labels, the order of the two lists and the "</p>" after "Folders:" are what anchors() relies
// on, so edit them together. The hidden pagetype value "web" is the one folders_page tests for.
const QString& web_page_template() {
    static const QString page = QStringLiteral(
        "<html>\r\n"
        "<head>\r\n"
        "<meta http-equiv=\"Content-Language\" content=\"en-us\">\r\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\r\n"
        "<meta name=\"viewport\" content=\"width=device-width\">\r\n"
        "<title>DNC Remote</title>\r\n"
        "</head>\r\n"
        "<body>\r\n"
        "<form method=\"POST\" action=\"index.htm\">\r\n"
        "<input type=\"hidden\" name=\"pagetype\" value=\"web\">\r\n"
        "<table border=\"1\" width=\"312\" height=\"330\" id=\"table1\">\r\n"
        "<tr>\r\n"
        "<td>\r\n"
        "<input type=\"submit\" name=\"command\" value=\"Log\" id=\"log\">\r\n"
        "<input type=\"submit\" name=\"command\" value=\"Send\" id=\"send\">\r\n"
        "<input type=\"submit\" name=\"command\" value=\"Receive\" id=\"receive\">\r\n"
        "<input type=\"submit\" name=\"command\" value=\"Reset\" id=\"reset\">\r\n"
        "<input type=\"submit\" name=\"command\" value=\"Status\" id=\"status\">\r\n"
        "<p>Mode:<br>Status:<br>File:</td>\r\n"
        "</tr>\r\n"
        "<tr>\r\n"
        "<td>\r\n"
        "Machine: <select size=\"1\" name=\"machine\" id=\"machine\"><option>None;</option>"
        "</select>\r\n"
        "<input type=\"submit\" name=\"command\" value=\"Change Machine\" id=\"changemachine\">"
        "<br>\r\n"
        "Filename: <select size=\"1\" name=\"filename\" id=\"filename\"><option>None</option>"
        "</select>\r\n"
        "</td>\r\n"
        "</tr>\r\n"
        "<tr>\r\n"
        "<td>\r\n"
        "<input type=\"submit\" name=\"command\" value=\"Up One Level\" id=\"uplevel\">\r\n"
        "<input type=\"submit\" name=\"command\" value=\"Refresh Folders\" id=\"folders\">\r\n"
        "<p>Path:</p>\r\n"
        "<p>Folders:</p>\r\n"
        "</td>\r\n"
        "</tr>\r\n"
        "</table>\r\n"
        "</form>\r\n"
        "</body>\r\n"
        "</html>\r\n");
    return page;
}

// Local time on a 12-hour clock, with year and minute padded to two digits: 1234 bytes, month 3,
// day 7 of 2005 at 13:05 gives "(1234) 3/7/05;1:05PM".
QString file_details(qint64 size, const QDateTime& modified) {
    const QDateTime t = modified.toLocalTime();
    const int hour = t.time().hour();
    // Hours 0 and 12 both show as 12, told apart by AM and PM; 13 shows as 1.
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("(%1) %2/%3/%4;%5:%6%7")
        .arg(size)
        .arg(t.date().month())
        .arg(t.date().day())
        .arg(t.date().year() % 100, 2, 10, QLatin1Char('0'))
        .arg(h12)
        .arg(t.time().minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

// Also escapes double quotes, which folders_page needs because it puts names inside a quoted value
// attribute.
QString html_text(const QString& text) {
    return text.toHtmlEscaped();
}

namespace {

// The order of the parts is free, since assemble sorts them by place. Without with_options both
// lists keep just their placeholder.
QList<QPair<qsizetype, QString>> page_parts(const PageData& d) {
    const Anchors& a = anchors();
    QList<QPair<qsizetype, QString>> parts;
    if (d.with_options) {
        parts.append({a.machines, machine_options(d)});
        parts.append({a.files, file_options(d)});
    }
    parts.append({a.mode, pad(d.auto_serve ? QStringLiteral("1") : QStringLiteral("0"))});
    parts.append({a.status, pad(d.status)});
    parts.append({a.file, pad(d.file_box)});
    return parts;
}

} // namespace

QString full_page(const PageData& d) {
    return assemble(page_parts(d));
}

// For the type "web" each folder becomes a submit button whose command is "folder:" plus the name;
// other types get plain names, one per line. Files in the entries are skipped.
QString folders_page(const PageData& d, const QString& folder, const QString& page_type) {
    QString list;
    for (const PageEntry& e : d.entries) {
        if (!e.folder)
            continue;
        if (page_type == QLatin1String("web"))
            list += QStringLiteral("<input type=\"submit\" name=\"command\" value=\"folder:") +
                    html_text(e.name) + QStringLiteral("\"><br>\r");
        else
            list += html_text(e.name) + QStringLiteral("<br>\r");
    }
    QList<QPair<qsizetype, QString>> parts = page_parts(d);
    parts.append({anchors().path, html_text(folder)});
    parts.append({anchors().folders, list});
    return assemble(parts);
}

QString status_reply(const QString& status, bool auto_serve, const QString& file_box) {
    int code = 0;
    // Compared with the text table's current wording, so the status must be exactly that text;
    // anything else gives code 0. The values 4 and 3 equal the handler's CmdSend and CmdReceive.
    if (status == T("T_FINISHED_SENDING"))
        code = 4;
    else if (status == T("T_FINISHED_RECEIVING"))
        code = 3;
    // Both texts go in with one call, so a "%4" inside the status is not taken for a placeholder.
    return QStringLiteral("Code=%1;Mode:%2<br>Status:%3<br>File:%4</td>")
        .arg(code)
        .arg(auto_serve ? 1 : 0)
        .arg(html_text(status), html_text(file_box));
}

// Unlike status_reply, this has no Code or Mode part.
QString in_progress_reply(const QString& file_box) {
    return QStringLiteral("Status: Sending in progress<br>File:") + html_text(file_box) +
           QStringLiteral("</td>");
}

// A folder, a missing file and one that can't be opened all give the same answer. An empty file
// gives just the path line.
QString file_view(const QString& path) {
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return QStringLiteral("File not found");
    // The one extra byte tells a file of exactly the limit, shown whole, from a longer one,
    // without reading the rest.
    const QByteArray bytes = f.read(kMaxViewBytes + 1);
    if (bytes.size() > kMaxViewBytes) {
        // Latin-1 turns each byte into one character, so the cut can't split a character and the
        // limit holds for bytes and characters alike.
        return path + kCrLf + QString::fromLatin1(bytes.left(kMaxViewBytes)) + kCrLf +
               QStringLiteral("File over ") + QString::number(kMaxViewBytes) +
               QStringLiteral(" Chars");
    }
    // Program files are UTF-8 when they are valid UTF-8, else single-byte text.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // One invalid sequence makes the whole file be read again as Latin-1, so the two encodings are
    // never mixed in one view.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    QString out = path + kCrLf;
    // Each line ends in CR LF whatever the file used, including a last line that had no ending.
    for (const QString& line : text_lines(text))
        out += line + kCrLf;
    return out;
}
