#pragma once

#include <QByteArrayView>

// The dot-letter font of the readable tape leader. Each character is a run of tape rows
// (columns of the letter, left to right); in each row bit 7 is the hole at the top of the
// letter and bit 0 the hole at the bottom. Characters without a glyph (lower case and
// most punctuation) give an empty view.
QByteArrayView readable_font_columns(char c);

// Every character the font can draw, in table order.
QByteArrayView readable_font_characters();
