#pragma once
// Frames as the line made them: cut by the gaps between the bytes' own arrival moments, whenever
// the bytes are taken from the queue, so that a request and its reply that wait together are
// still two frames. With the Modbus grammar a frame also ends the moment it is a whole RTU
// request or reply with a good CRC, so a reply that follows at once comes apart from its
// request. Bytes that make no such frame end by silence: nothing is lost or made up, and a frame
// that reaches the capacity ends there, the next byte beginning another.

#include "modbus/Framer.h"

#include <cstdint>

// How a port's received bytes are cut into frames.
enum class Framing : std::uint8_t {
    Ticks,   // by silence as the timer's events take the bytes: what waits between two is one frame
    Line,    // by silence between the bytes' arrival moments
    Modbus,  // as Line, and a whole RTU frame with a good CRC ends at once
};

// The frame still arriving between two calls, its bytes in the caller's buffer; and what the
// grammar expects next: after a request, its reply (by the request's slave and function), else a
// request.
struct LineFrameState {
    int count = 0;
    std::uint64_t lastStamp = 0;  // of its newest byte, microseconds
    bool whole = false;           // the last frame handed over ended by the grammar
    FrameTimes times;

    bool awaitingReply = false;
    std::uint8_t request[kRxFrameCapacity] = {};  // the request whose reply is awaited
    int requestLength = 0;
};

// A request of ours went out: the next frame is read as its reply (or its echo, on a line that
// hears itself). A broadcast awaits none.
void ExpectReply(LineFrameState& state, const std::uint8_t* request, int count) noexcept;

// Takes every byte waiting and hands over each frame that has ended by `nowUs`: a gap of more than
// `silenceUs` between two bytes ends the frame before the later one. With `grammar`, a whole RTU
// frame with a good CRC ends with its last byte.
void PollLineFrames(std::uint8_t* buffer, LineFrameState& state, const ReadStampedFn& readByte, std::uint64_t nowUs,
                    const TimedFrameFn& onFrame, std::uint64_t silenceUs, bool grammar);

// When the open frame's silence will have passed; false when none is open.
bool LineWakeUpDue(const LineFrameState& state, std::uint64_t silenceUs, std::uint64_t& atUs);

// Whether the `count` bytes of `frame` are one whole RTU frame with a good CRC, as `state`
// expects it: the reply to the awaited request (its length from the function code, the byte
// count, or the fixed length of 05H, 06H, 0FH, 10H and of an exception reply) or that request's
// echo; any other frame as a request of the standard function codes. One reading only, so that
// a frame is never cut where the other reading's CRC happens to match.
bool EndsModbusFrame(const LineFrameState& state, const std::uint8_t* frame, int count) noexcept;

// Whether the frame is a whole request of the standard function codes with a good CRC.
bool IsWholeRequest(const std::uint8_t* frame, int count) noexcept;
