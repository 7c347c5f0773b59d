#pragma once
// Hexadecimal digits typed into a field, turned into bytes.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace modbus {

// The value of one hexadecimal digit, or -1 for any other character.
constexpr int AsciiToHex(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Pairs the digits of `text` from the left into bytes, first digit high; every other character
// is skipped, even between the two digits of one byte. Returns the number of complete bytes.
// A lone last digit is left in the high nibble of the next byte but not counted. Digits that
// would land at or beyond `capacity` are not stored, so the buffer is never overrun.
int AnsiStrToChars(const QByteArray& text, unsigned char* bytes, int capacity) noexcept;

// Appends a byte as two upper-case hex digits, high nibble first: the one text form of a byte
// in the logs and the value fields.
inline void AppendHexByte(QString& text, std::uint8_t byte)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    text += QLatin1Char(digits[byte >> 4]);
    text += QLatin1Char(digits[byte & 0x0F]);
}

// A field's text as 8-bit text for the scan: characters outside ASCII become bytes from 80H
// up, which are never digits.
QByteArray FieldText8Bit(const QString& text);

}  // namespace modbus
