// Frames cut by the line's own gaps, and by the Modbus grammar: a request and its reply a few
// milliseconds apart, or none, taken together or apart; trailing junk, a bad CRC, a partial
// frame, more than a frame's capacity; another master's exchange; our own request's echo.

#include "modbus/LineFramer.h"
#include "modbus/Requests.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes WithCrc(Bytes frame)
{
    frame.resize(frame.size() + 2);
    modbus::AppendCrc(frame.data(), int(frame.size()) - 2);
    return frame;
}

const Bytes kRequest = WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x02});
const Bytes kReply = WithCrc({0x01, 0x03, 0x04, 0x00, 0x2A, 0x00, 0x2B});
constexpr std::uint64_t kByteUs = 87;  // one character at 115200 bit/s

// Bytes on the line: each with its moment, in microseconds.
struct Line {
    std::vector<RxByte> bytes;
    std::uint64_t at = 1'000'000;
    Line& Send(const Bytes& frame)
    {
        for (std::uint8_t b : frame) {
            bytes.push_back({b, 0, at});
            at += kByteUs;
        }
        return *this;
    }
    Line& Quiet(std::uint64_t us)
    {
        at += us;
        return *this;
    }
};

// The frames the framer hands over when the bytes are taken at each of `takes` (microseconds:
// what has arrived by then), and once more long after.
std::vector<Bytes> Frames(const Line& line, const std::vector<std::uint64_t>& takes, std::uint64_t silenceUs,
                          bool grammar, const Bytes& sent = {})
{
    std::uint8_t buffer[kRxFrameCapacity];
    LineFrameState state;
    if (!sent.empty()) ExpectReply(state, sent.data(), int(sent.size()));
    std::vector<Bytes> frames;
    std::size_t next = 0;
    std::vector<std::uint64_t> all = takes;
    all.push_back(line.at + 10'000'000);
    for (std::uint64_t now : all) {
        PollLineFrames(
            buffer, state,
            [&](RxByte& byte) {
                if (next >= line.bytes.size() || line.bytes[next].stamp > now) return false;
                byte = line.bytes[next++];
                return true;
            },
            now, [&](const std::uint8_t* f, int n, FrameTimes) { frames.emplace_back(f, f + n); }, silenceUs, grammar);
    }
    return frames;
}

std::string Lengths(const std::vector<Bytes>& frames)
{
    std::string text;
    for (const Bytes& f : frames) text += (text.empty() ? "" : " ") + std::to_string(f.size());
    return text;
}

TEST(LineFramer, ARequestAndItsReplyApartOrGluedByEachFraming)
{
    const struct {
        std::uint64_t turnaroundUs;
        std::uint64_t silenceUs;
        const char* line;    // the frames' lengths under Line
        const char* modbus;  // and under Modbus
    } cases[] = {
        {0, 30'000, "17", "8 9"},       {4'000, 30'000, "17", "8 9"},  {15'000, 30'000, "17", "8 9"},
        {40'000, 30'000, "8 9", "8 9"}, {0, 5'000, "17", "8 9"},       {4'000, 3'000, "8 9", "8 9"},
        {15'000, 5'000, "8 9", "8 9"},  {40'000, 5'000, "8 9", "8 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.turnaroundUs << " us apart, silence " << c.silenceUs);
        Line line;
        line.Send(kRequest).Quiet(c.turnaroundUs).Send(kReply);
        // Taken by one look after both, or by two: one in the middle of the reply.
        const std::uint64_t middle = line.bytes[12].stamp;
        for (const std::vector<std::uint64_t>& takes : {std::vector<std::uint64_t>{line.at}, {middle, line.at}}) {
            EXPECT_EQ(Lengths(Frames(line, takes, c.silenceUs, false)), c.line);
            EXPECT_EQ(Lengths(Frames(line, takes, c.silenceUs, true)), c.modbus);
            EXPECT_EQ(Lengths(Frames(line, takes, c.silenceUs, true, kRequest)), c.modbus) << "our own request";
        }
    }
}

TEST(LineFramer, WhatTheGrammarDoesNotTakeEndsBySilenceWithNothingLost)
{
    Bytes badCrc = kReply;
    badCrc.back() ^= 0xFF;
    const Bytes junk = {0xFF, 0x00, 0x13};
    Bytes partial(kRequest.begin(), kRequest.begin() + 5);
    Bytes flood;
    for (int i = 0; i < 300; ++i) flood.push_back(std::uint8_t(0x40 + i % 7));
    const struct {
        const char* name;
        Line line;
        const char* line_;
        const char* modbus;
    } cases[] = {
        {"a reply with junk behind it", Line().Send(kRequest).Quiet(40'000).Send(kReply).Send(junk), "8 12", "8 9 3"},
        {"a bad CRC", Line().Send(kRequest).Quiet(2'000).Send(badCrc), "17", "8 9"},
        {"a partial request", Line().Send(partial).Quiet(40'000).Send(kRequest), "5 8", "5 8"},
        {"more than a frame holds", Line().Send(flood), "256 44", "256 44"},
        {"the bad CRC alone", Line().Send(badCrc), "9", "9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool grammar : {false, true}) {
            const std::vector<Bytes> frames = Frames(c.line, {c.line.at}, 30'000, grammar);
            EXPECT_EQ(Lengths(frames), grammar ? c.modbus : c.line_);
            Bytes joined;
            for (const Bytes& f : frames) joined.insert(joined.end(), f.begin(), f.end());
            Bytes sent;
            for (const RxByte& b : c.line.bytes) sent.push_back(b.value);
            EXPECT_EQ(joined, sent) << "every byte once, in order";
        }
    }
}

TEST(LineFramer, AnotherMastersExchangesComeApartAndOurEchoIsAFrameOfItsOwn)
{
    // Another master polls slaves 3 and 17 with no turnaround at all: each request, then its reply.
    const Bytes ask3 = WithCrc({0x03, 0x04, 0x00, 0x00, 0x00, 0x01});
    const Bytes reply3 = WithCrc({0x03, 0x04, 0x02, 0x12, 0x34});
    const Bytes ask17 = WithCrc({0x11, 0x06, 0x00, 0x10, 0xAB, 0xCD});
    const Bytes exception17 = WithCrc({0x11, 0x86, 0x02});
    Line line;
    line.Send(ask3).Send(reply3).Quiet(1'000).Send(ask17).Send(exception17).Send(ask3).Send(reply3);
    EXPECT_EQ(Lengths(Frames(line, {line.at}, 30'000, true)), "8 7 8 5 8 7");
    // A line that hears itself: our request comes back, then the reply.
    Line echo;
    echo.Send(kRequest).Send(kReply);
    EXPECT_EQ(Lengths(Frames(echo, {echo.at}, 30'000, true, kRequest)), "8 9");
    // A broadcast awaits no reply: what follows is read as a request.
    const Bytes broadcast = WithCrc({0x00, 0x06, 0x00, 0x01, 0x00, 0x05});
    Line after;
    after.Send(broadcast).Send(kRequest);
    EXPECT_EQ(Lengths(Frames(after, {after.at}, 30'000, true, broadcast)), "8 8");
}

TEST(LineFramer, AFrameEndsOneSilenceAfterItsLastByteOrAtOnceByTheGrammar)
{
    std::uint8_t buffer[kRxFrameCapacity];
    LineFrameState state;
    std::vector<RxByte> waiting;
    for (std::size_t i = 0; i < kReply.size(); ++i) waiting.push_back({kReply[i], 0, 1000 + i * kByteUs});
    std::size_t next = 0;
    auto read = [&](RxByte& b) {
        if (next >= waiting.size()) return false;
        b = waiting[next++];
        return true;
    };
    int frames = 0;
    auto count = [&](const std::uint8_t*, int, FrameTimes times) {
        ++frames;
        EXPECT_EQ(times.firstStamp, 1000u);
        EXPECT_EQ(times.lastStamp, 1000 + 8 * kByteUs);
    };
    const std::uint64_t last = 1000 + 8 * kByteUs;
    PollLineFrames(buffer, state, read, last + 1, count, 30'000, false);
    EXPECT_EQ(frames, 0) << "the line has not been quiet long enough";
    std::uint64_t due = 0;
    ASSERT_TRUE(LineWakeUpDue(state, 30'000, due));
    EXPECT_EQ(due, last + 30'001);
    PollLineFrames(buffer, state, read, due - 1, count, 30'000, false);
    EXPECT_EQ(frames, 0);
    PollLineFrames(buffer, state, read, due, count, 30'000, false);
    EXPECT_EQ(frames, 1);
    EXPECT_FALSE(LineWakeUpDue(state, 30'000, due));
    // The grammar ends it with its last byte, not a silence later.
    next = 0;
    LineFrameState grammar;
    ExpectReply(grammar, kRequest.data(), int(kRequest.size()));
    PollLineFrames(buffer, grammar, read, last, count, 30'000, true);
    EXPECT_EQ(frames, 2);
    EXPECT_TRUE(grammar.whole);
    EXPECT_FALSE(grammar.awaitingReply);
}

}  // namespace
