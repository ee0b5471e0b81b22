#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <utility>

// The line store's arena of edits: bytes appended at the end and read back through
// offsets. It grows in large steps, asked for in huge pages where the system has them, and
// an append is a copy and nothing else, since a rewrite of a program appends a line at a
// time, hundreds of thousands of times.
class ByteArena {
public:
    ByteArena() = default;
    ~ByteArena();
    ByteArena(ByteArena&& other) noexcept { swap(other); }
    ByteArena& operator=(ByteArena&& other) noexcept {
        ByteArena gone(std::move(other));
        swap(gone);
        return *this;
    }
    ByteArena(const ByteArena&) = delete;
    ByteArena& operator=(const ByteArena&) = delete;

    const char* data() const { return data_; }
    qsizetype size() const { return size_; }
    qsizetype capacity() const { return capacity_; }

    // Room for `total` bytes in all, so that appends up to there copy nothing else.
    void reserve(qsizetype total);
    // `n` bytes more at the end, to be written by the caller.
    char* grow(qsizetype n) {
        if (size_ + n > capacity_)
            make_room(n);
        char* at = data_ + size_;
        size_ += n;
        return at;
    }
    void append(QByteArrayView bytes);

private:
    void make_room(qsizetype n);
    void swap(ByteArena& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    char* data_ = nullptr;
    qsizetype size_ = 0;
    qsizetype capacity_ = 0;
};
