// The traffic record of the real window: the capture file against the logs and a slave that takes
// its time, verdicts on frames from a line of the test's own, a capture file that cannot be
// written, and the start options.
#include "frames.h"
#include "groups.h"
#include "pty_pair.h"
#include "slave_program.h"
#include "window_fixture.h"

#include "window/Settings.h"
#include "window/StartOptions.h"

#include <QFile>
#include <QTest>

namespace {

QStringList CaptureRows(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList rows = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!rows.isEmpty() && rows.last().isEmpty()) rows.removeLast();
    return rows;
}

QString Column(const QString& row, int index)
{
    return row.split(u',').value(index);
}

class TrafficWindow : public WindowTest {
protected:
    void TearDown() override
    {
        SetStartOptions(StartOptions());
        SetSettingsFileOverride(String());
        WindowTest::TearDown();
    }
    QString CapturePath() const { return folder_.filePath(QStringLiteral("capture.csv")); }
    void Read03(const char* slave, const char* address, const char* count)
    {
        Fill(G03, QString::fromLatin1(slave), QString::fromLatin1(address), QString::fromLatin1(count));
        Form1->ButtonSend_03->Click();
    }
    bool WaitForRows(int rows, int ms = 3000)
    {
        return QTest::qWaitFor([&] { return int(Form1->Traffic().Log().Count()) >= rows; }, ms);
    }
};

TEST_F(TrafficWindow, TheCaptureFileMatchesTheLogsAndTimesASlowSlave)
{
    SlaveProgram slave(QString(), {QStringLiteral("--delay"), QStringLiteral("40")});
    ASSERT_FALSE(slave.Path().isEmpty());
    PutFile(CapturePath(), "");  // an empty file gets the header too
    StartWithPort(1, slave.Path());
    ASSERT_TRUE(Form1->Traffic().StartCapture(CapturePath()));
    OpenPort();
    const struct {
        const char *slave, *address, *count;
    } reads[] = {{"1", "0000", "2"}, {"1", "03E8", "1"}, {"1", "0010", "3"}};
    int lines = 0;
    for (const auto& r : reads) {
        Read03(r.slave, r.address, r.count);
        ++lines;
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form1->MemoReceive->Lines.Count() == lines; }, 3000));
    }
    ASSERT_TRUE(WaitForRows(6));
    const QStringList rows = CaptureRows(CapturePath());
    ASSERT_EQ(rows.size(), 7) << rows.join(u'\n').toStdString();
    EXPECT_EQ(rows[0], QStringLiteral("time,direction,bytes,length,gap_ms,reply_ms,crc,decoded"));
    for (int i = 0; i < lines; ++i) {
        SCOPED_TRACE(i);
        const QString sent = rows[1 + 2 * i], received = rows[2 + 2 * i];
        EXPECT_EQ(Column(sent, 1), QStringLiteral("TX"));
        EXPECT_EQ(Column(sent, 2) + u' ', Form1->MemoSend->Lines[i]);
        EXPECT_EQ(Column(received, 1), QStringLiteral("RX"));
        EXPECT_EQ(Column(received, 2) + u' ', Form1->MemoReceive->Lines[i]);
        EXPECT_EQ(Column(received, 3).toInt(), Form1->MemoReceive->Lines[i].size() / 3);
        EXPECT_EQ(Column(received, 6), QStringLiteral("ok"));
        const double reply = Column(received, 5).toDouble();
        EXPECT_GE(reply, 40.0) << received.toStdString();
        EXPECT_LE(reply, 43.0) << received.toStdString();
        EXPECT_EQ(Column(received, 4), Column(received, 5)) << "the gap before a reply is its reply time";
        EXPECT_TRUE(QDateTime::fromString(Column(sent, 0), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).isValid());
    }
    EXPECT_EQ(Column(rows[4], 7), QStringLiteral("slave 1: exception 02 illegal data address (03 read holding "
                                                 "registers)"));
    const auto& counts = Form1->Traffic().Log().Counts();
    EXPECT_EQ(counts.requests, 3u);
    EXPECT_EQ(counts.replies, 3u);
    EXPECT_EQ(counts.exceptions, 1u);
    EXPECT_EQ(counts.crcErrors, 0u);

    // A slave that does not answer: a row of its own once the timeout has run out.
    Form1->Traffic().Log().SetReplyTimeoutMs(150);
    Read03("9", "0000", "1");
    ASSERT_TRUE(WaitForRows(8));
    const QStringList after = CaptureRows(CapturePath());
    ASSERT_EQ(after.size(), 9);
    EXPECT_TRUE(after[8].endsWith(QLatin1String(",NONE,,0,,,,no reply within 150 ms"))) << after[8].toStdString();
    EXPECT_EQ(Form1->Traffic().Log().Counts().missing, 1u);
    // The same file again: appended to, no second header.
    Restart();
    ASSERT_TRUE(Form1->Traffic().StartCapture(CapturePath()));
    EXPECT_EQ(CaptureRows(CapturePath()).size(), 9);
}

TEST_F(TrafficWindow, ABadCrcAndAFrameNobodyAskedFor)
{
    PtyPair line;
    StartWithPort(1, line.Path());
    OpenPort();
    // Another master's request and its slave's reply: no reply time for either.
    line.Write(QByteArray::fromHex("010300000001840A"));
    ASSERT_TRUE(WaitForRows(1));
    Read03("1", "0000", "1");
    ASSERT_EQ(line.Read(8), QByteArray::fromHex("010300000001840A"));
    line.Write(QByteArray::fromHex("010302002A399C"));  // one bit off in the CRC
    ASSERT_TRUE(WaitForRows(3));
    const modbus::TrafficLog& log = Form1->Traffic().Log();
    EXPECT_EQ(log.DirectionText(log.Row(0)), QStringLiteral("RX"));
    EXPECT_TRUE(log.ReplyText(log.Row(0)).isEmpty());
    EXPECT_EQ(log.DirectionText(log.Row(1)), QStringLiteral("TX"));
    EXPECT_EQ(log.CrcText(log.Row(2)), QStringLiteral("bad"));
    EXPECT_FALSE(log.ReplyText(log.Row(2)).isEmpty());
    EXPECT_EQ(log.Counts().crcErrors, 1u);
    EXPECT_EQ(Form1->MemoReceive->Lines.Count(), 2) << "the log has both, as ever";
}

TEST_F(TrafficWindow, ACaptureFileThatCannotBeWrittenSaysSoAndTheWindowWorksOn)
{
    PtyPair line;
    StartWithPort(1, line.Path());
    MessageCapture boxes;
    const QString path = folder_.filePath(QStringLiteral("no/such/folder/capture.csv"));
    EXPECT_FALSE(Form1->Traffic().StartCapture(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes.empty(); }, 2000));
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Cannot write the capture file ") + path))
        << boxes.boxes[0].text.toStdString();
    OpenPort();
    Read03("1", "0000", "1");
    ASSERT_EQ(line.Read(8), QByteArray::fromHex("010300000001840A"));
    line.Write(QByteArray::fromHex("010302002A399B"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form1->MemoReceive->Lines.Count() == 1; }, 3000));
    EXPECT_EQ(Form1->Edit03_RegValue->Text(), QStringLiteral("002A "));
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(TrafficWindow, StartOptionsAloneAndTogether)
{
    PtyPair line;
    WriteSettings("[Main]\nPortNo=2\nBaud=6\n[Ports]\nCOM3=" + line.Path() + "\n");
    const QString other = folder_.filePath(QStringLiteral("other.ini"));
    PutFile(other, "[Main]\nPortNo=4\nBaud=2\n[03H]\n485Addr=7\n[Traffic]\nReplyTimeout=250\n[Ports]\nCOM3=" +
                       line.Path() + "\n");
    const struct {
        const char* name;
        bool settings;
        std::optional<int> port, baud;
        const char* label;
        const char* addr;
    } cases[] = {
        {"none", false, {}, {}, "当前串口:COM2 波特率: 9600", ""},
        {"--port", false, 3, {}, "当前串口:COM3 波特率: 9600", ""},
        {"--baud", false, {}, br19200, "当前串口:COM2 波特率: 19200", ""},
        {"--settings", true, {}, {}, "当前串口:COM4 波特率: 600", "7"},
        {"all three", true, 3, br2400, "当前串口:COM3 波特率: 2400", "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartOptions options;
        options.portNo = c.port;
        options.baudIndex = c.baud;
        SetStartOptions(options);
        SetSettingsFileOverride(c.settings ? other : String());
        Restart();
        EXPECT_EQ(Form1->LabelPort->Caption(), QString::fromUtf8(c.label));
        EXPECT_EQ(Form1->Edit03_485Addr->Text(), QString::fromLatin1(c.addr));
        EXPECT_EQ(Form1->Traffic().Log().ReplyTimeoutMs(), c.settings ? 250u : 1000u);
    }
    // The close saves what is in force, into the file it read.
    const QByteArray usual = ReadSettings();
    Form1->Edit03_485Addr->SetText(QStringLiteral("9"));
    Form1->Traffic().Log().SetReplyTimeoutMs(300);
    SaveSettings(*Form1);  // as the close does
    EXPECT_EQ(ReadSettings(), usual);
    const QByteArray saved = FileContent(other);
    EXPECT_TRUE(saved.contains("PortNo=3\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("Baud=4\n"));
    EXPECT_TRUE(saved.contains("485Addr=9\n"));
    EXPECT_TRUE(saved.contains("[Traffic]\nReplyTimeout=300\n"));
}

TEST_F(TrafficWindow, OpenAtStartAndItsFailure)
{
    PtyPair line;
    WriteSettings("[Main]\nPortNo=3\n[Ports]\nCOM3=" + line.Path() + "\nCOM4=" + folder_.filePath("gone").toUtf8() +
                  "\n");
    StartOptions options;
    options.open = true;
    SetStartOptions(options);
    Restart();
    Form1->Show();
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->ZuCommDevice1->Active(); }, 2000));
    EXPECT_FALSE(Form1->Button4->Enabled());

    MessageCapture boxes;
    options.portNo = 4;
    SetStartOptions(options);
    Restart();
    Form1->Show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes.empty(); }, 2000));
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Serial port: \"COM4\" - Cannot open COM port")))
        << boxes.boxes[0].text.toStdString();
    EXPECT_FALSE(Form1->ZuCommDevice1->Active());
    EXPECT_TRUE(Form1->Button4->Enabled());
}

TEST_F(TrafficWindow, AFileWithoutTheTimeoutIsSavedAsBefore)
{
    WriteSettings("[Main]\nPortNo=1\n");
    Restart();
    SaveSettings(*Form1);
    EXPECT_FALSE(ReadSettings().contains("[Traffic]"));
}

}  // namespace
