/*
 * Filters the machine sections by their Serve key, then appends the named machines, so the ini
 * file's order comes before the command line's.
 */
#include "settings/served_machines.h"

#include "core/ini_file.h"
#include "settings/machine_list.h"

QStringList served_machines(const IniFile& ini, const QStringList& named, QStringList* unknown) {
    const QStringList machines = machine_sections(ini);
    QStringList out;
    for (const QString& m : machines)
        if (ini.bool_value(m, QStringLiteral("Serve"), false))
            out += m;
    for (const QString& n : named) {
        if (!machines.contains(n)) {
            // A name given twice is reported once.
            if (unknown && !unknown->contains(n))
                unknown->append(n);
        } else if (!out.contains(n)) {
            out += n;
        }
    }
    return out;
}
