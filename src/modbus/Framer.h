#pragma once
// Frames by silence. A frame ends once the line has been quiet for longer than the silence
// threshold after its last byte. Bytes are taken one at a time inside a timer event; an event
// returns when no frame is open and nothing waits, or after the hold limit wherever the frame
// stands, and the next event goes on with that frame. Silence is measured by when each byte
// arrived, not by when it was taken, so a frame's boundaries do not depend on where the events
// fall: a pause in our own event handling is not silence on the line, and silence on the line
// is not lost because an event returned. The frames are those of one event that would run
// until the line fell quiet.

#include <cstdint>
#include <functional>

constexpr int kRxFrameCapacity = 256;  // bytes past this many in a frame are thrown away
constexpr std::uint32_t kMinSilenceMs = 30;
constexpr std::uint32_t kHoldLimitMs = 100;  // the longest one event holds the GUI thread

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

// One waiting byte and the tick at which it arrived; false when none is waiting.
using ReadByteFn = std::function<bool(std::uint8_t& byte, std::uint32_t& arrival)>;
using TickFn = std::function<std::uint32_t()>;
using FrameFn = std::function<void(const std::uint8_t* frame, int count)>;

// What an event leaves to the next one; the frame itself stays in the caller's buffer.
struct RxFrameState {
    int count = 0;                 // bytes of the open frame; at capacity further bytes are thrown away
    std::uint32_t lastByte = 0;    // when the newest stored byte was taken
    bool running = false;          // the uninterrupted loop would still be inside its event
    std::uint32_t eventStart = 0;  // when that loop's event began: bytes that came earlier waited for it
    bool held = false;             // a byte read already that belongs to a later event
    std::uint8_t heldByte = 0;
    std::uint32_t heldArrival = 0;
};

// One timer event. Each completed frame, 1 to 256 bytes in `buffer`, goes to `onFrame`, which
// may read the buffer until it returns. The event returns when no frame is open and nothing is
// waiting, or once it has run for longer than the hold limit.
void PollFrames(std::uint8_t* buffer, RxFrameState& state, const ReadByteFn& readByte, const TickFn& now,
                const FrameFn& onFrame, RxTiming timing);
