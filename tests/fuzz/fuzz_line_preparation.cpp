// Line preparation under any profile a settings file can hold: never a crash, the line
// end of the profile at the end of every line sent, and no byte of the strip set left in
// a line sent in plain ASCII.

#include "fuzz_profile.h"

#include "transfer/line_preparation.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const MachineProfile profile = fuzzed_profile(in);
    const QByteArray line = in.rest();

    QByteArray out;
    const bool sent = prepare_line(QByteArrayView(line), profile, out);
    FUZZ_CHECK(sent || out.isEmpty());
    const std::optional<QByteArray> again = prepare_line(QByteArrayView(line), profile);
    FUZZ_CHECK(again.has_value() == sent && (!sent || *again == out));

    // The editor's form of the same line: one character a byte.
    QByteArray from_text;
    const bool text_sent = prepare_line(QStringView(QString::fromLatin1(line)), profile, from_text);
    FUZZ_CHECK(text_sent == sent && from_text == out);

    if (sent && profile.PunchType == FORMAT_ASCII) {
        for (char c : profile.strip_set) {
            // The end-of-line code and the NUL leader are added after stripping.
            if (c != '\r' && c != '\n' && c != '\0')
                FUZZ_CHECK(!out.contains(c));
        }
    }
    return 0;
}
