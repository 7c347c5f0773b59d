// The receive path: any bytes with any timing through the framer and the response text. No
// frame above 256 bytes, no read past the buffer, and every value text only upper-case hex
// digits and spaces.
#include "modbus/Framer.h"
#include "modbus/Response.h"
#include "virtual_line.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;  // the first byte chooses the rate
    // Pairs of (gap in ms before the byte, byte); a gap from F0H up is a long pause.
    VirtualLine line(0xFFFFFF00u);  // start near the wrap of the tick
    std::uint32_t t = line.Now();
    std::size_t total = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        t += data[i] >= 0xF0 ? (data[i] - 0xF0) * 50u : data[i] % 40u;
        line.Arrive(t, data[i + 1]);
        ++total;
    }
    // Exactly 256 bytes on the heap, so that a read past them is caught.
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kRxFrameCapacity]);
    std::size_t framed = 0;
    const RxTiming timing{SilenceThresholdMs(300 + data[0] * 100, 10), kHoldLimitMs};  // 8N1
    for (int event = 0; event < 10000 && line.Waiting() > 0; ++event) {
        PollFrames(
            buffer.get(), [&](std::uint8_t& b) { return line.Read(b); }, [&] { return line.Now(); },
            [&](const std::uint8_t* f, int n) {
                if (n < 1 || n > kRxFrameCapacity) std::abort();
                framed += std::size_t(n);
                if (!modbus::IsReadResponse(f, n)) return;
                for (QChar c : modbus::ResponseValueText(f, n))
                    if (!(c == u' ' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) std::abort();
            },
            timing);
        line.Advance(100);
    }
    if (line.Waiting() != 0 || framed > total) std::abort();
    return 0;
}
