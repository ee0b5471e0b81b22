/*
 * Builds the version and about-box texts afresh on each call from what QCoreApplication holds, so
 * start-up must set those values before the first call.
 */
#include "core/product.h"

#include <QCoreApplication>

QString product_version() {
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral(VARNEL_VERSION) : v;
}

QString about_title_text() {
    return QCoreApplication::applicationName() + QLatin1Char('\n') + QStringLiteral("By ") +
           QCoreApplication::organizationName() + QLatin1Char('\n') +
           QString::fromUtf8(kLegalTrademarks);
}

QString about_version_text() {
    return QStringLiteral("Ver. ") + product_version();
}
