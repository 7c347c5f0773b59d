#include "modbus/Framer.h"

#include <algorithm>
#include <cmath>

ReadStampedFn StampedByTicks(const ReadByteFn& readByte)
{
    return [readByte](RxByte& byte) {
        if (!readByte(byte.value, byte.arrival)) return false;
        byte.stamp = std::uint64_t(byte.arrival) * 1000u;
        return true;
    };
}

std::uint32_t SilenceThresholdMs(int baud, double bitsPerCharacter, std::optional<std::uint32_t> silenceMs)
{
    if (baud <= 0) return silenceMs.value_or(kMinSilenceMs);
    const double character = bitsPerCharacter * 1000.0 / baud;
    const auto chars = static_cast<std::uint32_t>(std::ceil(3.5 * character));
    if (silenceMs) return std::max(*silenceMs, chars);
    return kMinSilenceMs < 1.5 * character ? std::max(kMinSilenceMs, chars) : kMinSilenceMs;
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
                const FrameFn& onFrame, LineTiming timing, PollCall call)
{
    PollFrames(
        buffer, state, StampedByTicks(readByte), now,
        [&](const std::uint8_t* frame, int count, FrameTimes) { onFrame(frame, count); }, timing, call);
}

void PollFrames(std::uint8_t* buffer, RxFrameState& state, const ReadStampedFn& readByte, const TickFn& now,
                const TimedFrameFn& onFrame, LineTiming timing, PollCall call)
{
    if (call == PollCall::WakeUp && !state.running) return;  // the next event is a tick's
    const std::uint32_t start = now();
    if (!state.running) {
        state.running = true;
        state.eventStart = start;  // handedOver is false: every way out of an event clears it
    }
    // Bytes that came while the event was not free to take them waited for it; the others it took
    // as they came.
    auto takenAt = [&](std::uint32_t arrival) { return Later(arrival, state.eventStart); };
    // Hands the frame over. The event saw the line fall quiet the moment the silence had passed,
    // and came back from the hand-over as much later as ours took.
    auto complete = [&] {
        const std::uint32_t quiet = state.lastByte + timing.silenceMs + 1;
        const std::uint32_t before = now();
        onFrame(buffer, state.count, state.times);
        const std::uint32_t after = now();
        state.count = 0;
        state.handedOver = true;
        state.backAt = quiet + TicksSince(before, after);
    };
    auto stop = [&] {
        state.running = false;
        state.handedOver = false;
    };
    auto heldTooLong = [&] { return TicksSince(start, now()) > timing.holdLimitMs; };
    for (;;) {
        RxByte byte;
        if (state.held) {
            state.held = false;
            byte = state.heldByte;
        } else if (!readByte(byte)) {
            if (state.count == 0) {
                stop();  // nothing waiting, no frame open: the event is over
                return;
            }
            if (TicksSince(state.lastByte, now()) <= timing.silenceMs) return;  // a wake-up goes on
            complete();
            continue;
        }
        const std::uint32_t arrival = byte.arrival;
        if (state.count > 0 && TicksSince(state.lastByte, takenAt(arrival)) > timing.silenceMs) {
            // The line fell quiet before this byte: the frame ended then, and the byte comes
            // after the hand-over.
            complete();
        }
        if (state.count == 0 && state.handedOver) {
            state.handedOver = false;
            if (Before(state.backAt, arrival)) {
                // Back from the hand-over, the event found nothing waiting and was over; the byte
                // is for the next one. That is this call only for a tick that began after then,
                // with the byte already waiting.
                if (call == PollCall::WakeUp || !Before(state.backAt, start) || Before(start, arrival)) {
                    state.held = true;
                    state.heldByte = byte;
                    stop();
                    return;
                }
                state.eventStart = start;
            } else {
                state.eventStart = state.backAt;  // it waited for the hand-over to end
            }
        }
        if (state.count < kRxFrameCapacity) {
            if (state.count == 0) state.times.firstStamp = byte.stamp;
            state.times.lastStamp = byte.stamp;
            buffer[state.count++] = byte.value;
            state.lastByte = takenAt(arrival);
        }
        if (heldTooLong()) return;
    }
}

bool WakeUpDue(const RxFrameState& state, LineTiming timing, std::uint32_t& at)
{
    if (!state.running || state.count == 0) return false;
    at = state.lastByte + timing.silenceMs + 1;
    return true;
}
