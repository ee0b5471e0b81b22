#pragma once

#include <QByteArrayView>

#include <string>

// Rewrites a program line by line, each line into exactly one line (renumbering does). As
// the line count stays, a text can run it over its own bytes in one pass, changing the
// lines in place, instead of building the new program and replacing the old one.
class LineRewriter {
public:
    virtual ~LineRewriter() = default;
    // Puts the new text of `line` (Latin-1 when `latin1`, else UTF-8; never a line break)
    // into `out` as UTF-8 and answers true; false keeps the line as it is. A line whose new
    // text is the same as its old one should be kept.
    virtual bool rewrite(QByteArrayView line, bool latin1, std::string& out) = 0;
    // Asked after each line: true ends the rewrite there, and the lines after it stay as
    // they were.
    virtual bool stop() = 0;
};
