/*
 * Asks the table for the style codes of a line and turns them into Qt format ranges. Neighbouring
 * positions with equal codes share one range, and the format of a code is built once and then
 * kept.
 */
#include "editing/ui/address_formatter.h"

AddressFormatter::AddressFormatter(const AddressHighlight& table, std::function<bool()> active)
    : table_(table), active_(std::move(active)) {}

QColor AddressFormatter::color_of(int index) {
    switch (index) {
    case 1:
        return QColor(255, 0, 0);
    case 2:
        return QColor(0, 255, 0);
    case 3:
        return QColor(255, 255, 0);
    case 4:
        return QColor(0, 0, 255);
    case 5:
        return QColor(255, 0, 255);
    case 6:
        return QColor(0, 255, 255);
    case 7:
        return QColor(255, 255, 255);
    default:
        return QColor();
    }
}

// The reference points into formats_, where a later insert may move the entries, so copy the
// format before asking for another code, as format() does.
const QTextCharFormat& AddressFormatter::format_of(quint16 code) const {
    auto it = formats_.find(code);
    if (it == formats_.end()) {
        QTextCharFormat f;
        if (const QColor fg = color_of(style_color(code)); fg.isValid())
            f.setForeground(fg);
        if (style_bold(code))
            f.setFontWeight(QFont::Bold);
        if (const QColor bg = color_of(style_back(code)); bg.isValid())
            f.setBackground(bg);
        it = formats_.insert(code, f);
    }
    return *it;
}

QList<QTextLayout::FormatRange> AddressFormatter::format(const QString& text) const {
    QList<QTextLayout::FormatRange> ranges;
    if (text.isEmpty() || !active())
        return ranges;
    table_.style_line(text, codes_);
    const int n = int(codes_.size());
    // Each pass takes one run of equal codes: 0 0 5 5 5 gives the single range start 2, length 3,
    // and the run of zeros gives none.
    for (int i = 0; i < n;) {
        const quint16 code = codes_[size_t(i)];
        int j = i + 1;
        while (j < n && codes_[size_t(j)] == code)
            ++j;
        if (code != 0) {
            ranges.append({i, j - i, format_of(code)});
        }
        i = j;
    }
    return ranges;
}
