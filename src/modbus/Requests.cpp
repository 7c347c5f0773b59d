/*
 * Lays out Modbus RTU requests byte by byte, with 16-bit fields high byte first, and closes each
 * through AppendCrc. The two short builders return a fixed 8-byte frame by value, while the
 * multiple write fills the caller's buffer and returns the length used.
 */
#include "modbus/Requests.h"

#include "modbus/Crc16.h"

#include <cstring>

namespace modbus {

void AppendCrc(std::uint8_t* frame, int length) noexcept
{
    // The caller's buffer needs room for length + 2 bytes. The high half goes first because the
    // receiving side compares the bytes in that order.
    const std::uint16_t crc = Crc16(frame, static_cast<std::uint16_t>(length));
    frame[length] = static_cast<std::uint8_t>(crc >> 8);
    frame[length + 1] = static_cast<std::uint8_t>(crc & 0xFF);
}

ShortFrame BuildReadRequest(std::uint8_t slave, std::uint8_t function, const std::uint8_t address[2],
                            std::uint16_t quantity) noexcept
{
    ShortFrame f{slave,
                 function,
                 address[0],
                 address[1],
                 static_cast<std::uint8_t>(quantity >> 8),
                 static_cast<std::uint8_t>(quantity & 0xFF)};
    // The initializer sets six bytes; the CRC fills the last two.
    AppendCrc(f.data(), 6);
    return f;
}

ShortFrame BuildSingleWrite(std::uint8_t slave, std::uint8_t function, const std::uint8_t address[2],
                            const std::uint8_t value[2]) noexcept
{
    ShortFrame f{slave, function, address[0], address[1], value[0], value[1]};
    AppendCrc(f.data(), 6);
    return f;
}

int BuildMultipleWrite(std::uint8_t slave, const std::uint8_t address[2], const std::uint8_t* values, int count,
                       std::uint8_t* frame) noexcept
{
    // Checked before the buffer is touched, and keeps count within the single byte at frame[6].
    // The largest, 246, makes a frame of 255 bytes.
    if (count < 0 || count > kMaxWriteValueBytes) return -1;
    const int quantity = (count + 1) / 2;
    frame[0] = slave;
    frame[1] = MODBUS_FC_WRITE_MULTIPLE_REGISTERS;
    frame[2] = address[0];
    frame[3] = address[1];
    frame[4] = static_cast<std::uint8_t>(quantity >> 8);
    frame[5] = static_cast<std::uint8_t>(quantity & 0xFF);
    frame[6] = static_cast<std::uint8_t>(count);
    // With no values the pointer may be null, which memcpy must not be given even for zero bytes.
    if (count > 0) std::memcpy(frame + 7, values, static_cast<std::size_t>(count));
    AppendCrc(frame, count + 7);
    return count + 9;
}

}  // namespace modbus
