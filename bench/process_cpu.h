#pragma once

// The CPU another process of this machine has used, read from /proc.
//
// The process's total is its utime + stime. Each thread's time comes from its schedstat: the
// scheduler's own nanoseconds on the CPU and the number of times it was put on one (its wake-ups,
// near enough). The utime and stime of stat are sampled at every clock tick instead: a thread that
// runs for a few microseconds at a time, a per cent of a core in all, is charged a whole tick now
// and then by chance, so those split a process's time between its threads only roughly. Where
// schedstat is missing (a kernel without scheduler statistics) the ticks are read instead, without
// wake-ups.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

#include <unistd.h>

struct ThreadTimes {
    double seconds = 0;
    double wakeups = 0; // times put on a CPU; 0 where schedstat is missing
};

// Per thread name ("station", "line-pacer", ...), summed over the threads of that name.
inline QMap<QByteArray, ThreadTimes> thread_times(qint64 pid) {
    QMap<QByteArray, ThreadTimes> by_name;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid) + "/comm");
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        ThreadTimes& t = by_name[comm.readAll().trimmed()];
        QFile sched(tasks.filePath(tid) + "/schedstat");
        if (sched.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> f = sched.readAll().trimmed().split(' ');
            if (f.size() >= 3) {
                t.seconds += f[0].toDouble() / 1e9;
                t.wakeups += f[2].toDouble();
                continue;
            }
        }
        QFile stat(tasks.filePath(tid) + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The fields after the command name, which is in parentheses and may hold blanks.
        const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12)
            t.seconds += (f[11].toDouble() + f[12].toDouble()) / ticks;
    }
    return by_name;
}

// The whole process, threads that have ended included: its utime + stime, which the kernel
// keeps equal to the scheduler's sum (in whole ticks). -1 when it cannot be read.
inline double process_cpu_seconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
}
