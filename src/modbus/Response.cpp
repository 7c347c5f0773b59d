/*
 * Recognizes read responses, writes their data as hex, and checks them against the last read sent
 * with the same function code. Sent stores how many data bytes the reply should carry, and DoubtOf
 * compares a reply with that.
 */
#include "modbus/Response.h"

#include "modbus/Crc16.h"
#include "modbus/HexText.h"
#include "modbus/Requests.h"

namespace modbus {

bool IsReadResponse(const std::uint8_t* frame, int count) noexcept
{
    if (count < 2) return false;  // a single byte has no function code
    const std::uint8_t code = frame[1];
    return code >= MODBUS_FC_READ_COILS && code <= MODBUS_FC_READ_INPUT_REGISTERS;
}

QString ResponseValueText(const std::uint8_t* frame, int count)
{
    QString text;
    for (int i = 3; i < count - 2; ++i) {
        AppendHexByte(text, frame[i]);
        // Data starts at index 3, so each register's second byte has an even index.
        if (i % 2 == 0) text += QLatin1Char(' ');
    }
    return text;
}

void ReadsAsked::Sent(const std::uint8_t* frame, int count) noexcept
{
    if (count != 8 || !IsReadResponse(frame, count)) return;
    const int quantity = frame[4] << 8 | frame[5];
    const bool bits = frame[1] <= MODBUS_FC_READ_DISCRETE_INPUTS;
    // Bits are packed eight to a byte: 10 coils make 2 bytes, 10 registers 20.
    asked_[frame[1] - 1] = {frame[0], bits ? (quantity + 7) / 8 : 2 * quantity};
}

ReplyDoubt ReadsAsked::DoubtOf(const std::uint8_t* frame, int count) const noexcept
{
    if (count < 5) return ReplyDoubt::ByteCount;  // not even a byte count and a CRC
    const std::uint16_t crc = Crc16(frame, std::uint16_t(count - 2));
    if (frame[count - 2] != std::uint8_t(crc >> 8) || frame[count - 1] != std::uint8_t(crc)) return ReplyDoubt::Crc;
    if (frame[2] != count - 5) return ReplyDoubt::ByteCount;
    // Stays within the four entries only for codes 01H to 04H, so IsReadResponse must hold first.
    const Asked& asked = asked_[frame[1] - 1];
    if (asked.bytes >= 0 && asked.slave == frame[0] && asked.bytes != frame[2]) return ReplyDoubt::ByteCount;
    return ReplyDoubt::None;
}

}  // namespace modbus
