#pragma once

#include "settings/machine_profile.h"
#include "transfer/line_preparation.h"

#include <QByteArray>
#include <QStringList>

// The bytes the engine must put on the line for `lines` with `profile`, line by line as
// the line preparation makes them.
inline QByteArray prepared(const QStringList& lines, const MachineProfile& profile) {
    QByteArray all;
    QByteArray one;
    for (const QString& line : lines) {
        if (prepare_line(QStringView(line), profile, one))
            all += one;
    }
    return all;
}
