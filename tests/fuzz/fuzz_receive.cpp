// The receive path: any bytes with any timing, any time a hand-over takes and wake-ups at any
// moment, through the framer and the response text. The frames are those of the uninterrupted
// loop, no call holds long, no frame is above 256 bytes, nothing is read past the buffer, and
// every value text is only upper-case hex digits and spaces.
#include "modbus/Framer.h"
#include "modbus/Response.h"
#include "support/poller_replay.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;  // the first byte chooses the rate and the hand-over time
    // Pairs of (gap in ms before the byte, byte); a gap from F0H up is a long pause.
    TwinLines lines(0xFFFFFF00u);  // start near the wrap of the tick
    std::uint32_t t = lines.ours.Now();
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        t += data[i] >= 0xF0 ? (data[i] - 0xF0) * 50u : data[i] % 40u;
        lines.Arrive(t, data[i + 1]);
    }
    const int baud = 110 + data[0] * 450;  // 110 to 114860 bit/s, 8N1
    const std::uint32_t silence = SilenceThresholdMs(baud, 10);
    const std::uint32_t handOver = data[0] % 21u;  // 0 to 20 ms
    // Wake-ups besides the timer's, as the user's actions make them, at one rate in four.
    const std::uint32_t catchUp = data[0] % 4u ? 0u : 3u + data[0] % 29u;
    // Exactly 256 bytes on the heap, so that a read past them is caught.
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kRxFrameCapacity]);
    const Ticked ticked = TimerEvents(lines.ours, LineTiming{silence}, buffer.get(), {}, 100000, handOver, catchUp);
    if (lines.ours.Waiting() != 0) std::abort();
    if (ticked.longestEvent > kHoldLimitMs + 2 + handOver) std::abort();  // its last reads, a hand-over
    if (BytesOf(ticked.frames) != UninterruptedFrames(lines.oracle, silence, 100, handOver)) std::abort();
    for (const Frame& f : ticked.frames) {
        const int n = int(f.bytes.size());
        if (n < 1 || n > kRxFrameCapacity) std::abort();
        if (!modbus::IsReadResponse(f.bytes.data(), n)) continue;
        for (QChar c : modbus::ResponseValueText(f.bytes.data(), n))
            if (!(c == u' ' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) std::abort();
    }
    return 0;
}
