// Sending through the real handlers: every request layout, the number and hex field forms,
// the free command, and the refusals, read back at the other end of the line.
#include "support/frames.h"
#include "support/groups.h"
#include "support/modbus_peer.h"
#include "support/pty_pair.h"
#include "support/wait.h"
#include "support/window_fixture.h"

#include <QTest>

namespace {

// One click and the frame it has to put on the line. The tests type the three texts into the
// group's fields with Fill, press its button and compare what arrives with frame. what only names
// the case in a failure.
struct SendCase {
    const char* what;
    Group group;
    // third is whatever the group's last input means: a quantity for the reads, a value for 05H
    // and 06H, data bytes for 10H, the whole command for the free groups, which leave slave and
    // address unset.
    QString slave, address, third;
    Bytes frame;  // as sent, CRC included
};

// Gives n bytes as hex digits without separators, counting up from 00 and starting over after FF,
// so ValueBytes(3) is "000102" and byte 256 is 00 again.
QString ValueBytes(int n)
{
    QString text;
    for (int i = 0; i < n; ++i) text += QString::asprintf("%02X", i & 0xFF);
    return text;
}

// The table of accepted inputs, which also fixes how odd ones are read. Numbers are cut to the
// width of their place: slave 273 is 0x111 and goes out as 0x11, quantity 65537 as 0x0001. Hex
// fields fill from the left and missing digits count as 0: address "001" is 0x0010, "7" is 0x7000,
// value "5" is 0x5000. Data bytes differ, as a lone last digit is dropped there. 10H rounds the
// register count up, so three bytes give quantity 2 with byte count 3.
std::vector<SendCase> Cases()
{
    // Decodes as UTF-8 because one case mixes Chinese characters into its hex digits.
    auto s = [](const char* t) { return QString::fromUtf8(t); };
    // The longest 10H request: 0x7B is 123 registers and 0xF6 is 246 bytes. Seven bytes of header,
    // 246 of data and two of CRC make 255.
    Bytes big10 = {0x01, 0x10, 0x00, 0x00, 0x00, 0x7B, 0xF6};
    for (int i = 0; i < 246; ++i) big10.push_back(std::uint8_t(i));
    // A plain free command may fill the 255 bytes itself, as no CRC is added to it.
    Bytes free255;
    for (int i = 0; i < 255; ++i) free255.push_back(std::uint8_t(i));
    // With the two CRC bytes added these 253 also come to 255.
    Bytes free253;
    for (int i = 0; i < 253; ++i) free253.push_back(std::uint8_t(i));
    // clang-format off
    return {
        {"03H read", G03, s("1"), s("0000"), s("1"), {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}},
        {"01H read", G01, s("1"), s("0000"), s("1"), {0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0xFD, 0xCA}},
        {"02H read", G02, s("1"), s("0000"), s("1"), {0x01, 0x02, 0x00, 0x00, 0x00, 0x01, 0xB9, 0xCA}},
        {"04H read", G04, s("1"), s("0000"), s("1"), {0x01, 0x04, 0x00, 0x00, 0x00, 0x01, 0x31, 0xCA}},
        {"05H write", G05, s("1"), s("0000"), s("FF00"), {0x01, 0x05, 0x00, 0x00, 0xFF, 0x00, 0x8C, 0x3A}},
        {"06H write", G06, s("1"), s("0000"), s("0001"), {0x01, 0x06, 0x00, 0x00, 0x00, 0x01, 0x48, 0x0A}},
        {"10H two registers", G10, s("1"), s("0000"), s("0001 0002"),
         {0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x02, 0x23, 0xAE}},
        {"10H lone last digit", G10, s("1"), s("0000"), s("00011"), WithCrc({0x01, 0x10, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01})},
        {"10H odd byte count", G10, s("1"), s("0000"), s("00 01 02"),
         {0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x03, 0x00, 0x01, 0x02, 0x15, 0xD7}},
        {"10H empty", G10, s("1"), s("0000"), s(""), WithCrc({0x01, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00})},
        {"10H 246 bytes", G10, s("1"), s("0000"), ValueBytes(246), WithCrc(big10)},
        {"slave 17", G03, s("17"), s("0000"), s("1"), WithCrc({0x11, 0x03, 0x00, 0x00, 0x00, 0x01})},
        {"slave $11", G03, s("$11"), s("0000"), s("1"), WithCrc({0x11, 0x03, 0x00, 0x00, 0x00, 0x01})},
        {"slave 0x11", G03, s("0x11"), s("0000"), s("1"), WithCrc({0x11, 0x03, 0x00, 0x00, 0x00, 0x01})},
        {"slave blank 17", G03, s(" 17"), s("0000"), s("1"), WithCrc({0x11, 0x03, 0x00, 0x00, 0x00, 0x01})},
        {"slave 273 cut", G03, s("273"), s("0000"), s("1"), WithCrc({0x11, 0x03, 0x00, 0x00, 0x00, 0x01})},
        {"slave -1", G06, s("-1"), s("0000"), s("0001"), WithCrc({0xFF, 0x06, 0x00, 0x00, 0x00, 0x01})},
        {"quantity 65537", G03, s("1"), s("0000"), s("65537"), WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x01})},
        {"quantity -1", G04, s("1"), s("0000"), s("-1"), WithCrc({0x01, 0x04, 0x00, 0x00, 0xFF, 0xFF})},
        {"quantity $7D", G03, s("1"), s("0000"), s("$7D"), WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x7D})},
        {"address 00 10", G03, s("1"), s("00 10"), s("1"), WithCrc({0x01, 0x03, 0x00, 0x10, 0x00, 0x01})},
        {"address 0,0,1,0", G01, s("1"), s("0,0,1,0"), s("1"), WithCrc({0x01, 0x01, 0x00, 0x10, 0x00, 0x01})},
        {"address 001", G03, s("1"), s("001"), s("1"), WithCrc({0x01, 0x03, 0x00, 0x10, 0x00, 0x01})},
        {"address 000102", G03, s("1"), s("000102"), s("1"), WithCrc({0x01, 0x03, 0x00, 0x01, 0x00, 0x01})},
        {"address empty is 0", G03, s("1"), s(""), s("1"), WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x01})},
        {"address one digit", G02, s("1"), s("7"), s("1"), WithCrc({0x01, 0x02, 0x70, 0x00, 0x00, 0x01})},
        {"value short is 0", G06, s("1"), s("0001"), s("5"), WithCrc({0x01, 0x06, 0x00, 0x01, 0x50, 0x00})},
        {"value Chinese skipped", G05, s("1"), s("0000"), s("开FF关00"), {0x01, 0x05, 0x00, 0x00, 0xFF, 0x00, 0x8C, 0x3A}},
        {"free plain", Free, {}, {}, s("01 03 00 00 00 01 84 0A"), {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}},
        {"free with CRC", FreeCrc, {}, {}, s("01 03 00 00 00 01"), {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}},
        {"free no separators", FreeCrc, {}, {}, s("010300000001"), {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}},
        {"free commas", FreeCrc, {}, {}, s("01,03,00,00,00,01"), {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}},
        {"free 1 3 is 13", Free, {}, {}, s("1 3"), {0x13}},
        {"free lower case", Free, {}, {}, s("0a"), {0x0A}},
        {"free lone digit dropped", Free, {}, {}, s("01 0"), {0x01}},
        {"free empty", Free, {}, {}, s(""), {}},
        {"free empty with CRC", FreeCrc, {}, {}, s(""), {0xFF, 0xFF}},
        {"free 255 bytes", Free, {}, {}, ValueBytes(255), free255},
        {"free 253 bytes with CRC", FreeCrc, {}, {}, ValueBytes(253), WithCrc(free253)},
    };
    // clang-format on
}

// Runs the window with COM9 leading to a pseudo terminal, so that a test reads from pty_ what the
// handlers wrote to the port.
class SendTest : public WindowTest {
protected:
    void SetUp() override
    {
        // The base sets up first, since StartWithPort belongs to it. pty_ is a member and so
        // exists before SetUp runs, which makes its path available here.
        WindowTest::SetUp();
        StartWithPort(9, pty_.Path());
    }
    // Not part of SetUp, because the test of the closed port needs the window before the port is
    // opened.
    void Open() { OpenPort(); }

    PtyPair pty_;
};

// Clicks through the whole table in one session, so a byte too many from one case also shows up as
// a wrong start of the next frame.
TEST_F(SendTest, EveryFrameGoesOutExactlyAndIsLoggedAsOneHexLine)
{
    Open();
    ASSERT_TRUE(Form1->ZuCommDevice1->Active());
    MessageCapture boxes;
    // Counts the log lines expected so far. The empty free command adds one too, although it puts
    // no byte on the line.
    int entries = 0;
    for (const SendCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        Fill(c.group, c.slave, c.address, c.third);
        const Fields f = FieldsOf(c.group);
        // Only some groups have a result field. The old text makes the change visible: a click
        // that sends leaves a single blank there.
        if (f.value) f.value->SetText(QStringLiteral("old"));
        QTest::mouseClick(f.button, Qt::LeftButton);
        EXPECT_EQ(pty_.Read(int(c.frame.size()), std::chrono::seconds(2)), Raw(c.frame));
        // An assertion that ends the test, because the next line indexes the log with this count.
        ASSERT_EQ(Form1->MemoSend->Lines.Count(), ++entries);
        EXPECT_EQ(Form1->MemoSend->Lines[entries - 1], LineOf(c.frame));
        if (f.value) {
            EXPECT_EQ(f.value->Text(), QStringLiteral(" "));
        }
    }
    EXPECT_TRUE(pty_.ReadUntilQuiet(std::chrono::milliseconds(50)).isEmpty());  // nothing more went out
    EXPECT_TRUE(boxes.boxes.empty());
    // Still the text from opening the port, so no send has written to the label.
    EXPECT_EQ(Form1->LabelPort->Caption(), QStringLiteral("当前串口:COM9 波特率: 115200"));
}

// The write groups have no result field of their own, and their clicks must not blank those of the
// four read groups.
TEST_F(SendTest, WriteGroupsChangeNoField)
{
    Open();
    for (Group g : {G05, G06, G10}) Fill(g, QStringLiteral("1"), QStringLiteral("0000"), QStringLiteral("0001"));
    for (TEdit* e : {Form1->Edit01_RegValue, Form1->Edit02_RegValue, Form1->Edit03_RegValue, Form1->Edit04_RegValue})
        e->SetText(QStringLiteral("keep"));
    for (Group g : {G05, G06, G10}) {
        FieldsOf(g).button->Click();
        for (TEdit* e :
             {Form1->Edit01_RegValue, Form1->Edit02_RegValue, Form1->Edit03_RegValue, Form1->Edit04_RegValue})
            EXPECT_EQ(e->Text(), QStringLiteral("keep"));
    }
    // For 06H this field is an input, and the value stays in it after it was sent.
    EXPECT_EQ(Form1->Edit06_RegValue->Text(), QStringLiteral("0001"));
}

// The closed port is checked before anything else in the click: the result field is not blanked,
// no number is converted and no length is measured. The seven groups say so in the label, while
// the two free buttons stay silent.
TEST_F(SendTest, AClosedPortRefusesEveryGroupInTheLabelAndTheFreeCommandDoesNothing)
{
    MessageCapture boxes;
    for (Group g : {G01, G02, G03, G04, G05, G06, G10}) {
        // Set back for each group, so that the message found below comes from this click and not
        // from the one before.
        Form1->LabelPort->SetCaption(QStringLiteral("before"));
        Fill(g, QStringLiteral("1"), QStringLiteral("0000"), QStringLiteral("1"));
        const Fields f = FieldsOf(g);
        if (f.value) f.value->SetText(QStringLiteral("keep"));
        f.button->Click();
        EXPECT_EQ(Form1->LabelPort->Caption(), QStringLiteral("请首先打开串口!")) << g;
        if (f.value) {
            EXPECT_EQ(f.value->Text(), QStringLiteral("keep")) << g;
        }
    }
    // Not even a bad number is read while the port is closed.
    Form1->Edit03_485Addr->SetText(QStringLiteral("bad"));
    Form1->ButtonSend_03->Click();
    // The click on 03H has just written its refusal to the label, which would hide whether the
    // free buttons write there.
    Form1->LabelPort->SetCaption(QStringLiteral("before"));
    for (const QString& text : {QStringLiteral("01 02"), ValueBytes(300)}) {  // too long for any frame too
        Form1->EditSend->SetText(text);
        Form1->ButtonSend->Click();
        Form1->ButtonSendWithCRC->Click();
    }
    EXPECT_EQ(Form1->LabelPort->Caption(), QStringLiteral("before"));
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), 0);
    EXPECT_TRUE(boxes.boxes.empty());
    // Opened only now, to show that none of the refused clicks left bytes waiting to go out with
    // the opening.
    Open();
    EXPECT_TRUE(pty_.ReadUntilQuiet(std::chrono::milliseconds(50)).isEmpty());
}

// A number that cannot be converted ends the click before the result field, the label, the log or
// the line is touched. Blanks are accepted in front but not behind: " 17" is sent as slave 17 in
// the table above, "17 " is refused here. An empty number is an error too, unlike an empty
// address, which counts as 0.
TEST_F(SendTest, ABadNumberStopsTheClickWithTheConversionError)
{
    Open();
    const struct {
        Group group;
        const char* slave;
        const char* quantity;
        const char* shown;
    } cases[] = {
        {G03, "17 ", "1", "'17 ' is not a valid integer value."},
        {G01, "1a", "1", "'1a' is not a valid integer value."},
        {G02, "", "1", "'' is not a valid integer value."},
        {G04, "1", "ten", "'ten' is not a valid integer value."},
        {G05, "x", "FF00", "'x' is not a valid integer value."},
        {G10, "+", "0001", "'+' is not a valid integer value."},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so that one box is the count for this click alone.
        MessageCapture boxes;
        Fill(c.group, QString::fromUtf8(c.slave), QStringLiteral("0000"), QString::fromUtf8(c.quantity));
        const Fields f = FieldsOf(c.group);
        if (f.value) f.value->SetText(QStringLiteral("keep"));
        Form1->LabelPort->SetCaption(QStringLiteral("label"));
        f.button->Click();
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.slave;
        EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8(c.shown));
        EXPECT_EQ(boxes.boxes[0].icon, TMsgIcon::Error);
        EXPECT_EQ(boxes.boxes[0].caption, Application->Title);
        if (f.value) {
            EXPECT_EQ(f.value->Text(), QStringLiteral("keep"));
        }
        EXPECT_EQ(Form1->LabelPort->Caption(), QStringLiteral("label"));
    }
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), 0);
    EXPECT_TRUE(pty_.ReadUntilQuiet(std::chrono::milliseconds(50)).isEmpty());
}

// Each limit is tried at one byte above the longest text that the table of accepted frames sends:
// 256 against 255, 254 against 253 and 247 against 246. The limits differ by what is added around
// the text, two CRC bytes for the free command and nine bytes in all for 10H.
TEST_F(SendTest, TextsTooLongForOneFrameAreRefusedAndNothingIsSent)
{
    Open();
    const struct {
        Group group;
        QString text;
        const char16_t* shown;
    } cases[] = {
        {Free, ValueBytes(256), u"数据过长,最多255字节!"},
        {Free, ValueBytes(300) + QStringLiteral("ABCDEF").repeated(100), u"数据过长,最多255字节!"},
        {FreeCrc, ValueBytes(254), u"数据过长,最多253字节!"},
        {FreeCrc, ValueBytes(1000), u"数据过长,最多253字节!"},
        {G10, ValueBytes(247), u"数据过长,最多246字节!"},
        {G10, ValueBytes(2000), u"数据过长,最多246字节!"},
    };
    for (const auto& c : cases) {
        MessageCapture boxes;
        Fill(c.group, QStringLiteral("1"), QStringLiteral("0000"), c.text);
        FieldsOf(c.group).button->Click();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf16(c.shown));  // ends in "!": no full stop added
        // The refused text stays in its field in full, neither cut nor cleared.
        EXPECT_EQ(FieldsOf(c.group).third->Text(), c.text);
    }
    EXPECT_EQ(Form1->MemoSend->Lines.Count(), 0);
    EXPECT_TRUE(pty_.ReadUntilQuiet(std::chrono::milliseconds(50)).isEmpty());
}

// Built on the plain window fixture, since here the port leads to a libmodbus slave in place of
// the bare terminal. It confirms the CRC by an implementation other than the tests' own WithCrc.
TEST_F(WindowTest, ALibmodbusSlaveAcceptsTheCrcOfEveryRequest)
{
    ModbusPeer peer;
    StartWithPort(9, QByteArray::fromStdString(peer.TerminalPath()));
    OpenPort();
    std::vector<QByteArray> sent;
    // The filter also drops the short free commands and the long one with CRC, whose first byte is
    // 00. From the table as it stands 25 requests remain.
    for (const SendCase& c : Cases()) {
        // libmodbus listens to its own address only, and takes whole requests.
        if (c.frame.size() < 8 || c.frame[0] != 0x01 || c.group == Free) continue;
        Fill(c.group, c.slave, c.address, c.third);
        FieldsOf(c.group).button->Click();
        sent.push_back(Raw(c.frame));
        // Waiting for each request before the next click keeps two of them from running together
        // on the line.
        ASSERT_TRUE(peer.WaitForAccepted(sent.size())) << c.what;
    }
    // Guards the filter: if it skipped nearly everything, the comparison below would pass while
    // proving little.
    EXPECT_GE(sent.size(), 15u);
    EXPECT_EQ(peer.Accepted(), sent);
    EXPECT_EQ(peer.BadCrc(), 0);

    // Sent with the plain button, which adds no CRC and so lets the wrong one through as typed.
    // The right last byte is 0A.
    Form1->EditSend->SetText(QStringLiteral("01 03 00 00 00 01 84 0B"));  // one bit off
    Form1->ButtonSend->Click();
    EXPECT_TRUE(WaitFor([&] { return peer.BadCrc() == 1; }));  // once the last reply is in
    EXPECT_EQ(peer.Accepted().size(), sent.size());
}

}  // namespace
