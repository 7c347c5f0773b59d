// The address scan in the real window, from the traffic window's scan panel, against a bus of
// slaves at 1, 17 and 42 behind one pseudo-terminal (42 answers with exception 02): what is
// found, what the traffic record holds, the rates taken in turn and given back, a cancel, and a
// closed port.

#include "support/frames.h"
#include "support/pty_pair.h"
#include "support/slave_bus.h"
#include "support/window_fixture.h"

#include "window/ScanPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <atomic>
#include <thread>

namespace {

class ScanWindow : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        StartWithPort(1, line_.Path());
        OpenPort();
        panel_ = Form1->ShowTrafficView()->Scan();
    }
    // A timeout of its own for each probe: a dead address costs that.
    void Fill(int from, int to, int timeoutMs)
    {
        panel_->From()->setValue(from);
        panel_->To()->setValue(to);
        panel_->AutomaticTimeout()->setChecked(false);
        panel_->Timeout()->setValue(timeoutMs);
    }
    void CheckRates(std::initializer_list<int> rates)
    {
        for (int i = 0; i < panel_->Rates()->count(); ++i) {
            QListWidgetItem* item = panel_->Rates()->item(i);
            const int rate = item->data(Qt::UserRole).toInt();
            item->setCheckState(std::count(rates.begin(), rates.end(), rate) ? Qt::Checked : Qt::Unchecked);
        }
    }
    bool WaitForEnd(int ms)
    {
        return WaitFor([] { return !Form1->Scan().Running(); }, std::chrono::milliseconds(ms));
    }
    QStringList Events() const
    {
        const modbus::TrafficLog& log = Form1->Traffic().Log();
        QStringList events;
        for (std::size_t i = 0; i < log.Count(); ++i)
            if (log.Row(i).direction == modbus::TrafficDirection::Event) events << log.Decoded(log.Row(i));
        return events;
    }
    PtyPair line_;
    ScanPanel* panel_ = nullptr;
};

TEST_F(ScanWindow, ABusWithThreeSlavesIsFoundWholeAndEveryProbeIsInTheRecord)
{
    SlaveBus bus(line_.Master(), {{1, false}, {17, false}, {42, true}});
    Fill(1, 247, 60);
    panel_->StartButton()->click();
    EXPECT_TRUE(Form1->Scan().Running());
    EXPECT_FALSE(panel_->StartButton()->isEnabled());
    ASSERT_TRUE(WaitForEnd(60000));
    panel_->Refresh();
    const std::vector<ScanFind>& found = Form1->Scan().Found();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].address, 1);
    EXPECT_EQ(found[1].address, 17);
    EXPECT_EQ(found[2].address, 42);
    EXPECT_FALSE(found[0].exception);
    EXPECT_TRUE(found[2].exception);
    ASSERT_EQ(panel_->Found()->topLevelItemCount(), 3);
    EXPECT_EQ(panel_->Found()->topLevelItem(2)->text(3), QStringLiteral("exception 02 illegal data address"));
    EXPECT_EQ(panel_->Found()->topLevelItem(0)->text(1), QStringLiteral("115200"));
    EXPECT_EQ(panel_->Progress()->value(), 247);
    EXPECT_TRUE(Form1->Scan().Completed());
    // Each probe is an exchange like any other.
    const modbus::TrafficCounts& counts = Form1->Traffic().Log().Counts();
    EXPECT_EQ(counts.requests, 247u);
    EXPECT_EQ(counts.replies, 3u);
    EXPECT_EQ(counts.missing, 244u);
    EXPECT_EQ(counts.exceptions, 1u);
    EXPECT_EQ(bus.Requests(), 247);
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), 247);
    EXPECT_EQ(Form1->MemoSend->Lines[16], QStringLiteral("11 03 00 00 00 01 86 9A "));
    // The record's own timeout is the user's again, and the port the same, still open.
    EXPECT_EQ(Form1->Traffic().Log().ReplyTimeoutMs(), modbus::TrafficLog::kDefaultReplyTimeoutMs);
    EXPECT_EQ(Form1->ZuCommDevice1->State(), PortState::Open);

    panel_->CopyFound();
    const QString csv = QApplication::clipboard()->text();
    const QStringList lines = csv.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << csv.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("address,rate,reply_ms,answer"));
    EXPECT_TRUE(lines[1].startsWith(QLatin1String("1,115200,"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QLatin1String(",reply")));
    EXPECT_TRUE(lines[3].startsWith(QLatin1String("42,115200,")));
    EXPECT_TRUE(lines[3].endsWith(QLatin1String(",exception 02 illegal data address")));
    const QString path = folder_.filePath(QStringLiteral("devices.csv"));
    ASSERT_TRUE(panel_->SaveFound(path));
    EXPECT_EQ(QString::fromUtf8(FileContent(path)), csv);
}

TEST_F(ScanWindow, EachRateIsTakenInTurnAndThePortsOwnComesBack)
{
    SlaveBus bus(line_.Master(), {{2, false}});
    Fill(1, 3, 60);
    CheckRates({9600, 19200});
    panel_->StartButton()->click();
    ASSERT_TRUE(WaitForEnd(10000));
    const std::vector<ScanFind>& found = Form1->Scan().Found();
    ASSERT_EQ(found.size(), 2u) << "the line of a pseudo-terminal has no rate: both find it";
    EXPECT_EQ(found[0].rate, 9600);
    EXPECT_EQ(found[1].rate, 19200);
    EXPECT_EQ(Form1->ZuCommDevice1->BaudRate(), 115200);
    EXPECT_EQ(Form1->ZuCommDevice1->State(), PortState::Open);
    const QStringList events = Events();
    ASSERT_EQ(events.size(), 4) << events.join(u'|').toStdString();
    EXPECT_EQ(events[1], QStringLiteral("settings COM1: 9600 8N1"));
    EXPECT_EQ(events[2], QStringLiteral("settings COM1: 19200 8N1"));
    EXPECT_EQ(events[3], QStringLiteral("settings COM1: 115200 8N1"));
}

// A scan that ends with a reply gives the port its own framing back: by the ticks, a request and
// its reply that come together are one line of the receive log again.
TEST_F(ScanWindow, AScanThatEndsWithAReplyGivesThePortItsFramingBack)
{
    {
        SlaveBus bus(line_.Master(), {{3, false}});
        Fill(1, 3, 60);
        panel_->StartButton()->click();
        ASSERT_TRUE(WaitForEnd(10000));
        ASSERT_EQ(Form1->Scan().Found().size(), 1u);
    }
    const int before = Form1->MemoReceive->Lines.Count();
    line_.Write(WithCrcRaw(QByteArray::fromHex("030300000002")) + WithCrcRaw(QByteArray::fromHex("030304002A002B")));
    ASSERT_TRUE(WaitFor([&] { return Form1->MemoReceive->Lines.Count() > before; }, std::chrono::milliseconds(3000)));
    WaitForTicks(3);
    EXPECT_EQ(Form1->MemoReceive->Lines.Count(), before + 1);
}

// A line that echoes each probe back is no device at any address: an echo is not a reply.
TEST_F(ScanWindow, AnEchoOrAnotherAddresssFrameIsNoFind)
{
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        while (!stop) {
            const QByteArray got = line_.Read(8, std::chrono::milliseconds(50));
            if (got.size() == 8) line_.Write(got);
        }
    });
    Fill(1, 4, 60);
    panel_->StartButton()->click();
    const bool ended = WaitForEnd(10000);
    stop = true;
    echo.join();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(Form1->Scan().Found().empty());
    EXPECT_EQ(Form1->Traffic().Log().Counts().requests, 4u);
}

TEST_F(ScanWindow, ACancelStopsWithinAProbeAndGivesTheRateBack)
{
    Fill(1, 247, 200);
    CheckRates({9600});
    panel_->StartButton()->click();
    ASSERT_TRUE(WaitFor([] { return Form1->Traffic().Log().Counts().requests >= 2; }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(Form1->ZuCommDevice1->BaudRate(), 9600);
    panel_->CancelButton()->click();
    // The probe under way ends at its timeout, no later, and none follows.
    ASSERT_TRUE(WaitForEnd(1000));
    const std::uint64_t sent = Form1->Traffic().Log().Counts().requests;
    EXPECT_LE(sent, 3u);
    WaitFor([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(Form1->Traffic().Log().Counts().requests, sent);
    EXPECT_FALSE(Form1->Scan().Completed());
    EXPECT_EQ(Form1->ZuCommDevice1->BaudRate(), 115200);
    EXPECT_TRUE(panel_->StartButton()->isEnabled());
}

TEST_F(ScanWindow, AClosedPortOrABadRangeIsSaidAndNothingIsSent)
{
    MessageCapture boxes;
    Fill(10, 5, 20);
    panel_->StartButton()->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.contains(QLatin1String("247"))) << boxes.boxes[0].text.toStdString();
    Form1->Button6->Click();
    Fill(1, 5, 20);
    panel_->StartButton()->click();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, QStringLiteral("请首先打开串口!"));
    EXPECT_FALSE(Form1->Scan().Running());
    EXPECT_EQ(Form1->Traffic().Log().Counts().requests, 0u);
}

}  // namespace
