#pragma once
// The text of a frame in the logs: two upper-case hex digits and one space for each byte.

#include <QString>
#include <cstdint>

QString HexLine(const std::uint8_t* data, int count);
