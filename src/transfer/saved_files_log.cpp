#include "transfer/saved_files_log.h"

#include "editing/program_file.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace {

// Line positions (0-based): "%", the program number, the title, then the entries.
constexpr int kNumberLine = 1;
constexpr int kFirstEntry = 3;

} // namespace

SavedFilesLog::SavedFilesLog()
    : lines_{QStringLiteral("%"), QStringLiteral("()"), QStringLiteral("(SAVED FILES LOG)"),
             QStringLiteral("M30"), QStringLiteral("%")} {}

QString SavedFilesLog::entry(const QString& file, const QDateTime& now) {
    const QFileInfo info(file);
    const qint64 size = info.exists() ? info.size() : -1;
    const QLocale locale = QLocale::system();
    return QLatin1Char('(') + file.toUpper() + QLatin1Char(' ') +
           locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(now.time(), QLocale::LongFormat) + QLatin1Char(' ') +
           QString::number(size) + QStringLiteral("CHARS)");
}

bool SavedFilesLog::add(const QString& file, const QString& log_prog_number, int max_log,
                        const QString& log_path, QString* error, const QDateTime& now) {
    // Fewer than two would leave no entry at all, or eat the log's own title line.
    max_log = std::max(max_log, 2);
    lines_[kNumberLine] = log_prog_number.isEmpty() ? QStringLiteral("()") : log_prog_number;
    lines_.insert(kFirstEntry, entry(file, now));
    // The oldest entries go (more than one only when MaxLog was lowered during the run).
    while (lines_.size() > max_log + 4)
        lines_.removeAt(max_log + 2);
    ProgramFileFormat format;
    format.latin1 = true;
    return save_program_file(log_path, lines_.join(QLatin1Char('\n')), format, error);
}
