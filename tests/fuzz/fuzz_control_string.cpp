// Control strings (the strings sent before and after a program, the characters to strip):
// any text either converts or is refused with a message, never both; the check the
// configuration uses agrees with the conversion; and the bytes of a conversion, written
// back as "<n>" codes, convert to the same bytes again.

#include "fuzz_input.h"

#include "settings/control_string.h"
#include "settings/machine_profile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const bool skip_format = in.flag();
    const int format = FORMAT_ASCII + in.pick(3);
    const QByteArray s = in.rest();

    QString error;
    const QByteArray out = translate_control_string(s, skip_format, format, &error);
    FUZZ_CHECK(error.isEmpty() || out.isEmpty());
    FUZZ_CHECK(out.size() <= s.size());
    FUZZ_CHECK(control_string_error(QString::fromLatin1(s)).isEmpty() == error.isEmpty());
    if (!error.isEmpty())
        return 0;

    QByteArray codes;
    for (char c : out)
        codes += '<' + QByteArray::number(static_cast<unsigned char>(c)) + '>';
    QString again_error;
    FUZZ_CHECK(translate_control_string(codes, false, format, &again_error) == out);
    FUZZ_CHECK(again_error.isEmpty());
    return 0;
}
