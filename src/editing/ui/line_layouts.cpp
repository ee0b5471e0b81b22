/*
 * Keeps one heap-allocated layout per line number, made on first request, so a reference from
 * get() survives new entries and lasts until its line is dropped.
 */
#include "editing/ui/line_layouts.h"

const QTextLayout& LineLayouts::get(int line, const Make& make) {
    std::unique_ptr<QTextLayout>& kept = kept_[line];
    if (!kept) {
        kept = std::make_unique<QTextLayout>();
        make(line, *kept);
    }
    return *kept;
}

void LineLayouts::trim(int first, int last, size_t limit) {
    if (kept_.size() <= limit)
        return;
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (it->first < first || it->first > last)
            it = kept_.erase(it);
        else
            ++it;
    }
}
