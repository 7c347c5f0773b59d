#include "modbus/Framer.h"

#include <algorithm>
#include <cmath>

std::uint32_t SilenceThresholdMs(int baud, double bitsPerCharacter)
{
    if (baud <= 0) return kMinSilenceMs;
    const double ms = std::ceil(3.5 * bitsPerCharacter * 1000.0 / baud);
    return std::max(kMinSilenceMs, static_cast<std::uint32_t>(ms));
}

namespace {

// Whether tick `a` comes before tick `b`, right across the wrap.
bool Before(std::uint32_t a, std::uint32_t b) noexcept
{
    return TicksSince(a, b) - 1u < 0x7FFFFFFFu;
}

// The later of two ticks.
std::uint32_t Later(std::uint32_t a, std::uint32_t b) noexcept
{
    return Before(a, b) ? b : a;
}

}  // namespace

void PollFrames(std::uint8_t* buffer, RxFrameState& state, const ReadByteFn& readByte, const TickFn& now,
                const FrameFn& onFrame, RxTiming timing)
{
    const std::uint32_t start = now();
    if (!state.running) {
        state.running = true;
        state.eventStart = start;
    }
    // Bytes that came while the loop was not running waited for it; the others it took as they came.
    auto takenAt = [&](std::uint32_t arrival) { return Later(arrival, state.eventStart); };
    // Hands the frame over and says when the loop saw the line fall quiet.
    auto complete = [&] {
        onFrame(buffer, state.count);
        state.count = 0;
        return state.lastByte + timing.silenceMs + 1;
    };
    // Past the hold limit an open frame goes on in the next event, the loop still running.
    auto heldTooLong = [&] { return TicksSince(start, now()) > timing.holdLimitMs; };
    for (;;) {
        std::uint8_t byte;
        std::uint32_t arrival;
        if (state.held) {
            state.held = false;
            byte = state.heldByte;
            arrival = state.heldArrival;
        } else if (!readByte(byte, arrival)) {
            if (state.count == 0) {
                state.running = false;
                return;
            }
            if (TicksSince(state.lastByte, now()) <= timing.silenceMs) {
                if (heldTooLong()) return;
                continue;  // wait on
            }
            if (Before(complete(), now())) {
                // It fell quiet before we looked: the loop found nothing waiting then and
                // returned, so what comes now is for its next event.
                state.running = false;
                return;
            }
            continue;
        }
        std::uint32_t taken = takenAt(arrival);
        if (state.count > 0 && TicksSince(state.lastByte, taken) > timing.silenceMs) {
            // The line fell quiet before this byte: the frame ended then. A byte that came just
            // as it ended starts the next frame in the same event; one that came later found the
            // loop returned, and waits for the next event after that moment.
            const std::uint32_t ended = complete();
            if (taken != ended) {
                // This event is that next one only if the frame ended before it and the byte
                // was already waiting when it began.
                if (!Before(ended, start) || Before(start, arrival)) {
                    state.held = true;
                    state.heldByte = byte;
                    state.heldArrival = arrival;
                    state.running = false;
                    return;
                }
                state.eventStart = start;
                taken = takenAt(arrival);
            }
        }
        if (state.count < kRxFrameCapacity) {
            buffer[state.count++] = byte;
            state.lastByte = taken;
        }
        if (heldTooLong()) return;
    }
}
