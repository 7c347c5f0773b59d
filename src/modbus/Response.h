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

}  // namespace modbus
