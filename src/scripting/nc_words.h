#pragma once

#include <QString>

#include <functional>

// Word-by-word editing of NC program lines, as scripts use it: read an address's value,
// change it under a condition, offset, scale, rotate X/Y and I/J, remove a word, reformat
// spacing, take comments apart. Every function is a pure text function on one line; the
// selection form applies one of them to the editor's selected lines.
//
// A line's comment runs from its first "(" through its first ")", or to the end of the line
// when there is no ")"; when the first ")" stands before the first "(", the line has no
// comment. A line "holds a comment" when it contains "(". The value of an address is the
// longest run right after it of tab, "*", "+", "-", ".", "/" and digits. Addresses are
// matched in upper case.
namespace varnel::nc_words {

// What GetValue answers when there is no address or no value.
inline constexpr double no_value = -9999.9999;

// The value after the first `address` in `line` with its comment and spaces removed, read
// by the arithmetic evaluator (so "1.5*2" is 3); `no_value` when absent or empty.
double get_value(const QString& address, const QString& line);
// The line without its comment contains the address (upper-cased).
bool has_address(const QString& address, const QString& line);
QString get_comment(const QString& line);   // "" when the line has none
QString strip_comment(const QString& line); // the line with its comment cut out
QString strip_spaces(const QString& line);  // spaces deleted; the comment goes to the end
// A space in front of every capital letter not already after one, runs of spaces made
// one; the comment goes to the end.
QString add_spaces(const QString& line);
QString front(const QString& s, const QString& line); // s + line
QString rear(const QString& s, const QString& line);  // line + s
// Deletes the address, its value and a separating space in front of it.
QString remove(const QString& address, const QString& line);
// The value after the first address anywhere (comment included) in FormatNumber form.
QString replace_value(const QString& address, double value, const QString& line);
// Conditional value change; num_format selects the mode (0..5) and the number form.
QString change_value(const QString& address, double old_value, double new_value, int num_format,
                     const QString& line);
QString offset(const QString& address, double value, const QString& line);
QString scale(const QString& address, double value, const QString& line);
// Rotates the point X/Y and the vector I/J about the origin, counter-clockwise in degrees.
QString rotate(double angle, const QString& line);

// Four decimals at most, trailing zeros dropped but one kept: 5 -> "5.0", 10.5 -> "10.5".
QString format_number(double value);
// Shortest decimal form (15 significant digits), never in exponent notation, with a
// point: 2 -> "2.", 2.5 -> "2.5".
QString general_form(double value);
// The number with `decimals` (0..4) decimals and the point deleted: 1.5, 3 -> "1500".
QString implied_decimal_form(double value, int decimals);

// The editor as the selection form sees it: 1-based lines and the selected line range.
class SelectionEditor {
public:
    virtual ~SelectionEditor() = default;
    virtual int selection_first_line() const = 0;
    virtual int selection_last_line() const = 0;
    virtual QString line(int n) const = 0;
    virtual void set_line(int n, const QString& text) = 0;
    // Selects from the start of line `first` to the end of line `last`.
    virtual void select_lines(int first, int last) = 0;
};

// Applies `operation` to every selected line and writes the result back; a selection of
// more than one line is selected again afterwards (whole lines).
void apply_to_selection(SelectionEditor& editor,
                        const std::function<QString(const QString&)>& operation);

} // namespace varnel::nc_words
