// The poll in the traffic window against the virtual slave: the counting register rises in the
// panel and on the chart with every request answered; a silent address is all loss; a cycle that
// cannot be built or sent stops the poll with its message once; a server that goes away counts
// cycles as not sent until it is back, and the poll goes on by itself.

#include "support/groups.h"
#include "support/slave_program.h"
#include "support/window_fixture.h"
#include "window/ChartSamples.h"
#include "window/ChartView.h"
#include "window/PollPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <set>

namespace {

class PollWindow : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_FALSE(slave_.Path().isEmpty()) << "rtu-slave did not start";
    }
    void Start(const QByteArray& device, const QByteArray& traffic = "[Traffic]\nReplyTimeout=150\n")
    {
        WriteSettings("[Main]\nPortNo=1\n" + traffic + "[Ports]\nCOM1=" + device + "\n");
        Restart();
        Form1->Show();
    }
    // The panel set to poll `group` every `ms`, `count` times (0: until stopped), and started.
    PollPanel* Poll(Group group, int ms, int count)
    {
        PollPanel* panel = Form1->ShowTrafficView()->Poll();
        panel->Request()->setCurrentIndex(int(group));
        panel->Interval()->setValue(ms);
        panel->UntilStopped()->setChecked(count == 0);
        if (count) panel->Count()->setValue(count);
        panel->StartButton()->click();
        return panel;
    }
    static bool Ended() { return !Form1->Poll().Running(); }
    SlaveProgram slave_;
};

TEST_F(PollWindow, HoldingRegister100RisesInThePanelAndOnTheChartWithEveryRequestAnswered)
{
    Start(slave_.Path());
    OpenPort();
    Fill(G03, QStringLiteral("1"), QStringLiteral("0064"), QStringLiteral("1"));
    PollPanel* panel = Poll(G03, 200, 0);
    EXPECT_FALSE(panel->StartButton()->isEnabled());
    std::set<QString> shown;
    WaitFor(
        [&] {
            if (panel->ValueList()->count() == 1) shown.insert(panel->ValueList()->item(0)->text());
            return false;
        },
        std::chrono::milliseconds(3200));
    panel->StopButton()->click();
    ASSERT_TRUE(Ended());
    ASSERT_TRUE(WaitFor([] { return !Form1->Poll().Loop().Busy(); }, std::chrono::milliseconds(2000)))
        << "the exchange under way at the stop ends";
    // The register counts once a second: three readings or more, in decimal, with its address.
    ASSERT_GE(shown.size(), 3u);
    std::vector<int> numbers;
    for (const QString& text : shown) {
        ASSERT_TRUE(text.startsWith(QLatin1String("100: "))) << text.toStdString();
        bool decimal = false;
        numbers.push_back(text.mid(5).toInt(&decimal, 10));
        EXPECT_TRUE(decimal) << text.toStdString();
    }
    std::sort(numbers.begin(), numbers.end());
    EXPECT_GE(numbers.back() - numbers.front(), 2);
    const modbus::PollStats& stats = Form1->Poll().Stats();
    EXPECT_GE(stats.requests, 12u);
    EXPECT_LE(stats.requests, 18u) << "every 200 ms, not piled up";
    EXPECT_EQ(stats.replies, stats.requests);
    EXPECT_EQ(stats.missing, 0u);
    EXPECT_TRUE(stats.AllGood());
    EXPECT_TRUE(panel->StatisticsText().contains(QStringLiteral("No reply: 0")))
        << panel->StatisticsText().toStdString();
    // The chart has a sample of each reply, rising as the register does.
    const ChartSamples& samples = Form1->Poll().Samples();
    ASSERT_EQ(samples.Series(), 1);
    EXPECT_EQ(samples.Name(0), QStringLiteral("100"));
    ASSERT_EQ(samples.Count(), stats.replies);
    EXPECT_FALSE(ChartSamples::IsGap(samples.Value(0, 0)));
    EXPECT_GE(samples.Value(0, samples.Count() - 1) - samples.Value(0, 0), 2.0f);
    for (std::size_t i = 1; i < samples.Count(); ++i) EXPECT_GE(samples.WallMs(i), samples.WallMs(i - 1));
    EXPECT_TRUE(panel->Chart()->Csv().startsWith("time,100\n"));
    // Each cycle was a click: its line in the send log, the value field as the click fills it.
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), int(stats.requests));
    EXPECT_EQ(Form1->MemoSend->Lines[0], QStringLiteral("01 03 00 64 00 01 C5 D5 "));
    EXPECT_EQ(Form1->Edit03_RegValue->Text().trimmed().size(), 4);
    // The statistics stay after the stop.
    EXPECT_TRUE(panel->StatisticsText().contains(QStringLiteral("Requests: %1").arg(stats.requests)));
}

TEST_F(PollWindow, ASilentAddressIsAllLossWithARowForEachMissingReply)
{
    Start(slave_.Path());
    OpenPort();
    Fill(G04, QStringLiteral("9"), QStringLiteral("0000"), QStringLiteral("2"));  // no slave 9 on the line
    Poll(G04, 100, 4);
    ASSERT_TRUE(WaitFor(Ended, std::chrono::milliseconds(5000)));
    const modbus::PollStats& stats = Form1->Poll().Stats();
    EXPECT_EQ(stats.requests, 4u);
    EXPECT_EQ(stats.missing, 4u);
    EXPECT_EQ(stats.LossPercent(), 100.0);
    EXPECT_FALSE(stats.AllGood());
    const modbus::TrafficLog& log = Form1->Traffic().Log();
    int none = 0;
    for (std::size_t i = 0; i < log.Count(); ++i) none += log.Row(i).direction == modbus::TrafficDirection::Missing;
    EXPECT_EQ(none, 4);
    // The chart has gaps where the replies were missing, never values.
    const ChartSamples& samples = Form1->Poll().Samples();
    for (std::size_t i = 0; i < samples.Count(); ++i) EXPECT_TRUE(ChartSamples::IsGap(samples.Value(0, i)));
}

TEST_F(PollWindow, ACycleThatCannotBeBuiltOrSentStopsThePollAndSaysSoOnce)
{
    Start(slave_.Path());
    OpenPort();
    const struct {
        const char* name;
        Group group;
        QString third;
        const char* box;  // its text, or none
    } cases[] = {
        {"a field that does not convert", G03, QStringLiteral("zz"), "'zz' is not a valid integer value"},
        {"a frame too long", Free, QString(512, u'1'), "数据过长,最多255字节!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(c.group, QStringLiteral("1"), QStringLiteral("0000"), c.third);
        const int sent = Form1->MemoSend->Lines.Count();
        MessageCapture boxes;
        Poll(c.group, 10, 0);
        WaitFor([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_TRUE(Ended());
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_TRUE(boxes.boxes[0].text.startsWith(QString::fromUtf8(c.box))) << boxes.boxes[0].text.toStdString();
        EXPECT_EQ(Form1->MemoSend->Lines.Count(), sent) << "nothing went out";
    }
    // With the port closed, a read group says so in the status line, as its click does.
    Form1->Button6->Click();
    Fill(G03, QStringLiteral("1"), QStringLiteral("0000"), QStringLiteral("1"));
    MessageCapture boxes;
    Poll(G03, 10, 0);
    WaitFor([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(Ended());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Form1->LabelPort->Caption(), QStringLiteral("请首先打开串口!"));
    EXPECT_EQ(Form1->Poll().Loop().CyclesDone(), 1u);
}

// Each pixel column draws what its samples hold, and nothing where the replies were missing.
TEST(Chart, AGapOfMissingRepliesDrawsNothingAndTheRestDraws)
{
    ChartSamples samples;
    samples.Reset({QStringLiteral("100")});
    for (int i = 0; i < 86'400; ++i) {
        const float v = float(i % 1000);
        samples.Add(1'800'000'000'000 + std::int64_t(i) * 100, i >= 30'000 && i < 60'000 ? nullptr : &v);
    }
    ChartView view(samples, nullptr);
    view.resize(900, 300);
    view.SetSpan(ChartView::Span::All);
    QImage image(view.size(), QImage::Format_RGB32);
    view.render(&image);
    // The series' colour, column by column across the plot's middle height.
    const QRgb colour = qRgb(0x1F, 0x77, 0xB4);
    auto drawn = [&](int x) {
        for (int y = 40; y < image.height() - 40; ++y)
            if (image.pixel(x, y) == colour) return true;
        return false;
    };
    int left = 0, right = 0, middle = 0;
    const int plotLeft = image.width() - 8 - 840;  // well inside the plot, whatever the label width
    for (int x = plotLeft; x < image.width() - 20; ++x) {
        const double at = double(x - plotLeft) / double(image.width() - 20 - plotLeft);
        if (at < 0.3)
            left += drawn(x);
        else if (at > 0.40 && at < 0.62)
            middle += drawn(x);
        else if (at > 0.72)
            right += drawn(x);
    }
    EXPECT_GT(left, 100);
    EXPECT_GT(right, 100);
    EXPECT_EQ(middle, 0) << "no line across the missing replies";
    const QByteArray csv = view.Csv();
    EXPECT_TRUE(csv.startsWith("time,100\n"));
    EXPECT_EQ(csv.count('\n'), 86'401);
    EXPECT_TRUE(csv.contains(",999\n"));
    EXPECT_TRUE(csv.contains(":00.000,\n") || csv.contains("0,\n")) << "a gap is an empty field";
}

// The format of each group's values is kept once chosen: a file of someone who never chose keeps
// no such lines, a value that is none of ours stays until a choice is made, and a choice shows
// in the traffic view's decoding at once.
TEST_F(PollWindow, EachGroupsFormatIsKeptInTheSettingsOnlyOnceChosen)
{
    WriteSettings("[Main]\nPortNo=1\n");
    Restart();
    SaveSettings(*Form1);
    EXPECT_FALSE(ReadSettings().contains("[Values]"));

    WriteSettings("[Main]\nPortNo=1\n[Values]\n04=mystery\n02=hex\n");
    Restart();
    const modbus::TrafficLog& log = Form1->Traffic().Log();
    EXPECT_EQ(log.ValueChoiceOf(2).format, modbus::ValueFormat::Hex);
    EXPECT_EQ(log.ValueChoiceOf(4).format, modbus::ValueFormat::Unsigned16) << "not ours: the default";
    PollPanel* panel = Form1->ShowTrafficView()->Poll();
    EXPECT_EQ(panel->FormatOf(2)->currentText(), QStringLiteral("hex"));
    QComboBox* registers = panel->FormatOf(3);
    const int floats = registers->findText(QStringLiteral("float CDAB"));
    ASSERT_GE(floats, 0);
    registers->setCurrentIndex(floats);
    emit registers->activated(floats);
    EXPECT_EQ(log.ValueChoiceOf(3).format, modbus::ValueFormat::Float32);
    SaveSettings(*Form1);
    const QByteArray saved = ReadSettings();
    EXPECT_TRUE(saved.contains("03=float-cdab")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("04=mystery")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("02=hex")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("01=")) << saved.toStdString();
    Restart();
    EXPECT_EQ(Form1->Traffic().Log().ValueChoiceOf(3).order, modbus::WordOrder::CDAB);
}

// A device server that goes away and comes back on the same address.
using PollOverTcp = WindowTest;

TEST_F(PollOverTcp, WhileTheServerIsGoneCyclesAreNotSentAndThePollGoesOnOnceItIsBack)
{
    auto server = std::make_unique<SlaveProgram>(QString(), QStringList{"--tcp", "127.0.0.1:0"});
    const QByteArray entry = server->Path();
    ASSERT_TRUE(entry.startsWith("tcp://127.0.0.1:"));
    StartWithPort(1, entry);
    OpenPort();
    Fill(G03, QStringLiteral("1"), QStringLiteral("0064"), QStringLiteral("1"));
    PollPanel* panel = Form1->ShowTrafficView()->Poll();
    panel->Request()->setCurrentIndex(int(G03));
    panel->Interval()->setValue(100);
    panel->UntilStopped()->setChecked(true);
    panel->StartButton()->click();
    const modbus::PollStats& stats = Form1->Poll().Stats();
    ASSERT_TRUE(WaitFor([&] { return stats.replies >= 3; }, std::chrono::milliseconds(3000)));
    server.reset();  // the server goes: the connection drops
    ASSERT_TRUE(WaitForOther([&] { return stats.notSent >= 3; }, std::chrono::milliseconds(5000)));
    EXPECT_TRUE(Form1->Poll().Running());
    const std::uint64_t before = stats.replies;
    server = std::make_unique<SlaveProgram>(QString(), QStringList{"--tcp", QString::fromLatin1(entry.mid(6))});
    ASSERT_EQ(server->Path(), entry);
    EXPECT_TRUE(WaitForOther([&] { return stats.replies >= before + 3; }, std::chrono::milliseconds(8000)));
    EXPECT_TRUE(Form1->Poll().Running());
    panel->StopButton()->click();
}

}  // namespace
