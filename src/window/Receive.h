#pragma once
// The receive path: every byte the program receives passes through here.

#include "modbus/Framer.h"

#include <cstdint>

// The frame being received, overwritten from the start by each new frame.
extern std::uint8_t RxBuffer[kRxFrameCapacity];

// One waiting byte, when the port is open and has one; false at once otherwise, and the byte is
// left as it was.
bool ReadRxByte(std::uint8_t& byte);
// The same, with the tick at which the byte came in.
bool ReadRxByte(std::uint8_t& byte, std::uint32_t& arrival);

// The monotonic clock in milliseconds, cut to 32 bits: it wraps like a tick counter.
std::uint32_t TickNow();

// Adds the frame's hex line to the receive log.
void ShowReceivedFrame(const std::uint8_t* data, int count);

// Puts the value text of a 01H-04H response into its group's value field; every other frame,
// and a frame of one byte, changes nothing.
void ParseResponse(const std::uint8_t* frame, int count);

// One timer event's worth of frames from `readByte` on the clock `now`, cut by the silence of
// the port's line settings: each is shown, then parsed. A frame still arriving when the event
// returns goes on in RxBuffer at the next one.
void ReceiveFrames(const ReadByteFn& readByte, const TickFn& now);

// Forgets a frame still arriving: a new window starts without one.
void DiscardOpenFrame();
