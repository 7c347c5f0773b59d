// The poll's schedule in virtual time: no pile-up behind a slow or silent slave, a late cycle
// once, the count, a stop while the gate holds a cycle, a failed cycle, a lost port; and its
// statistics line.

#include "modbus/PollStats.h"
#include "support/qstring_print.h"
#include "window/ChartSamples.h"
#include "window/PollLoop.h"

#include <deque>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using Outcome = PollLoop::Outcome;

// A clock and a timer of its own, and a gate that lets each cycle go at once unless told to
// hold it.
struct Schedule {
    std::int64_t now = 0;
    std::int64_t armed = -1;
    bool holdCycles = false;
    std::deque<Outcome> outcomes;      // of the next cycles; Sent when none is left
    std::vector<std::int64_t> cycles;  // when each went
    std::vector<std::uint64_t> held;
    int finished = 0;
    PollLoop loop{{[this] { return now; },
                   [this](std::uint64_t token) {
                       if (holdCycles) {
                           held.push_back(token);
                           return;
                       }
                       Go(token);
                   },
                   [this](std::int64_t at) { armed = at; }, [this] { ++finished; }}};

    void Go(std::uint64_t token)
    {
        if (!loop.Wants(token)) return;
        cycles.push_back(now);
        Outcome outcome = Outcome::Sent;
        if (!outcomes.empty()) {
            outcome = outcomes.front();
            outcomes.pop_front();
        }
        loop.Ran(token, outcome);
    }
    void AdvanceTo(std::int64_t ms)
    {
        const std::int64_t until = ms * 1000;
        while (armed >= 0 && armed <= until) {
            now = armed;
            armed = -1;
            loop.Wake();
        }
        now = until;
    }
    // The request just sent leaves at once and is answered `replyMs` later.
    void AnsweredAfter(std::int64_t replyMs)
    {
        loop.RequestLeft(true);
        AdvanceTo(now / 1000 + replyMs);
        loop.ReplyCame(replyMs * 1000, false, false, 0);
    }
};

TEST(PollLoop, OnTimeCyclesKeepToTheScheduleFromTheStart)
{
    Schedule s;
    s.loop.Start(100, 0, 1000);
    for (int i = 0; i < 5; ++i) {
        s.AnsweredAfter(7);
        s.AdvanceTo(100 * (i + 1));
    }
    EXPECT_EQ(s.cycles, (std::vector<std::int64_t>{0, 100'000, 200'000, 300'000, 400'000, 500'000}));
    EXPECT_EQ(s.loop.Stats().lateCycles, 0u);
    EXPECT_EQ(s.loop.Stats().replies, 5u);
}

TEST(PollLoop, NothingPilesUpBehindASilentSlaveAndTheLateCycleGoesOnce)
{
    Schedule s;
    s.loop.Start(100, 0, 1000);
    s.loop.RequestLeft(true);
    s.AdvanceTo(1008);
    EXPECT_EQ(s.cycles.size(), 1u) << "nothing goes while the request waits for its reply";
    s.loop.NoReply();  // the record gives it up at its timeout
    // Ten moments passed meanwhile: one cycle goes at once, and the next keeps to the schedule.
    EXPECT_EQ(s.cycles, (std::vector<std::int64_t>{0, 1'008'000}));
    EXPECT_EQ(s.loop.Stats().lateCycles, 1u);
    s.loop.RequestLeft(true);
    s.loop.ReplyCame(5000, false, false, 0);
    s.AdvanceTo(1099);
    EXPECT_EQ(s.cycles.size(), 2u);
    s.AdvanceTo(1100);
    EXPECT_EQ(s.cycles.back(), 1'100'000);
    EXPECT_EQ(s.loop.Stats().missing, 1u);
    EXPECT_EQ(s.loop.Stats().replies, 1u);
    EXPECT_EQ(s.loop.Stats().lateCycles, 1u);
}

TEST(PollLoop, ASlowReplyHoldsTheNextCycleUntilItHasCome)
{
    Schedule s;
    s.loop.Start(100, 0, 1000);
    s.AnsweredAfter(250);
    EXPECT_EQ(s.cycles, (std::vector<std::int64_t>{0, 250'000}));
    s.AnsweredAfter(30);
    s.AdvanceTo(300);
    EXPECT_EQ(s.cycles, (std::vector<std::int64_t>{0, 250'000, 300'000}));
    EXPECT_EQ(s.loop.Stats().lateCycles, 1u);
}

TEST(PollLoop, TheCountEndsThePollOnceItsLastReplyIsIn)
{
    Schedule s;
    s.loop.Start(10, 3, 1000);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.finished, 0);
        s.AnsweredAfter(2);
        s.AdvanceTo(10 * (i + 1));
    }
    s.AdvanceTo(1000);
    EXPECT_EQ(s.cycles.size(), 3u);
    EXPECT_EQ(s.finished, 1);
    EXPECT_FALSE(s.loop.Running());
    EXPECT_EQ(s.loop.CyclesDone(), 3u);
    EXPECT_EQ(s.loop.Stats().Summary(),
              QStringLiteral("3 requests, 3 replies, 0 no reply, 0 CRC errors, 0 exceptions, loss 0.0 %, "
                             "reply ms min 2.0 avg 2.0 max 2.0 p95 2.0"));
    EXPECT_TRUE(s.loop.Stats().AllGood());
}

TEST(PollLoop, AStopWhileTheGateHoldsACycleSendsNothingMore)
{
    Schedule s;
    s.holdCycles = true;
    s.loop.Start(100, 0, 1000);
    ASSERT_EQ(s.held.size(), 1u);
    s.loop.Stop();
    s.Go(s.held[0]);  // the line has gone quiet: the gate lets it go
    s.loop.Ran(s.held[0], Outcome::Sent);
    s.AdvanceTo(5000);
    EXPECT_TRUE(s.cycles.empty());
    EXPECT_EQ(s.loop.Stats().requests, 0u);
    EXPECT_EQ(s.held.size(), 1u);
    EXPECT_EQ(s.finished, 1);
}

TEST(PollLoop, AStopDuringAnExchangeCountsHowItEndsAndSendsNothingMore)
{
    Schedule s;
    s.loop.Start(100, 0, 1000);
    s.loop.RequestLeft(true);
    s.loop.Stop();
    EXPECT_TRUE(s.loop.Busy());
    EXPECT_EQ(s.finished, 1);
    s.AdvanceTo(40);
    s.loop.ReplyCame(40'000, false, false, 0);
    EXPECT_FALSE(s.loop.Busy());
    s.AdvanceTo(5000);
    EXPECT_EQ(s.cycles.size(), 1u);
    EXPECT_EQ(s.loop.Stats().replies, 1u);
    EXPECT_TRUE(s.loop.Stats().AllGood());
    // Stopped before its request was seen leaving, it is let go at the same bound as ever.
    Schedule t;
    t.loop.Start(100, 0, 200);
    t.loop.Stop();
    t.AdvanceTo(1200);
    EXPECT_FALSE(t.loop.Busy());
    EXPECT_EQ(t.loop.Stats().notSent, 1u);
    EXPECT_EQ(t.cycles.size(), 1u);
}

TEST(PollLoop, ACycleThatFailsStopsThePollOnce)
{
    Schedule s;
    s.outcomes = {Outcome::Sent, Outcome::Failed};
    s.loop.Start(100, 0, 1000);
    s.AnsweredAfter(5);
    s.AdvanceTo(100);
    s.AdvanceTo(10'000);
    EXPECT_EQ(s.cycles.size(), 2u) << "the failed cycle is the last";
    EXPECT_FALSE(s.loop.Running());
    EXPECT_EQ(s.finished, 1);
    EXPECT_EQ(s.loop.Stats().requests, 1u);
}

TEST(PollLoop, WhileThePortIsLostCyclesCountAsNotSentAndThePollGoesOn)
{
    Schedule s;
    s.outcomes = {Outcome::Sent, Outcome::NotSent, Outcome::NotSent, Outcome::NotSent};
    s.loop.Start(100, 6, 1000);
    s.AnsweredAfter(5);
    s.AdvanceTo(300);
    EXPECT_EQ(s.loop.Stats().notSent, 3u);
    EXPECT_EQ(s.cycles.size(), 4u);
    s.AdvanceTo(400);  // the port is back
    s.AnsweredAfter(5);
    s.AdvanceTo(500);
    s.AnsweredAfter(5);
    EXPECT_EQ(s.cycles, (std::vector<std::int64_t>{0, 100'000, 200'000, 300'000, 400'000, 500'000}));
    EXPECT_EQ(s.loop.Stats().requests, 3u);
    EXPECT_EQ(s.loop.Stats().replies, 3u);
    EXPECT_FALSE(s.loop.Running());
    EXPECT_FALSE(s.loop.Stats().AllGood()) << "three cycles never went out";
}

TEST(PollLoop, ARequestNeverSeenLeavingIsNotSentAndDoesNotStallThePoll)
{
    Schedule s;
    s.loop.Start(100, 0, 200);
    s.AdvanceTo(1199);
    EXPECT_EQ(s.cycles.size(), 1u);
    s.AdvanceTo(1200);  // its timeout and the slack allowed for leaving
    EXPECT_EQ(s.cycles.size(), 2u);
    EXPECT_EQ(s.loop.Stats().requests, 1u);
    EXPECT_EQ(s.loop.Stats().notSent, 1u);
}

TEST(PollLoop, ABroadcastWaitsForNoReplyAndAFrameAfterAGiveUpIsALateReply)
{
    Schedule s;
    s.loop.Start(100, 0, 50);
    s.loop.RequestLeft(true);
    s.AdvanceTo(50);
    s.loop.NoReply();
    s.loop.UnaskedFrame();
    s.loop.UnaskedFrame();  // one late reply at most for one request
    EXPECT_EQ(s.loop.Stats().lateReplies, 1u);
    s.AdvanceTo(100);
    s.loop.RequestLeft(false);
    s.AdvanceTo(200);
    EXPECT_EQ(s.cycles.size(), 3u);
    EXPECT_EQ(s.loop.Stats().broadcasts, 1u);
    EXPECT_EQ(s.loop.Stats().missing, 1u);
}

TEST(PollLoop, AnExchangeOfThePollBeforeARestartCountsNothingInTheNewOne)
{
    Schedule s;
    s.loop.Start(100, 0, 1000);
    s.loop.RequestLeft(true);
    s.loop.Start(100, 0, 1000);
    EXPECT_EQ(s.loop.Stats().requests, 1u) << "the new start's first cycle";
    s.loop.ReplyCame(1000, false, false, 0);  // the new cycle's reply
    EXPECT_EQ(s.loop.Stats().replies, 0u) << "its request had not been seen leaving";
}

TEST(PollStats, TheLineSaysEveryFigure)
{
    modbus::PollStats stats;
    stats.requests = 100;
    stats.missing = 2;
    for (int i = 0; i < 98; ++i) stats.Reply(i < 90 ? 6100 + 30 * i : 9800, i == 5, i == 6, 2);
    EXPECT_EQ(stats.replies, 98u);
    EXPECT_EQ(stats.exceptionCodes.at(2), 1u);
    EXPECT_EQ(stats.Summary(), QStringLiteral("100 requests, 98 replies, 2 no reply, 1 CRC errors, 1 exceptions, "
                                              "loss 3.0 %, reply ms min 6.1 avg 7.6 max 9.8 p95 9.8"));
    EXPECT_FALSE(stats.AllGood());
    modbus::PollStats none;
    none.requests = 4;
    none.missing = 4;
    EXPECT_EQ(none.Summary(), QStringLiteral("4 requests, 0 replies, 4 no reply, 0 CRC errors, 0 exceptions, "
                                             "loss 100.0 %, reply ms min - avg - max - p95 -"));
}

TEST(PollStats, ThePercentileIsTheNearestRankToTheHistogramsStep)
{
    modbus::ReplyTimes times;
    for (int i = 1; i <= 100; ++i) times.Add(i * 1000);  // 1 ms .. 100 ms
    EXPECT_EQ(times.Min(), 1000);
    EXPECT_EQ(times.Max(), 100'000);
    EXPECT_NEAR(times.Percentile(95), 95'000, 10);
    EXPECT_NEAR(times.Percentile(50), 50'000, 10);
    times.Add(30'000'000);  // far beyond the fine steps
    EXPECT_EQ(times.Percentile(100), 30'000'000) << "the largest is exact, as the maximum";
    EXPECT_NEAR(times.Percentile(99), 100'000, 1000);
}

// The chart's summaries of a stretch of samples, whole blocks taken from their own, against a
// plain look at every sample: least, greatest, first and last values, and gaps.
TEST(ChartSamples, ASummaryIsWhatEverySampleOfTheStretchSays)
{
    ChartSamples samples;
    samples.Reset({QStringLiteral("a"), QStringLiteral("b")});
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1000, 1000);
    for (int i = 0; i < 5000; ++i) {
        const bool gapAll = (i / 300) % 5 == 4;  // long stretches of missing replies
        float v[2] = {value(random), (i % 97 == 0) ? std::numeric_limits<float>::quiet_NaN() : value(random)};
        samples.Add(1000 + i * 10, gapAll ? nullptr : v);
    }
    ASSERT_EQ(samples.Count(), 5000u);
    std::uniform_int_distribution<int> at(0, 5000);
    for (int trial = 0; trial < 2000; ++trial) {
        std::size_t first = std::size_t(at(random)), last = std::size_t(at(random));
        if (first > last) std::swap(first, last);
        for (int s = 0; s < 2; ++s) {
            ChartSamples::Stretch plain;
            for (std::size_t i = first; i < last; ++i) {
                const float v = samples.Value(s, i);
                if (ChartSamples::IsGap(v)) {
                    plain.gap = true;
                    continue;
                }
                if (!plain.any) plain.first = plain.low = plain.high = v;
                plain.low = std::min(plain.low, v);
                plain.high = std::max(plain.high, v);
                plain.last = v;
                plain.any = true;
            }
            const ChartSamples::Stretch got = samples.Summary(s, first, last);
            SCOPED_TRACE(testing::Message() << "samples " << first << " to " << last << " of " << s);
            ASSERT_EQ(got.any, plain.any);
            ASSERT_EQ(got.gap, plain.gap);
            if (!plain.any) continue;
            ASSERT_EQ(got.low, plain.low);
            ASSERT_EQ(got.high, plain.high);
            ASSERT_EQ(got.first, plain.first);
            ASSERT_EQ(got.last, plain.last);
        }
    }
    EXPECT_EQ(samples.LowerBound(1000 + 2500 * 10), 2500u);
    EXPECT_EQ(samples.LowerBound(1000 + 2500 * 10 + 1), 2501u);
    EXPECT_EQ(samples.LowerBound(0), 0u);
    EXPECT_EQ(samples.LowerBound(INT64_MAX / 2), 5000u);
    // A time before the last is taken as the last: times never go back.
    samples.Add(500, nullptr);
    EXPECT_EQ(samples.WallMs(5000), samples.WallMs(4999));
}

}  // namespace
