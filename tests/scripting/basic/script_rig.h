#pragma once

#include "scripting/basic/engine.h"

#include <QStringList>

// An engine with a "Print" host function that collects what a script prints.
struct ScriptRig {
    ScriptRig() {
        engine.define_function(QStringLiteral("Print"), 0, -1,
                               [this](basic::Engine&, std::span<const basic::Variant> args) {
                                   QStringList parts;
                                   for (const basic::Variant& a : args)
                                       parts << (a.is_null() ? QStringLiteral("Null") : a.text());
                                   printed << parts.join(QLatin1Char(' '));
                                   return basic::Variant();
                               });
    }
    // Loads and runs; the printed lines joined by "|", or "error <n> line <l>: text".
    QString run(const QString& source) {
        printed.clear();
        if (!engine.load(source, QStringLiteral("test.pcu")) || !engine.run())
            return QStringLiteral("error %1 line %2: %3")
                .arg(engine.error().number)
                .arg(engine.error().line)
                .arg(engine.error().description);
        return printed.join(QLatin1Char('|'));
    }
    basic::Engine engine;
    QStringList printed;
};
