#include "serial/line_error.h"

#include "serial/serial_device.h"

namespace {

struct ErrorText {
    int bit;
    const char* text;
};

// Order matters: a break usually comes with a framing error, and the break is what the
// operator needs to read ("Reset at CNC." is a control's reset pulling the line low).
constexpr ErrorText error_texts[] = {
    {LineError::Break, "Reset at CNC."},
    {LineError::ParallelNotSelected, "A parallel device is not selected."},
    {LineError::Framing, "The hardware detected a framing error."},
    {LineError::IoError, "An I/O error occurred during communications with the device."},
    {LineError::ModeNotSupported, "The requested mode is not supported"},
    {LineError::OutOfPaper, "Windows 95 only: A parallel device signaled that it is out of paper."},
    {LineError::Overrun, "A character-buffer overrun has occurred. The next character is lost."},
    {LineError::ParallelTimeout, "A time-out occurred on a parallel device."},
    {LineError::InputOverflow, "An input buffer overflow has occurred"},
    {LineError::Parity, "The hardware detected a parity error."},
    {LineError::OutputFull, "output buffer was full."},
};

} // namespace

QStringList line_error_texts(int errors) {
    QStringList texts;
    for (const ErrorText& e : error_texts)
        if (errors & e.bit)
            texts.append(QString::fromLatin1(e.text));
    return texts;
}
