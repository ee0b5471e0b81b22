#pragma once

#include <QString>

// The remote-control settings kept in the global section of DNC.ini. While
// use_internet_server is set, messages go to the status line instead of a box. Every
// floor reads them (the messenger, the profile store, the engines); the remote floor
// writes them.
struct RemoteSettings {
    bool use_internet_server = false;
    QString ip_port = QStringLiteral("8081");
    QString ip_address;
};
