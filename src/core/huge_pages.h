#pragma once

#include <QtGlobal>

#include <vector>

// Asks the system to back a large buffer with huge pages where it can (Linux with
// transparent huge pages on "madvise"). Filling megabytes of fresh memory then takes a few
// page faults instead of thousands, which on a virtual machine is most of the time a large
// rewrite of a program takes. Call it before the buffer is written; buffers under a few
// megabytes are left alone.
void prefer_huge_pages(void* data, qsizetype bytes);

// Room for `n` elements, asked for in huge pages when it is large.
template <class T> void reserve_in_huge_pages(std::vector<T>& v, size_t n) {
    if (n <= v.capacity())
        return;
    v.reserve(n);
    prefer_huge_pages(v.data(), qsizetype(v.capacity() * sizeof(T)));
}
