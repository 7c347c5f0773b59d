// Framing by silence, in virtual time, and the text of read responses.
#include "modbus/Framer.h"
#include "modbus/HexLine.h"
#include "modbus/Response.h"
#include "qstring_print.h"
#include "response_cases.h"
#include "virtual_line.h"

#include <gtest/gtest.h>

namespace {

struct Frame {
    Bytes bytes;
    std::uint32_t endedAt;
};

// Runs one timer event on the line and returns the frames it completed.
std::vector<Frame> Event(VirtualLine& line, RxTiming timing = {})
{
    std::uint8_t buffer[kRxFrameCapacity];
    std::vector<Frame> frames;
    PollFrames(
        buffer, [&](std::uint8_t& b) { return line.Read(b); }, [&] { return line.Now(); },
        [&](const std::uint8_t* f, int n) {
            frames.push_back({Bytes(f, f + n), line.Now()});
        },
        timing);
    return frames;
}

Bytes Count(int n, int from = 0)
{
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(from + i));
    return b;
}

TEST(Framer, ThirtyMillisecondsApartIsOneFrameAndThirtyOneIsTwo)
{
    {
        VirtualLine line;
        line.Arrive(0, 0xA1);
        line.Arrive(30, 0xA2);
        const auto frames = Event(line);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].bytes, (Bytes{0xA1, 0xA2}));
        EXPECT_EQ(frames[0].endedAt, 61u);  // 31 ms after the last byte
    }
    {
        VirtualLine line;
        line.Arrive(0, 0xA1);
        line.Arrive(31, 0xA2);
        const auto frames = Event(line);  // the second byte is waiting as the first frame ends
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].bytes, (Bytes{0xA1}));
        EXPECT_EQ(frames[0].endedAt, 31u);
        EXPECT_EQ(frames[1].bytes, (Bytes{0xA2}));
    }
}

TEST(Framer, AFrameEndsOnlyWhenNoFrameIsOpenAndTheLineIsQuiet)
{
    VirtualLine line;
    EXPECT_TRUE(Event(line).empty());  // nothing waiting: one failed read and back
    EXPECT_EQ(line.Reads(), 1);

    line.Arrive(line.Now(), 0x7E);  // a stray byte
    auto frames = Event(line);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, (Bytes{0x7E}));
    EXPECT_EQ(HexLine(frames[0].bytes.data(), 1), QStringLiteral("7E "));
}

TEST(Framer, RepliesQueuedBetweenTicksBecomeOneFrame)
{
    VirtualLine line(1000);
    const Bytes first = {0x01, 0x03, 0x02, 0x00, 0x07, 0xF9, 0x86};
    const Bytes second = {0x01, 0x06, 0x00, 0x01, 0x00, 0x03, 0x98, 0x0B};
    line.ArriveAll(900, first);  // arrived during the last 100 ms, a pause between them
    line.ArriveAll(950, second);
    const auto frames = Event(line);
    ASSERT_EQ(frames.size(), 1u);
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(frames[0].bytes, both);
}

TEST(Framer, SeveralFramesInOneEventWhenTheNextIsAlreadyWaiting)
{
    VirtualLine line;
    line.ArriveAll(0, Count(8));
    line.ArriveAll(20, Count(8, 100));  // while the first still counts as one frame
    line.ArriveAll(51, Count(4, 200));  // waiting as the second ends: same event
    line.ArriveAll(300, Count(2, 50));  // after a quiet spell: the next event's
    const auto frames = Event(line);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].bytes.size(), 16u);
    EXPECT_EQ(frames[1].bytes, Count(4, 200));
    EXPECT_EQ(line.Waiting(), 2u);
}

TEST(Framer, A300ByteBurstKeepsTheFirst256AndLosesTheRest)
{
    VirtualLine line;
    Bytes burst;
    for (int i = 0; i < 300; ++i) burst.push_back(std::uint8_t(i * 7));
    line.ArriveAll(0, burst);
    const auto frames = Event(line);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, Bytes(burst.begin(), burst.begin() + 256));
    EXPECT_EQ(HexLine(frames[0].bytes.data(), 256).size(), 768);
    EXPECT_EQ(line.Waiting(), 0u);
    // The bytes thrown away did not renew the silence: the frame ends 31 ms after the 256th.
    EXPECT_EQ(frames[0].endedAt, 31u);
}

TEST(Framer, AFrameAcrossTheWrapOfTheTickEndsThirtyOneMillisecondsAfterItsLastByte)
{
    const std::uint32_t start = 0xFFFFFFF0u;
    VirtualLine line(start);
    for (std::uint32_t i = 0; i < 8; ++i) line.Arrive(start + i * 4, std::uint8_t(i));  // 10H .. 1CH past the wrap
    const auto frames = Event(line);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes.size(), 8u);
    EXPECT_EQ(frames[0].endedAt, start + 28 + 31);
}

TEST(Framer, ElapsedTicksAreRightAcrossTheWrapOfTheCounter)
{
    const struct {
        std::uint32_t start, now, elapsed;
    } cases[] = {
        {0, 0, 0},
        {100, 131, 31},
        {0xFFFFFFF0u, 0x0000000Fu, 31},
        {0xFFFFFFFFu, 0, 1},
        {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(TicksSince(c.start, c.now), c.elapsed) << c.start << " " << c.now;
}

TEST(Framer, TheSilenceThresholdCoversThreeAndAHalfCharactersAtLowRates)
{
    const struct {
        int baud;
        double bitsPerCharacter;
        std::uint32_t ms;
    } cases[] = {
        {110, 10, 319}, {300, 10, 117},   {600, 10, 59},  {1200, 10, 30}, {1200, 12, 35},
        {9600, 10, 30}, {115200, 10, 30}, {300, 7.5, 88}, {0, 10, 30},    {-300, 10, 30},
    };
    for (const auto& c : cases) EXPECT_EQ(SilenceThresholdMs(c.baud, c.bitsPerCharacter), c.ms) << c.baud;
}

TEST(Framer, AReplyAt300BitPerSecondIsOneFrameNotEightPieces)
{
    const Bytes reply = {0x01, 0x03, 0x02, 0x00, 0x07, 0xF9, 0x86, 0x00};
    auto arrive = [&](VirtualLine& line) {
        for (std::uint32_t i = 0; i < reply.size(); ++i) line.Arrive(i * 34, reply[i]);  // 33.3 ms a character
    };
    VirtualLine line;
    arrive(line);
    const auto frames = Event(line, {SilenceThresholdMs(300, 10), kHoldLimitMs});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, reply);

    VirtualLine plain;  // what a fixed 30 ms makes of it: the first byte alone is a frame
    arrive(plain);
    const auto pieces = Event(plain, {30, kHoldLimitMs});
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].bytes.size(), 1u);
}

TEST(Framer, ALineThatNeverFallsQuietLetsTheEventReturnAfterTheHoldLimit)
{
    VirtualLine line;
    for (std::uint32_t t = 0; t < 5000; ++t) line.Arrive(t, std::uint8_t(t));  // a byte every millisecond
    std::uint32_t eventStart = line.Now();
    auto frames = Event(line);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes.size(), 256u);
    EXPECT_EQ(frames[0].bytes, Count(256));  // nothing lost: the rest waits
    EXPECT_LE(line.Now() - eventStart, 256u + 1);
    int events = 1;
    std::size_t bytes = 256;
    while (line.Waiting() > 0 && events < 100) {
        line.Advance(100);  // the next tick
        eventStart = line.Now();
        for (const Frame& f : Event(line)) bytes += f.bytes.size();
        EXPECT_LE(line.Now() - eventStart, 300u);
        ++events;
    }
    EXPECT_EQ(line.Waiting(), 0u);
    EXPECT_EQ(bytes, 5000u);
    // A normal reply that takes longer than the hold limit to arrive is still one frame.
    VirtualLine slow;
    for (std::uint32_t i = 0; i < 200; ++i) slow.Arrive(i, std::uint8_t(i));
    const auto one = Event(slow);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].bytes.size(), 200u);
}

TEST(ResponseText, TheWorkedExamples)
{
    for (const ResponseCase& c : ResponseCases()) {
        const int n = int(c.frame.size());
        EXPECT_EQ(modbus::IsReadResponse(c.frame.data(), n), c.read) << LineOf(c.frame).toStdString();
        if (c.read) {
            EXPECT_EQ(modbus::ResponseValueText(c.frame.data(), n), QString::fromLatin1(c.text));
        }
    }
}

TEST(ResponseText, AFullFrameShows125RegistersAndOnePair)
{
    Bytes frame = {0x01, 0x03, 0xFA};
    for (int i = 0; i < 251; ++i) frame.push_back(std::uint8_t(0xA0 + i));
    frame.push_back(0x00);
    frame.push_back(0x00);
    ASSERT_EQ(frame.size(), 256u);
    const QString text = modbus::ResponseValueText(frame.data(), 256);
    EXPECT_EQ(text.size(), 125 * 5 + 2);
    EXPECT_EQ(text.count(u' '), 125);
    EXPECT_FALSE(text.endsWith(u' '));
    EXPECT_TRUE(text.startsWith(QStringLiteral("A0A1 A2A3 ")));
    for (QChar c : text) EXPECT_TRUE(c == u' ' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
}

}  // namespace
