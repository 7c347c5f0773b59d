#include "modbus/Framer.h"

#include <algorithm>
#include <cmath>

std::uint32_t SilenceThresholdMs(int baud, double bitsPerCharacter)
{
    if (baud <= 0) return kMinSilenceMs;
    const double ms = std::ceil(3.5 * bitsPerCharacter * 1000.0 / baud);
    return std::max(kMinSilenceMs, static_cast<std::uint32_t>(ms));
}

void PollFrames(std::uint8_t* buffer, const ReadByteFn& readByte, const TickFn& now, const FrameFn& onFrame,
                RxTiming timing)
{
    const std::uint32_t start = now();
    auto heldTooLong = [&] { return TicksSince(start, now()) > timing.holdLimitMs; };
    int count = 0;
    std::uint32_t lastByte = 0;
    for (;;) {
        // A full frame on a line that never falls quiet: the rest waits for the next event.
        if (count == kRxFrameCapacity && heldTooLong()) {
            onFrame(buffer, count);
            return;
        }
        std::uint8_t byte;
        if (readByte(byte)) {
            if (count < kRxFrameCapacity) {
                buffer[count++] = byte;
                lastByte = now();
            }
            continue;
        }
        if (count == 0) return;
        if (TicksSince(lastByte, now()) <= timing.silenceMs) continue;  // wait on, without pause
        onFrame(buffer, count);
        count = 0;
        if (heldTooLong()) return;
    }
}
