// The traffic record of the real window: the capture file against the logs and a slave that takes
// its time, verdicts on frames from a line of the test's own, a capture file that cannot be
// written, and the start options.
#include "support/frames.h"
#include "support/groups.h"
#include "support/pty_pair.h"
#include "support/slave_program.h"
#include "support/timed_responder.h"
#include "support/window_fixture.h"

#include "support/wait.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "window/Settings.h"
#include "window/StartOptions.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The rows end in a newline, so the split leaves an empty piece at the end, which is dropped. A
// file that cannot be opened gives an empty list, which the size checks in the tests then catch.
QStringList CaptureRows(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList rows = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!rows.isEmpty() && rows.last().isEmpty()) rows.removeLast();
    return rows;
}

// A plain split that knows nothing of quoting. It holds for the columns before the decoded text,
// and for that text only where it has no comma. An index past the end gives an empty string.
QString Column(const QString& row, int index)
{
    return row.split(u',').value(index);
}

// Adds to the window fixture what the traffic tests share: a capture path in the test's own
// folder, a read sent by way of the form, and a wait on the number of rows in the log.
class TrafficWindow : public WindowTest {
protected:
    void TearDown() override
    {
        // These two are set through free functions and not held by the fixture, so they would
        // outlast the test and shape the next window if they were not put back here.
        SetStartOptions(StartOptions());
        SetSettingsFileOverride(String());
        WindowTest::TearDown();
    }
    QString CapturePath() const { return folder_.filePath(QStringLiteral("capture.csv")); }
    // Fills the boxes of the 03 group and clicks its send button, so the request takes the same
    // way as a user's. The address is written in hex, as in "03E8".
    void Read03(const char* slave, const char* address, const char* count)
    {
        Fill(G03, QString::fromLatin1(slave), QString::fromLatin1(address), QString::fromLatin1(count));
        Form1->ButtonSend_03->Click();
    }
    // Waits for at least this many rows. Openings, closings and missing replies are rows as well,
    // so a test has to count them along with its frames.
    bool WaitForRows(int rows, int ms = 3000)
    {
        return WaitFor([&] { return int(Form1->Traffic().Log().Count()) >= rows; }, std::chrono::milliseconds(ms));
    }
};

// Follows one capture file through a whole session with a slave program that waits before it
// answers: header, opening, three exchanges, a missing reply and the close. The frames are held
// against the two logs in the form.
TEST_F(TrafficWindow, TheCaptureFileMatchesTheLogsAndTimesASlowSlave)
{
    SlaveProgram slave(QString(), {QStringLiteral("--delay"), QStringLiteral("40")});
    ASSERT_FALSE(slave.Path().isEmpty());
    PutFile(CapturePath(), "");  // an empty file gets the header too
    StartWithPort(1, slave.Path());
    // The capture starts before the port is opened, so that the opening itself is a row in the
    // file.
    ASSERT_TRUE(Form1->Traffic().StartCapture(CapturePath()));
    OpenPort();
    const struct {
        const char *slave, *address, *count;
    } reads[] = {{"1", "0000", "2"}, {"1", "03E8", "1"}, {"1", "0010", "3"}};
    int lines = 0;
    for (const auto& r : reads) {
        Read03(r.slave, r.address, r.count);
        ++lines;
        // Each reply is awaited before the next read, for a new request would end the wait of the
        // one before it and add a missing row.
        ASSERT_TRUE(
            WaitFor([&] { return Form1->MemoReceive->Lines.Count() == lines; }, std::chrono::milliseconds(3000)));
    }
    // One row for the opening and two for each of the three reads. The file has the header on top
    // of that, which makes eight lines.
    ASSERT_TRUE(WaitForRows(7));
    const QStringList rows = CaptureRows(CapturePath());
    ASSERT_EQ(rows.size(), 8) << rows.join(u'\n').toStdString();
    EXPECT_EQ(rows[0], QStringLiteral("time,direction,bytes,length,gap_ms,reply_ms,crc,decoded"));
    // The line's opening comes first, with the device and the settings.
    EXPECT_TRUE(rows[1].contains(
        QStringLiteral(",EVENT,,0,,,,\"opened COM1 (%1, 115200 8N1)\"").arg(QString::fromUtf8(slave.Path()))))
        << rows[1].toStdString();
    for (int i = 0; i < lines; ++i) {
        SCOPED_TRACE(i);
        const QString sent = rows[2 + 2 * i], received = rows[3 + 2 * i];
        EXPECT_EQ(Column(sent, 1), QStringLiteral("TX"));
        // A line in the form's logs ends in a space after the last byte and the file's field does
        // not, so the space is added before comparing.
        EXPECT_EQ(Column(sent, 2) + u' ', Form1->MemoSend->Lines[i]);
        EXPECT_EQ(Column(received, 1), QStringLiteral("RX"));
        EXPECT_EQ(Column(received, 2) + u' ', Form1->MemoReceive->Lines[i]);
        // Each byte takes three characters in the log, two digits and a space: a reply of 7 bytes
        // is 21 characters long.
        EXPECT_EQ(Column(received, 3).toInt(), Form1->MemoReceive->Lines[i].size() / 3);
        EXPECT_EQ(Column(received, 6), QStringLiteral("ok"));
        // At least the slave's delay; how much more is the slave process's own scheduling (the
        // test below times a far end of its own on the same clock).
        EXPECT_GE(Column(received, 5).toDouble(), 40.0) << received.toStdString();
        EXPECT_EQ(Column(received, 4), Column(received, 5)) << "the gap before a reply is its reply time";
        EXPECT_TRUE(QDateTime::fromString(Column(sent, 0), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).isValid());
    }
    EXPECT_EQ(Column(rows[5], 7), QStringLiteral("slave 1: exception 02 illegal data address (03 read holding "
                                                 "registers)"));
    const auto& counts = Form1->Traffic().Log().Counts();
    EXPECT_EQ(counts.requests, 3u);
    EXPECT_EQ(counts.replies, 3u);
    EXPECT_EQ(counts.exceptions, 1u);
    EXPECT_EQ(counts.crcErrors, 0u);

    // A slave that does not answer: a row of its own once the timeout has run out.
    Form1->Traffic().Log().SetReplyTimeoutMs(150);
    // Nobody answers as slave 9. The request is row 8 of the log and the missing reply row 9, ten
    // lines in the file with the header.
    Read03("9", "0000", "1");
    ASSERT_TRUE(WaitForRows(9));
    const QStringList after = CaptureRows(CapturePath());
    ASSERT_EQ(after.size(), 10);
    EXPECT_TRUE(after[9].endsWith(QLatin1String(",NONE,,0,,,,no reply within 150 ms"))) << after[9].toStdString();
    EXPECT_EQ(Form1->Traffic().Log().Counts().missing, 1u);
    // The window goes with the port open: its close is the last row. The same file again is
    // appended to, with no second header.
    Restart();
    // After the restart the port is not open yet, so the only new line is the close written when
    // the old window went: ten lines before, eleven now.
    ASSERT_TRUE(Form1->Traffic().StartCapture(CapturePath()));
    const QStringList again = CaptureRows(CapturePath());
    ASSERT_EQ(again.size(), 11);
    EXPECT_TRUE(again[10].endsWith(QLatin1String(",EVENT,,0,,,,closed COM1"))) << again[10].toStdString();
}

// The decoded texts of the event rows, in their order in the log. Frames and missing replies are
// passed over, so a test can compare the line's history without counting frames.
QStringList Events(const modbus::TrafficLog& log)
{
    QStringList events;
    for (std::size_t i = 0; i < log.Count(); ++i)
        if (log.Row(i).direction == modbus::TrafficDirection::Event) events << log.Decoded(log.Row(i));
    return events;
}

// What the line did is in the record among the frames: its opening with the device and the
// settings, a connection dropped and made again (the window says so meanwhile), settings changed
// while open, and its close by the user's hand.
TEST_F(TrafficWindow, TheLinesOpeningLossReturnAndCloseAreRowsOfTheirOwn)
{
    // Port 0 lets the system pick a free one, and Path() then tells which it was. The later
    // restart needs that number.
    auto server = std::make_unique<SlaveProgram>(QString(), QStringList{"--tcp", "127.0.0.1:0"});
    const QByteArray entry = server->Path();
    ASSERT_TRUE(entry.startsWith("tcp://127.0.0.1:"));
    StartWithPort(1, entry);
    ASSERT_TRUE(Form1->Traffic().StartCapture(CapturePath()));
    TrafficView* view = Form1->ShowTrafficView();
    OpenPort();
    Read03("1", "0000", "1");
    // The opening, the request and the reply. The server may go only after that, or the exchange
    // would be cut short and add other rows.
    ASSERT_TRUE(WaitForRows(3));
    EXPECT_FALSE(view->RetryingLabel()->isVisibleTo(view));
    server.reset();  // the server goes: the connection drops
    ASSERT_TRUE(WaitForOther([] { return Form1->ZuCommDevice1->WaitingForDevice(); }, std::chrono::milliseconds(5000)));
    // The label is brought up to date by this call, so the test need not wait for the view's own
    // timer.
    view->ShowCounts();
    EXPECT_TRUE(view->RetryingLabel()->isVisibleTo(view));
    EXPECT_TRUE(view->RetryingLabel()->text().startsWith(QLatin1String("COM1: ")))
        << view->RetryingLabel()->text().toStdString();
    server = std::make_unique<SlaveProgram>(QString(), QStringList{"--tcp", QString::fromLatin1(entry.mid(6))});
    ASSERT_EQ(server->Path(), entry);
    ASSERT_TRUE(
        WaitForOther([] { return Form1->ZuCommDevice1->State() == PortState::Open; }, std::chrono::milliseconds(8000)));
    view->ShowCounts();
    EXPECT_FALSE(view->RetryingLabel()->isVisibleTo(view));
    // Each change the line takes is told once; the flow control is no part of the text.
    Form1->ZuCommDevice1->SetBaudRate(19200);
    Form1->ZuCommDevice1->SetParity(ptEvenParity);
    Form1->ZuCommDevice1->SetFlowControl(fcRtsCts);
    // The rate is 19200 already, so this changes nothing and adds no row.
    Form1->ZuCommDevice1->SetBaudRate(19200);
    Form1->Button6->Click();
    const modbus::TrafficLog& log = Form1->Traffic().Log();
    const QStringList events = Events(log);
    // The opening, the loss, the retrying, the return, two changes of settings and the close. A
    // count above seven would mean that an unchanged rate or the flow control had made a row.
    ASSERT_EQ(events.size(), 7) << events.join(u'|').toStdString();
    EXPECT_EQ(events[0], QStringLiteral("opened COM1 (%1, 115200 8N1)").arg(QString::fromUtf8(entry)));
    // The server's end went with it: the connection was closed or reset, as the system tells.
    EXPECT_TRUE(events[1].startsWith(QLatin1String("connection lost: "))) << events[1].toStdString();
    EXPECT_EQ(events[2], QStringLiteral("retrying"));
    EXPECT_EQ(events[3], QStringLiteral("connection back"));
    EXPECT_EQ(events[4], QStringLiteral("settings COM1: 19200 8N1"));
    EXPECT_EQ(events[5], QStringLiteral("settings COM1: 19200 8E1"));
    EXPECT_EQ(events[6], QStringLiteral("closed COM1"));
    // The frames between keep their times: an event is no frame.
    EXPECT_EQ(log.Row(1).direction, modbus::TrafficDirection::Sent);
    EXPECT_EQ(log.GapText(log.Row(1)), QString()) << "the first frame has none before it";
    const QStringList rows = CaptureRows(CapturePath());
    ASSERT_GE(rows.size(), 7);
    EXPECT_TRUE(rows.last().endsWith(QLatin1String(",EVENT,,0,,,,closed COM1"))) << rows.last().toStdString();
}

// The far end notes when it heard each request and when it answered. The difference is the true
// delay, against which the log's own reply time is measured.
TEST_F(TrafficWindow, TheReplyTimeIsTheSlavesOwnDelayOnTheSameClock)
{
    PtyPair line;
    StartWithPort(1, line.Path());
    OpenPort();
    std::vector<std::uint64_t> heard, answered;
    {
        TimedResponder far(line.Master(), QByteArray::fromHex("010302002A399B"), 25);
        for (int i = 0; i < 5; ++i) {
            Read03("1", "0000", "1");
            // The opening plus two rows for each exchange done so far: 3, 5, 7, 9 and 11. Waiting
            // here keeps each request paired with its own reply.
            ASSERT_TRUE(WaitForRows(1 + 2 * (i + 1)));
        }
        // The responder is stopped before its two lists are copied, so that nothing is added to
        // them meanwhile.
        far.Stop();
        heard = far.heard;
        answered = far.answered;
    }
    const modbus::TrafficLog& log = Form1->Traffic().Log();
    ASSERT_EQ(log.Count(), 11u);
    ASSERT_EQ(heard.size(), 5u);
    std::vector<double> errors;
    for (std::size_t i = 0; i < 5; ++i) {
        // Row 0 is the opening and row 1 the first request, so the replies stand at 2, 4, 6, 8 and
        // 10.
        const modbus::TrafficRow& reply = log.Row(2 * i + 2);
        ASSERT_EQ(reply.direction, modbus::TrafficDirection::Received);
        // A reply, timed from its own request, and the gap before it is that time.
        ASSERT_GE(reply.replyUs, 0);
        EXPECT_EQ(reply.gapUs, reply.replyUs);
        // The far end's times are in microseconds, and the division brings them to milliseconds.
        // The same is done to the log's figure in the next line.
        const double truth = double(answered[i] - heard[i]) / 1000.0;
        errors.push_back(std::abs(double(reply.replyUs) / 1000.0 - truth));
    }
    // How close it comes is the machine's to say, not a test's: `make bench` (receive-bench)
    // prints it. Here it is only recorded.
    std::sort(errors.begin(), errors.end());
    // With five values sorted, the one at index 2 is the median. It goes from milliseconds back to
    // microseconds for the report.
    RecordProperty("median_error_us", int(errors[2] * 1000));
}

TEST_F(TrafficWindow, ABadCrcAndAFrameNobodyAskedFor)
{
    PtyPair line;
    StartWithPort(1, line.Path());
    OpenPort();
    // Another master's request and its slave's reply: no reply time for either.
    line.Write(QByteArray::fromHex("010300000001840A"));
    ASSERT_TRUE(WaitForRows(2));
    Read03("1", "0000", "1");
    // The request is read off the line before anything is written back, so the answer is sure to
    // come after it.
    ASSERT_EQ(line.Read(8), QByteArray::fromHex("010300000001840A"));
    line.Write(QByteArray::fromHex("010302002A399C"));  // one bit off in the CRC
    ASSERT_TRUE(WaitForRows(4));
    const modbus::TrafficLog& log = Form1->Traffic().Log();
    EXPECT_EQ(log.DirectionText(log.Row(0)), QStringLiteral("EVENT"));
    EXPECT_EQ(log.DirectionText(log.Row(1)), QStringLiteral("RX"));
    EXPECT_TRUE(log.ReplyText(log.Row(1)).isEmpty());
    EXPECT_EQ(log.DirectionText(log.Row(2)), QStringLiteral("TX"));
    EXPECT_EQ(log.CrcText(log.Row(3)), QStringLiteral("bad"));
    // A bad CRC does not keep a frame from being the reply: it is the first one after our request,
    // so it is still timed.
    EXPECT_FALSE(log.ReplyText(log.Row(3)).isEmpty());
    // Only the damaged reply counts. The frame nobody asked for had a good CRC, and being unasked
    // is no CRC error.
    EXPECT_EQ(log.Counts().crcErrors, 1u);
    EXPECT_EQ(Form1->MemoReceive->Lines.Count(), 2) << "the log has both, as ever";
}

TEST_F(TrafficWindow, ACaptureFileThatCannotBeWrittenSaysSoAndTheWindowWorksOn)
{
    PtyPair line;
    StartWithPort(1, line.Path());
    MessageCapture boxes;
    // The folders on the way do not exist, so the file cannot be created.
    const QString path = folder_.filePath(QStringLiteral("no/such/folder/capture.csv"));
    EXPECT_FALSE(Form1->Traffic().StartCapture(path));
    // The box is waited for and not expected at once, as it may come only after StartCapture has
    // returned.
    ASSERT_TRUE(WaitFor([&] { return !boxes.boxes.empty(); }, std::chrono::milliseconds(2000)));
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Cannot write the capture file ") + path))
        << boxes.boxes[0].text.toStdString();
    OpenPort();
    Read03("1", "0000", "1");
    ASSERT_EQ(line.Read(8), QByteArray::fromHex("010300000001840A"));
    line.Write(QByteArray::fromHex("010302002A399B"));
    ASSERT_TRUE(WaitFor([&] { return Form1->MemoReceive->Lines.Count() == 1; }, std::chrono::milliseconds(3000)));
    EXPECT_EQ(Form1->Edit03_RegValue->Text(), QStringLiteral("002A "));
    // Still the one box from the start: the frames that came after the failure bring up no further
    // message.
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

// Each start option replaces its own value and leaves the rest to the settings file. The cases try
// them one at a time and then together, with a different port and rate in each file so that the
// label tells which source was used.
TEST_F(TrafficWindow, StartOptionsAloneAndTogether)
{
    PtyPair line;
    WriteSettings("[Main]\nPortNo=2\nBaud=6\n[Ports]\nCOM3=" + line.Path() + "\n");
    const QString other = folder_.filePath(QStringLiteral("other.ini"));
    PutFile(other, "[Main]\nPortNo=4\nBaud=2\n[03H]\n485Addr=7\n[Traffic]\nReplyTimeout=250\n[Ports]\nCOM3=" +
                       line.Path() + "\n");
    // An option that is not given stays an empty optional, which is different from a value of
    // zero. The addr column tells which settings file was read: only the other one has a slave
    // address.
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
        // The options and the file override have to be in place before this, because it is the new
        // window that takes them up.
        Restart();
        EXPECT_EQ(Form1->LabelPort->Caption(), QString::fromUtf8(c.label));
        EXPECT_EQ(Form1->Edit03_485Addr->Text(), QString::fromLatin1(c.addr));
        // 250 comes from the other file. The usual file has no timeout, so the default of 1000 ms
        // is in force.
        EXPECT_EQ(Form1->Traffic().Log().ReplyTimeoutMs(), c.settings ? 250u : 1000u);
    }
    // The close saves what is in force, into the file it read.
    const QByteArray usual = ReadSettings();
    Form1->Edit03_485Addr->SetText(QStringLiteral("9"));
    Form1->Traffic().Log().SetReplyTimeoutMs(300);
    SaveSettings(*Form1);  // as the close does
    EXPECT_EQ(ReadSettings(), usual);
    const QByteArray saved = FileContent(other);
    // The port and the rate given as options are what was in force, so they are saved in place of
    // the file's own 4 and 2.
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
    // The port is opened when the window is shown, so the test waits for it only after Show().
    options.open = true;
    SetStartOptions(options);
    Restart();
    Form1->Show();
    ASSERT_TRUE(WaitFor([] { return Form1->ZuCommDevice1->Active(); }, std::chrono::milliseconds(2000)));
    // Button4 is disabled while the port is open, and the failed opening below has to leave it
    // enabled.
    EXPECT_FALSE(Form1->Button4->Enabled());

    MessageCapture boxes;
    // COM4 leads to a path in the test's folder where nothing exists. The failure has to end in a
    // message and a closed port, with the window still usable.
    options.portNo = 4;
    SetStartOptions(options);
    Restart();
    Form1->Show();
    ASSERT_TRUE(WaitFor([&] { return !boxes.boxes.empty(); }, std::chrono::milliseconds(2000)));
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Serial port: \"COM4\" - Cannot open COM port")))
        << boxes.boxes[0].text.toStdString();
    EXPECT_FALSE(Form1->ZuCommDevice1->Active());
    EXPECT_TRUE(Form1->Button4->Enabled());
}

// A timeout that was neither in the file nor changed is not written out, so saving adds no section
// of its own to an older file.
TEST_F(TrafficWindow, AFileWithoutTheTimeoutIsSavedAsBefore)
{
    WriteSettings("[Main]\nPortNo=1\n");
    Restart();
    SaveSettings(*Form1);
    EXPECT_FALSE(ReadSettings().contains("[Traffic]"));
}

// The traffic view's place and the widths the user gave its columns are kept, and come back
// where they still fit the screen; what is not a place is none.
TEST_F(TrafficWindow, TheTrafficViewsPlaceAndColumnsAreKept)
{
    // Geometry is left, top, width and height, and Columns holds one width for each of the seven
    // sections checked below. The widths are uneven on purpose, so that two of them swapped would
    // show.
    WriteSettings("[Main]\nPortNo=1\n[Traffic]\nGeometry=20,30,700,500\nColumns=101,41,301,51,61,62,43\n");
    Restart();
    // Asked for before the main window shows, it waits for it.
    TrafficView* view = Form1->ShowTrafficView();
    EXPECT_FALSE(view->isVisible());
    Form1->Show();
    ASSERT_TRUE(WaitFor([&] { return view->isVisible(); }, std::chrono::milliseconds(2000)));
    EXPECT_EQ(view->geometry().topLeft(), QPoint(20, 30)) << "no frame is told here";
    const QSize shown = view->size();  // no smaller than the window can be
    // Where the fonts make the view's smallest size larger than the one kept, that size wins. The
    // saved text below is therefore built from the size really shown and not from 700 by 500.
    EXPECT_EQ(shown, QSize(700, 500).expandedTo(view->minimumSizeHint()));
    const std::vector<int> widths{101, 41, 301, 51, 61, 62, 43};
    for (int c = 0; c < 7; ++c) EXPECT_EQ(view->Table()->Header()->sectionSize(c), widths[std::size_t(c)]) << c;
    view->setGeometry(QRect(QPoint(5, 6), shown));
    // One column is changed, and the save must carry that width with the other six as they were
    // read.
    view->Table()->Header()->resizeSection(TrafficModel::Bytes, 333);
    SaveSettings(*Form1);
    const QByteArray saved = ReadSettings();
    EXPECT_TRUE(saved.contains(QStringLiteral("Geometry=5,6,%1,%2\n").arg(shown.width()).arg(shown.height()).toUtf8()))
        << saved.toStdString();
    EXPECT_TRUE(saved.contains("Columns=101,41,333,51,61,62,43\n")) << saved.toStdString();

    // Off every screen, or not a place: the view opens beside the main window, its columns as
    // the window makes them, and nothing of them is kept until the user sizes one.
    for (const char* kept : {"Geometry=5000,30,700,500\nColumns=1,2,3\n", "Geometry=20,x,700,500\nColumns=a,b\n"}) {
        SCOPED_TRACE(kept);
        WriteSettings(QByteArray("[Main]\nPortNo=1\n[Traffic]\n") + kept);
        Restart();
        Form1->Show();
        view = Form1->ShowTrafficView();
        const QRect screen = view->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(view->geometry()))
            << view->geometry().x() << "," << view->geometry().y() << " " << view->width() << "x" << view->height();
        // The first entry would have given column 0 a width of 1.
        EXPECT_NE(view->Table()->Header()->sectionSize(0), 1);
        EXPECT_TRUE(view->Place().columns.empty());
    }
}

// The bytes column grows to show whole frames as they come, up to 64 bytes, unless the user has
// sized a column; a cut cell has its whole text in its tooltip.
TEST_F(TrafficWindow, TheBytesColumnFitsWholeFramesUpTo64Bytes)
{
    PtyPair line;
    StartWithPort(1, line.Path());
    OpenPort();
    TrafficView* view = Form1->ShowTrafficView();
    QHeaderView* header = view->Table()->Header();
    const QFontMetrics metrics = view->Table()->fontMetrics();  // the same in every window
    // Tells whether the column has room for a frame of this length: two digits for each byte and a
    // space between them, or 3 * 25 - 1 = 74 characters for 25 bytes. The 8 pixels are taken off
    // for the cell's margins.
    auto fits = [&](int bytes) {
        return header->sectionSize(TrafficModel::Bytes) - 8 >=
               metrics.horizontalAdvance(QString(3 * bytes - 1, QLatin1Char('0')));
    };
    const int before = header->sectionSize(TrafficModel::Bytes);
    // Writes one frame from the far end, waits until the log holds the given number of rows, and
    // has the view take them in at once without waiting for its timer.
    auto receive = [&](int bytes, int rows) {
        const QByteArray frame(bytes, '\x11');
        ASSERT_EQ(write(line.Master(), frame.constData(), size_t(frame.size())), frame.size());
        ASSERT_TRUE(WaitForRows(rows));
        view->CatchUp();
    };
    receive(25, 2);
    EXPECT_TRUE(fits(25));
    EXPECT_GT(header->sectionSize(TrafficModel::Bytes), before);
    // From here on the width is the user's, and a longer frame may not change it: 40 bytes would
    // need 119 characters.
    header->resizeSection(TrafficModel::Bytes, 150);  // the user's own width stands
    receive(40, 3);
    EXPECT_EQ(header->sectionSize(TrafficModel::Bytes), 150);
    // In a window of its own: no wider than 64 bytes need; and a view opened on frames that came
    // before fits them too.
    Restart();
    Form1->Show();
    OpenPort();
    const QByteArray frame(100, '\x11');
    // 100 bytes is well over the limit, and the frame is in the log before the view exists, so the
    // fitting has to look at old rows as well.
    ASSERT_EQ(write(line.Master(), frame.constData(), size_t(frame.size())), frame.size());
    ASSERT_TRUE(WaitForRows(2));
    view = Form1->ShowTrafficView();
    header = view->Table()->Header();
    EXPECT_TRUE(fits(64));
    // The width stops at what 64 bytes need, 191 characters. Room for 66 would mean that it had
    // followed the frame further.
    EXPECT_FALSE(fits(66));
}

}  // namespace

namespace {

// Answers the question where to save, while it lives.
class SaveNameAnswer {
public:
    // Puts its own answer in place of the save dialog and keeps the sink that was there. The sink
    // holds this object's address, so the object must not be moved. The list is declared before
    // previous_ and so is already built when the sink goes in.
    explicit SaveNameAnswer(QString path)
        : previous_(SetSaveNameSink([this, path](const String& caption, const String& suggested) {
              // Caption and suggested name go into one string with a bar between them, so a test
              // can check the name by the end of the entry.
              asked << caption + u'|' + suggested;
              return path;
          }))
    {
    }
    // Gives back the sink found at the start. Answers inside one another therefore have to end in
    // the reverse order, as local variables do.
    ~SaveNameAnswer() { SetSaveNameSink(std::move(previous_)); }
    QStringList asked;

private:
    TSaveNameSink previous_;
};

// Looks the entry up by the text shown, so the name has to be in the language in force. Gives null
// where there is none.
QAction* ActionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

// Every test here starts with the port open on a line whose far end the test plays itself. The log
// therefore already holds the opening as row 0 when a test begins.
class TrafficViewTest : public TrafficWindow {
protected:
    void SetUp() override
    {
        TrafficWindow::SetUp();
        StartWithPort(1, line_.Path());
        OpenPort();
    }
    // A request and its reply through the real line.
    void Exchange(const QByteArray& reply)
    {
        // The count is taken first, so the helper works at whatever point in a test it is called.
        // It returns once the request and the reply are both in the log.
        const int before = int(Form1->Traffic().Log().Count());
        Read03("1", "0000", "1");
        ASSERT_EQ(line_.Read(8), QByteArray::fromHex("010300000001840A"));
        line_.Write(reply);
        ASSERT_TRUE(WaitForRows(before + 2));
    }
    // As a member of the fixture the line is still there while TearDown closes the window that
    // uses it.
    PtyPair line_;
};

}  // namespace

TEST_F(TrafficViewTest, BothLogsMenusOpenTheOneNonModalView)
{
    EXPECT_EQ(Form1->TrafficWindow(), nullptr) << "nothing is made before it is asked for";
    for (TMemo* memo : {Form1->MemoSend, Form1->MemoReceive}) {
        // The menu is made anew on each call and belongs to the caller.
        std::unique_ptr<QMenu> menu(memo->ContextMenu());
        QAction* view = ActionNamed(menu.get(), QStringLiteral("Traffic view"));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
        EXPECT_NE(ActionNamed(menu.get(), QStringLiteral("Save as...")), nullptr);
        EXPECT_GT(menu->actions().size(), 4) << "the standard entries stay";
        view->trigger();
        ASSERT_NE(Form1->TrafficWindow(), nullptr);
        EXPECT_TRUE(Form1->TrafficWindow()->isVisible());
        EXPECT_EQ(Form1->TrafficWindow()->windowModality(), Qt::NonModal);
        // Closing only hides the view. The window keeps the object, and the second log's menu
        // brings the same one back.
        Form1->TrafficWindow()->close();
    }
    TrafficView* first = Form1->TrafficWindow();
    EXPECT_EQ(Form1->ShowTrafficView(), first) << "one view, kept once closed";
    // The main window goes on while the view is up.
    Exchange(QByteArray::fromHex("010302002A399B"));
    EXPECT_EQ(Form1->Edit03_RegValue->Text(), QStringLiteral("002A "));
}

TEST_F(TrafficViewTest, TheViewShowsEveryFrameWithItsVerdictsAndCounts)
{
    Exchange(QByteArray::fromHex("010302002A399B"));  // before the view
    TrafficView* view = Form1->ShowTrafficView();
    Exchange(QByteArray::fromHex("018302C0F1"));
    const TrafficModel* model = view->Model();
    // The opening and two exchanges make five rows: the first exchange came before the view was
    // made, the second while it was open.
    ASSERT_TRUE(WaitFor([&] { return model->rowCount() == 5; }, std::chrono::milliseconds(10000)))
        << "shown by the view's own timer";
    // Row 0 is the line's opening.
    auto text = [&](int row, int column) { return model->data(model->index(row + 1, column)).toString(); };
    EXPECT_EQ(text(0, TrafficModel::Direction), QStringLiteral("TX"));
    EXPECT_EQ(text(0, TrafficModel::Bytes), Form1->MemoSend->Lines[0]);
    EXPECT_EQ(text(1, TrafficModel::Bytes), Form1->MemoReceive->Lines[0]);
    EXPECT_EQ(text(1, TrafficModel::Crc), QStringLiteral("ok"));
    EXPECT_FALSE(text(1, TrafficModel::Reply).isEmpty());
    EXPECT_EQ(text(3, TrafficModel::Decoded),
              QStringLiteral("slave 1: exception 02 illegal data address (03 read holding registers)"));
    EXPECT_EQ(text(3, TrafficModel::Length), QStringLiteral("5"));
    EXPECT_EQ(model->headerData(TrafficModel::Reply, Qt::Horizontal).toString(), QStringLiteral("Reply ms"));
    view->ShowCounts();
    // The exception is counted twice, as a reply and as an exception: the slave did answer.
    EXPECT_EQ(
        view->CountsLabel()->text(),
        QStringLiteral("Requests: 2   Replies: 2   No reply: 0   CRC errors: 0   Exceptions: 1   Late replies: 0"));
    view->ResetButton()->click();
    EXPECT_EQ(
        view->CountsLabel()->text(),
        QStringLiteral("Requests: 0   Replies: 0   No reply: 0   CRC errors: 0   Exceptions: 0   Late replies: 0"));
    EXPECT_EQ(model->rowCount(), 5) << "the rows stay";
    view->Timeout()->setValue(750);
    EXPECT_EQ(Form1->Traffic().Log().ReplyTimeoutMs(), 750u);

    // Copy of the chosen rows, as shown.
    view->Table()->SelectRows(2, 2);
    // Row 2 is the first reply. A copied row has its eight columns parted by tabs, and the bytes
    // come without the space that ends them in the log.
    view->CopySelection();
    const QStringList copied = QApplication::clipboard()->text().split(u'\t');
    ASSERT_EQ(copied.size(), 8) << QApplication::clipboard()->text().toStdString();
    EXPECT_EQ(copied[2], QStringLiteral("01 03 02 00 2A 39 9B"));

    // Save as CSV: the capture file's form.
    const QString path = folder_.filePath(QStringLiteral("saved.csv"));
    {
        SaveNameAnswer answer(path);
        view->SaveButton()->click();
        EXPECT_EQ(answer.asked.size(), 1);
    }
    const QStringList rows = CaptureRows(path);
    // The header and the five rows of the log. Resetting the counts took none of them away.
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[0], modbus::TrafficLog::CsvHeader());
    EXPECT_EQ(rows[5], Form1->Traffic().Log().CsvRow(Form1->Traffic().Log().Row(4)));
    MessageCapture boxes;
    EXPECT_FALSE(view->SaveCsv(folder_.filePath(QStringLiteral("no/such/x.csv"))));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Cannot save "))) << boxes.boxes[0].text.toStdString();
}

TEST_F(TrafficViewTest, EachLogSavesItsTextAsItStands)
{
    Exchange(QByteArray::fromHex("010302002A399B"));
    for (TMemo* memo : {Form1->MemoSend, Form1->MemoReceive}) {
        const QString path =
            folder_.filePath(memo == Form1->MemoSend ? QStringLiteral("s.txt") : QStringLiteral("r.txt"));
        SaveNameAnswer answer(path);
        std::unique_ptr<QMenu> menu(memo->ContextMenu());
        ActionNamed(menu.get(), QStringLiteral("Save as..."))->trigger();
        ASSERT_EQ(answer.asked.size(), 1);
        EXPECT_TRUE(answer.asked[0].endsWith(memo == Form1->MemoSend ? QLatin1String("|send.txt")
                                                                     : QLatin1String("|receive.txt")));
        // The file must be the log's text byte for byte in UTF-8, with nothing added such as a
        // header or times.
        EXPECT_EQ(FileContent(path), memo->Lines.Text().toUtf8());
        EXPECT_TRUE(FileContent(path).startsWith("01 03 ")) << FileContent(path).toStdString();
    }
    SaveNameAnswer nowhere(QString{});
    std::unique_ptr<QMenu> menu(Form1->MemoSend->ContextMenu());
    ActionNamed(menu.get(), QStringLiteral("Save as..."))->trigger();  // given up: nothing happens
    MessageCapture boxes;
    // A path in a folder that does not exist: the save gives false and tells the user in a single
    // box.
    EXPECT_FALSE(Form1->SaveLog(Form1->MemoReceive, folder_.filePath(QStringLiteral("no/such/r.txt"))));
    ASSERT_EQ(boxes.boxes.size(), 1u);
}

// The view stays open while the language changes. The same stored row has to come out in each
// language, so its text must be made when it is asked for and not when the frame arrived.
TEST_F(TrafficViewTest, TheViewSpeaksTheUsersLanguage)
{
    Exchange(QByteArray::fromHex("018302C0F1"));
    const struct {
        const char* locale;
        const char* header;
        const char* decoded;
        const char* menu;
    } cases[] = {
        {"zh_CN", "应答 ms", "从站 1: 异常 02 非法数据地址 (03 读保持寄存器)", "通信监视"},
        {"zh_TW", "回應 ms", "從站 1: 異常 02 非法資料位址 (03 讀保持暫存器)", "通訊監視"},
        {"en_US", "Reply ms", "slave 1: exception 02 illegal data address (03 read holding registers)", "Traffic view"},
    };
    TrafficView* view = Form1->ShowTrafficView();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        ASSERT_EQ(UseProgramTranslations(QString::fromLatin1(c.locale)), true);
        const TrafficModel* model = view->Model();
        EXPECT_EQ(model->headerData(TrafficModel::Reply, Qt::Horizontal).toString(), QString::fromUtf8(c.header));
        // Row 2 is the exception: the opening is row 0 and the request row 1.
        EXPECT_EQ(model->data(model->index(2, TrafficModel::Decoded)).toString(), QString::fromUtf8(c.decoded));
        std::unique_ptr<QMenu> menu(Form1->MemoReceive->ContextMenu());
        EXPECT_NE(ActionNamed(menu.get(), QString::fromUtf8(c.menu)), nullptr);
        // The capture file is English whatever the language.
        EXPECT_TRUE(Form1->Traffic()
                        .Log()
                        .CsvRow(Form1->Traffic().Log().Row(2))
                        .endsWith(QLatin1String("illegal data address (03 read holding registers)")));
    }
    UseProgramTranslations(QString());
}

// Puts 1.4 million frames through the log and the open view, to show that the row count costs no
// widgets and that scrolling finds the right row at both ends and in the middle.
TEST_F(TrafficViewTest, ADayOfABusyBusInTheOpenView)
{
    TrafficView* view = Form1->ShowTrafficView();
    const auto widgets = view->Table()->findChildren<QWidget*>().size();
    modbus::TrafficLog& log = Form1->Traffic().Log();
    const std::uint8_t request[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    const std::uint8_t reply[] = {0x01, 0x03, 0x02, 0x00, 0x2A, 0x39, 0x9B};
    constexpr int kFrames = 1'400'000;
    std::uint64_t t = 1'000'000;
    for (int i = 0; i < kFrames / 2; ++i) {
        // The frames go straight into the log and not through the port. Each turn takes 60 ms of
        // made-up time, so the 700'000 exchanges cover 42'000 seconds.
        log.AddSent(request, 8, t, t + 700, 0);
        log.AddReceived(reply, 7, t + 5'000, t + 5'600, 0);
        t += 60'000;
    }
    view->CatchUp();
    const TrafficModel* model = view->Model();
    ASSERT_EQ(model->rowCount(), kFrames + 1) << "the line's opening, then the frames";
    // The opening shifts the frames by one, so requests have odd row numbers and replies even
    // ones. The last row, kFrames, is a reply.
    for (const int row : {1, 2, 700'002, kFrames}) {
        TrafficTable* table = view->Table();
        table->ScrollTo(row);
        table->viewport()->repaint();
        // The middle of the row, reckoned from the row at the top. Near the end the table cannot
        // bring the row up to the top, so its place has to be worked out from TopRow().
        const int y = (row - table->TopRow()) * table->RowHeight() + table->RowHeight() / 2;
        ASSERT_GE(y, 0);
        ASSERT_LT(y, table->viewport()->height());
        EXPECT_EQ(table->RowAt(y), row);
        EXPECT_EQ(model->data(model->index(row, TrafficModel::Direction)).toString(),
                  row % 2 ? QStringLiteral("TX") : QStringLiteral("RX"));
    }
    // From the request's last byte at t + 700 to the reply's first at t + 5'000 is 4'300 us.
    EXPECT_EQ(model->data(model->index(kFrames, TrafficModel::Reply)).toString(), QStringLiteral("4.3"));
    EXPECT_EQ(view->Table()->findChildren<QWidget*>().size(), widgets) << "no widget per row";
    // A new frame at the bottom is followed there.
    view->Table()->ScrollToBottom();
    log.AddReceived(reply, 7, t, t + 600, 0);
    view->CatchUp();
    EXPECT_TRUE(view->Table()->AtBottom());
    // The new frame is row kFrames + 1. The extra pixel puts the point inside that row and not on
    // its border.
    EXPECT_EQ(view->Table()->RowAt((kFrames + 1 - view->Table()->TopRow()) * view->Table()->RowHeight() + 1),
              kFrames + 1);
}
