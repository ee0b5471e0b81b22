// The arithmetic evaluator and the number reader built on it: any text gives a number
// (0 on failure), never a crash, a hang or undefined behaviour, and rounding any result
// stays defined.

#include "core/evaluator.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const double value = evaluate(text);
    (void)round_half_even(value);
    if (!text.isEmpty())
        (void)round_half_even(number_after(text.at(0), text.mid(1)));
    return 0;
}
