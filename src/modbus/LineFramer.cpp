/*
 * Cuts a stream of stamped bytes into Modbus RTU frames by their content, with silence or a full
 * buffer as the fallback. After each byte PollLineFrames can ask EndsModbusFrame whether the bytes
 * so far have the expected length and a matching CRC. The request remembered by ExpectReply
 * decides whether they are measured as a reply or as a request. An open frame stays in the state
 * and buffer between calls, so both must be passed again unchanged.
 */
#include "modbus/LineFramer.h"

#include "modbus/Crc16.h"

namespace {

// The length of a request whose first `count` bytes are these; 0 while it cannot be told yet or
// for a function whose request has no length of its own.
int RequestLength(const std::uint8_t* f, int count)
{
    switch (f[1]) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x08: return 8;
    case 0x07:
    case 0x0B:
    case 0x0C:
    case 0x11: return 4;
    case 0x0F:
    // The byte count is the seventh byte: two registers written make it 4, so the request is 9 + 4
    // = 13 bytes.
    case 0x10: return count > 6 ? 9 + f[6] : 0;
    case 0x14:
    case 0x15: return count > 2 ? 5 + f[2] : 0;
    case 0x16: return 10;
    case 0x17: return count > 10 ? 13 + f[10] : 0;
    case 0x18: return 6;
    case 0x2B: return 7;  // read device identification
    default: return 0;
    }
}

// The function's top bit marks an exception reply, five bytes whatever the function. A read of one
// register answers with f[2] = 2, so 5 + 2 = 7 bytes. The result is 0 while the count has not
// arrived.
int ReplyLength(const std::uint8_t* f, int count)
{
    if (f[1] & 0x80) return 5;
    switch (f[1]) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x0C:
    case 0x11:
    case 0x14:
    case 0x15:
    case 0x17: return count > 2 ? 5 + f[2] : 0;
    case 0x05:
    case 0x06:
    case 0x08:
    case 0x0B:
    case 0x0F:
    case 0x10: return 8;
    case 0x07: return 5;
    case 0x16: return 10;
    case 0x18: return count > 3 ? 6 + (f[2] << 8 | f[3]) : 0;
    default: return 0;
    }
}

}  // namespace

namespace {

// The frame awaited is the reply to the request the state holds.
bool RepliesTo(const LineFrameState& state, const std::uint8_t* frame)
{
    return state.awaitingReply && frame[0] == state.request[0] && (frame[1] & 0x7F) == state.request[1];
}

// Tells the request heard back on the line from its answer; after such a copy the wait for the
// reply goes on.
bool IsEcho(const LineFrameState& state, const std::uint8_t* frame, int count)
{
    if (count != state.requestLength) return false;
    for (int i = 0; i < count; ++i)
        if (frame[i] != state.request[i]) return false;
    return true;
}

}  // namespace

void ExpectReply(LineFrameState& state, const std::uint8_t* request, int count) noexcept
{
    // Address 0 is a broadcast, which no device answers. A request refused here also ends any
    // earlier wait.
    state.awaitingReply = count >= 2 && count <= kRxFrameCapacity && request[0] != 0;
    if (!state.awaitingReply) return;
    for (int i = 0; i < count; ++i) state.request[i] = request[i];
    state.requestLength = count;
}

bool IsWholeRequest(const std::uint8_t* frame, int count) noexcept
{
    return count >= 4 && RequestLength(frame, count) == count && EndsWithItsCrc(frame, count);
}

// An unknown length of 0 never matches, since count is at least 4 by then. The echo is tested
// before the reply length because the two can differ: 8 bytes for a register read, 7 for its
// one-register answer.
bool EndsModbusFrame(const LineFrameState& state, const std::uint8_t* frame, int count) noexcept
{
    if (count < 4) return false;
    if (RepliesTo(state, frame)) {
        if (IsEcho(state, frame, count)) return EndsWithItsCrc(frame, count);
        return ReplyLength(frame, count) == count && EndsWithItsCrc(frame, count);
    }
    return RequestLength(frame, count) == count && EndsWithItsCrc(frame, count);
}

void PollLineFrames(std::uint8_t* buffer, LineFrameState& state, const ReadStampedFn& readByte, std::uint64_t nowUs,
                    const TimedFrameFn& onFrame, std::uint64_t silenceUs, bool grammar)
{
    auto complete = [&](bool whole) {
        const int count = state.count;
        state.count = 0;
        state.whole = whole;
        if (whole && RepliesTo(state, buffer)) {
            if (!IsEcho(state, buffer, count)) state.awaitingReply = false;  // answered
        } else if (whole) {
            ExpectReply(state, buffer, count);  // another master's request: its reply comes next
        } else {
            state.awaitingReply = false;  // what came is no frame of the grammar's: it starts anew
        }
        onFrame(buffer, count, state.times);
    };
    RxByte byte;
    while (readByte(byte)) {
        // Judged by the bytes' own stamps, so a late call still parts two frames; the old one is
        // handed over before this byte overwrites the buffer.
        if (state.count > 0 && byte.stamp > state.lastStamp + silenceUs) complete(false);
        if (state.count == 0) state.times.firstStamp = byte.stamp;
        buffer[state.count++] = byte.value;
        state.times.lastStamp = byte.stamp;
        state.lastStamp = byte.stamp;
        if (grammar && EndsModbusFrame(state, buffer, state.count))
            complete(true);
        else if (state.count == kRxFrameCapacity)
            complete(false);  // the next byte begins a frame of its own
    }
    if (state.count > 0 && nowUs > state.lastStamp + silenceUs) complete(false);
}

// The extra microsecond matches the strict comparison in PollLineFrames: last byte at 1000,
// silence 500, due at 1501.
bool LineWakeUpDue(const LineFrameState& state, std::uint64_t silenceUs, std::uint64_t& atUs)
{
    if (state.count == 0) return false;
    atUs = state.lastStamp + silenceUs + 1;
    return true;
}
