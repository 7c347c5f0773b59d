// The user's actions while the line is busy, through the real window on a pseudo-terminal whose
// far end sends at the line's own rate: nothing goes on the wire, and no port is closed or
// reopened, while a frame arrives, and a request is built from the fields as they stood when the
// user clicked.
#include "bus_device.h"
#include "dialog_answer.h"
#include "frames.h"
#include "groups.h"
#include "pty_pair.h"
#include "window_fixture.h"

#include <QPushButton>
#include <chrono>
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
        const bool heard =
            QTest::qWaitFor([&] { return bus_->AllHeard().size() >= qsizetype(request_.size()); }, 10000);
        Clock::time_point first;
        if (!heard || !bus_->FirstHeard(first)) return false;
        ms = Ms(first - bus_->SentAt(replySize - 1));
        return true;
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
        shut = QTest::qWaitFor([&] { return !d->isVisible(); }, 10000);
    });
    Form1->Button1->Click();
    EXPECT_TRUE(waited);
    ASSERT_TRUE(shut);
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus_->Sent() >= 24; }, 5000));  // 100 ms in
    QTest::mouseClick(Form1->ButtonSend_03, Qt::LeftButton);
    double after = 0;
    ASSERT_TRUE(HeardAfterReply(reply.size(), after));
    EXPECT_GE(after, kSilenceMs) << "the request went out " << after << " ms after the reply's last byte";
    ASSERT_EQ(Form1->MemoReceive->Lines.Count(), 1);
    EXPECT_EQ(Form1->MemoReceive->Lines[0].size(), 255 * 3);
    EXPECT_EQ(Form1->Edit03_RegValue->Text(), QStringLiteral(" "));
}

TEST_F(BusyLine, TypingRightAfterAClickWaitsBehindItSoTheRequestHoldsTheFieldAsItWasAtTheClick)
{
    Start("6");
    Send(Reply(200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus_->Sent() >= 5; }, 5000));
    QTest::mouseClick(Form1->ButtonSend_03, Qt::LeftButton);
    QTest::mouseClick(Form1->Edit03_RegNum, Qt::LeftButton);
    QTest::keyClick(Form1->Edit03_RegNum, Qt::Key_End);
    QTest::keyClicks(Form1->Edit03_RegNum, QStringLiteral("7"));
    EXPECT_EQ(Form1->Edit03_RegNum->Text(), QStringLiteral("1"));
    double after = 0;
    ASSERT_TRUE(HeardAfterReply(200, after));
    EXPECT_EQ(bus_->AllHeard(), Raw(request_));  // one register, as at the click
    EXPECT_TRUE(QTest::qWaitFor([] { return Form1->Edit03_RegNum->Text() == QStringLiteral("17"); }, 5000));
}

TEST_F(BusyLine, AClickQueuedBehindACloseSendsNothing)
{
    Start("6");
    Send(Reply(200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus_->Sent() >= 5; }, 5000));
    EXPECT_FALSE(Form1->close());  // it waits for the reply
    QTest::mouseClick(Form1->ButtonSend_03, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return !Form1->isVisible(); }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(bus_->AllHeard(), QByteArray());
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), 0);
    EXPECT_EQ(UserActions().WaitingCount(), 0);
    EXPECT_TRUE(ReadSettings().contains("RegNum=1"));  // the close itself ran and saved
}

// Another master polls a slave on the same bus: its request, the slave's reply 10 ms later, every
// 60 ms. At 115200 bit/s the line falls quiet 46 ms into each round. The clicks come at random
// moments from 5 to 50 ms into a round: one in the last moments before their next request would
// race it, as any master's would, and how soon a request let go in time is delivered is the
// system's doing, not the window's.
TEST_F(BusyLine, WithAnotherMasterOnTheBusNoClickLandsBetweenItsRequestAndTheReply)
{
    Start("12");
    Fill(G03, QStringLiteral("2"), QStringLiteral("0000"), QStringLiteral("1"));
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
    auto replyEnd = [&](int r) { return bus_->SentAt(r * perRound + perRound - 1); };

    std::mt19937 rng(28);
    std::uniform_int_distribution<int> phase(5, 49);
    struct Click {
        int round;
        Clock::time_point at;
    };
    std::vector<Click> clicks;
    for (int i = 0; i < 100; ++i) {
        const int r = int((Clock::now() - bus_->Start()) / round) + 1;
        std::this_thread::sleep_until(bus_->Start() + r * round + std::chrono::milliseconds(phase(rng)));
        clicks.push_back({r, Clock::now()});
        QTest::mouseClick(Form1->ButtonSend_03, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bus_->AllHeard().size() >= 8 * (i + 1); }, 5000)) << "click " << i;
    }
    ASSERT_LT(bus_->Sent(), int(schedule.size()));
    bus_->Stop();

    // None between the last byte of a request of theirs and the first of its reply.
    const int done = bus_->Sent() / perRound;
    for (const BusDevice::Heard& h : bus_->HeardSoFar()) {
        for (int r = 0; r < done; ++r) {
            const Clock::time_point requestEnd = bus_->SentAt(r * perRound + int(theirRequest.size()) - 1);
            const Clock::time_point replyStart = bus_->SentAt(r * perRound + int(theirRequest.size()));
            EXPECT_FALSE(h.at > requestEnd && h.at < replyStart)
                << "a request of ours " << Ms(h.at - requestEnd) << " ms after their request " << r;
        }
    }
    // Each click that came while the round's exchange was on the line waited for the reply to end
    // and its silence to pass.
    std::vector<Clock::time_point> heard;
    QByteArray all;
    for (const BusDevice::Heard& h : bus_->HeardSoFar()) {
        if (all.size() % 8 == 0) heard.push_back(h.at);
        all += h.bytes;
    }
    ASSERT_EQ(heard.size(), clicks.size());
    int waited = 0;
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        const int r = clicks[i].round;
        if (r >= done || clicks[i].at < bus_->SentAt(r * perRound) || clicks[i].at > replyEnd(r) + 25ms) continue;
        EXPECT_GE(Ms(heard[i] - replyEnd(r)), kSilenceMs)
            << "click " << i << ", " << Ms(clicks[i].at - bus_->SentAt(r * perRound)) << " ms into round " << r;
        ++waited;
    }
    EXPECT_GT(waited, 40);
    EXPECT_EQ(all.size(), 8 * 100);
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), 100);
}

}  // namespace
