#pragma once
// Modbus RTU request frames built from what the fields yield. Every frame ends with the CRC,
// its high byte first.

#include <array>
#include <cstdint>

namespace modbus {

constexpr std::uint8_t MODBUS_FC_READ_COILS = 0x01;
constexpr std::uint8_t MODBUS_FC_READ_DISCRETE_INPUTS = 0x02;
constexpr std::uint8_t MODBUS_FC_READ_HOLDING_REGISTERS = 0x03;
constexpr std::uint8_t MODBUS_FC_READ_INPUT_REGISTERS = 0x04;
constexpr std::uint8_t MODBUS_FC_WRITE_SINGLE_COIL = 0x05;
constexpr std::uint8_t MODBUS_FC_WRITE_SINGLE_REGISTER = 0x06;
constexpr std::uint8_t MODBUS_FC_WRITE_MULTIPLE_REGISTERS = 0x10;

constexpr int kFieldBufferSize = 256;  // every hex field is parsed into a buffer of this size
constexpr int kFrameBufferSize = 256;
constexpr int kMaxFrameLength = 255;                      // the most one send can carry
constexpr int kMaxWriteValueBytes = kMaxFrameLength - 9;  // 246: 123 registers

using ShortFrame = std::array<std::uint8_t, 8>;

// 01H-04H: slave, code, start address (as typed, two bytes), quantity high then low, CRC.
ShortFrame BuildReadRequest(std::uint8_t slave, std::uint8_t function, const std::uint8_t address[2],
                            std::uint16_t quantity) noexcept;

// 05H, 06H: slave, code, address, value (both as typed, two bytes each), CRC.
ShortFrame BuildSingleWrite(std::uint8_t slave, std::uint8_t function, const std::uint8_t address[2],
                            const std::uint8_t value[2]) noexcept;

// 10H into a frame buffer of kFrameBufferSize: slave, code, address, quantity (half of count,
// rounded up), byte count, the value bytes, CRC. Returns the frame's length, count + 9, or -1
// for more than kMaxWriteValueBytes values, which no frame can carry.
int BuildMultipleWrite(std::uint8_t slave, const std::uint8_t address[2], const std::uint8_t* values, int count,
                       std::uint8_t* frame) noexcept;

// Appends the CRC of the first `length` bytes behind them.
void AppendCrc(std::uint8_t* frame, int length) noexcept;

}  // namespace modbus
