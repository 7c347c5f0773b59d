// The user's actions while the line is busy, through the real window on a pseudo-terminal whose
// far end sends at the line's own rate: nothing goes on the wire, and no port is closed or
// reopened, while a frame arrives, and a request is built from the fields as they stood when the
// user clicked.
#include "support/bus_device.h"
#include "support/dialog_answer.h"
#include "support/frames.h"
#include "support/groups.h"
#include "support/pty_pair.h"
#include "support/seams.h"
#include "support/wait.h"
#include "support/window_fixture.h"

#include <QPushButton>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = BusDevice::Clock;

// A 03H reply of `size` bytes in all, its CRC included.
QByteArray Reply(int size)
{
    Bytes frame = {0x01, 0x03, std::uint8_t(size - 5)};
    for (int i = 0; i < size - 5; ++i) frame.push_back(std::uint8_t(0x10 + i));
    return Raw(WithCrc(frame));
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

class BusyLine : public WindowTest {
protected:
    // The port open at the rate of `baudIndex` in BaudRates, 8N1, and a read of one register.
    void Start(const char* baudIndex)
    {
        StartWithPort(9, pty_.Path(), QByteArray("Baud=") + baudIndex + "\n");
        OpenPort();
        Fill(G03, QStringLiteral("1"), QStringLiteral("0000"), QStringLiteral("1"));
    }
    double CharacterMs() const { return 10 * 1000.0 / Form1->ZuCommDevice1->BaudRate(); }
    // The device sends `reply` at the line's rate from now on.
    void Send(const QByteArray& reply)
    {
        std::vector<BusDevice::Byte> schedule;
        BusDevice::Pace(schedule, 0ms, reply, CharacterMs());
        bus_.emplace(pty_.Master(), schedule);
    }
    // How long after the reply's last byte the program's first byte came; false when none came.
    bool HeardAfterReply(int replySize, double& ms)
    {
        const bool heard = WaitFor([&] { return bus_->AllHeard().size() >= qsizetype(request_.size()); },
                                   std::chrono::milliseconds(10000));
        Clock::time_point first;
        if (!heard || !bus_->FirstHeard(first)) return false;
        ms = Ms(first - bus_->SentAt(replySize - 1));
        return true;
    }
    // Whether the device's thread was held up between two bytes of the first `count` long enough
    // for the line to fall quiet: then the program rightly saw two frames, and the case says
    // nothing of the gate.
    bool Stalled(int count) const
    {
        for (int i = 1; i < count; ++i)
            if (bus_->WrittenAt(i) - bus_->SentAt(i - 1) > std::chrono::milliseconds(20)) return true;
        return false;
    }
    // The silence after a frame, as the component's millisecond ticks measure it from the byte's
    // arrival: 31 ticks are at least 30 ms.
    static constexpr double kSilenceMs = 30;

    PtyPair pty_;
    std::optional<BusDevice> bus_;
    const Bytes request_ = WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
};

TEST_F(BusyLine, AReadClickedBeforeAnyTickHasSeenTheReplyGoesOutOnlyOnceTheReplyAndItsSilenceHaveEnded)
{
    Start("6");  // 9600 bit/s: 200 bytes take 208 ms
    Form1->Timer1->SetEnabled(false);
    const QByteArray reply = Reply(200);
    Send(reply);
    ASSERT_TRUE(WaitFor([&] { return bus_->Sent() >= 5 && Form1->ZuCommDevice1->InQueueCount() > 0; }));  // 5 ms in
    ASSERT_FALSE(Form1->Receiver().FrameOpen());  // no tick has read a byte of it
    QTest::mouseClick(Form1->ButtonSend_03, Qt::LeftButton);
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), 0);
    Form1->Timer1->SetEnabled(true);
    double after = 0;
    ASSERT_TRUE(HeardAfterReply(reply.size(), after));
    if (Stalled(reply.size())) GTEST_SKIP() << "the device's thread stalled in the middle of the reply";
    EXPECT_GE(after, kSilenceMs) << "the request went out " << after << " ms after the reply's last byte";
    EXPECT_EQ(bus_->AllHeard(), Raw(request_));
    ASSERT_EQ(Form1->MemoReceive->Lines.Count(), 1);
    EXPECT_EQ(Form1->MemoReceive->Lines[0], LineOf(Bytes(reply.begin(), reply.end())));
    // The reply was shown before the request blanked the field: it does not stand there as an answer.
    EXPECT_EQ(Form1->Edit03_RegValue->Text(), QStringLiteral(" "));
}

TEST_F(BusyLine, OkInTheSettingsDialogReopensThePortOnlyOnceTheReplyHasEndedAndTheReplyIsOneEntry)
{
    Start("6");
    const QByteArray reply = Reply(200);
    Clock::time_point closed;
    const std::function<void()> takeRest = Form1->ZuCommDevice1->BeforeClose;
    Form1->ZuCommDevice1->BeforeClose = [&] {
        closed = Clock::now();
        takeRest();
    };
    bool waited = false, shut = false;
    AnswerNextDialog([&](QDialog* d) {
        Form1->Timer1->SetEnabled(false);
        Send(reply);
        if (!WaitFor([&] { return bus_->Sent() >= 5 && Form1->ZuCommDevice1->InQueueCount() > 0; })) return;
        d->findChild<QPushButton*>(QStringLiteral("OK"))->click();
        waited = d->isVisible() && Form1->ZuCommDevice1->Opens() == 1;
        Form1->Timer1->SetEnabled(true);
        shut = WaitFor([&] { return !d->isVisible(); }, std::chrono::milliseconds(10000));
    });
    Form1->Button1->Click();
    EXPECT_TRUE(waited);
    ASSERT_TRUE(shut);
    if (Stalled(reply.size())) GTEST_SKIP() << "the device's thread stalled in the middle of the reply";
    EXPECT_EQ(Form1->ZuCommDevice1->Opens(), 2u);  // closed and opened again
    EXPECT_TRUE(Form1->ZuCommDevice1->Active());
    EXPECT_GE(Ms(closed - bus_->SentAt(reply.size() - 1)), kSilenceMs);
    ASSERT_EQ(Form1->MemoReceive->Lines.Count(), 1);
    EXPECT_EQ(Form1->MemoReceive->Lines[0], LineOf(Bytes(reply.begin(), reply.end())));
}

TEST_F(BusyLine, At2400BitPerSecondAClickInTheMiddleOfA255ByteReplyWaitsForAllOfIt)
{
    Start("4");  // 2400 bit/s: 255 bytes take 1.06 s, more than the old fixed wait of 0.5 s
    const QByteArray reply = Reply(255);
    Send(reply);
    ASSERT_TRUE(WaitFor([&] { return bus_->Sent() >= 24; }));  // 100 ms in
    QTest::mouseClick(Form1->ButtonSend_03, Qt::LeftButton);
    double after = 0;
    ASSERT_TRUE(HeardAfterReply(reply.size(), after));
    if (Stalled(reply.size())) GTEST_SKIP() << "the device's thread stalled in the middle of the reply";
    EXPECT_GE(after, kSilenceMs) << "the request went out " << after << " ms after the reply's last byte";
    ASSERT_EQ(Form1->MemoReceive->Lines.Count(), 1);
    EXPECT_EQ(Form1->MemoReceive->Lines[0].size(), 255 * 3);
    EXPECT_EQ(Form1->Edit03_RegValue->Text(), QStringLiteral(" "));
}

TEST_F(BusyLine, TypingRightAfterAClickWaitsBehindItSoTheRequestHoldsTheFieldAsItWasAtTheClick)
{
    Start("6");
    Send(Reply(200));
    ASSERT_TRUE(WaitFor([&] { return bus_->Sent() >= 5; }));
    QTest::mouseClick(Form1->ButtonSend_03, Qt::LeftButton);
    QTest::mouseClick(Form1->Edit03_RegNum, Qt::LeftButton);
    QTest::keyClick(Form1->Edit03_RegNum, Qt::Key_End);
    QTest::keyClicks(Form1->Edit03_RegNum, QStringLiteral("7"));
    EXPECT_EQ(Form1->Edit03_RegNum->Text(), QStringLiteral("1"));
    double after = 0;
    ASSERT_TRUE(HeardAfterReply(200, after));
    if (Stalled(200)) GTEST_SKIP() << "the device's thread stalled in the middle of the reply";
    EXPECT_EQ(bus_->AllHeard(), Raw(request_));  // one register, as at the click
    EXPECT_TRUE(WaitFor([] { return Form1->Edit03_RegNum->Text() == QStringLiteral("17"); }));
}

TEST_F(BusyLine, AClickQueuedBehindACloseSendsNothing)
{
    Start("6");
    Send(Reply(200));
    ASSERT_TRUE(WaitFor([&] { return bus_->Sent() >= 5; }));
    EXPECT_FALSE(Form1->close());  // it waits for the reply
    QTest::mouseClick(Form1->ButtonSend_03, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return !Form1->isVisible(); }));
    QTest::qWait(300);
    EXPECT_EQ(bus_->AllHeard(), QByteArray());
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), 0);
    EXPECT_EQ(UserActions().WaitingCount(), 0);
    EXPECT_TRUE(ReadSettings().contains("RegNum=1"));  // the close itself ran and saved
}

// Another master polls a slave on the same bus: its request, the slave's reply 10 ms later, every
// 60 ms. At 115200 bit/s the line falls quiet 43 ms into each round. The clicks come at random
// moments from 5 to 40 ms into a round, while the exchange is on the line; one in the last
// moments before their next request would race it, as any master's would.
TEST_F(BusyLine, WithAnotherMasterOnTheBusNoClickLandsBetweenItsRequestAndTheReply)
{
    // When each request of ours went onto the line, as the component's writer saw it.
    struct Writes {
        std::mutex mutex;
        std::vector<Clock::time_point> at;
    };
    const auto writes = std::make_shared<Writes>();
    SeamGuard seams;
    seams->afterWrite = [writes](int) {
        const std::lock_guard<std::mutex> lock(writes->mutex);
        writes->at.push_back(Clock::now());
    };
    Start("12");
    Fill(G03, QStringLiteral("2"), QStringLiteral("0000"), QStringLiteral("1"));
    std::vector<Clock::time_point> ran;  // when the gate let each click go
    const TNotifyEvent click = Form1->ButtonSend_03->OnClick;
    Form1->ButtonSend_03->OnClick = [&](TObject* sender) {
        ran.push_back(Clock::now());
        click(sender);
    };

    const double character = CharacterMs();
    const QByteArray theirRequest = Raw(WithCrc({0x07, 0x03, 0x00, 0x10, 0x00, 0x0A}));
    const QByteArray theirReply = Reply(25);
    const int perRound = int(theirRequest.size() + theirReply.size());
    const auto round = 60ms;
    const int rounds = 500;  // 30 s: more than the clicks need
    std::vector<BusDevice::Byte> schedule;
    const auto requestTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(theirRequest.size() * character));
    for (int r = 0; r < rounds; ++r) {
        BusDevice::Pace(schedule, r * round, theirRequest, character);
        BusDevice::Pace(schedule, r * round + requestTime + 10ms, theirReply, character);
    }
    bus_.emplace(pty_.Master(), schedule);
    // Their first exchanges are shown before the first click: the first entries' drawing can hold
    // the GUI thread past a round's quiet spell (under the sanitizers), as no later one does, and
    // the gate's wake-up would then come as their next request is on its way.
    ASSERT_TRUE(WaitFor([] { return Form1->MemoReceive->Lines.Count() >= 4; }));

    std::mt19937 rng(28);
    std::uniform_int_distribution<int> phase(5, 39);
    std::vector<Clock::time_point> clicked;
    for (int i = 0; i < 100; ++i) {
        const int r = int((Clock::now() - bus_->Start()) / round) + 1;
        std::this_thread::sleep_until(bus_->Start() + r * round + std::chrono::milliseconds(phase(rng)));
        clicked.push_back(Clock::now());
        QTest::mouseClick(Form1->ButtonSend_03, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return bus_->AllHeard().size() >= 8 * (i + 1); })) << "click " << i;
    }
    ASSERT_LT(bus_->Sent(), int(schedule.size()));
    bus_->Stop();
    Form1->Button6->Click();  // the writer is done with the seam

    // From the first byte of a request of theirs on the line to the silence after its reply.
    const int done = bus_->Sent() / perRound;
    auto busy = [&](Clock::time_point t) {
        for (int r = 0; r < done; ++r)
            if (t > bus_->WrittenAt(r * perRound) && t < bus_->SentAt(r * perRound + perRound - 1) + 30ms) return r;
        return -1;
    };
    int whileBusy = 0;
    for (const Clock::time_point t : clicked) whileBusy += busy(t) >= 0;
    EXPECT_GT(whileBusy, 80);  // the clicks came while the line was busy, and had to wait
    ASSERT_EQ(ran.size(), 100u);
    for (std::size_t i = 0; i < ran.size(); ++i)
        EXPECT_EQ(busy(ran[i]), -1) << "click " << i << " was let go while round " << busy(ran[i]) << " was busy";
    // And none of our requests went onto the line between their request and its reply, unless
    // it was let go on a quiet line just before their request began: a GUI thread held up past
    // the quiet spell makes the two masters start together, which no master can foresee.
    const std::lock_guard<std::mutex> lock(writes->mutex);
    ASSERT_EQ(writes->at.size(), 100u);
    for (std::size_t i = 0; i < writes->at.size(); ++i) {
        const Clock::time_point t = writes->at[i];
        for (int r = 0; r < done; ++r) {
            const Clock::time_point requestEnd = bus_->WrittenAt(r * perRound + int(theirRequest.size()) - 1);
            const Clock::time_point replyStart = bus_->SentAt(r * perRound + int(theirRequest.size()));
            const Clock::time_point theyBegan = bus_->SentAt(r * perRound);
            if (ran[i] < theyBegan && theyBegan - ran[i] < 3ms) continue;
            EXPECT_FALSE(t > requestEnd && t < replyStart)
                << "a request of ours " << Ms(t - requestEnd) << " ms after their request " << r;
        }
    }
    EXPECT_EQ(bus_->AllHeard().size(), 8 * 100);
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), 100);
}

}  // namespace
