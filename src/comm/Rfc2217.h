#pragma once
// The client's side of RFC 2217, the telnet extension with which a serial device server lets
// its client set the remote port: the subset spoken is BINARY both ways, SUPPRESS-GO-AHEAD and
// COM-PORT-OPTION with the rate, data size, parity, stop size and flow control. Every other
// option is refused and every notification passed over. No descriptor here: bytes in, bytes out.

#include "comm/LineSettings.h"

#include <cstdint>
#include <vector>

namespace rfc2217 {

using Bytes = std::vector<std::uint8_t>;

// Frame bytes as they go on the connection: each 0xFF doubled.
void Encode(const std::uint8_t* data, int count, Bytes& out);

// What a client says first: BINARY and SUPPRESS-GO-AHEAD both ways, and that it will speak
// COM-PORT-OPTION.
Bytes Greeting();

// The requests that set the remote port as `line` has it.
Bytes SettingsRequest(const LineSettings& line);

class Decoder {
public:
    enum class ComPort { Unknown, Agreed, Refused };

    // For a client that has sent the Greeting.
    Decoder();

    // Bytes from the server: frame bytes go to `data`, answers to its negotiation to `reply`.
    // State is kept from one call to the next, so a command may be cut anywhere.
    void Feed(const std::uint8_t* in, int count, Bytes& data, Bytes& reply);

    ComPort ComPortOption() const { return comPort_; }
    // Whether the server will not send, or not take, BINARY.
    bool BinaryRefused() const { return binaryRefused_; }
    // Whether the server said anything of the protocol at all.
    bool HeardTelnet() const { return heard_; }
    // Forgets the answers to settings asked before; the next request is judged by its own.
    void ForgetAnswers();
    // Whether the server has answered the rate, data size, parity and stop size of `line`
    // with those values (the rate within the 3 % a real divisor may need).
    bool Confirmed(const LineSettings& line) const;
    // Whether those four have all been answered, whatever the values.
    bool Answered() const;

private:
    enum class State { Data, Iac, Option, Sub, SubIac };
    void Negotiate(std::uint8_t command, std::uint8_t option, Bytes& reply);
    void Subnegotiation();

    State state_ = State::Data;
    std::uint8_t command_ = 0;
    Bytes sub_;
    ComPort comPort_ = ComPort::Unknown;
    bool heard_ = false;
    bool binaryRefused_ = false;
    bool doSent_[256] = {};    // our DO of an option the server offers; the greeting's count
    bool wontSent_[256] = {};  // our WONT: after the server's DONT of what the greeting offered, or of its DO
    bool dontSent_[256] = {};  // our DONT of an option the server offers that we do not take
    bool answered_[6] = {};    // by the code of the request, 1 to 5
    std::uint32_t value_[6] = {};
};

}  // namespace rfc2217
