#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <vector>

struct MachineProfile;

// The colour index of a colour setting: 1 red, 2 lime, 3 yellow, 4 blue, 5 fuchsia, 6 aqua,
// 7 white; every other colour (black included, and text that names no colour) is 0, the
// editor's normal colour. Takes the names "clRed" ... "clWhite" (any case), "$00BBGGRR"
// and decimal colour numbers, and "#RRGGBB".
int color_index(const QString& color);

// The style code of a character: hundreds the text colour index, tens 1 for bold, units the
// background colour index; 0 is plain text.
constexpr quint16 style_code(int color, bool bold, int back) {
    return quint16(100 * color + (bold ? 10 : 0) + back);
}
constexpr int style_color(quint16 code) {
    return code / 100;
}
constexpr bool style_bold(quint16 code) {
    return (code / 10) % 10 == 1;
}
constexpr int style_back(quint16 code) {
    return code % 10;
}

struct HighlightEntry {
    char16_t letter = 0; // 0: unused
    quint16 code = 0;
};

// Five address letters and the comment style. An address letter and everything after it
// up to the next capital letter share the address's style; "(" through ")" take the
// comment style.
class AddressHighlight {
public:
    static constexpr int kAddresses = 5;

    // Fills the table from the profile; a profile with highlighting off leaves it as it was.
    void rebuild(const MachineProfile& profile);
    const std::array<HighlightEntry, kAddresses>& addresses() const { return addresses_; }
    quint16 comment_code() const { return comment_code_; }

    // One style code per character of `line` into `codes` (resized to the line's length).
    void style_line(QStringView line, std::vector<quint16>& codes) const;

private:
    std::array<HighlightEntry, kAddresses> addresses_{};
    quint16 comment_code_ = 0;
};
