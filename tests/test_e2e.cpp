// The whole road of a request: the virtual slave program runs as a process of its own, and the
// real window drives every group and the free command against it.
#include "support/event_probe.h"
#include "support/fake_usb.h"
#include "support/frames.h"
#include "support/groups.h"
#include "support/seams.h"
#include "support/slave_program.h"
#include "support/slave_reads.h"
#include "support/window_fixture.h"

#include "SlaveData.h"
#include "support/wait.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <modbus/modbus.h>
#include <optional>
#include <thread>

namespace {

class EndToEnd : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_FALSE(slave_.Path().isEmpty()) << "rtu-slave did not start";
        StartWithPort(1, slave_.Path());
        OpenPort();
    }
    SlaveProgram slave_;
};

// The same slave behind a serial device server: raw RTU over TCP, COM1 mapped to it.
class OverTcp : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(slave_.Path().startsWith("tcp://127.0.0.1:")) << "rtu-slave --tcp did not start";
        StartWithPort(1, slave_.Path());
    }
    SlaveProgram slave_{QString(), {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0")}};
};

class EndToEndOverTcp : public OverTcp {
protected:
    void SetUp() override
    {
        OverTcp::SetUp();
        OpenPort();
    }
};

struct Step {
    Group group;
    const char *slave, *address, *third;
    Bytes request;  // without its CRC
    Bytes reply;    // without its CRC
    TEdit* value;
    const char* text;
};

void EveryGroupAndTheFreeCommand()
{
    for (const SlaveRead& r : FreshSlaveReads()) ExpectSlaveRead(r);
    if (::testing::Test::HasFailure()) return;

    TForm1* f = Form1;
    // clang-format off
    const Step steps[] = {
        {G05, "1", "0001", "FF00", {0x01, 0x05, 0x00, 0x01, 0xFF, 0x00}, {0x01, 0x05, 0x00, 0x01, 0xFF, 0x00}, nullptr, ""},
        {G01, "1", "0000", "3", {0x01, 0x01, 0x00, 0x00, 0x00, 0x03}, {0x01, 0x01, 0x01, 0x03}, f->Edit01_RegValue,
         "03"},  // coil 1 is on now
        {G06, "1", "0005", "1234", {0x01, 0x06, 0x00, 0x05, 0x12, 0x34}, {0x01, 0x06, 0x00, 0x05, 0x12, 0x34}, nullptr, ""},
        {G10, "1", "0010", "0001 0002 0003", {0x01, 0x10, 0x00, 0x10, 0x00, 0x03, 0x06, 0, 1, 0, 2, 0, 3},
         {0x01, 0x10, 0x00, 0x10, 0x00, 0x03}, nullptr, ""},
        {FreeCrc, "", "", "01 03 00 05 00 01", {0x01, 0x03, 0x00, 0x05, 0x00, 0x01}, {0x01, 0x03, 0x02, 0x12, 0x34},
         f->Edit03_RegValue, "1234 "},
        {G03, "1", "03E8", "1", {0x01, 0x03, 0x03, 0xE8, 0x00, 0x01}, {0x01, 0x83, 0x02}, f->Edit03_RegValue, " "},
    };
    // clang-format on
    int lines = Form1->MemoReceive->Lines.Count();
    for (const Step& s : steps) {
        SCOPED_TRACE(LineOf(s.request).toStdString());
        Fill(s.group, QString::fromLatin1(s.slave), QString::fromLatin1(s.address), QString::fromLatin1(s.third));
        FieldsOf(s.group).button->Click();
        ++lines;
        ASSERT_TRUE(
            WaitForOther([&] { return Form1->MemoReceive->Lines.Count() == lines; }, std::chrono::milliseconds(3000)));
        EXPECT_EQ(Form1->MemoSend->Lines[lines - 1], LineOf(WithCrc(s.request)));
        EXPECT_EQ(Form1->MemoReceive->Lines[lines - 1], LineOf(WithCrc(s.reply)));
        if (s.value) {
            EXPECT_EQ(s.value->Text(), QString::fromLatin1(s.text));
        }
    }
    // The free command without a CRC of its own: the text carries one.
    const Bytes request = WithCrc({0x01, 0x03, 0x00, 0x10, 0x00, 0x03});
    Form1->EditSend->SetText(LineOf(request));
    Form1->ButtonSend->Click();
    ASSERT_TRUE(
        WaitForOther([&] { return Form1->MemoReceive->Lines.Count() == lines + 1; }, std::chrono::milliseconds(3000)));
    EXPECT_EQ(Form1->MemoSend->Lines[lines], LineOf(request));
    EXPECT_EQ(Form1->Edit03_RegValue->Text(), QStringLiteral("0001 0002 0003 "));
    EXPECT_EQ(Form1->LabelPort->Caption(), QStringLiteral("当前串口:COM1 波特率: 115200"));
}

TEST_F(EndToEnd, EveryGroupAndTheFreeCommandAgainstTheSlaveProgram)
{
    EveryGroupAndTheFreeCommand();
}

TEST_F(EndToEndOverTcp, EveryGroupAndTheFreeCommandAgainstTheSlaveProgram)
{
    EveryGroupAndTheFreeCommand();
}

// A server slow to take the connection: the open returns at once, the window repaints and its
// timers run while it waits, and a read clicked meanwhile goes out once the port is open.
TEST_F(OverTcp, TheWindowGoesOnWhileAConnectionIsMadeAndAReadClickedMeanwhileGoesOutOnceOpen)
{
    SeamGuard seams;
    seams->beforeConnect = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); };
    const SlaveRead& read = FreshSlaveReads()[0];
    Fill(read.group, QStringLiteral("1"), QString::fromLatin1(read.address), QString::number(read.count));
    const int sent = Form1->MemoSend->Lines.Count();
    EventProbe probe(Form1);
    bool timerRan = false, sentEarly = false;
    int paintsWhileOpening = 0;
    QTimer::singleShot(100, [&] { timerRan = Form1->ZuCommDevice1->State() == PortState::Opening; });
    QTimer::singleShot(300, [] { Form1->LabelPort->update(); });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (Form1->ZuCommDevice1->State() == PortState::Opening && Form1->MemoSend->Lines.Count() != sent)
            sentEarly = true;
    });
    watch.start(20);

    EXPECT_EQ(probe.Beneath([] { Form1->Button4->Click(); }), 0);  // nothing ran inside the open
    ASSERT_EQ(Form1->ZuCommDevice1->State(), PortState::Opening);
    FieldsOf(read.group).button->Click();  // waits for the open
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), sent);
    ASSERT_TRUE(WaitFor(
        [&] {
            if (Form1->ZuCommDevice1->State() == PortState::Opening) paintsWhileOpening = probe.paints;
            return Form1->ZuCommDevice1->Active();
        },
        std::chrono::milliseconds(5000)));
    EXPECT_TRUE(timerRan);
    EXPECT_GT(paintsWhileOpening, 0) << "no paint while the connection was made";
    EXPECT_FALSE(Form1->Button4->Enabled());
    ASSERT_TRUE(WaitForOther([&] { return Form1->MemoReceive->Lines.Count() == 1; }, std::chrono::milliseconds(3000)));
    EXPECT_FALSE(sentEarly);
    ASSERT_EQ(Form1->MemoSend->Lines.Count(), sent + 1);
    EXPECT_EQ(Form1->MemoSend->Lines[sent], LineOf(WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x0A})));
    EXPECT_EQ(Form1->MemoReceive->Lines[0], LineOf(WithCrc(read.reply)));
    EXPECT_EQ(FieldsOf(read.group).value->Text(), QString::fromLatin1(read.text));
}

TEST_F(EndToEnd, AReadAgainBlanksItsFieldAndShowsTheNewReadingNotTheOld)
{
    for (const char* value : {"1111", "2222"}) {
        SCOPED_TRACE(value);
        Fill(G06, QStringLiteral("1"), QStringLiteral("0005"), QString::fromLatin1(value));
        const int lines = Form1->MemoReceive->Lines.Count();
        Form1->ButtonSend_06->Click();
        ASSERT_TRUE(WaitForOther([&] { return Form1->MemoReceive->Lines.Count() == lines + 1; },
                                 std::chrono::milliseconds(3000)));
        Fill(G03, QStringLiteral("1"), QStringLiteral("0005"), QStringLiteral("1"));
        Form1->ButtonSend_03->Click();
        EXPECT_EQ(Form1->Edit03_RegValue->Text(), QStringLiteral(" "));  // until the reply comes
        ASSERT_TRUE(WaitForOther([&] { return Form1->MemoReceive->Lines.Count() == lines + 2; },
                                 std::chrono::milliseconds(3000)));
        EXPECT_EQ(Form1->Edit03_RegValue->Text(), QString::fromLatin1(value) + u' ');
    }
}

TEST_F(EndToEnd, KillingTheSlaveLeavesTheWindowWorkingAndSaysThePortIsClosed)
{
    slave_.Kill();
    // The line hangs up: the port closes by itself, and the timer ticks on.
    ASSERT_TRUE(WaitForOther([] { return !Form1->ZuCommDevice1->Active(); }, std::chrono::milliseconds(3000)));
    EXPECT_TRUE(WaitForTicks(3));
    Fill(G03, QStringLiteral("1"), QStringLiteral("0000"), QStringLiteral("1"));
    Form1->ButtonSend_03->Click();
    EXPECT_EQ(Form1->LabelPort->Caption(), QStringLiteral("请首先打开串口!"));
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), 0);
    Form1->Button6->Click();  // the buttons can be put right without an error
    EXPECT_TRUE(Form1->Button4->Enabled());
    MessageCapture boxes;
    const EnvVar english("LC_ALL", "C");
    Form1->Button4->Click();  // the device is gone: the code 4 box, and why
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Serial port: \"COM1\" - Cannot open COM port"));
    EXPECT_EQ(boxes.boxes[0].details, QStringLiteral("(no such device: %1)").arg(QString::fromUtf8(slave_.Path())));
}

// The adapter pulled and plugged back, as pseudo-terminals have it: the slave stops, and a new
// one comes up on the same mapped link, behind the same USB adapter as sysfs tells it.
class Replug : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(links_.isValid());
        slave_.emplace(link_);
        ASSERT_FALSE(slave_->Path().isEmpty()) << "rtu-slave did not start";
        usb_.PlugIn(link_, "A12345");
        StartWithPort(1, QFile::encodeName(link_));
        OpenPort();
        ExpectSlaveRead(FreshSlaveReads()[0]);
        slave_.reset();  // gone: its line hangs up
        ASSERT_TRUE(WaitForOther([] { return !Form1->ZuCommDevice1->Active(); }, std::chrono::milliseconds(3000)));
    }
    QTemporaryDir links_;
    const QString link_ = links_.filePath(QStringLiteral("usb-FTDI_FT232R_A12345-if00-port0"));
    SeamGuard seams_;
    FakeUsb usb_{seams_};
    std::optional<SlaveProgram> slave_;
};

TEST_F(Replug, TheWindowReadsAgainOnceTheDeviceIsBackWithoutATouch)
{
    // Gone, the window is as it was: the buttons of an open port, and a request is refused.
    EXPECT_TRUE(Form1->Button6->Enabled());
    Fill(G03, QStringLiteral("1"), QStringLiteral("0000"), QStringLiteral("1"));
    Form1->ButtonSend_03->Click();
    EXPECT_EQ(Form1->LabelPort->Caption(), QStringLiteral("请首先打开串口!"));
    slave_.emplace(link_);
    ASSERT_FALSE(slave_->Path().isEmpty());
    usb_.PlugIn(link_, "A12345");
    ASSERT_TRUE(WaitForOther([] { return Form1->ZuCommDevice1->Active(); }, std::chrono::milliseconds(2000)));
    EXPECT_EQ(Form1->LabelPort->Caption(), QStringLiteral("当前串口:COM1 波特率: 115200"));
    ExpectSlaveRead(FreshSlaveReads()[0]);
    Form1->Button6->Click();  // and it closes as any open port
    EXPECT_FALSE(Form1->ZuCommDevice1->Active());
    // The record tells the story: a device goes and comes back, no connection is retried.
    const modbus::TrafficLog& log = Form1->Traffic().Log();
    QStringList events;
    for (std::size_t i = 0; i < log.Count(); ++i)
        if (log.Row(i).direction == modbus::TrafficDirection::Event) events << log.Decoded(log.Row(i));
    ASSERT_EQ(events.size(), 4) << events.join(u'|').toStdString();
    EXPECT_TRUE(events[0].startsWith(QLatin1String("opened COM1 ("))) << events[0].toStdString();
    EXPECT_TRUE(events[1] == QLatin1String("lost COM1") || events[1].startsWith(QLatin1String("lost COM1: ")))
        << events[1].toStdString();
    EXPECT_EQ(events[2], QStringLiteral("back COM1"));
    EXPECT_EQ(events[3], QStringLiteral("closed COM1"));
}

// Another program's pseudo-terminal at the same link, or another adapter: not the device that
// went, and never opened in its place (a pseudo-terminal's number goes to the next one made).
TEST_F(Replug, ANewPseudoTerminalOrAnotherAdapterAtTheSameLinkIsNotOpened)
{
    for (const char* serial : {static_cast<const char*>(nullptr), "B99999"}) {
        SCOPED_TRACE(serial ? "another adapter" : "a pseudo-terminal with no adapter behind it");
        usb_.UnplugAll();
        slave_.emplace(link_);
        ASSERT_FALSE(slave_->Path().isEmpty());
        if (serial) usb_.PlugIn(link_, serial);
        EXPECT_TRUE(WaitForTicks(15));  // a second and a half: six looks
        EXPECT_FALSE(Form1->ZuCommDevice1->Active());
        EXPECT_TRUE(Form1->ZuCommDevice1->WaitingForDevice());
        slave_.reset();
    }
}

// A pseudo-terminal opened with no adapter behind it is never opened again once its other side
// has gone: its number will be another program's.
TEST_F(WindowTest, APseudoTerminalWhoseOtherSideWentIsNotOpenedAgainAtItsLink)
{
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("ttySLAVE"));
    std::optional<SlaveProgram> slave(std::in_place, link);
    ASSERT_FALSE(slave->Path().isEmpty());
    StartWithPort(1, QFile::encodeName(link));
    OpenPort();
    slave.reset();
    ASSERT_TRUE(WaitForOther([] { return !Form1->ZuCommDevice1->Active(); }, std::chrono::milliseconds(3000)));
    slave.emplace(link);  // another program's terminal, at the same link
    ASSERT_FALSE(slave->Path().isEmpty());
    EXPECT_TRUE(WaitForTicks(15));
    EXPECT_FALSE(Form1->ZuCommDevice1->Active());
    EXPECT_TRUE(Form1->ZuCommDevice1->WaitingForDevice());
}

TEST_F(Replug, ClosingThePortWhileTheDeviceIsGoneEndsTheWait)
{
    ASSERT_TRUE(Form1->ZuCommDevice1->WaitingForDevice());
    Form1->Button6->Click();  // no box: an unexpected one fails the test
    EXPECT_FALSE(Form1->ZuCommDevice1->WaitingForDevice());
    EXPECT_TRUE(Form1->Button4->Enabled());
    slave_.emplace(link_);
    ASSERT_FALSE(slave_->Path().isEmpty());
    EXPECT_TRUE(WaitForTicks(10));  // a second: four looks, had it still been looking
    EXPECT_FALSE(Form1->ZuCommDevice1->Active());
}

TEST(SlaveProgramAlone, HoldingRegister100CountsUpOnceASecond)
{
    SlaveProgram slave;
    ASSERT_FALSE(slave.Path().isEmpty());
    modbus_t* ctx = modbus_new_rtu(slave.Path().constData(), 115200, 'N', 8, 1);
    ASSERT_NE(ctx, nullptr);
    modbus_set_slave(ctx, 1);
    ASSERT_EQ(modbus_connect(ctx), 0);
    auto counter = [&] {
        std::uint16_t value = 0;
        EXPECT_EQ(modbus_read_registers(ctx, kCountingRegister, 1, &value), 1) << modbus_strerror(errno);
        return value;
    };
    const std::uint16_t first = counter();
    std::uint16_t now = first;
    EXPECT_TRUE(WaitForOther([&] { return (now = counter()) != first; }, std::chrono::milliseconds(3000)));
    EXPECT_EQ(now, std::uint16_t(first + 1));
    modbus_close(ctx);
    modbus_free(ctx);
}

TEST(SlaveProgramAlone, StopsCleanlyOnSigtermAndRemovesItsLink)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyDEMO"));
    QProcess p;
    p.start(QStringLiteral(RTU_SLAVE_PATH),
            {QStringLiteral("--link"), link, QStringLiteral("--slave"), QStringLiteral("7")});
    ASSERT_TRUE(p.waitForReadyRead(5000));
    EXPECT_EQ(QString::fromUtf8(p.readLine().trimmed()), link);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink());

    QProcess bad;
    bad.start(QStringLiteral(RTU_SLAVE_PATH), {QStringLiteral("--slave"), QStringLiteral("0")});
    ASSERT_TRUE(bad.waitForFinished(5000));
    EXPECT_EQ(bad.exitCode(), 2);
}

// What stands at the link's name and is not a link is someone's: a file, a folder, a device node.
TEST(SlaveProgramAlone, DeletesNothingThatIsNotItsOwnLink)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("notes.txt")), folder = dir.filePath(QStringLiteral("folder"));
    PutFile(file, "keep me\n");
    ASSERT_TRUE(QDir().mkdir(folder));
    for (const QString& path : {file, folder}) {
        SCOPED_TRACE(path.toStdString());
        QProcess p;
        p.start(QStringLiteral(RTU_SLAVE_PATH), {QStringLiteral("--link"), path});
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()),
                  QStringLiteral("rtu-slave: %1 exists and is not a symbolic link; it was left as it is\n").arg(path));
    }
    EXPECT_EQ(FileContent(file), QByteArray("keep me\n"));
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // A link that someone has pointed elsewhere while it ran is not taken away at its end.
    const QString link = dir.filePath(QStringLiteral("ttyDEMO"));
    QProcess p;
    p.start(QStringLiteral(RTU_SLAVE_PATH), {QStringLiteral("--link"), link});
    ASSERT_TRUE(p.waitForReadyRead(5000));
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(file, link));
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), file);

    QProcess version;
    version.start(QStringLiteral(RTU_SLAVE_PATH), {QStringLiteral("--version")});
    ASSERT_TRUE(version.waitForFinished(5000));
    EXPECT_EQ(version.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(version.readAllStandardOutput()).startsWith(QStringLiteral("rtu-slave 1.")));
}

}  // namespace
