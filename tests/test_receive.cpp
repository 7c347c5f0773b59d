// Receiving through the real window: the ticks of Timer1, the receive log, the value fields,
// and whole reads against a libmodbus slave.
#include "modbus/LineWatch.h"
#include "support/frames.h"
#include "support/groups.h"
#include "support/modbus_peer.h"
#include "support/pty_pair.h"
#include "support/response_cases.h"
#include "support/slave_reads.h"
#include "support/wait.h"
#include "support/window_fixture.h"
#include "vcl/UserActions.h"
#include "window/Receive.h"

#include <QApplication>
#include <QPalette>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::vector<TEdit*> ValueFields()
{
    return {Form1->Edit01_RegValue, Form1->Edit02_RegValue, Form1->Edit03_RegValue, Form1->Edit04_RegValue};
}

TEST_F(WindowTest, ParseResponseFillsOnlyTheFieldOfTheFunctionCode)
{
    for (const ResponseCase& c : ResponseCases()) {
        for (TEdit* e : ValueFields()) e->SetText(QStringLiteral("keep"));
        std::memcpy(RxBuffer, c.frame.data(), c.frame.size());
        ParseResponse(RxBuffer, int(c.frame.size()));
        const int field = c.read ? c.frame[1] - 1 : -1;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(ValueFields()[size_t(i)]->Text(),
                      i == field ? QString::fromLatin1(c.text) : QStringLiteral("keep"))
                << LineOf(c.frame).toStdString() << " field " << i;
    }
    // A single byte has no function code; whatever an earlier frame left behind it is ignored.
    const Bytes earlier = {0x01, 0x03, 0x02, 0x00, 0x07, 0xF9, 0x86};
    std::memcpy(RxBuffer, earlier.data(), earlier.size());
    RxBuffer[0] = 0x55;
    for (TEdit* e : ValueFields()) e->SetText(QStringLiteral("keep"));
    ParseResponse(RxBuffer, 1);
    for (TEdit* e : ValueFields()) EXPECT_EQ(e->Text(), QStringLiteral("keep"));
}

TEST_F(WindowTest, WithThePortClosedTicksAddNothing)
{
    std::uint8_t byte = 0x5A;
    EXPECT_FALSE(ReadRxByte(byte));
    EXPECT_EQ(byte, 0x5A);  // left untouched
    for (int i = 0; i < 5; ++i) Form1->Timer1Timer(Form1->Timer1);
    EXPECT_TRUE(WaitForTicks(2));  // real ticks too
    EXPECT_EQ(Form1->MemoReceive->Lines.Count(), 0);
}

TEST(Ticks, TheTickIsTheMonotonicClockInMillisecondsCutTo32Bits)
{
    auto steadyMs = [] {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    };
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t before = steadyMs();
        const std::uint32_t tick = TickNow();
        const std::uint32_t after = steadyMs();
        EXPECT_LE(TicksSince(before, tick), TicksSince(before, after));
    }
}

class ReceiveOnPty : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        StartWithPort(9, pty_.Path(), QByteArray("Baud=") + baud_ + "\n");
        OpenPort();
    }
    const char* baud_ = "12";
    PtyPair pty_;
};

TEST_F(ReceiveOnPty, AReplyBetweenTwoTicksIsOneEntryAndFillsItsField)
{
    const Bytes reply = {0x01, 0x03, 0x04, 0x00, 0x0A, 0x01, 0xF4, 0xDA, 0x26};
    pty_.Write(QByteArray(reinterpret_cast<const char*>(reply.data()), qsizetype(reply.size())));
    ASSERT_TRUE(WaitFor([] { return Form1->MemoReceive->Lines.Count() == 1; }, std::chrono::milliseconds(3000)));
    EXPECT_EQ(Form1->MemoReceive->Lines[0], LineOf(reply));
    EXPECT_EQ(Form1->MemoReceive->Lines[0].size(), 27);
    EXPECT_EQ(Form1->Edit03_RegValue->Text(), QStringLiteral("000A 01F4 "));
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), 0);
}

// A reply that is not to be trusted fills its field exactly as ever, and the field says so until
// a good reply, the user's own typing or a clear of the receive log.
TEST_F(ReceiveOnPty, AReplyWithAWrongCrcOrByteCountFillsItsFieldMarkedUntilAGoodOne)
{
    Form1->Edit03_485Addr->SetText(QStringLiteral("1"));
    Form1->Edit03_RegAddr->SetText(QStringLiteral("0"));
    Form1->Edit03_RegNum->SetText(QStringLiteral("1"));
    TEdit* const field = Form1->Edit03_RegValue;
    const QColor plain = QApplication::palette(field).color(QPalette::Text);
    const QString crc = QStringLiteral("The CRC of this reply is wrong: its values are not to be trusted");
    const QString count =
        QStringLiteral("The byte count of this reply does not match the request: its values are not to be trusted");
    const struct {
        const char* what;
        const char* reply;
        const char* text;
        QString why;
    } cases[] = {
        {"a good reply", "010302002A399B", "002A ", {}},
        {"a wrong CRC", "01030400000000AF33", "0000 0000 ", crc},
        {"a good reply takes the mark away", "010302002A399B", "002A ", {}},
        {"the echo glued to its reply", "010300000001840A010302002A399B", "0000 0184 0A01 0302 002A ", crc},
        {"two registers for the one asked", "01030400000000FA33", "0000 0000 ", count},
        {"a byte count that its length belies", "010304002AD99A", "002A ", count},
        {"a good reply again", "010302002A399B", "002A ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = Form1->MemoReceive->Lines.Count();
        Form1->ButtonSend_03->Click();
        ASSERT_EQ(pty_.Read(8), QByteArray::fromHex("010300000001840A"));
        pty_.Write(QByteArray::fromHex(c.reply));
        ASSERT_TRUE(WaitFor([&] { return Form1->MemoReceive->Lines.Count() == before + 1; }));
        EXPECT_EQ(field->Text(), QString::fromLatin1(c.text));
        EXPECT_EQ(field->toolTip(), c.why);
        EXPECT_EQ(field->accessibleDescription(), c.why);
        EXPECT_EQ(field->palette().color(QPalette::Text), c.why.isEmpty() ? plain : QColor(0xB0, 0x00, 0x00));
    }
    // The user's typing, and a clear of the log, take it away too.
    for (const bool typing : {true, false}) {
        SCOPED_TRACE(typing ? "typed over" : "the receive log cleared");
        Form1->ButtonSend_03->Click();
        ASSERT_EQ(pty_.Read(8), QByteArray::fromHex("010300000001840A"));
        const int before = Form1->MemoReceive->Lines.Count();
        pty_.Write(QByteArray::fromHex("01030400000000AF33"));
        ASSERT_TRUE(WaitFor([&] { return Form1->MemoReceive->Lines.Count() == before + 1; }));
        ASSERT_EQ(field->toolTip(), crc);
        if (typing)
            QTest::keyClicks(field, QStringLiteral("1"));
        else
            Form1->ButtonClrReceiveData->Click();
        EXPECT_EQ(field->toolTip(), QString());
        EXPECT_EQ(field->accessibleDescription(), QString());
        EXPECT_EQ(field->palette().color(QPalette::Text), plain);
    }
}

// Bytes that wait in the port come out one every `gapMs` of a clock of its own, as a slow line
// would deliver them; every read that finds nothing costs the clock one millisecond, and between
// two events the clock runs on to the timer's next tick.
class PacedPort {
public:
    explicit PacedPort(std::uint32_t gapMs) : gap_(gapMs) {}
    bool Read(std::uint8_t& byte, std::uint32_t& arrival)
    {
        if (TicksSince(due_, now_) < 0x80000000u && ReadRxByte(byte)) {
            arrival = due_;  // it came then, even if the poller was not there to see it
            due_ += gap_;
            return true;
        }
        ++now_;
        return false;
    }
    std::uint32_t Now() const { return now_; }
    // Lets the clock run on to the timer's next tick.
    void NextTick()
    {
        while (TicksSince(now_, tick_) >= 0x80000000u) tick_ += 100;
        now_ = tick_;
    }

private:
    std::uint32_t gap_;
    std::uint32_t now_ = 0xFFFFFF00u;  // near the wrap
    std::uint32_t due_ = now_;
    std::uint32_t tick_ = now_;
};

class ReceiveAt300 : public ReceiveOnPty {
protected:
    ReceiveAt300() { baud_ = "1"; }
};

TEST_F(ReceiveAt300, AReplyPacedAt300BitPerSecondIsOneFrameAndAt115200Pieces)
{
    Form1->Timer1->SetEnabled(false);  // the test runs the ticks, on its own clock
    const Bytes reply = {0x01, 0x03, 0x02, 0x00, 0x07, 0xF9, 0x86};
    for (const int rate : {300, 115200}) {
        SCOPED_TRACE(rate);
        Form1->ZuCommDevice1->SetBaudRate(rate);
        Form1->MemoReceive->Lines.Clear();
        pty_.Write(Raw(reply));
        ASSERT_TRUE(WaitFor([&] { return Form1->ZuCommDevice1->InQueueCount() == int(reply.size()); }));
        PacedPort port(34);                                     // one character at 300 bit/s takes 33.3 ms
        for (int tick = 0; tick < 10; ++tick, port.NextTick())  // each holds 100 ms of its clock at most
            ReceiveFrames([&](std::uint8_t& b, std::uint32_t& arrival) { return port.Read(b, arrival); },
                          [&] { return port.Now(); });
        if (rate == 300) {
            ASSERT_EQ(Form1->MemoReceive->Lines.Count(), 1);  // 3.5 characters of silence: 117 ms
            EXPECT_EQ(Form1->MemoReceive->Lines[0], LineOf(reply));
            EXPECT_EQ(Form1->Edit03_RegValue->Text(), QStringLiteral("0007 "));
        } else {
            ASSERT_GT(Form1->MemoReceive->Lines.Count(), 1);  // 30 ms: the reply falls apart
            EXPECT_EQ(Form1->MemoReceive->Lines[0], QStringLiteral("01 "));
        }
    }
}

// A line that leaves gaps (a radio link, a device server that packs bytes) gets a silence of its
// own, which the framing and the action gate use alike.
TEST_F(WindowTest, APortsOwnSilenceKeepsBurstsCloserThanItAsOneEntry)
{
    const Bytes bursts = {0x01, 0x03, 0x02, 0x00, 0x07, 0xF9};
    const struct {
        const char* options;
        bool one;
        std::uint32_t gateMs;
    } cases[] = {{"\nCOM9.Silence=100", true, 100}, {"", false, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        PtyPair pty;
        StartWithPort(9, pty.Path() + c.options);
        OpenPort();
        Form1->Timer1->SetEnabled(false);  // the test runs the ticks, on its own clock
        EXPECT_EQ(LineTimingFor(115200, 10, Form1->ZuCommDevice1->SilenceMs()).silenceMs, c.gateMs);
        pty.Write(Raw(bursts));
        ASSERT_TRUE(WaitFor([&] { return Form1->ZuCommDevice1->InQueueCount() == int(bursts.size()); }));
        PacedPort port(60);  // a burst every 60 ms
        for (int tick = 0; tick < 10; ++tick, port.NextTick())
            ReceiveFrames([&](std::uint8_t& b, std::uint32_t& arrival) { return port.Read(b, arrival); },
                          [&] { return port.Now(); });
        if (c.one) {
            ASSERT_EQ(Form1->MemoReceive->Lines.Count(), 1);
            EXPECT_EQ(Form1->MemoReceive->Lines[0], LineOf(bursts));
        } else {
            // Apart wherever the poller was there to see the gap.
            ASSERT_GT(Form1->MemoReceive->Lines.Count(), 1);
            EXPECT_EQ(Form1->MemoReceive->Lines[0], QStringLiteral("01 "));
        }
        Form1->Button6->Click();
    }
}

// A two-wire adapter hears its own request: the echo and a quick reply come less than 30 ms apart.
TEST_F(WindowTest, WithTheEchoDroppedTheReplyAloneIsShownAndReadAndWithoutItBothAreOneEntry)
{
    const Bytes request = WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
    const Bytes reply = WithCrc({0x01, 0x03, 0x02, 0x00, 0x2A});
    Bytes both = request;
    both.insert(both.end(), reply.begin(), reply.end());
    for (const bool drop : {true, false}) {
        SCOPED_TRACE(drop ? "Echo=drop" : "no option");
        PtyPair pty;
        StartWithPort(9, pty.Path() + (drop ? "\nCOM9.Echo=drop" : ""));
        OpenPort();
        std::thread adapter([&] {
            // Its own request back, and the reply at once: one piece, whatever the scheduling.
            const QByteArray heard = pty.Read(int(request.size()));
            pty.Write(heard + Raw(reply));
        });
        Fill(G03, QStringLiteral("1"), QStringLiteral("0000"), QStringLiteral("1"));
        Form1->ButtonSend_03->Click();
        const bool came =
            WaitFor([] { return Form1->MemoReceive->Lines.Count() == 1; }, std::chrono::milliseconds(3000));
        adapter.join();
        ASSERT_TRUE(came);
        QTest::qWait(100);  // nothing more comes
        ASSERT_EQ(Form1->MemoReceive->Lines.Count(), 1);
        EXPECT_EQ(Form1->MemoReceive->Lines[0], LineOf(drop ? reply : both));
        EXPECT_EQ(Form1->Edit03_RegValue->Text() == QStringLiteral("002A "), drop);
        Form1->Button6->Click();
    }
}

TEST_F(ReceiveOnPty, ABabblingDeviceLeavesTheWindowWorkingAndThePortCanBeClosed)
{
    std::atomic<bool> stop{false};
    std::atomic<bool> babbling{true};
    std::thread device([&] {
        const QByteArray chunk(4096, '\x55');                     // more than the poller takes: never a quiet moment
        const auto end = std::chrono::steady_clock::now() + 20s;  // should the test fail
        while (!stop && std::chrono::steady_clock::now() < end) {
            pty_.TryWrite(chunk);
            std::this_thread::sleep_for(1ms);
        }
        babbling = false;
    });
    // Frames come out while the line babbles: a frame ends 30 ms after its 256th byte.
    EXPECT_TRUE(WaitFor([] { return Form1->MemoReceive->Lines.Count() >= 2; }));
    // The click waits for the frame it comes in, a whole frame's time at the most.
    QTimer::singleShot(0, [] { Form1->Button6->Click(); });
    EXPECT_TRUE(WaitFor([] { return !Form1->ZuCommDevice1->Active(); }));
    const bool closedWhileBabbling = babbling;
    stop = true;
    device.join();
    EXPECT_TRUE(closedWhileBabbling);  // the click ran while the line was still busy
    EXPECT_TRUE(Form1->Button4->Enabled());
    EXPECT_TRUE(WaitForTicks(2));  // whatever was still open has been shown
    const int entries = Form1->MemoReceive->Lines.Count();
    EXPECT_GT(entries, 1);
    for (int i = 0; i < entries; ++i) {
        // 1 to 256 bytes: the frame open as the port closed is shown once the line is quiet.
        const QString line = Form1->MemoReceive->Lines[i];
        EXPECT_TRUE(line.size() >= 3 && line.size() <= 768 && line == QStringLiteral("55 ").repeated(line.size() / 3))
            << line.left(12).toStdString() << "... " << line.size();
    }
}

// At 110 bit/s a frame ends only after 319 ms of silence: the test writes the second half of a
// reply well within it, however busy the machine.
class ReceiveAt110 : public ReceiveOnPty {
protected:
    ReceiveAt110() { baud_ = "0"; }
    // The first half of the reply has been taken into an open frame.
    void StartReply()
    {
        pty_.Write(Raw({0x01, 0x03, 0x04, 0x00}));
        ASSERT_TRUE(WaitFor([] { return Form1->Receiver().FrameOpen(); }, std::chrono::milliseconds(3000)));
    }
    void EndReply() { pty_.Write(Raw({0x0A, 0x01, 0xF4, 0xDA, 0x26})); }
    const QString replyLine = LineOf({0x01, 0x03, 0x04, 0x00, 0x0A, 0x01, 0xF4, 0xDA, 0x26});
};

TEST_F(ReceiveAt110, AReadClickedWhileAReplyArrivesGoesOutOnlyOnceTheReplyHasEndedAndBeenShown)
{
    Fill(G03, QStringLiteral("1"), QStringLiteral("0000"), QStringLiteral("2"));
    StartReply();
    QTest::mouseClick(Form1->ButtonSend_03, Qt::LeftButton);
    EndReply();
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), 0);  // nothing on the line while the reply comes
    const Bytes request = WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x02});
    QByteArray sent;
    bool shownFirst = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            sent += pty_.ReadUntilQuiet(std::chrono::milliseconds(0));
            // By the time its first byte is on the line, the whole reply is in the log.
            if (!sent.isEmpty() && !shownFirst)
                shownFirst = Form1->MemoReceive->Lines.Count() == 1 && Form1->MemoReceive->Lines[0] == replyLine;
            return sent.size() >= qsizetype(request.size());
        },
        std::chrono::milliseconds(5000)));
    EXPECT_TRUE(shownFirst);
    EXPECT_EQ(sent, Raw(request));
    // The reply came before the request: it does not fill the field the request blanked.
    EXPECT_EQ(Form1->Edit03_RegValue->Text(), QStringLiteral(" "));
}

TEST_F(ReceiveAt110, ClearClickedWhileAFrameArrivesLeavesTheLogEmpty)
{
    StartReply();
    QTest::mouseClick(Form1->ButtonClrReceiveData, Qt::LeftButton);
    EndReply();
    ASSERT_TRUE(WaitFor([] { return !Form1->Receiver().FrameOpen() && UserActions().WaitingCount() == 0; },
                        std::chrono::milliseconds(5000)));
    EXPECT_EQ(Form1->MemoReceive->Lines.Count(), 0);
}

TEST_F(ReceiveAt110, ClosingThePortWhileAFrameArrivesWaitsForItAndTheNextOpenStartsAfresh)
{
    StartReply();
    QTest::mouseClick(Form1->Button6, Qt::LeftButton);
    EXPECT_TRUE(Form1->ZuCommDevice1->Active());  // the close waits for the frame
    EndReply();
    ASSERT_TRUE(WaitFor([] { return !Form1->ZuCommDevice1->Active(); }));
    ASSERT_EQ(Form1->MemoReceive->Lines.Count(), 1);
    EXPECT_EQ(Form1->MemoReceive->Lines[0], replyLine);  // whole, before the port closed
    OpenPort();
    pty_.Write(Raw({0x7E}));
    ASSERT_TRUE(WaitFor([] { return Form1->MemoReceive->Lines.Count() == 2; }));
    EXPECT_EQ(Form1->MemoReceive->Lines[1], QStringLiteral("7E "));
}

TEST_F(ReceiveOnPty, APortClosedOrSwitchedUnderAnOpenFrameNeverGivesAnEntryOfTwoOpens)
{
    PtyPair other;
    Form1->Timer1->SetEnabled(false);  // the test makes the calls
    const auto poll = [](PollCall call = PollCall::Tick) { ReceiveFromPort(call); };
    for (const bool switchPort : {false, true}) {
        SCOPED_TRACE(switchPort ? "switched" : "closed and opened again");
        Form1->MemoReceive->Lines.Clear();
        pty_.Write(Raw({0x01, 0x03}));
        ASSERT_TRUE(WaitFor([] { return Form1->ZuCommDevice1->InQueueCount() == 2; }));
        poll();  // the frame is open
        ASSERT_EQ(Form1->MemoReceive->Lines.Count(), 0);
        // Below the user's actions, as a lost line or a wait that ran out would do it.
        Form1->ZuCommDevice1->SetActive(false);
        if (switchPort) {
            PutFile(SettingsFile(), "[Ports]\nCOM9=" + pty_.Path() + "\nCOM10=" + other.Path() + "\n");
            Form1->ZuCommDevice1->SetPortNo(10);
        }
        Form1->ZuCommDevice1->SetActive(true);
        PtyPair& now = switchPort ? other : pty_;
        now.Write(Raw({0xAA, 0xBB}));
        ASSERT_TRUE(WaitFor([] { return Form1->ZuCommDevice1->InQueueCount() == 2; }));
        poll(PollCall::WakeUp);
        ASSERT_TRUE(WaitFor(
            [&] {
                poll();
                return Form1->MemoReceive->Lines.Count() == 2;
            },
            std::chrono::milliseconds(3000)));
        EXPECT_EQ(Form1->MemoReceive->Lines[0], QStringLiteral("01 03 "));
        EXPECT_EQ(Form1->MemoReceive->Lines[1], QStringLiteral("AA BB "));
    }
}

class ReadsFromASlave : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        StartWithPort(9, QByteArray::fromStdString(peer_.TerminalPath()));
        OpenPort();
    }
    // Sends with the group's button and waits for the reply's line.
    void Request(TButton* button)
    {
        const int before = Form1->MemoReceive->Lines.Count();
        button->Click();
        ASSERT_TRUE(
            WaitFor([&] { return Form1->MemoReceive->Lines.Count() == before + 1; }, std::chrono::milliseconds(3000)));
    }
    ModbusPeer peer_;
};

TEST_F(ReadsFromASlave, EachReadGroupShowsTheSlavesData)
{
    for (const SlaveRead& r : FreshSlaveReads()) ExpectSlaveRead(r);
}

TEST_F(ReadsFromASlave, AWriteIsReadBackAndAnExceptionLeavesTheBlank)
{
    Form1->Edit06_485Addr->SetText(QStringLiteral("1"));
    Form1->Edit06_RegAddr->SetText(QStringLiteral("0005"));
    Form1->Edit06_RegValue->SetText(QStringLiteral("1234"));
    Request(Form1->ButtonSend_06);
    EXPECT_EQ(Form1->MemoReceive->Lines[0], LineOf(WithCrc({0x01, 0x06, 0x00, 0x05, 0x12, 0x34})));
    EXPECT_EQ(peer_.Holding(5), 0x1234);

    Form1->Edit03_485Addr->SetText(QStringLiteral("1"));
    Form1->Edit03_RegAddr->SetText(QStringLiteral("0005"));
    Form1->Edit03_RegNum->SetText(QStringLiteral("1"));
    Request(Form1->ButtonSend_03);
    EXPECT_EQ(Form1->Edit03_RegValue->Text(), QStringLiteral("1234 "));

    Form1->Edit03_RegAddr->SetText(QStringLiteral("03E8"));  // beyond the slave's 1000 registers
    Request(Form1->ButtonSend_03);
    EXPECT_EQ(Form1->MemoReceive->Lines[2], LineOf(WithCrc({0x01, 0x83, 0x02})));
    EXPECT_EQ(Form1->Edit03_RegValue->Text(), QStringLiteral(" "));
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), 3);
}

}  // namespace
