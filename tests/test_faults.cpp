// Faults on purpose: the line dropped in the middle of a reply, and errors thrown from every
// kind of event handler of the real window.
#include "support/frames.h"
#include "support/groups.h"
#include "support/hooks.h"
#include "support/loopback_socket.h"
#include "support/pty_pair.h"
#include "support/wait.h"
#include "support/window_fixture.h"
#include "window/Receive.h"

#include <QCloseEvent>
#include <QTest>
#include <atomic>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A serial device server of the test's own on 127.0.0.1 whose slave's replies are cut: to each
// request the first 12 bytes of a 25-byte 03H reply, then a reset (SO_LINGER 0); it takes the
// next connection at once.
class CuttingServer {
public:
    CuttingServer()
    {
        if (listen(socket_.Fd(), 4) != 0) return;
        thread_ = std::thread([this] {
            const QByteArray part = QByteArray::fromHex("01031400010002000300040005");
            while (!stop_) {
                const int client = accept4(socket_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) return;
                client_ = client;
                char request[8];
                for (qsizetype got = 0; got < 8;) {
                    const ssize_t n = read(client, request + got, size_t(8 - got));
                    if (n <= 0) break;
                    got += n;
                }
                [[maybe_unused]] const ssize_t w = send(client, part.constData(), 12, MSG_NOSIGNAL);
                const linger reset{1, 0};
                setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                client_ = -1;
                close(client);
            }
        });
    }
    ~CuttingServer()
    {
        stop_ = true;
        shutdown(socket_.Fd(), SHUT_RDWR);
        if (const int client = client_; client >= 0) shutdown(client, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
    }
    QByteArray Entry() const { return "tcp://127.0.0.1:" + QByteArray::number(socket_.Port()); }

private:
    Socket socket_;
    std::atomic<int> client_{-1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Reads while the server cuts each reply and resets, then a close from the window system at a
// moment anywhere in what follows: every close ends the window, its settings saved.
TEST_F(WindowTest, EveryCloseAfterAConnectionResetInTheMiddleOfAReplyEndsTheWindowWithItsSettingsSaved)
{
    CuttingServer server;
    std::mt19937 random(38);
    std::uniform_int_distribution<int> after(0, 1200);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        StartWithPort(1, server.Entry());
        OpenPort();
        Fill(G03, QStringLiteral("1"), QStringLiteral("0000"), QStringLiteral("10"));
        for (int read = 0; read < 3; ++read) {
            Form1->ButtonSend_03->Click();
            QTest::qWait(250);
        }
        QTest::qWait(after(random));
        Form1->Edit03_RegAddr->SetText(QString::number(trial));  // what the save must keep
        QCloseEvent close;                                       // as the window system sends it
        QCoreApplication::sendEvent(Form1->windowHandle(), &close);
        ASSERT_TRUE(WaitFor([] { return !Form1->isVisible(); }, std::chrono::milliseconds(8000)));
        EXPECT_TRUE(ReadSettings().contains("RegAddr=" + QByteArray::number(trial))) << ReadSettings().toStdString();
    }
}

class LineDrop : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        StartWithPort(9, pty_.Path());
        OpenPort();
    }
    PtyPair pty_;
};

TEST_F(LineDrop, TheOtherEndClosedInTheMiddleOfAReplyShowsThePartOnceAndClosesThePort)
{
    // The five bytes are all in before the line drops: no tick takes some of them meanwhile.
    Form1->Timer1->SetEnabled(false);
    pty_.Write(QByteArray("\x01\x03\x04\x00\x0A", 5));  // five of nine bytes
    ASSERT_TRUE(WaitFor([] { return Form1->ZuCommDevice1->InQueueCount() == 5; }));
    Form1->Timer1->SetEnabled(true);
    pty_.CloseMaster();
    ASSERT_TRUE(WaitFor([] { return Form1->MemoReceive->Lines.Count() == 1; }, std::chrono::milliseconds(3000)));
    EXPECT_EQ(Form1->MemoReceive->Lines[0], QStringLiteral("01 03 04 00 0A "));
    EXPECT_EQ(Form1->Edit03_RegValue->Text(), QString());  // 5 bytes: no data between header and CRC
    // The port closes by itself once what came before is read, in its own time.
    EXPECT_TRUE(WaitFor([] { return !Form1->ZuCommDevice1->Active(); }, std::chrono::milliseconds(3000)));
    EXPECT_TRUE(WaitForTicks(3));  // more ticks: nothing more, nothing hangs
    EXPECT_EQ(Form1->MemoReceive->Lines.Count(), 1);
    Fill(G03, QStringLiteral("1"), QStringLiteral("0000"), QStringLiteral("1"));
    Form1->ButtonSend_03->Click();
    EXPECT_EQ(Form1->LabelPort->Caption(), QStringLiteral("请首先打开串口!"));
}

TEST_F(LineDrop, TheLineDroppedWhileAFrameIsOpenEndsThatFrameAsItStandsOnce)
{
    Form1->Timer1->SetEnabled(false);  // the test makes the calls, on its own clock
    pty_.Write(QByteArray("\x01\x03\x02", 3));
    ASSERT_TRUE(WaitFor([] { return Form1->ZuCommDevice1->InQueueCount() == 3; }));
    std::uint32_t now = 0;
    int taken = 0;
    const auto dropAfterThird = [&](std::uint8_t& byte, std::uint32_t& arrival) {
        const bool got = ReadRxByte(byte);
        if (got && ++taken == 3) pty_.CloseMaster();  // the frame is open as the line goes
        if (got)
            arrival = now;
        else
            ++now;
        return got;
    };
    const auto clock = [&] { return now; };
    ReceiveFrames(dropAfterThird, clock);
    EXPECT_EQ(Form1->MemoReceive->Lines.Count(), 0);  // still open: the call did not wait for the line
    // The reads after the loss find nothing more, and the port closes once they are done.
    ASSERT_TRUE(WaitFor([] {
        std::uint8_t byte;
        EXPECT_FALSE(ReadRxByte(byte));
        return !Form1->ZuCommDevice1->Active();
    }));
    ReceiveFrames(dropAfterThird, clock, PollCall::WakeUp);
    ASSERT_EQ(Form1->MemoReceive->Lines.Count(), 1);
    EXPECT_EQ(Form1->MemoReceive->Lines[0], QStringLiteral("01 03 02 "));
    EXPECT_LT(now, 31u);  // at once, not at the silence: the port it came from is closed
    ReceiveFrames(dropAfterThird, clock);
    EXPECT_EQ(Form1->MemoReceive->Lines.Count(), 1);
}

TEST_F(WindowTest, AnErrorFromAnyKindOfHandlerIsShownAndTheWindowGoesOn)
{
    MessageCapture boxes;
    Form1->Show();

    // Click: a conversion error.
    Fill(G03, QStringLiteral("x"), QStringLiteral("0000"), QStringLiteral("1"));
    Form1->LabelPort->SetCaption(QStringLiteral("ok"));
    Form1->Button4->SetEnabled(true);
    Form1->ZuCommDevice1->SetPortName(QStringLiteral("COM300"));  // open fails into its own box
    Form1->Button4->Click();

    // Tick: the timer's handler throws once, then ticks on as before.
    const TNotifyEvent tick = Form1->Timer1->OnTimer;
    int ticks = 0;
    Form1->Timer1->OnTimer = [&](TObject* s) {
        if (++ticks == 1) throw std::runtime_error("tick failed");
        tick(s);
    };
    ASSERT_TRUE(WaitFor([&] { return ticks >= 3; }, std::chrono::milliseconds(3000)));
    Form1->Timer1->OnTimer = tick;

    // Close: the save fails, the window stays.
    {
        HookGuard hooks;
        hooks->beforeCommit = [](QIODevice&) { throw std::runtime_error("disk"); };
        EXPECT_FALSE(Form1->close());
    }
    EXPECT_TRUE(Form1->isVisible());

    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("COM300")));
    EXPECT_EQ(boxes.boxes[1].text, QStringLiteral("tick failed."));
    EXPECT_EQ(boxes.boxes[1].icon, TMsgIcon::Error);
    EXPECT_TRUE(boxes.boxes[2].text.startsWith(QStringLiteral("Unable to write to ")));

    // Still working: the clear button, the edits, a close that now succeeds.
    Form1->MemoSend->Lines.Add(QStringLiteral("AA "));
    Form1->ButtonClrSendData->Click();
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), 0);
    EXPECT_TRUE(Form1->close());

    // Create: the window is made all the same and works.
    DestroyWindow();
    FailingCreate<TForm1>* form = nullptr;
    Application->CreateForm(form);
    Form1 = form;
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(boxes.boxes.size(), 4u);
    EXPECT_EQ(boxes.boxes[3].text, QStringLiteral("create event fails."));
    form->EditSend->SetText(QStringLiteral("01"));
    form->ButtonSend->Click();  // port closed: no visible effect, no error
    EXPECT_EQ(boxes.boxes.size(), 4u);
}

}  // namespace
