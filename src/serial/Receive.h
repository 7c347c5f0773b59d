#pragma once
// The receive path: every byte the program receives passes through here.

#include <cstdint>

// The frame being received, overwritten from the start by each new frame.
extern std::uint8_t RxBuffer[256];

// One waiting byte, when the port is open and has one; false at once otherwise.
bool ReadRxByte(std::uint8_t& byte);

// The monotonic clock in milliseconds, cut to 32 bits: it wraps like a tick counter.
std::uint32_t TickNow();
// Milliseconds since `start`, right across a wrap of the counter.
std::uint32_t TickElapsed(std::uint32_t start);

// Adds the frame's hex line to the receive log.
void ShowReceivedFrame(const std::uint8_t* data, int count);
