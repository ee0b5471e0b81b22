/*
 * Fills the 256-entry table by running each possible byte through the decoding steps in order.
 */
#include "transfer/receive_decoder.h"

#include "settings/code_tables.h"
#include "settings/machine_profile.h"

ReceiveDecoder::ReceiveDecoder(int code_format, const QByteArray& strip_set) {
    std::array<bool, 256> strip{};
    for (char c : strip_set)
        strip[static_cast<unsigned char>(c)] = true;

    for (int raw = 0; raw < 256; ++raw) {
        int c = raw;
        if (raw == 0x0D) {
            c = Dropped;
        } else if (code_format == FORMAT_EIA) {
            c = eia_to_ascii(static_cast<unsigned char>(raw));
        } else if (code_format == FORMAT_ISO && raw > 0x80) {
            c = raw & 0x7F;
        }
        // Tested after decoding, so the set names decoded characters; checking for Dropped first
        // keeps -1 from being an index.
        if (c != Dropped && strip[c])
            c = Dropped;
        table_[raw] = static_cast<short>(c);
    }
}
