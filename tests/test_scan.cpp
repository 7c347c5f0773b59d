// The address scan's schedule in virtual time, against a simulated bus: what each probe costs,
// retries, a cancel, the rates, and the estimate of what is left.
#include "window/ScanLoop.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr std::int64_t kMs = 1000;
constexpr std::int64_t kProbeUs = 800;  // a probe on the line, from its first byte to its last

// A device: at which rate it listens, how long it takes to answer, and with which exception.
struct Device {
    int rate;
    std::int64_t replyUs;
    std::uint8_t exception = 0;
};

// The scan with a clock, a gate that lets each probe go at once, and a bus of devices.
class Bench {
public:
    explicit Bench(std::map<int, Device> devices) : devices_(std::move(devices))
    {
        ScanLoop::Hooks hooks;
        hooks.nowUs = [this] { return now; };
        hooks.probe = [this](std::uint64_t token, int address) {
            probes.push_back({now, address});
            if (holdGate) {
                held = token;
                return;
            }
            Send(token, address);
        };
        hooks.setRate = [this](int r) {
            rates.push_back(r);
            rate_ = r;
            return refuseRate != r;
        };
        hooks.arm = [this](std::int64_t at) { armed_ = at; };
        hooks.found = [this](const ScanFind& f) { finds.push_back(f); };
        hooks.finished = [this] { finishedAt = now; };
        loop.emplace(std::move(hooks));
    }

    void Send(std::uint64_t token, int address)
    {
        loop->Ran(token, ScanLoop::Outcome::Sent);
        if (failSends) return;
        lastByte_ = now + kProbeUs;
        address_ = address;
    }

    // Runs the virtual clock until the scan ends, or `untilUs`.
    void Run(std::int64_t untilUs = INT64_MAX)
    {
        for (int steps = 0; loop->Running() && steps < 100000; ++steps) {
            // What comes next: the probe's last byte leaving, its reply, or the armed moment.
            std::optional<std::int64_t> reply;
            if (!lastByte_ && address_) {
                const auto it = devices_.find(address_);
                if (it != devices_.end() && it->second.rate == rate_) reply = replyAt_;
            }
            std::int64_t next = armed_ >= 0 ? armed_ : INT64_MAX;
            if (lastByte_) next = std::min(next, *lastByte_);
            if (reply) next = std::min(next, *reply);
            if (next == INT64_MAX || next > untilUs) return;
            now = std::max(now, next);
            if (lastByte_ && now == *lastByte_) {
                lastByte_.reset();
                const std::uint32_t timeout = timeoutMs;
                replyAt_ = now + (devices_.count(address_) ? devices_.at(address_).replyUs : 0);
                loop->RequestLeft(now + std::int64_t(timeout) * kMs);
            } else if (reply && now == *reply) {
                const Device& d = devices_.at(address_);
                address_ = 0;
                loop->ReplyCame(now - (replyAt_ - d.replyUs), false, d.exception != 0, d.exception);
            } else {
                address_ = 0;
                armed_ = -1;
                loop->Wake();
            }
        }
    }

    ScanLoop::Plan Plan(int from, int to, std::vector<int> rateList, int retries = 0)
    {
        ScanLoop::Plan plan;
        plan.from = from;
        plan.to = to;
        plan.rates = std::move(rateList);
        plan.timeoutMs.assign(plan.rates.size(), timeoutMs);
        plan.retries = retries;
        return plan;
    }

    std::int64_t now = 1'000'000;
    std::uint32_t timeoutMs = 20;
    bool holdGate = false, failSends = false;
    int refuseRate = 0;
    std::uint64_t held = 0;
    std::vector<std::pair<std::int64_t, int>> probes;  // when, to whom
    std::vector<int> rates;
    std::vector<ScanFind> finds;
    std::optional<std::int64_t> finishedAt;
    std::optional<ScanLoop> loop;

private:
    std::map<int, Device> devices_;
    int rate_ = 0;
    std::int64_t armed_ = -1;
    std::optional<std::int64_t> lastByte_;
    std::int64_t replyAt_ = 0;
    int address_ = 0;
};

TEST(ScanLoop, ADeadAddressCostsItsTimeoutAndALiveOneEndsAtItsReply)
{
    Bench bench({{2, {9600, 7 * kMs}}});
    const std::int64_t start = bench.now;
    bench.loop->Start(bench.Plan(1, 3, {9600}));
    bench.Run();
    ASSERT_EQ(bench.probes.size(), 3u);
    // 1 is silent: its probe's last byte, then exactly its timeout.
    EXPECT_EQ(bench.probes[0], std::make_pair(start, 1));
    EXPECT_EQ(bench.probes[1], std::make_pair(start + kProbeUs + 20 * kMs, 2));
    // 2 answers 7 ms after its probe: the next probe goes the moment the reply has come.
    EXPECT_EQ(bench.probes[2], std::make_pair(bench.probes[1].first + kProbeUs + 7 * kMs, 3));
    EXPECT_EQ(*bench.finishedAt, bench.probes[2].first + kProbeUs + 20 * kMs);
    ASSERT_EQ(bench.finds.size(), 1u);
    EXPECT_EQ(bench.finds[0].address, 2);
    EXPECT_EQ(bench.finds[0].rate, 9600);
    EXPECT_EQ(bench.finds[0].replyUs, 7 * kMs);
    EXPECT_FALSE(bench.finds[0].exception);
    EXPECT_EQ(bench.loop->Done(), 3u);
    EXPECT_EQ(bench.loop->Total(), 3u);
}

TEST(ScanLoop, ASilentAddressIsTriedAgainAsOftenAsAskedAndAnExceptionIsAFind)
{
    Bench bench({{2, {9600, 3 * kMs, 2}}});
    bench.loop->Start(bench.Plan(1, 2, {9600}, 2));
    bench.Run();
    std::vector<int> to;
    for (const auto& p : bench.probes) to.push_back(p.second);
    EXPECT_EQ(to, (std::vector<int>{1, 1, 1, 2})) << "a device that answers is asked once";
    ASSERT_EQ(bench.finds.size(), 1u);
    EXPECT_TRUE(bench.finds[0].exception);
    EXPECT_EQ(bench.finds[0].code, 2);
    EXPECT_EQ(bench.loop->Done(), 2u) << "retries are no probes of their own";
}

TEST(ScanLoop, EachDeviceIsFoundAtItsOwnRateOnly)
{
    Bench bench({{5, {9600, 2 * kMs}}, {7, {19200, 2 * kMs}}, {9, {115200, 2 * kMs}}});
    bench.loop->Start(bench.Plan(1, 10, {9600, 19200, 115200}));
    bench.Run();
    EXPECT_EQ(bench.rates, (std::vector<int>{9600, 19200, 115200}));
    ASSERT_EQ(bench.finds.size(), 3u);
    const std::pair<int, int> expected[] = {{5, 9600}, {7, 19200}, {9, 115200}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bench.finds[i].address, expected[i].first);
        EXPECT_EQ(bench.finds[i].rate, expected[i].second);
    }
    EXPECT_EQ(bench.probes.size(), 30u);
    EXPECT_EQ(bench.loop->Done(), 30u);
}

TEST(ScanLoop, ACancelSendsNothingMoreAndEndsWithTheProbeUnderWay)
{
    Bench bench({{3, {9600, 5 * kMs}}});
    const std::int64_t start = bench.now;
    bench.loop->Start(bench.Plan(1, 247, {9600}));
    // Midway through the second probe's wait.
    bench.Run(start + kProbeUs + 20 * kMs + kProbeUs + 10 * kMs);
    ASSERT_EQ(bench.probes.size(), 2u);
    bench.loop->Cancel();
    EXPECT_TRUE(bench.loop->Running()) << "the probe under way ends as it would";
    bench.Run();
    EXPECT_EQ(bench.probes.size(), 2u);
    EXPECT_EQ(*bench.finishedAt, start + 2 * (kProbeUs + 20 * kMs)) << "within one probe's timeout";
    EXPECT_FALSE(bench.loop->Running());

    // Held at the gate: it never goes, and the scan ends at once.
    Bench held({});
    held.holdGate = true;
    held.loop->Start(held.Plan(1, 5, {9600}));
    ASSERT_EQ(held.probes.size(), 1u);
    held.loop->Cancel();
    EXPECT_FALSE(held.loop->Running());
    EXPECT_FALSE(held.loop->Wants(held.held));
    EXPECT_TRUE(held.finishedAt.has_value());
}

TEST(ScanLoop, AProbeThatCannotGoOrARateRefusedEndsTheScan)
{
    Bench failing({});
    failing.holdGate = true;
    failing.loop->Start(failing.Plan(1, 5, {9600}));
    failing.loop->Ran(failing.held, ScanLoop::Outcome::Failed);
    EXPECT_FALSE(failing.loop->Running());
    EXPECT_EQ(failing.probes.size(), 1u);

    Bench refused({});
    refused.refuseRate = 19200;
    refused.loop->Start(refused.Plan(1, 2, {9600, 19200}));
    refused.Run();
    EXPECT_EQ(refused.probes.size(), 2u) << "only those at the first rate";
    EXPECT_FALSE(refused.loop->Running());

    // A probe never seen leaving (a line held by flow control) counts as unanswered, in time.
    Bench stuck({});
    stuck.failSends = true;
    const std::int64_t start = stuck.now;
    stuck.loop->Start(stuck.Plan(1, 1, {9600}));
    stuck.Run();
    EXPECT_EQ(*stuck.finishedAt, start + 20 * kMs + ScanLoop::kLeaveSlackUs);
}

TEST(ScanLoop, WhatIsLeftIsEstimatedAtThePaceSoFar)
{
    Bench bench({});
    const std::int64_t start = bench.now;
    bench.loop->Start(bench.Plan(1, 11, {9600}));
    EXPECT_EQ(bench.loop->LeftUs(), 11 * 20 * kMs) << "before any has ended: each at its timeout";
    bench.Run(start + 2 * (kProbeUs + 20 * kMs));
    EXPECT_EQ(bench.loop->Done(), 2u);
    EXPECT_EQ(bench.loop->LeftUs(), 9 * (kProbeUs + 20 * kMs));
}

}  // namespace
