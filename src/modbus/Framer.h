#pragma once
// Frames by silence. A frame ends once the line has been quiet for longer than the silence
// threshold after its last byte. The frames are those of a timer event that takes bytes one at
// a time and runs until no frame is open and nothing waits, however long that takes, handing
// each frame over as it ends. That event is never run as such: ours take what is waiting and
// return, also while a frame is open, and a wake-up at the frame's silence deadline (or the next
// tick) goes on with it. Each byte's time is reckoned from when it arrived and from when that
// event would have been free to take it, never from when we happened to look, so the frames and
// their boundaries do not depend on where our calls fall or on how long a hand-over takes.

#include <cstdint>
#include <functional>
#include <optional>

constexpr int kRxFrameCapacity = 256;  // bytes past this many in a frame are thrown away
constexpr std::uint32_t kMinSilenceMs = 30;
constexpr std::uint32_t kHoldLimitMs = 100;      // the longest one event holds the GUI thread
constexpr std::uint32_t kMinActionWaitMs = 100;  // the least a user's action may wait for a frame

// The line's times, for the frames and for the actions that wait on them (LineTimingFor makes
// them from a port's settings).
struct LineTiming {
    std::uint32_t silenceMs = kMinSilenceMs;   // a frame ends once the line has been quiet for longer
    std::uint32_t waitMs = kMinActionWaitMs;   // the longest an action waits, from its frame's first byte
    std::uint32_t holdLimitMs = kHoldLimitMs;  // the longest one event takes bytes
};

// The silence that ends a frame, a character being `bitsPerCharacter` bits on the line (start,
// data, parity and stop bits). 30 ms, where that is at least about 1.5 characters: below it (110
// and 300 bit/s) a character alone takes about as long, and 3.5 character times are taken. A
// port's own `silenceMs` is taken as it is, but never below 3.5 character times.
std::uint32_t SilenceThresholdMs(int baud, double bitsPerCharacter,
                                 std::optional<std::uint32_t> silenceMs = std::nullopt);

// Milliseconds from `start` to `now` on a 32-bit tick counter, right across its wrap.
constexpr std::uint32_t TicksSince(std::uint32_t start, std::uint32_t now) noexcept
{
    return now - start;
}

// One waiting byte and the tick at which it arrived; false when none is waiting.
using ReadByteFn = std::function<bool(std::uint8_t& byte, std::uint32_t& arrival)>;
using TickFn = std::function<std::uint32_t()>;
using FrameFn = std::function<void(const std::uint8_t* frame, int count)>;

// A byte's moment on the line as well, in microseconds of the caller's clock (MonotonicMicros);
// the tick is what frames it.
struct RxByte {
    std::uint8_t value = 0;
    std::uint32_t arrival = 0;
    std::uint64_t stamp = 0;
};
using ReadStampedFn = std::function<bool(RxByte& byte)>;
// A source of ticks alone as a stamped one: each byte's moment is its tick.
ReadStampedFn StampedByTicks(const ReadByteFn& readByte);
// The moments of the frame's first and last byte on the line: the last of those it kept, when
// bytes past its capacity were thrown away.
struct FrameTimes {
    std::uint64_t firstStamp = 0;
    std::uint64_t lastStamp = 0;
};
using TimedFrameFn = std::function<void(const std::uint8_t* frame, int count, FrameTimes times)>;

// What a call leaves to the next one; the frame itself stays in the caller's buffer.
struct RxFrameState {
    int count = 0;                 // bytes of the open frame; at capacity further bytes are thrown away
    std::uint32_t lastByte = 0;    // when the newest stored byte was taken
    bool running = false;          // the event that cuts the frames would still be running
    std::uint32_t eventStart = 0;  // when it began, or came back from a hand-over: bytes that came
                                   // earlier waited for it
    bool handedOver = false;       // it handed a frame over and has stored nothing since
    std::uint32_t backAt = 0;      // when it came back from that hand-over
    bool held = false;             // a byte read already that belongs to a later event
    RxByte heldByte;
    FrameTimes times;  // of the open frame
};

// A tick of the timer, or a wake-up between two ticks, which only goes on with a frame.
enum class PollCall { Tick, WakeUp };

// Takes what is waiting. Each completed frame, 1 to 256 bytes in `buffer`, goes to `onFrame`,
// which may read the buffer until it returns. Returns once nothing is waiting, or after the
// hold limit; a frame still open then goes on at the next call.
void PollFrames(std::uint8_t* buffer, RxFrameState& state, const ReadByteFn& readByte, const TickFn& now,
                const FrameFn& onFrame, LineTiming timing, PollCall call = PollCall::Tick);
// The same with each byte's moment, and each frame's.
void PollFrames(std::uint8_t* buffer, RxFrameState& state, const ReadStampedFn& readByte, const TickFn& now,
                const TimedFrameFn& onFrame, LineTiming timing, PollCall call = PollCall::Tick);

// When a wake-up is due: the tick at which the open frame's silence will have passed. False when
// no frame is open, and only the next tick has anything to do.
bool WakeUpDue(const RxFrameState& state, LineTiming timing, std::uint32_t& at);
