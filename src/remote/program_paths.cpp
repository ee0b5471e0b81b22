/*
 * Turns a path or name from a request into a checked one, or a refusal. resolve_program_path first
 * judges the decoded text part by part, then resolves links on disk and compares the result with
 * the program folders. That comparison is on plain text, so both sides must be canonical by then.
 */
#include "remote/program_paths.h"

#include "remote/form_fields.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

QString with_separator(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

ProgramPath refused(int status, const QString& why) {
    ProgramPath p;
    p.status = status;
    p.error = why;
    return p;
}

} // namespace

bool acceptable_part(const QString& part) {
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
        return false;
    if (part.startsWith(QLatin1Char('.')) || part.startsWith(QLatin1Char('~')))
        return false;
    if (part.size() > 255)
        return false;
    // The loop sees UTF-16 units, so refusing surrogates refuses every character beyond U+FFFF,
    // emoji for instance. Format characters, such as direction marks, are invisible and could make
    // two different names look alike.
    for (const QChar c : part)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\') ||
            c.isSurrogate() || c.category() == QChar::Other_Format)
            return false;
    return true;
}

std::optional<QString> request_name(const QByteArray& text) {
    // Form encoding reads "+" as a space; escaping it first lets a name like "A+B" keep its plus.
    const QByteArray bytes = url_decode(QByteArray(text).replace('+', "%2B"));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(bytes);
    if (utf8.hasError() || decoded.contains(QChar(0xFFFD)) || !acceptable_part(decoded))
        return std::nullopt;
    return decoded;
}

// Keeps the order given and drops duplicates that appear once links are resolved. inside_folders
// relies on this form of the folders.
QStringList resolved_folders(const QStringList& folders) {
    QStringList out;
    for (const QString& f : folders) {
        if (f.isEmpty())
            continue;
        const QString canonical = QFileInfo(f).canonicalFilePath();
        if (!canonical.isEmpty() && QFileInfo(canonical).isDir() && !out.contains(canonical))
            out.append(canonical);
    }
    return out;
}

// The separator is added before the prefix test so that "/data" does not take in "/database/x".
// Nothing is resolved here: a path with ".." or a link in it would be judged by its spelling.
bool inside_folders(const QString& path, const QStringList& folders) {
    for (const QString& f : folders)
        if (path == f || path.startsWith(with_separator(f)))
            return true;
    return false;
}

ProgramPath resolve_program_path(const QByteArray& text, const QStringList& folders,
                                 const QString& base, bool must_exist, bool encoded) {
    // Decoding comes before the split into parts, so "%2F" counts as a separator and "%2E%2E" is
    // seen as "..".
    const QByteArray bytes = encoded ? url_decode(QByteArray(text).replace('+', "%2B")) : text;
    if (bytes.isEmpty())
        return refused(400, QStringLiteral("No path"));
    if (bytes.size() > 4096)
        return refused(400, QStringLiteral("Path too long"));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8(bytes);
    if (utf8.hasError() || decoded.contains(QChar(0xFFFD)))
        return refused(400, QStringLiteral("Path is not valid UTF-8"));
    // A folder may be named with its trailing separator.
    if (decoded.size() > 1 && decoded.endsWith(QLatin1Char('/')) &&
        !decoded.endsWith(QLatin1String("//")))
        decoded.chop(1);
    const bool absolute = decoded.startsWith(QLatin1Char('/'));
    // The leading "/" is cut off because it would yield an empty first part. "/" alone still
    // leaves one empty part and is refused with 400, as is "a//b".
    const QStringList parts = (absolute ? decoded.mid(1) : decoded).split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (!acceptable_part(part))
            return refused(400, QStringLiteral("Path refused: %1").arg(decoded));

    const QStringList roots = resolved_folders(folders);
    QString full;
    if (absolute) {
        full = decoded;
    } else {
        // An empty or missing base resolves to an empty string, which ends in the 404 below.
        const QString b = QFileInfo(base).canonicalFilePath();
        if (b.isEmpty() || !inside_folders(b, roots))
            return refused(404, QStringLiteral("No folder for a relative path"));
        full = with_separator(b) + decoded;
    }
    const QFileInfo info(full);
    if (info.exists()) {
        // The resolved path is what gets checked and returned, so a link inside the folders yields
        // its target's path, not its own.
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty() || !inside_folders(canonical, roots))
            return refused(403, QStringLiteral("Not inside the program folders: %1").arg(decoded));
        ProgramPath p;
        p.path = canonical;
        return p;
    }
    if (must_exist) {
        // Say "not found" only inside the program folders: outside, nothing is told.
        const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (parent.isEmpty() || !inside_folders(parent, roots))
            return refused(403, QStringLiteral("Not inside the program folders: %1").arg(decoded));
        return refused(404, QStringLiteral("No such program: %1").arg(decoded));
    }
    // A file that is not there has no canonical path, so its folder is resolved instead and the
    // name put back on. With no folder "new" on disk, "/data/new/X" gives 403: missing folders are
    // not accepted.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (parent.isEmpty() || !inside_folders(parent, roots) || !QFileInfo(parent).isDir())
        return refused(403, QStringLiteral("Not inside the program folders: %1").arg(decoded));
    ProgramPath p;
    p.path = with_separator(parent) + info.fileName();
    return p;
}

// An empty result means no objection. Names are compared in lower case, so "DNC.INI" is caught as
// well.
QString protected_file_reason(const QString& path, const QString& data_folder, bool write) {
    const QFileInfo info(path);
    const QString name = info.fileName().toLower();
    // The prefix test also covers the files SQLite keeps beside its database, such as
    // "journal.sqlite-wal".
    if (name.startsWith(QLatin1String("journal.sqlite")) || name.endsWith(QLatin1String(".ini")) ||
        name.endsWith(QLatin1String(".lang")))
        return QStringLiteral("A file of the program's own: %1").arg(info.fileName());
    if (write && name.endsWith(QLatin1String(".pcu")))
        return QStringLiteral("Scripts are not uploaded here: %1").arg(info.fileName());
    if (write && !data_folder.isEmpty()) {
        const QString root = QFileInfo(data_folder).canonicalFilePath();
        const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
        // Just the immediate parent is compared, so a file in a subfolder passes. Without the test
        // for an empty root, two folders that both fail to resolve would count as equal.
        if (!root.isEmpty() && parent == root)
            return QStringLiteral("Not into the data folder itself: use one of its folders");
    }
    return {};
}
