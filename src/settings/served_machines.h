#pragma once

#include <QString>
#include <QStringList>

class IniFile;

// The machines a process serves at all times: those whose profile says Serve=1, in the
// order of the machine list, then those named by `named` (the command line's --serve),
// each machine once. A name that is no machine of the file is left out and put in
// `unknown`.
QStringList served_machines(const IniFile& ini, const QStringList& named,
                            QStringList* unknown = nullptr);
