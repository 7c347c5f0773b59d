/*
 * Turns typed hex text into bytes, one nibble at a time.
 */
#include "modbus/HexText.h"

namespace modbus {

int AnsiStrToChars(const QByteArray& text, unsigned char* bytes, int capacity) noexcept
{
    int count = 0;
    bool pending = false;
    for (const char c : text) {
        const int digit = AsciiToHex(c);
        if (digit < 0) continue;
        // Checked before either nibble is stored; count moves only after the second, so "1 2G3"
        // gives 12H, count 1, and 30H in the next byte if capacity allows.
        if (count >= capacity) break;
        if (!pending) {
            bytes[count] = static_cast<unsigned char>(digit << 4);
        } else {
            bytes[count] = static_cast<unsigned char>(bytes[count] | digit);
            ++count;
        }
        pending = !pending;
    }
    return count;
}

QByteArray FieldText8Bit(const QString& text)
{
    return text.toUtf8();
}

}  // namespace modbus
