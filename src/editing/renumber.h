#pragma once

#include <QString>
#include <QStringView>
#include <functional>

class ProgramText;
struct MachineProfile;

// What renumbering needs to know, taken from the machine profile.
struct RenumberOptions {
    qint64 start = 5;     // first block number, 0..1000
    qint64 increment = 5; // 0..100; 0 removes block numbers
    bool existing_only = false;
    bool add_spaces = false;
    bool include_comments = false;
    QString comment_start = QStringLiteral("("); // empty: lines have no comments
    QString comment_end = QStringLiteral(")");   // empty reads as ")"
};

// The start number as used: below 0 is 0, above 1000 is 1000.
qint64 clamp_renumber_start(double value);
// The increment as used: below 0 is 5, above 100 is 100.
qint64 clamp_renumber_increment(double value);
// A start or increment field's text: evaluated and rounded; text that is no number is 0.
double renumber_field_value(const QString& text);

// The profile's renumber settings with the start and increment clamped as above.
RenumberOptions renumber_options(const MachineProfile& profile);

// One line's fate.
enum class RenumberStep {
    Skipped,        // left as it was; the keyboard is checked after it
    SkippedQuietly, // empty, "%", "$" or ":" lines: left as they were, no keyboard check
    Rewritten,      // a comment line written back without its number; the number stays
    Numbered,       // written back with the current number; the number advances
};

// Renumbers one line with `number` (ignored when the increment is 0). `out` receives the
// new text for Rewritten and Numbered; it is reused, so that long runs allocate little.
RenumberStep renumber_line(QStringView line, const RenumberOptions& options, qint64 number,
                           QString& out);

struct RenumberResult {
    bool changed = false; // some line was written back with a different text
    bool stopped = false; // the stop check ended it before the last line
    int lines_numbered = 0;
    qint64 next_number = 0; // the number the next eligible line would have taken
};

// Asked after each line that lets the operator interrupt; true stops the renumbering. The
// lines done so far keep their new text, the rest stay as they were.
using RenumberStopCheck = std::function<bool()>;

// Renumbers the whole program in place. Changed lines are written back in one replacement
// of the lines (one undo step in the editor); line 1 becomes the active line and the text
// is marked modified when anything changed.
RenumberResult renumber(ProgramText& text, const RenumberOptions& options,
                        const RenumberStopCheck& stop = {});
RenumberResult renumber(ProgramText& text, const MachineProfile& profile,
                        const RenumberStopCheck& stop = {});
