#pragma once
// The data of a read response as text: the bytes from position 3 up to the two CRC bytes, two
// upper-case digits each, a space behind every second one (so each register reads as four
// digits and a space). Nothing else of the frame is checked.

#include <QString>
#include <cstdint>

namespace modbus {

// True for the function codes whose responses carry values to show: 01H to 04H exactly.
bool IsReadResponse(const std::uint8_t* frame, int count) noexcept;

QString ResponseValueText(const std::uint8_t* frame, int count);

// Why the values of a read response are not to be trusted, though they are shown all the same.
enum class ReplyDoubt {
    None,
    Crc,        // its CRC is not that of its bytes
    ByteCount,  // its byte count is not its length, or not what the read asked
};

// What each read function last asked, to tell a reply that carries another number of values.
class ReadsAsked {
public:
    // A frame that went out: a read request (8 bytes, 01H to 04H) is remembered.
    void Sent(const std::uint8_t* frame, int count) noexcept;
    // The doubt of a read response (IsReadResponse) that came.
    ReplyDoubt DoubtOf(const std::uint8_t* frame, int count) const noexcept;

private:
    struct Asked {
        std::uint8_t slave = 0;
        int bytes = -1;  // the data bytes the reply carries; -1: nothing asked yet
    };
    Asked asked_[4];  // by function code, 01H at 0
};

}  // namespace modbus
