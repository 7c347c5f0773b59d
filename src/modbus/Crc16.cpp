/*
 * Computes and checks the Modbus CRC by table, keeping its two bytes apart in sending order.
 */
#include "modbus/Crc16.h"

std::uint16_t Crc16(const std::uint8_t* data, std::uint16_t length) noexcept
{
    std::uint8_t first = 0xFF;   // the byte sent first
    std::uint8_t second = 0xFF;  // the byte sent second
    while (length--) {
        // For a lone 01H the index is FEH, leaving first 7EH and second 80H.
        const std::uint8_t index = first ^ *data++;
        first = second ^ modbus::kCrcHighTable[index];
        second = modbus::kCrcLowTable[index];
    }
    return static_cast<std::uint16_t>(first << 8 | second);
}

bool EndsWithItsCrc(const std::uint8_t* frame, int count) noexcept
{
    // The upper bound keeps count - 2 within Crc16's 16-bit length.
    if (count < 3 || count > 0xFFFF + 2) return false;
    const std::uint16_t crc = Crc16(frame, std::uint16_t(count - 2));
    return frame[count - 2] == std::uint8_t(crc >> 8) && frame[count - 1] == std::uint8_t(crc);
}
