// Framing by silence, in virtual time, and the text of read responses.
#include "modbus/Framer.h"
#include "modbus/HexLine.h"
#include "modbus/Response.h"
#include "support/poller_replay.h"
#include "support/qstring_print.h"
#include "support/response_cases.h"
#include "support/virtual_line.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// A first timer event on the line, with the wake-ups that go on with its frames until it is over.
std::vector<Frame> Event(VirtualLine& line, LineTiming timing = {})
{
    std::uint8_t buffer[kRxFrameCapacity];
    RxFrameState state;
    std::vector<Frame> frames = Event(line, state, buffer, timing);
    std::uint32_t due;
    while (WakeUpDue(state, timing, due)) {
        AdvanceToWakeUp(line, due);
        for (Frame& f : Event(line, state, buffer, timing, PollCall::WakeUp)) frames.push_back(std::move(f));
    }
    return frames;
}

Ticked TimerEvents(VirtualLine& line, LineTiming timing = {}, const EventSpan& after = {}, std::uint32_t handOverMs = 0,
                   std::uint32_t catchUpMs = 0)
{
    std::uint8_t buffer[kRxFrameCapacity];
    return TimerEvents(line, timing, buffer, after, 1000000, handOverMs, catchUpMs);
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

// 30 ms, unless that is shorter than about a character and a half (110 and 300 bit/s), where
// a character alone takes about as long: then 3.5 characters.
TEST(Framer, TheSilenceThresholdIs30MsButWhereACharacterTakesAboutAsLong)
{
    const struct {
        int baud;
        double bitsPerCharacter;
        std::uint32_t ms;
    } cases[] =
        {
            {110, 10, 319}, {300, 10, 117}, {300, 7.5, 88}, {600, 10, 30},    {600, 12, 30},
            {1200, 10, 30}, {1200, 12, 30}, {9600, 10, 30}, {115200, 10, 30}, {0, 10, 30},
            {-300, 10, 30}, {500, 12, 84},  // a character of 24 ms: 30 ms are less than 1.5 of them
        };
    for (const auto& c : cases)
        EXPECT_EQ(SilenceThresholdMs(c.baud, c.bitsPerCharacter), c.ms) << c.baud << " " << c.bitsPerCharacter;
}

TEST(Framer, AReplyAt300BitPerSecondIsOneFrameNotEightPieces)
{
    const Bytes reply = {0x01, 0x03, 0x02, 0x00, 0x07, 0xF9, 0x86, 0x00};
    auto arrive = [&](VirtualLine& line) {
        for (std::uint32_t i = 0; i < reply.size(); ++i) line.Arrive(i * 34, reply[i]);  // 33.3 ms a character
    };
    VirtualLine line;
    arrive(line);
    const Ticked ticked = TimerEvents(line, LineTiming{SilenceThresholdMs(300, 10)});
    ASSERT_EQ(ticked.frames.size(), 1u);
    EXPECT_EQ(ticked.frames[0].bytes, reply);
    EXPECT_GT(ticked.events, 1);  // the reply outlasts one event: its frame went on in the next

    VirtualLine plain;  // what a fixed 30 ms makes of it: the first byte alone is a frame
    arrive(plain);
    const auto pieces = Event(plain, LineTiming{30});
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].bytes.size(), 1u);
}

// Byte timings replayed on the poller and on the uninterrupted loop: the same frames, and no
// event of ours holds the GUI thread for much more than the hold limit.
struct Replay {
    const char* name;
    int baud;
    std::function<void(TwinLines&)> arrive;
};

const std::vector<Replay>& Replays()
{
    static const std::vector<Replay> replays = {
        {"115200 bit/s, a byte every 20 ms, 600 bytes", 115200,
         [](TwinLines& l) {
             for (std::uint32_t i = 0; i < 600; ++i) l.Arrive(i * 20, std::uint8_t(i));
         }},
        {"110 bit/s, a byte every 100 ms, 300 bytes", 110,
         [](TwinLines& l) {
             for (std::uint32_t i = 0; i < 300; ++i) l.Arrive(i * 100, std::uint8_t(i));
         }},
        {"9600 bit/s, a burst of 270 bytes", 9600,
         [](TwinLines& l) {
             for (std::uint32_t i = 0; i < 270; ++i) l.Arrive(i * 1042 / 1000, std::uint8_t(i));
         }},
        {"9600 bit/s, a burst of 300 bytes", 9600,
         [](TwinLines& l) {
             for (std::uint32_t i = 0; i < 300; ++i) l.Arrive(i * 1042 / 1000, std::uint8_t(i));
         }},
        {"a byte every millisecond for 5 s", 115200,
         [](TwinLines& l) {
             for (std::uint32_t t = 0; t < 5000; ++t) l.Arrive(t, std::uint8_t(t));
         }},
        {"a 200-byte reply over 200 ms, then a pause and another", 9600,
         [](TwinLines& l) {
             for (std::uint32_t i = 0; i < 200; ++i) l.Arrive(i, std::uint8_t(i));
             for (std::uint32_t i = 0; i < 8; ++i) l.Arrive(260 + i, std::uint8_t(i));
         }},
        {"a reply, then two bytes 50 ms apart, the first while the reply is handed over", 115200,
         [](TwinLines& l) {
             for (std::uint32_t i = 0; i < 8; ++i) l.Arrive(i, std::uint8_t(i));  // taken by the tick at 44
             l.Arrive(80, 0xA0);  // the reply's frame ended at 75: its hand-over is still under way
             l.Arrive(130, 0xA1);
         }},
        {"300 bit/s, replies split by pauses of 100 to 130 ms, across the wrap", 300,
         [](TwinLines& l) {
             std::uint32_t t = 0xFFFFFF00u;
             for (int reply = 0; reply < 6; ++reply) {
                 for (int i = 0; i < 7; ++i) l.Arrive(t += 34, std::uint8_t(reply * 16 + i));
                 t += 100 + std::uint32_t(reply) * 6;
             }
         }},
    };
    return replays;
}

// Every replay, once for each of `values`, on lines of its own; `check` is given the replay's
// silence and the lines it arrived on.
template <class Check>
void ForEachReplay(std::initializer_list<std::uint32_t> values, const char* what, const Check& check)
{
    for (const Replay& r : Replays()) {
        for (const std::uint32_t value : values) {
            SCOPED_TRACE(std::string(r.name) + ", " + what + " " + std::to_string(value) + " ms");
            const std::uint32_t silence = SilenceThresholdMs(r.baud, 10);
            TwinLines lines(0xFFFFFF00u);
            r.arrive(lines);
            check(silence, lines, value);
        }
    }
}

TEST(Framer, EveryLineGivesTheFramesOfTheUninterruptedLoopAndNoEventHoldsLong)
{
    // A hand-over that takes time (the log and the value field) moves where later frames start.
    ForEachReplay({0u, 7u, 20u}, "hand-over", [](std::uint32_t silence, TwinLines& lines, std::uint32_t handOver) {
        const std::vector<FrameBytes> expected = UninterruptedFrames(lines.oracle, silence, 100, handOver);
        const Ticked ticked = TimerEvents(lines.ours, LineTiming{silence}, {}, handOver);
        EXPECT_EQ(BytesOf(ticked.frames), expected);
        // The calls wait for nothing: what is waiting, the hand-overs, and one read that finds nothing.
        EXPECT_LE(ticked.longestEvent, kHoldLimitMs + 2);
    });
}

// Before a user's action runs, a wake-up shows the frames whose silence has passed: wherever
// such wake-ups fall, the frames are the same.
TEST(Framer, AWakeUpAtAnyMomentChangesNoFrame)
{
    ForEachReplay({1u, 7u, 23u}, "a wake-up every", [](std::uint32_t silence, TwinLines& lines, std::uint32_t catchUp) {
        const std::vector<FrameBytes> expected = UninterruptedFrames(lines.oracle, silence, 100, 7);
        const Ticked ticked = TimerEvents(lines.ours, LineTiming{silence}, {}, 7, catchUp);
        EXPECT_EQ(BytesOf(ticked.frames), expected);
        EXPECT_LE(ticked.longestEvent, kHoldLimitMs + 2 + 7);
    });
}

TEST(Framer, ABurstOf270BytesAt9600IsOneEntryOf256)
{
    VirtualLine line;
    for (std::uint32_t i = 0; i < 270; ++i) line.Arrive(i * 1042 / 1000, std::uint8_t(i));
    const Ticked ticked = TimerEvents(line, LineTiming{SilenceThresholdMs(9600, 10)});
    ASSERT_EQ(ticked.frames.size(), 1u);
    EXPECT_EQ(ticked.frames[0].bytes, Count(256));  // the other 14 are thrown away, not a second entry
}

TEST(Framer, ALineThatTricklesNeverHoldsTheGuiThread)
{
    for (const int baud : {115200, 110}) {
        SCOPED_TRACE(baud);
        const std::uint32_t gap = baud == 110 ? 100 : 20;  // closer together than the silence: one long frame
        VirtualLine line;
        for (std::uint32_t i = 0; i < 300; ++i) line.Arrive(i * gap, std::uint8_t(i));
        const Ticked ticked = TimerEvents(line, LineTiming{SilenceThresholdMs(baud, 10)});
        // Each call takes what waits and returns: only its reads that find nothing, at most two
        // (one before a hand-over, one after), cost a virtual millisecond each. Waiting for the
        // line would hold one for up to the silence.
        EXPECT_LE(ticked.longestEvent, 2u);
        EXPECT_EQ(ticked.frames.size(), 2u);  // 256 bytes, then the 44 after its silence
    }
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
