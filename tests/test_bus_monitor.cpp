// A minute of listening to another master's bus on a pseudo-terminal: it polls slave 3 every
// 100 ms and the slave answers after a short turnaround. Cut by the Modbus grammar, or by the
// line's own gaps where the turnaround is longer than the silence, every request and reply is a
// row of its own with a good CRC, paired, its reply time the one the line had; cut by the
// timer's ticks, the receive log holds what each tick took, every byte once.

#include "support/frames.h"
#include "support/pty_pair.h"
#include "support/window_fixture.h"

#include "vcl/System.h"

#include <QByteArray>
#include <atomic>
#include <cmath>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

const QByteArray kRequest = WithCrcRaw(QByteArray::fromHex("030300000002"));
const QByteArray kReply = WithCrcRaw(QByteArray::fromHex("030304002A002B"));

void SleepUntilUs(std::uint64_t us)
{
    const timespec at{time_t(us / 1000000u), long(us % 1000000u) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// The other master and its slave at the far end of the line, on a thread of their own: each
// exchange's turnaround as it was on the line, from the request's last byte written to the
// reply's first.
class OtherMaster {
public:
    OtherMaster(int fd, int exchanges, int turnaroundMs) : thread_([=] { Run(fd, exchanges, turnaroundMs); }) {}
    ~OtherMaster() { Join(); }
    void Join()
    {
        if (thread_.joinable()) thread_.join();
    }
    bool Done() const { return done_.load(); }
    std::vector<std::uint64_t> turnaroundUs;
    bool failed = false;

private:
    void Run(int fd, int exchanges, int turnaroundMs)
    {
        const std::uint64_t start = MonotonicMicros() + 200000;
        for (int i = 0; i < exchanges && !failed; ++i) {
            SleepUntilUs(start + std::uint64_t(i) * 100000);
            failed = write(fd, kRequest.constData(), size_t(kRequest.size())) != kRequest.size();
            const std::uint64_t sent = MonotonicMicros();
            SleepUntilUs(sent + std::uint64_t(turnaroundMs) * 1000);
            const std::uint64_t answered = MonotonicMicros();
            failed = failed || write(fd, kReply.constData(), size_t(kReply.size())) != kReply.size();
            turnaroundUs.push_back(answered - sent);
        }
        done_ = true;
    }
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class BusMonitor : public WindowTest {
protected:
    void Start(const QByteArray& options)
    {
        WriteSettings("[Main]\nPortNo=1\n[Ports]\nCOM1=" + line_.Path() + "\n" + options);
        Restart();
        Form1->Show();
        OpenPort();
    }
    PtyPair line_;
};

constexpr int kMinute = 600;  // exchanges, one every 100 ms

TEST_F(BusMonitor, AMinuteOfAnotherMastersPollsIsEveryFrameInARowOfItsOwnPairedAndTimed)
{
    const struct {
        const char* name;
        QByteArray options;
        int turnaroundMs;
    } cases[] = {
        {"modbus, a 4 ms turnaround", "COM1.Framing=modbus\n", 4},
        {"line, a 15 ms turnaround and a silence of 5 ms", "COM1.Framing=line\nCOM1.Silence=5\n", 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.options);
        OtherMaster master(line_.Master(), kMinute, c.turnaroundMs);
        const modbus::TrafficLog& log = Form1->Traffic().Log();
        ASSERT_TRUE(WaitFor([&] { return master.Done() && log.Counts().theirReplies == std::uint64_t(kMinute); },
                            std::chrono::milliseconds(100 * kMinute + 5000)))
            << log.Counts().theirReplies;
        master.Join();
        ASSERT_FALSE(master.failed);
        ASSERT_EQ(master.turnaroundUs.size(), std::size_t(kMinute));
        std::vector<const modbus::TrafficRow*> rows;
        for (std::size_t i = 0; i < log.Count(); ++i)
            if (log.Row(i).direction == modbus::TrafficDirection::Received) rows.push_back(&log.Row(i));
        ASSERT_EQ(rows.size(), std::size_t(2 * kMinute));
        EXPECT_EQ(log.Counts().crcErrors, 0u);
        EXPECT_EQ(log.Counts().theirRequests, std::uint64_t(kMinute));
        EXPECT_EQ(log.Counts().theirMissing, 0u);
        EXPECT_EQ(Form1->MemoReceive->Lines.Count(), 2 * kMinute);
        int off = 0;
        double worstMs = 0;
        for (int i = 0; i < kMinute; ++i) {
            const modbus::TrafficRow& request = *rows[std::size_t(2 * i)];
            const modbus::TrafficRow& reply = *rows[std::size_t(2 * i + 1)];
            ASSERT_EQ(request.length, kRequest.size()) << i;
            ASSERT_TRUE(request.flags & modbus::TrafficRow::kRequest) << i;
            ASSERT_EQ(reply.length, kReply.size()) << i;
            ASSERT_GE(reply.replyUs, 0) << i;
            const double ms = std::abs(double(reply.replyUs) - double(master.turnaroundUs[std::size_t(i)])) / 1000.0;
            worstMs = std::max(worstMs, ms);
            if (ms > 2.0) ++off;
        }
        // The reader's wake on a busy machine (and a sanitized build) is late by a few
        // milliseconds now and then, as the scheduler has it: nineteen in twenty stay within 2 ms,
        // and `make bench` (receive-bench) prints the whole spread.
        EXPECT_LE(off, kMinute / 20) << "reply times more than 2 ms from the line's; the worst " << worstMs << " ms";
    }
}

TEST_F(BusMonitor, ByTheTicksTheReceiveLogHoldsWhatEachTickTookEveryByteOnce)
{
    Start({});
    constexpr int kExchanges = 100;
    OtherMaster master(line_.Master(), kExchanges, 4);
    ASSERT_TRUE(WaitFor([&] { return master.Done(); }, std::chrono::milliseconds(100 * kExchanges + 5000)));
    master.Join();
    ASSERT_FALSE(master.failed);
    const QByteArray all = (kRequest + kReply).repeated(kExchanges);
    QString expected = QString::fromLatin1(all.toHex(' ').toUpper()) + u' ';
    auto joined = [] {
        QString text;
        for (int i = 0; i < Form1->MemoReceive->Lines.Count(); ++i) text += Form1->MemoReceive->Lines[i];
        return text;
    };
    ASSERT_TRUE(WaitFor([&] { return joined().size() >= expected.size(); }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(joined(), expected);
    // A request and its reply 4 ms apart are taken by one tick, as the default has always cut them.
    EXPECT_LT(Form1->MemoReceive->Lines.Count(), 2 * kExchanges);
    EXPECT_GT(Form1->Traffic().Log().Counts().crcErrors, 0u);
}

}  // namespace
