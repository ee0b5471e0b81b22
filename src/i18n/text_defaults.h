#pragma once

#include <span>

// One keyed text of the program with its English default.
struct TextDefault {
    const char* key;     // exact spelling, e.g. "T_SEND", "T_Size"
    const char* english; // ASCII
};

// Every keyed text, each key once, grouped by where it first appears.
std::span<const TextDefault> text_defaults();
