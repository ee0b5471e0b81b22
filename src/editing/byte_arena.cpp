#include "editing/byte_arena.h"

#include "core/huge_pages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

ByteArena::~ByteArena() {
    std::free(data_);
}

void ByteArena::reserve(qsizetype total) {
    if (total <= capacity_)
        return;
    // A fresh block, advised before anything is written to it, with the bytes so far copied
    // over: growing in place would fill most of it in small pages first.
    char* fresh = static_cast<char*>(std::malloc(size_t(total)));
    if (!fresh)
        throw std::bad_alloc();
    prefer_huge_pages(fresh, total);
    if (size_ > 0)
        std::memcpy(fresh, data_, size_t(size_));
    std::free(data_);
    data_ = fresh;
    capacity_ = total;
}

void ByteArena::make_room(qsizetype n) {
    reserve(std::max({size_ + n, 2 * capacity_, qsizetype(4096)}));
}

void ByteArena::append(QByteArrayView bytes) {
    if (!bytes.isEmpty())
        std::memcpy(grow(bytes.size()), bytes.data(), size_t(bytes.size()));
}
