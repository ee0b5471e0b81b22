#pragma once

#include <QString>
#include <optional>

class Messenger;
class RemoteServer;
struct GlobalSettings;
struct RemoteSettings;

// Starts the remote page's server when the settings ask for it, on the command line's
// "/P" port or else the settings' port. A server that cannot listen is told to the
// operator (shown even while the remote control is on), and the setting is turned off and
// saved, so that the next start does not try again. Returns the port it listens on; 0 when
// it does not.
int start_remote_server(RemoteServer& server, RemoteSettings& remote, GlobalSettings& globals,
                        const QString& ini_path, std::optional<int> command_line_port,
                        Messenger& messenger);
