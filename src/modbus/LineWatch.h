#pragma once
// When the line is busy, told by the arrival times of its bytes alone, whether or not anybody
// has read them yet: from a byte's arrival until the silence after the last byte has passed. The
// user's actions wait while it is busy, so that nothing goes on the wire while a reply arrives,
// and at most a wait long enough for the longest frame, so that a line that never falls quiet
// still lets them through.

#include "modbus/Framer.h"

#include <cstdint>

// The longest a user's action waits for the frame on the line: one and a half times the time 256
// characters take (the half for a slave that leaves small gaps between characters), plus the
// silence, counted from the frame's first byte, and never less than 100 ms.
std::uint32_t ActionWaitMs(int baud, double bitsPerCharacter, std::optional<std::uint32_t> silenceMs = std::nullopt);

// The silence and the wait, from the line's rate and the bits a character takes on it (start, data, parity, stop), and
// the silence the port asks for (none: the default).
LineTiming LineTimingFor(int baud, double bitsPerCharacter, std::optional<std::uint32_t> silenceMs = std::nullopt);

// What an action that comes at a moment waits for, in milliseconds from then.
struct ActionWait {
    std::uint32_t ms;         // until it may run if nothing more comes; 0: it may run now
    std::uint32_t longestMs;  // the most it waits, however busy the line stays
};

class LineWatch {
public:
    // A byte came in at `tick`. Bytes are told in the order they came. A byte that comes once
    // the longest wait has passed since its frame began starts the next frame: on a line that
    // never falls quiet, each action goes out at the end of the wait of the frame it came in.
    void Arrived(std::uint32_t tick, LineTiming timing) noexcept;
    // For an action that comes at `now`.
    ActionWait WaitAt(std::uint32_t now, LineTiming timing) const noexcept;

private:
    bool seen_ = false;
    std::uint32_t first_ = 0;  // the first byte of the frame on the line
    std::uint32_t last_ = 0;   // its newest byte
};
