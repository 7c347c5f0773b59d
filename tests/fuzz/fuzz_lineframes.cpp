// The line's framings from any bytes at any moments, taken at any points: every byte comes out
// once and in order, each frame holds 1 to 256 bytes, and frames come in the order of their bytes.
#include "modbus/LineFramer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const bool grammar = data[0] & 1;
    const std::uint64_t silenceUs = 1000u * (1 + (data[0] >> 1) % 40);
    // Then three bytes each: the value, the gap before it (0 to 65 ms), and whether the bytes are
    // taken after it.
    std::vector<RxByte> line;
    std::vector<std::uint64_t> takes;
    std::uint64_t at = 0;
    for (std::size_t i = 1; i + 2 < size; i += 3) {
        at += std::uint64_t(data[i + 1]) * 257;
        line.push_back({data[i], 0, at});
        if (data[i + 2] & 1) takes.push_back(at + (data[i + 2] >> 1) * 100);
    }
    takes.push_back(at + 1'000'000);
    LineFrameState state;
    if (size % 2) ExpectReply(state, data, int(std::min<std::size_t>(size, 8)));
    std::uint8_t buffer[kRxFrameCapacity];
    std::vector<std::uint8_t> out;
    std::uint64_t lastFrameEnd = 0;
    std::size_t next = 0;
    std::uint64_t previousTake = 0;
    for (std::uint64_t now : takes) {
        now = std::max(now, previousTake);  // the clock never goes back
        previousTake = now;
        PollLineFrames(
            buffer, state,
            [&](RxByte& byte) {
                if (next >= line.size() || line[next].stamp > now) return false;
                byte = line[next++];
                return true;
            },
            now,
            [&](const std::uint8_t* frame, int count, FrameTimes times) {
                if (count < 1 || count > kRxFrameCapacity) std::abort();
                if (times.firstStamp < lastFrameEnd || times.lastStamp < times.firstStamp) std::abort();
                lastFrameEnd = times.lastStamp;
                out.insert(out.end(), frame, frame + count);
            },
            silenceUs, grammar);
    }
    if (out.size() != line.size()) std::abort();
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] != line[i].value) std::abort();
    return 0;
}
