/*
 * Turns a help request into a decision, then carries it out. `open_help` looks up whether the file
 * exists and hands that to `decide_help`, which works from its arguments alone. The returned kind
 * then selects a call on the view or the messenger.
 */
#include "core/help.h"

#include "core/messenger.h"
#include "core/product.h"
#include "i18n/text_table.h"

#include <QFileInfo>

int help_topic(int tag) {
    return tag == kScriptsHelpTag ? kScriptingTopic : kIndexTopic;
}

QString default_help_file(const QString& data_folder) {
    // No separator is added, so `data_folder` must already end with one.
    return data_folder + QString::fromLatin1(kProductName) + QStringLiteral(".chm");
}

QUrl bundled_help_page(int topic) {
    return QUrl(topic == kScriptingTopic ? QStringLiteral("qrc:/help/scripting.html")
                                         : QStringLiteral("qrc:/help/index.html"));
}

static bool is_bundled_help(const QString& help_file) {
    if (help_file.isEmpty() || help_file.startsWith(QLatin1Char(':')) ||
        help_file.startsWith(QLatin1String("qrc:")))
        return true;
    const QString default_name = QString::fromLatin1(kProductName) + QStringLiteral(".chm");
    // Folder and case are ignored: "/x/VARNEL.CHM" matches "Varnel.chm".
    return QFileInfo(help_file).fileName().compare(default_name, Qt::CaseInsensitive) == 0;
}

static bool is_html(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("html") || suffix == QLatin1String("htm");
}

HelpAction decide_help(const QString& help_file, bool file_exists, int tag) {
    const int topic = help_topic(tag);
    // Tested before existence, so a default help file absent from disk still opens the bundled
    // page instead of being reported missing.
    if (is_bundled_help(help_file))
        return {HelpActionKind::BundledPage, bundled_help_page(topic), QString()};
    if (!file_exists)
        return {HelpActionKind::MissingFile, QUrl(), help_file};
    if (is_html(help_file)) {
        QUrl url = QUrl::fromLocalFile(help_file);
        url.setFragment(QStringLiteral("topic%1").arg(topic));
        return {HelpActionKind::OwnPage, url, help_file};
    }
    return {HelpActionKind::OwnViewer, QUrl(), help_file};
}

void open_help(const QString& help_file, int tag, Messenger& messenger, HelpView& view) {
    const HelpAction action = decide_help(help_file, QFileInfo::exists(help_file), tag);
    switch (action.kind) {
    case HelpActionKind::BundledPage:
    case HelpActionKind::OwnPage:
        view.show_help_page(action.url);
        break;
    case HelpActionKind::OwnViewer:
        view.open_in_viewer(action.path);
        break;
    case HelpActionKind::MissingFile:
        messenger.show_message(T("T_CANT_FIND_HELP_FILE"), action.path, MT_INFO);
        break;
    }
}
