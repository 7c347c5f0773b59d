// Each port's framing in the window: by default the timer's ticks cut what waits between two
// of them as one frame, as always; under Framing=line or modbus another master's request and its
// reply that come together are two frames, in the receive log, the traffic record and the value
// field; and a frame is taken as its bytes come, with no tick of the timer.

#include "support/frames.h"
#include "support/pty_pair.h"
#include "support/window_fixture.h"

#include <QByteArray>

namespace {

// A frame as the receive log shows it.
QString LogLine(const QByteArray& frame)
{
    return QString::fromLatin1(frame.toHex(' ').toUpper()) + u' ';
}

const QByteArray kTheirRequest = WithCrcRaw(QByteArray::fromHex("030300000002"));
const QByteArray kTheirReply = WithCrcRaw(QByteArray::fromHex("030304002A002B"));

class FramingWindow : public WindowTest {
protected:
    void Start(const char* framing)
    {
        QByteArray options;
        if (*framing) options = "COM1.Framing=" + QByteArray(framing) + "\n";
        WriteSettings("[Main]\nPortNo=1\n[Ports]\nCOM1=" + line_.Path() + "\n" + options);
        Restart();
        Form1->Show();
        OpenPort();
    }
    PtyPair line_;
};

TEST_F(FramingWindow, AnotherMastersRequestAndReplyThatComeTogetherAreTwoFramesOnlyByTheLine)
{
    const struct {
        const char* framing;
        int lines;
    } cases[] = {{"", 1}, {"ticks", 1}, {"line", 1}, {"modbus", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.framing ? c.framing : "no Framing line");
        Start(c.framing);
        // Both in one write: no gap between them at all.
        line_.Write(kTheirRequest + kTheirReply);
        int waitThen = -1;  // what a click would wait for, the moment the last frame shows
        ASSERT_TRUE(WaitFor(
            [&] {
                if (Form1->MemoReceive->Lines.Count() < c.lines) return false;
                waitThen = Form1->Receiver().Wait().ms;
                return true;
            },
            std::chrono::milliseconds(3000)));
        WaitForTicks(4);
        ASSERT_EQ(Form1->MemoReceive->Lines.Count(), c.lines);
        if (c.lines == 2) {
            // The reply ended by its length: the line is free 3.5 characters after its last byte,
            // one millisecond at 115200 bit/s, not a silence later.
            EXPECT_LE(waitThen, 1);
            EXPECT_EQ(Form1->MemoReceive->Lines[0], LogLine(kTheirRequest));
            EXPECT_EQ(Form1->MemoReceive->Lines[1], LogLine(kTheirReply));
            EXPECT_EQ(Form1->Edit03_RegValue->Text(), QStringLiteral("002A 002B "));
            const modbus::TrafficLog& log = Form1->Traffic().Log();
            ASSERT_EQ(log.Count(), 3u);
            EXPECT_EQ(log.DirectionText(log.Row(0)), QStringLiteral("EVENT")) << "the line's opening";
            EXPECT_EQ(log.CrcText(log.Row(1)), QStringLiteral("ok"));
            EXPECT_EQ(log.CrcText(log.Row(2)), QStringLiteral("ok"));
            // Another master's exchange, paired: its request named, its reply timed from it.
            EXPECT_EQ(log.Decoded(log.Row(1)), QStringLiteral("request to slave 3: 03 read holding registers 0-1"));
            EXPECT_EQ(log.ReplyText(log.Row(2)), QStringLiteral("0.0"));
            EXPECT_EQ(log.Decoded(log.Row(2)), QStringLiteral("slave 3: 03 read holding registers 0-1: 42, 43"));
            EXPECT_EQ(log.Counts().theirRequests, 1u);
            EXPECT_EQ(log.Counts().theirReplies, 1u);
        } else {
            EXPECT_EQ(Form1->Traffic().Log().Counts().crcErrors, 1u) << "glued together, as the ticks take them";
        }
    }
}

TEST_F(FramingWindow, UnderTheLinesFramingsAFrameIsTakenWithoutATickOfTheTimer)
{
    for (const char* framing : {"line", "modbus"}) {
        SCOPED_TRACE(framing);
        Start(framing);
        Form1->Timer1->SetEnabled(false);
        line_.Write(kTheirRequest);
        EXPECT_TRUE(WaitFor([] { return Form1->MemoReceive->Lines.Count() == 1; }, std::chrono::milliseconds(3000)));
        line_.Write(kTheirReply);
        EXPECT_TRUE(WaitFor([] { return Form1->MemoReceive->Lines.Count() == 2; }, std::chrono::milliseconds(3000)));
        Form1->Timer1->SetEnabled(true);
    }
    // The ticks' framing takes nothing without them.
    Start("");
    Form1->Timer1->SetEnabled(false);
    line_.Write(kTheirRequest);
    WaitFor([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(Form1->MemoReceive->Lines.Count(), 0);
    Form1->Timer1->SetEnabled(true);
    EXPECT_TRUE(WaitFor([] { return Form1->MemoReceive->Lines.Count() == 1; }, std::chrono::milliseconds(3000)));
}

}  // namespace
