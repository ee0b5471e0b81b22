/*
 * Turns a profile's colour texts into style codes and applies them to a line, character by
 * character. rebuild must run before style_line can show any style, since it fills the table
 * through color_index and style_line only reads it. style_line keeps no state between calls, so a
 * comment left open at the end of one line does not carry on into the next.
 */
#include "editing/address_highlight.h"

#include "settings/machine_profile.h"

namespace {

int index_of_rgb(unsigned r, unsigned g, unsigned b) {
    struct Rgb {
        unsigned r, g, b;
    };
    static constexpr Rgb table[] = {{255, 0, 0},   {0, 255, 0},   {255, 255, 0},  {0, 0, 255},
                                    {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (int i = 0; i < 7; ++i)
        if (table[i].r == r && table[i].g == g && table[i].b == b)
            return i + 1;
    return 0;
}

} // namespace

int color_index(const QString& color) {
    const QString c = color.trimmed();
    static const char* const names[] = {"clRed",     "clLime", "clYellow", "clBlue",
                                        "clFuchsia", "clAqua", "clWhite"};
    for (int i = 0; i < 7; ++i)
        if (c.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    bool ok = false;
    if (c.startsWith(u'#') && c.size() == 7) {
        const uint v = c.mid(1).toUInt(&ok, 16);
        return ok ? index_of_rgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF) : 0;
    }
    // A colour number: $00BBGGRR, or the same in decimal. Values with a high byte set are
    // system colours, none of which is in the table.
    const uint v = c.startsWith(u'$') ? c.mid(1).toUInt(&ok, 16) : c.toUInt(&ok, 10);
    if (!ok || (v >> 24) != 0)
        return 0;
    // The number holds blue high and red low, the reverse of the # form: $0000FFFF gives red 255,
    // green 255, blue 0, which is index 3.
    return index_of_rgb(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

void AddressHighlight::rebuild(const MachineProfile& p) {
    if (!p.UseColorHighlight)
        return;
    for (int i = 0; i < kAddresses; ++i) {
        addresses_[i].letter = p.Address[i].isEmpty() ? 0 : p.Address[i][0].unicode();
        // Bold red on white packs to 117: 100 for the text, 10 for bold, 7 for the background.
        addresses_[i].code =
            style_code(color_index(p.Color[i]), p.Bold[i], color_index(p.BackColor[i]));
    }
    comment_code_ =
        style_code(color_index(p.CommentColor), p.CommentBold, color_index(p.CommentBackColor));
}

void AddressHighlight::style_line(QStringView line, std::vector<quint16>& codes) const {
    codes.assign(size_t(line.size()), 0);
    bool in_comment = false;
    bool in_value = false;
    quint16 code = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t c = line[i].unicode();
        const bool capital = c >= u'A' && c <= u'Z';
        if (c == u'(') {
            in_comment = true;
            code = comment_code_;
            codes[i] = code;
        }
        if (in_comment)
            codes[i] = code;
        if (c == u')') {
            in_comment = false;
            codes[i] = code;
        }
        // A comment does not end a value run: after ")" the run goes on in the comment's
        // style up to the next capital letter.
        if (in_value) {
            // The run closes before the lookup below, so in X1Y2 the Y can open its own run at
            // once; if Y is not in the table, Y2 keeps code 0.
            if (capital)
                in_value = false;
            else
                codes[i] = code;
        }
        if (capital && !in_value && !in_comment) {
            // The first matching entry wins when two share a letter, and unused entries hold 0,
            // which no capital equals.
            for (const HighlightEntry& e : addresses_) {
                if (e.letter == c) {
                    code = e.code;
                    codes[i] = code;
                    in_value = true;
                    break;
                }
            }
        }
    }
}
