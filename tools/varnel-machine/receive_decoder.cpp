/*
 * Decodes each byte by code format first and only then tests for end marks and unwanted controls,
 * so those tests see ASCII values whichever code is on the line.
 */
#include "receive_decoder.h"

#include "line_codes.h"
#include "settings/machine_profile.h"
#include "transfer/code_tables.h"

#include <bit>

using namespace line_codes;

ReceiveDecoder::ReceiveDecoder(int code_format, int data_bits, bool end_on_dc4, bool end_on_percent)
    : code_format_(code_format), data_bits_(data_bits), end_on_dc4_(end_on_dc4),
      end_on_percent_(end_on_percent) {}

ReceiveDecoder::Result ReceiveDecoder::feed(unsigned char byte) {
    int c = byte;
    switch (code_format_) {
    case FORMAT_ISO:
        // Parity is even over all eight bits: C, 0x43, has three ones and arrives as 0xC3. A byte
        // that fails is counted but still decoded.
        if (std::popcount(byte) % 2 != 0)
            ++parity_errors_;
        c = byte & 0x7F;
        break;
    case FORMAT_EIA:
        c = eia_to_ascii(byte);
        if (c < 0) {
            if (byte != NUL)
                ++unknown_codes_;
            return {};
        }
        break;
    default:
        if (data_bits_ == 7)
            c = byte & 0x7F;
        break;
    }

    if (c == DC4)
        return {-1, end_on_dc4_, "dc4"};
    if (c == PERCENT) {
        // Only a percent after the first can end the program; both are kept as text.
        const bool second = seen_percent_;
        seen_percent_ = true;
        return {c, end_on_percent_ && second, "percent"};
    }
    if (c == LF || c == '\t' || (c >= 0x20 && c != DEL))
        return {c};
    return {}; // NUL leader, CR, DC1 to DC3 and other controls
}
