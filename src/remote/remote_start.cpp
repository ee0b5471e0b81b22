#include "remote/remote_start.h"

#include "core/messenger.h"
#include "core/remote_settings.h"
#include "remote/remote_server.h"
#include "remote/remote_settings.h"
#include "settings/machine_profile.h"

int start_remote_server(RemoteServer& server, RemoteSettings& remote, GlobalSettings& globals,
                        const QString& ini_path, std::optional<int> command_line_port,
                        Messenger& messenger) {
    const int port = command_line_port.value_or(remote_port_number(remote.ip_port));
    if (remote.use_internet_server) {
        QString error;
        if (!server.start(remote.ip_address, port, &error)) {
            // Nobody could reach the program this way: the operator learns why, and the
            // next start does not try again.
            messenger.show_message(error, QString(), MT_ALWAYS);
            remote.use_internet_server = false;
            globals.UseInternetServer = false;
            save_remote_settings(ini_path, remote);
        }
    }
    return server.listening() ? server.port() : 0;
}
