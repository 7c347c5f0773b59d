/*
 * Cuts a byte stream into frames by silence alone, without looking at their contents. PollFrames
 * keeps polling until the line is quiet, and each frame handed to onFrame lies in the caller's
 * buffer, which the next one overwrites.
 */
#include "serial/Framer.h"

#include <algorithm>
#include <cmath>

std::uint32_t SilenceThresholdMs(int baud, int dataBits, TParity parity, TStopBits stopBits)
{
    if (baud <= 0) return kMinSilenceMs;
    const double stop = stopBits == sbOneStopBit ? 1.0 : stopBits == sbOne5StopBits ? 1.5 : 2.0;
    const double bits = 1 + dataBits + (parity == ptNoParity ? 0 : 1) + stop;
    // At 9600 baud with 10 bits a character, 35000 / 9600 = 3.65 rounds up to 4 ms, before the
    // minimum applies.
    const double ms = std::ceil(3.5 * bits * 1000.0 / baud);
    return std::max(kMinSilenceMs, static_cast<std::uint32_t>(ms));
}

void PollFrames(std::uint8_t* buffer, const ReadByteFn& readByte, const TickFn& now, const FrameFn& onFrame,
                RxTiming timing)
{
    const std::uint32_t start = now();
    auto heldTooLong = [&] { return std::uint32_t(now() - start) > timing.holdLimitMs; };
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
            // Bytes beyond the capacity are read and dropped, and do not renew lastByte.
            if (count < kRxFrameCapacity) {
                buffer[count++] = byte;
                lastByte = now();
            }
            continue;
        }
        if (count == 0) return;
        if (std::uint32_t(now() - lastByte) <= timing.silenceMs) continue;  // wait on, without pause
        onFrame(buffer, count);
        count = 0;
        if (heldTooLong()) return;
    }
}
