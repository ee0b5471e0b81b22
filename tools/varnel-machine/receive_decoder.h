#pragma once

// Turns the bytes of a received program back into plain text, one byte at a time, and
// recognises the characters that end a transmission.
//
// Decoding: ASCII as received (bit 7 cleared with 7 data bits); ISO with its parity bit
// stripped; EIA through the code table reversed (its end-of-block 0x80 becomes LF, bytes
// the table lacks are dropped). Then tape leader (NUL), CR, DEL and every other control
// character except LF and TAB are dropped, so line ends come out as LF alone.
class ReceiveDecoder {
public:
    ReceiveDecoder(int code_format, int data_bits, bool end_on_dc4, bool end_on_percent);

    struct Result {
        int text = -1;    // the decoded character to keep, or -1
        bool end = false; // this byte ends the transmission
        const char* end_reason = nullptr;
    };
    Result feed(unsigned char byte);

    // ISO bytes whose parity was odd.
    int parity_errors() const { return parity_errors_; }
    // EIA bytes the table does not know (tape leader not counted).
    int unknown_codes() const { return unknown_codes_; }

private:
    int code_format_;
    int data_bits_;
    bool end_on_dc4_;
    bool end_on_percent_;
    bool seen_percent_ = false;
    int parity_errors_ = 0;
    int unknown_codes_ = 0;
};
