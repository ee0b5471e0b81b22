#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Tape leaders: blank tape before a program, and the program's name punched in dot
// letters. These build the bytes; the send engine writes them to the port, one byte per
// write, with no code conversion.

inline constexpr int leader_rows_per_inch = 10;
// A longer leader is cut to this length (over 2.5 km of tape), so that a mistyped
// length cannot exhaust memory.
inline constexpr int max_leader_inches = 100000;

// Blank leader of `Inches_Leader` inches: ten rows of `leader_char` per inch. Nothing in
// the ASCII code format, and nothing for zero or a negative length.
QByteArray punch_leader_proc(int Inches_Leader, int code_format, char leader_char = 0);

// Readable leader of `instring`, one entry per character: the character's columns (none
// for a character the font lacks) followed by one `leader_char` as the gap. The engine
// checks for Escape and waits the character delay between entries.
QList<QByteArray> readable_leader_letters(const QByteArray& instring, char leader_char = 0);

// The whole readable leader of `instring`: the letters above, one after another. Written
// in every code format.
QByteArray punch_man_readable(const QByteArray& instring, char leader_char = 0);

// Tape rows drawn as text, the way the tape looks when held with the letters upright: one
// text line per hole position, top (bit 7) first, one character per row, `hole` for a
// punched hole and `blank` for none. Lines are joined by "\n".
QString render_tape_rows(const QByteArray& rows, QChar hole = QLatin1Char('o'),
                         QChar blank = QLatin1Char('.'));
