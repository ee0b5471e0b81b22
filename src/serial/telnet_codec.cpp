/*
 * Builds outgoing Telnet sequences and takes an incoming stream apart. The builders keep nothing
 * between calls. Decoder::feed works byte by byte and carries its state, pending verb and
 * half-read subnegotiation over to the next call, so a connection's bytes must pass through one
 * decoder in arrival order.
 */
#include "serial/telnet_codec.h"

namespace Telnet {

QByteArray escape(const QByteArray& data) {
    // Without an IAC the input itself is returned, sharing its buffer.
    if (!data.contains(char(IAC)))
        return data;
    QByteArray out;
    out.reserve(data.size() + 8);
    for (const char c : data) {
        out.append(c);
        if (static_cast<unsigned char>(c) == IAC)
            out.append(c);
    }
    return out;
}

QByteArray negotiation(unsigned char verb, unsigned char option) {
    const char bytes[3] = {char(IAC), char(verb), char(option)};
    return QByteArray(bytes, 3);
}

QByteArray subnegotiation(unsigned char option, const QByteArray& payload) {
    QByteArray out;
    out.append(char(IAC)).append(char(SB)).append(char(option));
    // Only the payload is escaped, as the framing IACs must stay single: option 44 with payload 01
    // FF goes out as FF FA 2C 01 FF FF FF F0.
    out.append(escape(payload));
    out.append(char(IAC)).append(char(SE));
    return out;
}

void Decoder::feed(const char* input, qsizetype size, QByteArray& data,
                   std::vector<Command>& commands) {
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(input[i]);
        switch (state_) {
        case State::Data:
            if (c == IAC)
                state_ = State::Iac;
            else
                data.append(char(c));
            break;
        case State::Iac:
            if (c == IAC) {
                data.append(char(c));
                state_ = State::Data;
            } else if (c == WILL || c == WONT || c == DO || c == DONT) {
                verb_ = c;
                state_ = State::Verb;
            } else if (c == SB) {
                state_ = State::SbOption;
            } else {
                state_ = State::Data; // NOP, GA, AYT, a stray SE ...: nothing to do
            }
            break;
        case State::Verb:
            commands.push_back({verb_, c, {}});
            state_ = State::Data;
            break;
        case State::SbOption:
            sub_ = Command{SB, c, {}};
            overlong_ = false;
            state_ = c == IAC ? State::SbIac : State::SbData;
            break;
        case State::SbData:
            // The 65th payload byte sets overlong_ but the state stays, so the rest up to IAC SE
            // is swallowed instead of ending up in the data.
            if (c == IAC)
                state_ = State::SbIac;
            else if (sub_.payload.size() < max_payload)
                sub_.payload.append(char(c));
            else
                overlong_ = true;
            break;
        case State::SbIac:
            if (c == IAC) {
                if (sub_.payload.size() < max_payload)
                    sub_.payload.append(char(c));
                else
                    overlong_ = true;
                state_ = State::SbData;
            } else if (c == SE) {
                if (overlong_)
                    ++dropped_;
                else
                    commands.push_back(sub_);
                state_ = State::Data;
            } else {
                // IAC <command> inside a subnegotiation: the far end lost track. Drop the
                // subnegotiation and take the byte as the command it names.
                ++dropped_;
                state_ = State::Iac;
                // Stepping back hands the same byte to State::Iac: IAC SB 44 01 IAC WILL 00 counts
                // one drop and still yields WILL 00. At i = 0 the index becomes -1, which the
                // signed type allows, and ++i restores it.
                --i;
            }
            break;
        }
    }
}

} // namespace Telnet
