/*
 * Writes messages in the local 8-bit encoding and flushes each one; event goes out through error,
 * and only when verbose.
 */
#include "console.h"

#include <cstdio>

void Console::result(const QString& line) const {
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Console::error(const QString& message) const {
    std::fprintf(stderr, "varnel-machine: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

void Console::event(const QString& message) const {
    if (verbose_)
        error(message);
}
