#pragma once

#include <QByteArray>

#include <initializer_list>

// Bytes written as numbers, for control characters and the high half: bytes({0x80, 0x14}).
inline QByteArray bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (const int v : values)
        b.append(char(v));
    return b;
}
