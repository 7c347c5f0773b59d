// When the user's actions may run, told by the arrival times of the line's bytes and the gate's
// rule for a waiting action, in virtual time: through a whole reply at every rate, on a line that
// never falls quiet, and at the edges of the clock.
#include "modbus/LineWatch.h"
#include "vcl/UserActions.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Rate {
    int baud;
    double bits;  // per character: start, data, parity, stop
    std::uint32_t silenceMs, waitMs;
};

// Every rate of the settings dialog's list up to 115200, at 8N1, and some at 8E1.
const Rate kRates[] = {
    {110, 10, 319, 35229}, {300, 10, 117, 12917}, {600, 10, 30, 6430},  {1200, 10, 30, 3230}, {2400, 10, 30, 1630},
    {2400, 11, 30, 1790},  {4800, 10, 30, 830},   {4800, 11, 30, 910},  {9600, 10, 30, 430},  {9600, 11, 30, 470},
    {14400, 10, 30, 297},  {19200, 10, 30, 230},  {38400, 10, 30, 130}, {56000, 10, 30, 100}, {57600, 10, 30, 100},
    {115200, 10, 30, 100}, {115200, 11, 30, 100},
};

constexpr std::uint32_t kStart = 0xFFFFF000u;  // the line starts near the wrap of the tick

// `count` bytes, one a character from `start`, as a device sends them at its rate.
std::vector<std::uint32_t> Paced(std::uint32_t start, int count, double characterMs)
{
    std::vector<std::uint32_t> ticks;
    for (int i = 0; i < count; ++i) ticks.push_back(start + std::uint32_t(std::floor(i * characterMs)));
    return ticks;
}

// When an action that came at `at` runs, as the gate runs it: it asks, waits what it is told, and
// asks again, every byte that has come by then told first.
std::uint32_t RunsAt(const std::vector<std::uint32_t>& arrivals, std::uint32_t at, LineTiming timing)
{
    LineWatch watch;
    std::size_t next = 0;
    TActionDeadline action;
    // The gate's clock runs on from the line's first tick without wrapping.
    auto clock = [](std::uint32_t tick) { return std::int64_t(std::uint32_t(tick - kStart)) + 1000000; };
    std::uint32_t now = at;
    for (int asks = 0; asks < 1000000; ++asks) {
        while (next < arrivals.size() && std::int32_t(arrivals[next] - now) <= 0)
            watch.Arrived(arrivals[next++], timing);
        const ActionWait told = watch.WaitAt(now, timing);
        const std::int64_t wait = action.WaitOn(clock(now), {int(told.ms), int(told.longestMs)});
        if (wait == 0) return now;
        now += std::uint32_t(wait);
    }
    ADD_FAILURE() << "the gate never let the action run";
    return now;
}

std::string Name(const Rate& r)
{
    return std::to_string(r.baud) + " bit/s, " + std::to_string(int(r.bits)) + " bits a character";
}

TEST(LineWatch, TheLongestWaitIsOneAndAHalfFramesOf256CharactersAndTheSilenceButAtLeast100Ms)
{
    for (const Rate& r : kRates) {
        SCOPED_TRACE(Name(r));
        const LineTiming timing = LineTimingFor(r.baud, r.bits);
        EXPECT_EQ(timing.silenceMs, r.silenceMs);
        EXPECT_EQ(timing.waitMs, r.waitMs);
        EXPECT_EQ(ActionWaitMs(r.baud, r.bits), r.waitMs);
        // The longest reply, 255 bytes, and its silence always fit in the wait.
        EXPECT_LT(255 * r.bits * 1000 / r.baud + r.silenceMs, r.waitMs);
    }
    EXPECT_EQ(ActionWaitMs(0, 10), kMinActionWaitMs);
}

TEST(LineWatch, APortsOwnSilenceIsTakenButNeverBelowThreeAndAHalfCharacters)
{
    const struct {
        int baud;
        double bits;
        std::uint32_t asked, silence, wait;
    } cases[] = {
        {115200, 10, 100, 100, 134},                         // 1.5 × 256 characters take 34 ms
        {115200, 10, 5, 5, 100},     {9600, 10, 1, 4, 404},  // 3.5 characters: 3.65 ms
        {110, 11, 100, 350, 38750},                          // 3.5 characters: 350 ms
        {0, 10, 60, 60, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.baud) + " bit/s, " + std::to_string(c.asked) + " ms asked");
        const LineTiming timing = LineTimingFor(c.baud, c.bits, c.asked);
        EXPECT_EQ(timing.silenceMs, c.silence);
        EXPECT_EQ(timing.waitMs, c.wait);
    }
}

TEST(LineWatch, AnActionAtAnyPointOfAReplyRunsOnceItsSilenceHasPassed)
{
    for (const Rate& r : kRates) {
        SCOPED_TRACE(Name(r));
        const LineTiming timing = {r.silenceMs, r.waitMs};
        const double character = r.bits * 1000 / r.baud;
        const std::vector<std::uint32_t> reply = Paced(kStart, 255, character);
        const std::uint32_t last = reply.back();
        const std::uint32_t step = std::max<std::uint32_t>(1, std::uint32_t(character / 4));
        for (std::uint32_t at = kStart; std::int32_t(at - (last + r.silenceMs)) <= 0; at += step)
            ASSERT_EQ(RunsAt(reply, at, timing), last + r.silenceMs + 1) << "an action " << (at - kStart) << " ms in";
        // Before the reply, and once its silence has passed, it runs at once.
        EXPECT_EQ(RunsAt(reply, kStart - 1, timing), kStart - 1);
        EXPECT_EQ(RunsAt(reply, last + r.silenceMs + 1, timing), last + r.silenceMs + 1);
        EXPECT_EQ(RunsAt(reply, last + 60000, timing), last + 60000);
    }
}

TEST(LineWatch, OnALineThatNeverFallsQuietAnActionRunsOnceTheWaitHasPassedSinceItsFrameBegan)
{
    for (const Rate& r : kRates) {
        SCOPED_TRACE(Name(r));
        const LineTiming timing = {r.silenceMs, r.waitMs};
        const double character = r.bits * 1000 / r.baud;
        const int count = int(std::ceil(3.2 * r.waitMs / character));
        const std::vector<std::uint32_t> line = Paced(kStart, count, character);
        // The frames as the gate sees them: each begins with the first byte at or after the end
        // of the previous one's wait.
        std::vector<std::uint32_t> begins = {kStart};
        for (std::uint32_t t : line)
            if (std::int32_t(t - (begins.back() + r.waitMs)) >= 0) begins.push_back(t);
        ASSERT_GE(begins.size(), 3u);
        const std::uint32_t step = std::max<std::uint32_t>(1, std::uint32_t(character / 4));
        for (std::size_t f = 0; f + 1 < begins.size(); ++f) {
            const std::uint32_t released = begins[f] + r.waitMs;
            for (std::uint32_t at = begins[f]; std::int32_t(at - begins[f + 1]) < 0; at += step) {
                const std::uint32_t expected = std::int32_t(at - released) < 0 ? released : at;
                ASSERT_EQ(RunsAt(line, at, timing), expected)
                    << "an action " << (at - kStart) << " ms in, in frame " << f;
            }
        }
    }
}

TEST(LineWatch, ABytesTimeIsReckonedRightAcrossTheWrapAndFromAnotherThreadsClock)
{
    const LineTiming timing = {30, 100};
    auto ms = [&](const LineWatch& w, std::uint32_t now) { return w.WaitAt(now, timing).ms; };
    LineWatch watch;
    EXPECT_EQ(ms(watch, 12345), 0u);  // nothing came yet
    watch.Arrived(0xFFFFFFF0u, timing);
    EXPECT_EQ(ms(watch, 0xFFFFFFF0u), 31u);
    EXPECT_EQ(ms(watch, 0x0000000Cu), 3u);  // 28 ms on, across the wrap
    EXPECT_EQ(watch.WaitAt(0x0000000Cu, timing).longestMs, 72u);
    EXPECT_EQ(ms(watch, 0x0000000Fu), 0u);
    // The reader's tick may be a millisecond ahead of the clock read just before it.
    EXPECT_EQ(ms(watch, 0xFFFFFFEFu), 31u);
    // A byte of long ago leaves the line free.
    EXPECT_EQ(ms(watch, 0x40000000u), 0u);
    // Thirty milliseconds apart is one frame; thirty-one apart, the second begins a new one.
    LineWatch apart;
    apart.Arrived(1000, timing);
    apart.Arrived(1030, timing);
    apart.Arrived(1060, timing);
    EXPECT_EQ(ms(apart, 1061), 30u);
    EXPECT_EQ(ms(apart, 1085), 6u);  // the frame began at 1000: its wait ends at 1100
    apart.Arrived(1091, timing);
    EXPECT_EQ(ms(apart, 1091), 31u);  // a new frame from 1091 on
    EXPECT_EQ(apart.WaitAt(1091, timing).longestMs, 100u);
}

}  // namespace
