// Hex text into bytes with a capacity: never a write past it, never a count above it, and the
// bytes equal to a plain reading of the pairing rule.
#include "modbus/HexText.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const int capacity = data[0] == 0xFF ? 256 : data[0];
    const QByteArray text(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    std::vector<unsigned char> buffer(std::size_t(capacity) + 16, 0xEE);
    const int count = modbus::AnsiStrToChars(text, buffer.data(), capacity);

    std::vector<int> digits;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= '0' && u <= '9')
            digits.push_back(u - '0');
        else if (u >= 'a' && u <= 'f')
            digits.push_back(u - 'a' + 10);
        else if (u >= 'A' && u <= 'F')
            digits.push_back(u - 'A' + 10);
    }
    const int pairs = int(digits.size() / 2);
    const int expected = pairs < capacity ? pairs : capacity;
    if (count != expected) std::abort();
    for (int i = 0; i < expected; ++i)
        if (buffer[std::size_t(i)] != ((digits[std::size_t(2 * i)] << 4) | digits[std::size_t(2 * i + 1)]))
            std::abort();
    std::size_t untouchedFrom = std::size_t(expected);
    if (digits.size() % 2 == 1 && pairs < capacity) {
        if (buffer[std::size_t(pairs)] != (digits.back() << 4)) std::abort();  // the lone last digit
        ++untouchedFrom;
    }
    for (std::size_t i = untouchedFrom; i < buffer.size(); ++i)
        if (buffer[i] != 0xEE) std::abort();  // nothing beyond what the digits fill
    return 0;
}
