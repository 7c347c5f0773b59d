// Receiving through the real window: the ticks of Timer1, the receive log, the value fields,
// and whole reads against a libmodbus slave.
#include "modbus/Response.h"
#include "frames.h"
#include "modbus_peer.h"
#include "pty_pair.h"
#include "serial/Receive.h"
#include "window_fixture.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <atomic>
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
    const struct {
        Bytes frame;
        int field;  // 0 to 3 for 01H to 04H, -1 for none
        const char* text;
    } cases[] = {
        {{0x11, 0x03, 0x06, 0x02, 0x2B, 0x00, 0x00, 0x00, 0x64, 0xC8, 0xBA}, 2, "022B 0000 0064 "},
        {{0x01, 0x03, 0x04, 0x00, 0x0A, 0x01, 0xF4, 0xDA, 0x26}, 2, "000A 01F4 "},
        {{0x11, 0x01, 0x03, 0xCD, 0x6B, 0x05, 0x40, 0x12}, 0, "CD6B 05"},
        {{0x01, 0x01, 0x01, 0x05, 0x91, 0x8B}, 0, "05"},
        {{0x11, 0x04, 0x02, 0x00, 0x0A, 0xF8, 0xF4}, 3, "000A "},
        {{0x01, 0x02, 0x02, 0x0D, 0x01, 0x7C, 0xE8}, 1, "0D01 "},
        {{0x01, 0x03, 0x00, 0x20, 0xF0}, 2, ""},
        {{0x01, 0x04, 0x00}, 3, ""},
        {{0x01, 0x83, 0x02, 0xC0, 0xF1}, -1, ""},
        {{0x01, 0x06, 0x00, 0x01, 0x00, 0x03, 0x98, 0x0B}, -1, ""},
        {{0x01, 0x05, 0x00, 0x00, 0xFF, 0x00, 0x8C, 0x3A}, -1, ""},
        {{0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x41, 0xC8}, -1, ""},
        {{0x01, 0x81, 0x01, 0x81, 0x90}, -1, ""},
        {{0x01, 0x84, 0x01, 0x81, 0x90}, -1, ""},
    };
    for (const auto& c : cases) {
        for (TEdit* e : ValueFields()) e->SetText(QStringLiteral("keep"));
        std::memcpy(RxBuffer, c.frame.data(), c.frame.size());
        ParseResponse(RxBuffer, int(c.frame.size()));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(ValueFields()[size_t(i)]->Text(), i == c.field ? QString::fromLatin1(c.text) : QStringLiteral("keep"))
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
    QTest::qWait(250);  // real ticks too
    EXPECT_EQ(Form1->MemoReceive->Lines.Count(), 0);
}

TEST(Ticks, TheTickIsMillisecondsAndElapsedSurvivesTheWrap)
{
    const std::uint32_t a = TickNow();
    std::this_thread::sleep_for(20ms);
    const std::uint32_t e = TickElapsed(a);
    EXPECT_GE(e, 20u);
    EXPECT_LT(e, 5000u);
    EXPECT_GE(TickElapsed(TickNow() - 40u), 40u);  // start before now, even across 0
    EXPECT_LT(TickElapsed(TickNow() - 40u), 5000u);
}

class ReceiveOnPty : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        StartWithPort(9, QByteArray::fromStdString(pty_.SlavePath()), QByteArray("Baud=") + baud_ + "\n");
        OpenPort();
    }
    const char* baud_ = "12";
    PtyPair pty_;
};

TEST_F(ReceiveOnPty, AReplyBetweenTwoTicksIsOneEntryAndFillsItsField)
{
    const Bytes reply = {0x01, 0x03, 0x04, 0x00, 0x0A, 0x01, 0xF4, 0xDA, 0x26};
    pty_.Write(QByteArray(reinterpret_cast<const char*>(reply.data()), qsizetype(reply.size())));
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->MemoReceive->Lines.Count() == 1; }, 3000));
    EXPECT_EQ(Form1->MemoReceive->Lines[0], LineOf(reply));
    EXPECT_EQ(Form1->MemoReceive->Lines[0].size(), 27);
    EXPECT_EQ(Form1->Edit03_RegValue->Text(), QStringLiteral("000A 01F4 "));
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), 0);
}

class ReceiveAt300 : public ReceiveOnPty {
protected:
    ReceiveAt300() { baud_ = "1"; }
};

TEST_F(ReceiveAt300, AReplyPacedAt300BitPerSecondIsOneFrame)
{
    EXPECT_EQ(Form1->ZuCommDevice1->BaudRate(), 300);
    const Bytes reply = {0x01, 0x03, 0x02, 0x00, 0x07, 0xF9, 0x86};
    std::thread device([&] {
        for (std::uint8_t b : reply) {
            pty_.Write(QByteArray(1, char(b)));
            std::this_thread::sleep_for(33ms);  // one character at 300 bit/s
        }
    });
    // The poller sees the reply arrive byte by byte: a 30 ms silence would cut it.
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->MemoReceive->Lines.Count() >= 1; }, 3000));
    device.join();
    QTest::qWait(500);
    ASSERT_EQ(Form1->MemoReceive->Lines.Count(), 1);
    EXPECT_EQ(Form1->MemoReceive->Lines[0], LineOf(reply));
    EXPECT_EQ(Form1->Edit03_RegValue->Text(), QStringLiteral("0007 "));
}

TEST_F(ReceiveOnPty, ABabblingDeviceLeavesTheWindowWorkingAndThePortCanBeClosed)
{
    std::atomic<bool> babbling{true};
    std::atomic<bool> closedWhileBabbling{false};
    std::thread device([&] {
        const QByteArray chunk(4096, '\x55');  // more than the poller takes: never a quiet moment
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            pty_.TryWrite(chunk);
            std::this_thread::sleep_for(1ms);
        }
        babbling = false;
    });
    QTimer::singleShot(1000, [&] {
        Form1->Button6->Click();
        closedWhileBabbling = babbling && !Form1->ZuCommDevice1->Active();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !babbling; }, 15000));
    device.join();
    EXPECT_TRUE(closedWhileBabbling);  // the click ran long before the line fell quiet
    EXPECT_TRUE(Form1->Button4->Enabled());
    const int entries = Form1->MemoReceive->Lines.Count();
    EXPECT_GT(entries, 1);
    for (int i = 0; i < entries; ++i) {
        EXPECT_LE(Form1->MemoReceive->Lines[i].size(), 768);
        EXPECT_TRUE(Form1->MemoReceive->Lines[i].startsWith(QStringLiteral("55 55 ")));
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form1->MemoReceive->Lines.Count() == before + 1; }, 3000));
    }
    ModbusPeer peer_;
};

TEST_F(ReadsFromASlave, EachReadGroupShowsTheSlavesData)
{
    const struct {
        TEdit *slave, *address, *quantity, *value;
        TButton* button;
        const char* regAddr;
        const char* count;
        Bytes reply;
        const char* text;
    } cases[] = {
        {Form1->Edit03_485Addr, Form1->Edit03_RegAddr, Form1->Edit03_RegNum, Form1->Edit03_RegValue, Form1->ButtonSend_03,
         "0000", "10",
         WithCrc({0x01, 0x03, 0x14, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9}),
         "0000 0001 0002 0003 0004 0005 0006 0007 0008 0009 "},
        {Form1->Edit04_485Addr, Form1->Edit04_RegAddr, Form1->Edit04_RegNum, Form1->Edit04_RegValue, Form1->ButtonSend_04,
         "0010", "2", WithCrc({0x01, 0x04, 0x04, 0x03, 0xF8, 0x03, 0xF9}), "03F8 03F9 "},
        {Form1->Edit01_485Addr, Form1->Edit01_RegAddr, Form1->Edit01_RegNum, Form1->Edit01_RegValue, Form1->ButtonSend_01,
         "0000", "10", WithCrc({0x01, 0x01, 0x02, 0x49, 0x02}), "4902 "},
        {Form1->Edit02_485Addr, Form1->Edit02_RegAddr, Form1->Edit02_RegNum, Form1->Edit02_RegValue, Form1->ButtonSend_02,
         "0000", "9", WithCrc({0x01, 0x02, 0x02, 0x55, 0x01}), "5501 "},
        {Form1->Edit01_485Addr, Form1->Edit01_RegAddr, Form1->Edit01_RegNum, Form1->Edit01_RegValue, Form1->ButtonSend_01,
         "0003", "3", WithCrc({0x01, 0x01, 0x01, 0x01}), "01"},  // coils 3, 4, 5: on, off, off
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        c.slave->SetText(QStringLiteral("1"));
        c.address->SetText(QString::fromLatin1(c.regAddr));
        c.quantity->SetText(QString::fromLatin1(c.count));
        Request(c.button);
        EXPECT_EQ(Form1->MemoReceive->Lines[Form1->MemoReceive->Lines.Count() - 1], LineOf(c.reply));
        EXPECT_EQ(c.value->Text(), QString::fromLatin1(c.text));
    }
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
