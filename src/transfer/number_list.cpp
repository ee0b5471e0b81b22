/*
 * Reads a comma-separated text into doubles, keeping a place for each bad field.
 */
#include "transfer/number_list.h"

QList<double> read_number_list(const QString& text) {
    // Adds an empty last field: "5,3" gives 5, 3, 0 and empty text gives 0, 0.
    QString list = text + QLatin1Char(',');
    list.remove(QLatin1Char(' '));
    const QStringList fields = list.split(QLatin1Char(','));
    const bool too_many = list.count(QLatin1Char(',')) > max_list_commas;
    QList<double> numbers;
    numbers.reserve(fields.size());
    for (const QString& field : fields) {
        bool ok = false;
        const double value = too_many ? 0.0 : field.toDouble(&ok);
        numbers.append(ok ? value : 0.0);
    }
    return numbers;
}
