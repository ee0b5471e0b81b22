#pragma once

#include <QTextLayout>

#include <functional>
#include <memory>
#include <unordered_map>

// The editor's laid-out lines, kept between paints: scrolling lays out only the lines that
// come into view, and a styled line is formatted once rather than on every paint. The editor
// forgets a line when its text changes, and all of them when the font or the styles do.
class LineLayouts {
public:
    using Make = std::function<void(int line, QTextLayout& layout)>;

    // The layout of `line` (0-based), made with `make` when it is not kept.
    const QTextLayout& get(int line, const Make& make);
    void forget(int line) { kept_.erase(line); }
    void forget_all() { kept_.clear(); }
    // Once more than `limit` lines are kept, drops those outside `first`..`last`.
    void trim(int first, int last, size_t limit);
    size_t size() const { return kept_.size(); }

private:
    std::unordered_map<int, std::unique_ptr<QTextLayout>> kept_;
};
