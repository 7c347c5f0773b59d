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

// The frames that `readByte` has ready on the clock `now`, cut by the silence of the port's line
// settings: each is shown, then parsed. A frame still arriving goes on in RxBuffer at the next
// call, a tick or a wake-up. A frame never spans two opens of the port: once the open it came
// from has closed, or another has begun, it is shown as it stands, and a byte held back for that
// open's next event goes with it.
void ReceiveFrames(const ReadByteFn& readByte, const TickFn& now, PollCall call = PollCall::Tick);

// The same from the port, on the tick counter: what a tick of Timer1 and a wake-up run.
void ReceiveFromPort(PollCall call = PollCall::Tick);

// Milliseconds from `now` to the wake-up that an open frame wants, 0 when it is due already;
// false when no frame is open.
bool ReceiveWakeUpIn(std::uint32_t now, int& ms);

// Forgets a frame still arriving: a new window starts without one.
void DiscardOpenFrame();
