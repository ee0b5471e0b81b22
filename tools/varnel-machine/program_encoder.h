#pragma once

#include <QByteArray>
#include <QStringList>

// A program as a control punches it: every line converted into the code and followed by
// the end of line. The line ends of the file (LF or CR LF) are replaced; a last line
// without a line end is sent without one, so "%" framing goes out as the file has it.
QByteArray encode_program(const QByteArray& text, int code_format, int eob);

// Tape leader (NUL characters), DC2 before and DC4 after, as asked.
QByteArray frame_transmission(const QByteArray& body, int leader, bool dc2, bool dc4);
