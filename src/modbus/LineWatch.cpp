/*
 * Turns a line's rate into two limits, the silence that ends a frame and the longest wait for one,
 * and follows the frame on the line by the ticks of its first and newest byte. Arrived moves those
 * ticks and WaitAt reads them, and both test the same two limits, so they agree on when a frame is
 * over.
 */
#include "modbus/LineWatch.h"

#include "modbus/Framer.h"

#include <algorithm>
#include <cmath>

std::uint32_t ActionWaitMs(int baud, double bitsPerCharacter, std::optional<std::uint32_t> silenceMs)
{
    const std::uint32_t silence = SilenceThresholdMs(baud, bitsPerCharacter, silenceMs);
    if (baud <= 0) return std::max(kMinActionWaitMs, silence);
    // At 9600 baud with 10 bits a character, 384 characters give 400 ms.
    const double frame = std::ceil(1.5 * kRxFrameCapacity * bitsPerCharacter * 1000.0 / baud);
    return std::max(kMinActionWaitMs, static_cast<std::uint32_t>(frame) + silence);
}

LineTiming LineTimingFor(int baud, double bitsPerCharacter, std::optional<std::uint32_t> silenceMs)
{
    return {SilenceThresholdMs(baud, bitsPerCharacter, silenceMs), ActionWaitMs(baud, bitsPerCharacter, silenceMs)};
}

namespace {

// Milliseconds from `tick` to `now`. A tick a little after now (stamped by another thread a
// moment after now was read) is now.
std::uint32_t Age(std::uint32_t tick, std::uint32_t now) noexcept
{
    const std::uint32_t age = TicksSince(tick, now);
    // Up to 65,535 ms ahead of now counts as now; the unsigned difference would otherwise read as
    // weeks.
    return age > 0xFFFF0000u ? 0 : age;
}

}  // namespace

void LineWatch::Arrived(std::uint32_t tick, LineTiming timing) noexcept
{
    if (!seen_ || Age(last_, tick) > timing.silenceMs || Age(first_, tick) >= timing.waitMs) first_ = tick;
    last_ = tick;
    seen_ = true;
}

ActionWait LineWatch::WaitAt(std::uint32_t now, LineTiming timing) const noexcept
{
    if (!seen_) return {0, 0};
    const std::uint32_t sinceLast = Age(last_, now);
    const std::uint32_t sinceFirst = Age(first_, now);
    if (sinceLast > timing.silenceMs || sinceFirst >= timing.waitMs) return {0, 0};
    const std::uint32_t longest = timing.waitMs - sinceFirst;
    // The line is free once the silence is exceeded, hence the 1: with a silence of 4 ms and a
    // byte 1 ms old, 4 ms remain.
    return {std::min(timing.silenceMs + 1 - sinceLast, longest), longest};
}
