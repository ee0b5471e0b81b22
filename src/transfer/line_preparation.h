#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <optional>

struct MachineProfile;

// Turns one program line into the exact bytes sent for it, reading the profile's strip set,
// comment settings (SkipComments, StartCommentChar, EndCommentChar), code format
// (PunchType) and end-of-line code (EOB):
//   1. bytes of the strip set are removed;
//   2. with comment stripping on, the first comment is removed (to the end of the line when
//      there is no end comment character); a line left empty here (or holding only its
//      CR/LF ending) is not sent at all;
//   3. eight NULs go before the first "%" when a "$" comes before it;
//   4. trailing CR and LF bytes are removed;
//   5. the line is converted into the code format;
//   6. the end-of-line bytes are appended.
// Comment characters are matched as Latin-1 text; a longer setting is matched as a whole.

// Writes the prepared bytes of `line` into `out`, reusing its buffer, so that a sender that
// keeps one `out` allocates nothing per line. Returns false when the line is dropped (then
// `out` is empty): nothing at all, not even an end of line, is sent for it.
bool prepare_line(QByteArrayView line, const MachineProfile& profile, QByteArray& out);
// The same for editor text, converted to bytes as Latin-1 on the way (one byte per
// character; a character beyond Latin-1 becomes "?").
bool prepare_line(QStringView text, const MachineProfile& profile, QByteArray& out);

// Convenience form: the prepared bytes, or no value when the line is dropped.
std::optional<QByteArray> prepare_line(QByteArrayView line, const MachineProfile& profile);
