#pragma once

#include "core/remote_settings.h"

#include <QString>

// Writes UseInternetServer, IPPort and IPAddress to the global section of `ini_path`,
// leaving every other line as it is. False, with the reason in `error`, when it failed.
bool save_remote_settings(const QString& ini_path, const RemoteSettings& settings,
                          QString* error = nullptr);
