#pragma once

// Helpers shared by the fuzz targets: splitting one fuzz input into the parts a target
// needs (a few settings, then the text or bytes under test).

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A property that must hold for every input: when it does not, the condition and its line
// are printed and the run stops, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size)
        : data_(reinterpret_cast<const char*>(data)), size_(size) {}

    // The next byte (0 once the input is used up).
    uint8_t byte() { return pos_ < size_ ? uint8_t(data_[pos_++]) : 0; }
    bool flag() { return byte() & 1; }
    // A value from 0 to `count` - 1.
    int pick(int count) { return count > 0 ? byte() % count : 0; }
    // Up to `max` bytes, ended early by a NUL byte (which is consumed).
    QByteArray chunk(int max) {
        QByteArray out;
        while (pos_ < size_ && out.size() < max) {
            const char c = data_[pos_++];
            if (c == '\0')
                break;
            out += c;
        }
        return out;
    }
    QString latin1_chunk(int max) { return QString::fromLatin1(chunk(max)); }
    // Everything not used yet.
    QByteArray rest() {
        QByteArray out(data_ + pos_, qsizetype(size_ - pos_));
        pos_ = size_;
        return out;
    }

private:
    const char* data_;
    size_t size_;
    size_t pos_ = 0;
};
