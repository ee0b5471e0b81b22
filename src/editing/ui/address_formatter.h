#pragma once

#include "editing/address_highlight.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QTextCharFormat>
#include <QTextLayout>
#include <functional>
#include <vector>

// The editor's per-line formatter for address highlighting: turns the style codes of a line
// into text formats (colour, bold, background) for the editor to draw. It answers nothing
// while `active` says no (highlighting off, or a send running), so lines are drawn plain.
class AddressFormatter {
public:
    AddressFormatter(const AddressHighlight& table, std::function<bool()> active);

    QList<QTextLayout::FormatRange> format(const QString& text) const;
    // Whether lines are styled now; the editor styles its lines again when this changes.
    bool active() const { return !active_ || active_(); }

    // The colour of a colour index (1..7); invalid for 0, the normal colour.
    static QColor color_of(int index);

private:
    const AddressHighlight& table_;
    std::function<bool()> active_;
    const QTextCharFormat& format_of(quint16 code) const;

    mutable std::vector<quint16> codes_; // reused from line to line
    // The format of each style code met so far: a code always means the same format.
    mutable QHash<quint16, QTextCharFormat> formats_;
};
