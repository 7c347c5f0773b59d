#pragma once
// Frames by silence, as one timer event gathers them: bytes are taken one at a time, a frame
// ends once the line has been quiet for longer than the silence threshold, and the event
// returns only when no frame is open.

#include <cstdint>
#include <functional>

constexpr int kRxFrameCapacity = 256;  // bytes after the 256th of a frame are thrown away
constexpr std::uint32_t kMinSilenceMs = 30;
constexpr std::uint32_t kHoldLimitMs = 100;  // see PollFrames

struct RxTiming {
    std::uint32_t silenceMs = kMinSilenceMs;
    std::uint32_t holdLimitMs = kHoldLimitMs;
};

// The longer of 30 ms and 3.5 character times, a character being `bitsPerCharacter` bits on the
// line (start, data, parity and stop bits): below 1200 bit/s one character alone takes longer
// than 30 ms.
std::uint32_t SilenceThresholdMs(int baud, double bitsPerCharacter);

// Milliseconds from `start` to `now` on a 32-bit tick counter, right across its wrap.
constexpr std::uint32_t TicksSince(std::uint32_t start, std::uint32_t now) noexcept
{
    return now - start;
}

using ReadByteFn = std::function<bool(std::uint8_t&)>;
using TickFn = std::function<std::uint32_t()>;
using FrameFn = std::function<void(const std::uint8_t* frame, int count)>;

// One timer event. Each completed frame, 1 to 256 bytes in `buffer`, goes to `onFrame`, which
// may read the buffer until it returns. A line that never falls quiet must not hold the GUI
// thread for ever: once the event has run for longer than the hold limit, a full frame counts
// as complete, and the event returns after the frame it completes; bytes still waiting start
// the next frame at the next event.
void PollFrames(std::uint8_t* buffer, const ReadByteFn& readByte, const TickFn& now, const FrameFn& onFrame,
                RxTiming timing);
