#pragma once

// What the benchmarks of many machines share: a fleet of simulated controls, each on a
// pseudo-terminal linked under a folder, and the headless server that serves them all from
// that folder's DNC.ini.

#include "machine_process.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <vector>

struct FleetMachine {
    std::unique_ptr<MachineProcess> process;
    QString link;     // the line's name in the folder, the profile's CommDevice
    QString commands; // the simulator's command pipe
    QString save_dir;
    int fifo = -1;
    int answers_seen = 0;
    bool asked = false;
};

// Writes `program` as root/progs/PART1.NC, starts `count` simulators in serve mode at
// 9600 baud 8N1 with LF line ends (and `extra` arguments), and writes root/DNC.ini:
// `globals` (the [Varnel] section) and one profile M<k> served at all times for each.
// False, said on standard error, when anything could not be made.
inline bool start_fleet(const QString& root, const QByteArray& program, int count,
                        const QStringList& extra, const QByteArray& globals,
                        std::vector<FleetMachine>& machines) {
    QDir().mkpath(root + "progs");
    QFile part(root + "progs/PART1.NC");
    if (!part.open(QIODevice::WriteOnly) || part.write(program) != program.size())
        return false;
    part.close();
    machines.clear();
    machines.resize(size_t(count));
    QByteArray ini = globals;
    for (int k = 0; k < count; ++k) {
        FleetMachine& m = machines[size_t(k)];
        m.link = root + QStringLiteral("line%1").arg(k);
        m.commands = root + QStringLiteral("commands%1").arg(k);
        m.save_dir = root + QStringLiteral("got%1").arg(k);
        QDir().mkpath(m.save_dir);
        m.process = std::make_unique<MachineProcess>();
        const QStringList args =
            QStringList{"serve",      "--link",   m.link,   "--commands",  m.commands,
                        "--save-dir", m.save_dir, "--baud", "9600",        "--data-bits",
                        "8",          "--parity", "N",      "--stop-bits", "1",
                        "--eob",      "lf",       "--end",  "percent"} +
            extra;
        if (!m.process->start(args)) {
            std::fprintf(stderr, "cannot start the simulator\n");
            return false;
        }
        ini += "[M" + QByteArray::number(k) + "]\r\nCommDevice=" + m.link.toUtf8() +
               "\r\nCommBaudRate=9600\r\nCommDataBits=8\r\nCommParity=N\r\nCommStopBits=1\r\n"
               "CommHandshake=0\r\nEOB=2\r\nPunchType=1\r\nDefaultExt=.NC\r\nServe=1\r\n"
               "DefaultDir=" +
               root.toUtf8() + "progs/\r\n";
    }
    QFile f(root + "DNC.ini");
    return f.open(QIODevice::WriteOnly) && f.write(ini) == ini.size();
}

// Starts `program` headless on `root`, without a session bus, its errors on ours.
inline bool start_fleet_server(QProcess& varnel, const QString& program, const QString& root) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/varnel-bench-bus");
    varnel.setProcessEnvironment(env);
    varnel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    varnel.start(program, {"--headless", "--data", root});
    return varnel.waitForStarted(10000);
}
