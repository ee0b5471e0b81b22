#pragma once

#include <QString>

// The remote-control settings kept in the global section of DNC.ini. While
// use_internet_server is set, messages go to the status line instead of a box.
struct RemoteSettings {
    bool use_internet_server = false;
    QString ip_port = QStringLiteral("8081");
    QString ip_address;
};

// Writes UseInternetServer, IPPort and IPAddress to the global section of `ini_path`,
// leaving every other line as it is. False, with the reason in `error`, when it failed.
bool save_remote_settings(const QString& ini_path, const RemoteSettings& settings,
                          QString* error = nullptr);
