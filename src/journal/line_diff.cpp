#include "journal/line_diff.h"

#include <QHash>
#include <algorithm>

QList<QByteArrayView> split_lines(QByteArrayView text) {
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
            lines.append(text.sliced(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.append(text.sliced(start));
    return lines;
}

namespace {

// Appends a block, joining it to the last one of the same kind.
void add(std::vector<DiffBlock>& out, DiffBlock::Kind kind, int a, int b, int count) {
    if (count <= 0)
        return;
    if (!out.empty() && out.back().kind == kind) {
        DiffBlock& last = out.back();
        // Same blocks move on in both texts, Removed ones in the old, Added in the new.
        const bool follows = last.old_start + (kind != DiffBlock::Added ? last.count : 0) == a &&
                             last.new_start + (kind != DiffBlock::Removed ? last.count : 0) == b;
        if (follows) {
            last.count += count;
            return;
        }
    }
    out.push_back({kind, a, b, count});
}

// Myers' greedy forward search over a[0..n) and b[0..m), keeping each round's frontier to
// walk the path back. Returns false when more than `max_d` edits would be needed.
bool myers(const std::vector<int>& a, const std::vector<int>& b, int max_d, int a0, int b0,
           std::vector<DiffBlock>& out) {
    const int n = int(a.size());
    const int m = int(b.size());
    const int offset = max_d + 1;
    std::vector<int> v(2 * offset + 1, 0);
    std::vector<std::vector<int>> trace;
    int found = -1;
    for (int d = 0; d <= max_d && found < 0; ++d) {
        // Only diagonals -d..d matter in this round: keep just those.
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1]))
                        ? v[offset + k + 1]
                        : v[offset + k - 1] + 1;
            int y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            v[offset + k] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    if (found < 0)
        return false;
    // Walk back from (n, m); blocks come out last first.
    std::vector<DiffBlock> rev;
    int x = n;
    int y = m;
    for (int d = found; d > 0; --d) {
        const std::vector<int>& pv = trace[d]; // frontier before round d: diagonals -d..d
        const auto at = [&](int k) { return pv[k + d]; };
        const int k = x - y;
        const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
        const int prev_k = down ? k + 1 : k - 1;
        const int prev_x = at(prev_k);
        const int prev_y = prev_x - prev_k;
        const int mid_x = down ? prev_x : prev_x + 1;
        const int mid_y = mid_x - k;
        if (x > mid_x)
            rev.push_back({DiffBlock::Same, a0 + mid_x, b0 + mid_y, x - mid_x});
        if (down)
            rev.push_back({DiffBlock::Added, a0 + prev_x, b0 + prev_y, 1});
        else
            rev.push_back({DiffBlock::Removed, a0 + prev_x, b0 + prev_y, 1});
        x = prev_x;
        y = prev_y;
    }
    if (x > 0)
        rev.push_back({DiffBlock::Same, a0, b0, x});
    for (auto it = rev.rbegin(); it != rev.rend(); ++it)
        add(out, it->kind, it->old_start, it->new_start, it->count);
    return true;
}

} // namespace

std::vector<DiffBlock> diff_lines(QByteArrayView old_text, QByteArrayView new_text, int max_edits) {
    const QList<QByteArrayView> a = split_lines(old_text);
    const QList<QByteArrayView> b = split_lines(new_text);
    const int n = int(a.size());
    const int m = int(b.size());
    int head = 0;
    while (head < n && head < m && a[head] == b[head])
        ++head;
    int tail = 0;
    while (tail < n - head && tail < m - head && a[n - 1 - tail] == b[m - 1 - tail])
        ++tail;

    std::vector<DiffBlock> out;
    add(out, DiffBlock::Same, 0, 0, head);
    // The middle, as numbers: equal lines get equal numbers.
    QHash<QByteArrayView, int> ids;
    const auto number = [&](const QList<QByteArrayView>& lines, int from, int to) {
        std::vector<int> v;
        v.reserve(std::max(0, to - from));
        for (int i = from; i < to; ++i) {
            auto it = ids.constFind(lines[i]);
            if (it == ids.constEnd())
                it = ids.insert(lines[i], int(ids.size()));
            v.push_back(it.value());
        }
        return v;
    };
    const std::vector<int> ma = number(a, head, n - tail);
    const std::vector<int> mb = number(b, head, m - tail);
    if (!myers(ma, mb, std::max(0, max_edits), head, head, out)) {
        add(out, DiffBlock::Removed, head, head, int(ma.size()));
        add(out, DiffBlock::Added, n - tail, head, int(mb.size()));
    }
    add(out, DiffBlock::Same, n - tail, m - tail, tail);
    return out;
}
