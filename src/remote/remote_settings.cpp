#include "remote/remote_settings.h"

#include "core/ini_file.h"

#include <QFileInfo>

bool save_remote_settings(const QString& ini_path, const RemoteSettings& s, QString* error) {
    // A missing file is created, as a key written to it would create it.
    QString why;
    IniFile ini = QFileInfo::exists(ini_path) ? IniFile::load(ini_path, &why) : IniFile();
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    const QString section = QStringLiteral("Varnel");
    ini.set_bool(section, QStringLiteral("UseInternetServer"), s.use_internet_server);
    ini.set_value(section, QStringLiteral("IPPort"), s.ip_port);
    ini.set_value(section, QStringLiteral("IPAddress"), s.ip_address);
    return ini.save(ini_path, error);
}
