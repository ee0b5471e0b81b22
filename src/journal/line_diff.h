#pragma once

#include <QByteArrayView>
#include <QList>
#include <vector>

// A line diff for NC programs: two texts as lines, each line with its own line end, so
// that a changed line end (CR LF for LF) shows as a changed line.
//
// The common head and tail are matched first (an edit at the control usually touches a
// few blocks of a long program); what is left between them goes through Myers' O(ND)
// shortest edit script. A middle that differs in more than `max_edits` lines is shown as
// replaced as a whole, so that two unrelated programs cost no more than reading them.
struct DiffBlock {
    enum Kind { Same, Removed, Added };
    Kind kind;
    int old_start; // first line in the old text (0-based)
    int new_start; // first line in the new text (0-based)
    int count;     // lines in the block
    bool operator==(const DiffBlock&) const = default;
};

QList<QByteArrayView> split_lines(QByteArrayView text);
std::vector<DiffBlock> diff_lines(QByteArrayView old_text, QByteArrayView new_text,
                                  int max_edits = 4000);
