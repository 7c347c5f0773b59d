#pragma once
// CRC-16/MODBUS bit by bit, straight from the rule (preset FFFFH, reflected polynomial A001H):
// the independent reference for the table-driven Crc16. Returns the standard value, whose low
// byte goes on the wire first.

#include <cstddef>
#include <cstdint>

inline std::uint16_t ReferenceCrc16(const std::uint8_t* data, std::size_t count)
{
    std::uint16_t crc = 0xFFFF;
    while (count--) {
        crc ^= *data++;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}
