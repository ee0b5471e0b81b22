#include "remote/remote_start.h"

#include "core/ini_file.h"
#include "core/messenger.h"
#include "core/remote_settings.h"
#include "remote/remote_server.h"
#include "remote/remote_settings.h"
#include "settings/machine_profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// RemoteCertificate and RemoteKey in [Varnel]: paths, relative ones in the data folder.
// Empty text when neither is set; false with the reason when one cannot be used.
bool read_tls_files(const QString& ini_path, QByteArray* certificate, QByteArray* key,
                    QString* error) {
    if (!QFileInfo::exists(ini_path))
        return true;
    const IniFile ini = IniFile::load(ini_path);
    const QString section = QStringLiteral("Varnel");
    const QString cert_path = ini.value(section, QStringLiteral("RemoteCertificate")).trimmed();
    const QString key_path = ini.value(section, QStringLiteral("RemoteKey")).trimmed();
    if (cert_path.isEmpty() && key_path.isEmpty())
        return true;
    if (cert_path.isEmpty() || key_path.isEmpty()) {
        *error = QStringLiteral("HTTPS needs both RemoteCertificate and RemoteKey");
        return false;
    }
    const QDir data = QFileInfo(ini_path).absoluteDir();
    for (const auto& [path, out] : {std::pair{cert_path, certificate}, std::pair{key_path, key}}) {
        QFile f(data.absoluteFilePath(path));
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cannot read %1: %2").arg(f.fileName(), f.errorString());
            return false;
        }
        *out = f.readAll();
    }
    return true;
}

} // namespace

int start_remote_server(RemoteServer& server, RemoteSettings& remote, GlobalSettings& globals,
                        const QString& ini_path, std::optional<int> command_line_port,
                        Messenger& messenger) {
    const int port = command_line_port.value_or(remote_port_number(remote.ip_port));
    // The dashboard and the API read the accounts and the journal of the data folder.
    server.set_data_folder(QFileInfo(ini_path).absolutePath() + QLatin1Char('/'));
    if (remote.use_internet_server) {
        QString error;
        QByteArray certificate;
        QByteArray key;
        const bool tls_ok = read_tls_files(ini_path, &certificate, &key, &error);
        if (tls_ok)
            server.set_tls(certificate, key);
        if (!tls_ok || !server.start(remote.ip_address, port, &error)) {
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
