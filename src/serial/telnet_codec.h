#pragma once

#include <QByteArray>

#include <vector>

// Telnet framing (RFC 854) for a byte stream: commands start with IAC (0xFF), option
// negotiation is IAC WILL/WONT/DO/DONT <option>, subnegotiation runs from IAC SB <option>
// to IAC SE, and a data byte 0xFF travels doubled. Nothing here touches a socket, so the
// framing can be tested on its own.
namespace Telnet {
enum : unsigned char {
    SE = 240,
    NOP = 241,
    SB = 250,
    WILL = 251,
    WONT = 252,
    DO = 253,
    DONT = 254,
    IAC = 255,
};

enum : unsigned char {
    OPT_BINARY = 0,
    OPT_SUPPRESS_GO_AHEAD = 3,
    OPT_COM_PORT = 44,
};

// Data bytes with every 0xFF doubled, as they must go on a Telnet connection.
QByteArray escape(const QByteArray& data);
// IAC <verb> <option>.
QByteArray negotiation(unsigned char verb, unsigned char option);
// IAC SB <option> <payload, 0xFF doubled> IAC SE.
QByteArray subnegotiation(unsigned char option, const QByteArray& payload);

// What the far end said besides data.
struct Command {
    unsigned char verb = 0; // WILL, WONT, DO, DONT or SB
    unsigned char option = 0;
    QByteArray payload; // of a subnegotiation, with doubled 0xFF made single
};

// Splits an incoming stream into data and commands. Input may be cut anywhere: a command
// split over two reads is completed by the second. Malformed input never stops the data:
// an overlong or broken subnegotiation is dropped and counted, other commands (NOP, GA,
// AYT ...) are ignored.
class Decoder {
public:
    // Longest subnegotiation kept; anything longer is garbage from this program's view.
    static constexpr int max_payload = 64;

    // Appends the data bytes of `input` to `data` and the commands to `commands`.
    void feed(const char* input, qsizetype size, QByteArray& data, std::vector<Command>& commands);
    void reset() { *this = Decoder(); }
    // Subnegotiations dropped as malformed so far.
    int dropped() const { return dropped_; }

private:
    enum class State { Data, Iac, Verb, SbOption, SbData, SbIac };
    State state_ = State::Data;
    unsigned char verb_ = 0;
    Command sub_;
    bool overlong_ = false;
    int dropped_ = 0;
};
} // namespace Telnet
