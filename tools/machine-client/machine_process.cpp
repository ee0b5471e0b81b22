/*
 * Runs the simulator through QProcess and gathers its output in two growing strings, which the
 * query methods search. start must succeed before line_path means anything. The waiting methods
 * call collect themselves, while summary and overshoots see only what has been collected so far.
 * wait_for_finished and wait_for_text block the thread; run_until_finished keeps the event loop
 * turning.
 */
#include "machine_process.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

MachineProcess::~MachineProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool MachineProcess::start(const QStringList& args) {
    process_.start(QStringLiteral(VARNEL_MACHINE), args);
    if (!process_.waitForStarted(10000))
        return false;
    QElapsedTimer timer;
    timer.start();
    // Waits in 100 ms steps so that an early exit of the child is noticed without using up the
    // full 10 seconds.
    while (!process_.canReadLine() && timer.elapsed() < 10000 &&
           process_.state() == QProcess::Running)
        process_.waitForReadyRead(100);
    if (!process_.canReadLine())
        return false;
    const QString first = QString::fromLocal8Bit(process_.readLine()).trimmed();
    // readLine has taken this line out of the process buffer, so collect would never see it; it is
    // added here to keep stdout_text complete.
    out_ += first + '\n';
    const qsizetype blank = first.indexOf(' ');
    if (first.left(blank) != QLatin1String("PTY") && first.left(blank) != QLatin1String("DEVICE"))
        return false;
    // "PTY /dev/pts/5" has its blank at index 3, which makes the path "/dev/pts/5".
    path_ = first.mid(blank + 1);
    return true;
}

bool MachineProcess::wait_for_finished(int timeout_ms) {
    // waitForFinished returns false for a process that has already ended, so the state is asked
    // first.
    const bool ended =
        process_.state() == QProcess::NotRunning || process_.waitForFinished(timeout_ms);
    collect();
    return ended;
}

bool MachineProcess::run_until_finished(int timeout_ms) {
    // A process that has already ended will not emit finished again, and the loop would run for
    // the whole timeout.
    if (process_.state() != QProcess::NotRunning) {
        QEventLoop loop;
        QObject::connect(&process_, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    collect();
    return process_.state() == QProcess::NotRunning;
}

bool MachineProcess::succeeded() const {
    return process_.state() == QProcess::NotRunning &&
           process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

void MachineProcess::collect() {
    out_ += QString::fromLocal8Bit(process_.readAllStandardOutput());
    err_ += QString::fromLocal8Bit(process_.readAllStandardError());
}

bool MachineProcess::wait_for_text(const QString& text, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Collecting comes before both checks, so the last words of a process that just ended are
        // still searched. Text from earlier calls counts as well.
        collect();
        if (out_.contains(text) || err_.contains(text))
            return true;
        if (timer.elapsed() >= timeout_ms || process_.state() != QProcess::Running)
            return false;
        process_.waitForReadyRead(100);
    }
}

QMap<QString, QString> MachineProcess::summary(const QString& tag) const {
    QMap<QString, QString> fields;
    for (const QString& line : out_.split('\n')) {
        QStringList words = line.split(' ', Qt::SkipEmptyParts);
        if (words.isEmpty() || words.takeFirst() != tag)
            continue;
        for (const QString& word : words) {
            const qsizetype eq = word.indexOf('=');
            // Splits at the first '=', so "a=b=c" gives "b=c" for a; words without a key or
            // without '=' are skipped. If the tag appears on several lines, later values replace
            // earlier ones.
            if (eq > 0)
                fields.insert(word.left(eq), word.mid(eq + 1));
        }
    }
    return fields;
}

QList<int> MachineProcess::overshoots() const {
    QList<int> counts;
    static const QString tag = QStringLiteral("XON after ");
    for (const QString& line : err_.split('\n')) {
        const qsizetype at = line.indexOf(tag);
        // Takes the word after the tag: "XON after 12 bytes" yields 12.
        if (at >= 0)
            counts << line.mid(at + tag.size()).section(' ', 0, 0).toInt();
    }
    return counts;
}
