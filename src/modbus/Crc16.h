#pragma once
// The Modbus RTU error check, CRC-16/MODBUS, computed a byte at a time with two tables: one for
// the high-order byte of the running value, one for the low-order byte.

#include <array>
#include <cstdint>

namespace modbus {

namespace detail {

// R(i): i shifted right eight times, folding in A001H whenever a 1 drops out.
constexpr std::uint16_t Reflected(unsigned i)
{
    std::uint16_t r = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit)
        r = (r & 1u) ? static_cast<std::uint16_t>((r >> 1) ^ 0xA001u) : static_cast<std::uint16_t>(r >> 1);
    return r;
}

constexpr std::array<std::uint8_t, 256> MakeTable(bool highOrder)
{
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i)
        t[i] =
            highOrder ? static_cast<std::uint8_t>(Reflected(i) & 0xFF) : static_cast<std::uint8_t>(Reflected(i) >> 8);
    return t;
}

}  // namespace detail

// The table for the high-order byte (00 C1 81 40 ...) and for the low-order byte
// (00 C0 C1 01 ...), as the Modbus serial-line specification prints them.
inline constexpr std::array<std::uint8_t, 256> kCrcHighTable = detail::MakeTable(true);
inline constexpr std::array<std::uint8_t, 256> kCrcLowTable = detail::MakeTable(false);

}  // namespace modbus

// The high byte of the result goes on the wire first, the low byte right after it: the
// standard CRC-16/MODBUS value with its bytes exchanged (01 03 00 00 00 01 gives 840AH).
std::uint16_t Crc16(const std::uint8_t* data, std::uint16_t length) noexcept;

// Whether the last two of `count` bytes are the CRC of the others, as a frame carries it; false
// for fewer than three bytes.
bool EndsWithItsCrc(const std::uint8_t* frame, int count) noexcept;
