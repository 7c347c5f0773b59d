// The traffic record: reply times, gaps, CRC and exception verdicts, missing replies, counts, and
// the capture file's rows.

#include "modbus/Requests.h"
#include "modbus/Traffic.h"
#include "support/qstring_print.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <vector>

using modbus::TrafficDirection;
using modbus::TrafficLog;

namespace {

using Bytes = std::vector<std::uint8_t>;

// These frames decode by hand. The request reads one holding register at address 0 of slave 1. The
// reply has a byte count of 2 and the value 0x002A, which is 42. The exception carries function
// 0x83, which is 03 with the high bit set, and code 02. The last two bytes of each are its CRC,
// low byte first.
const Bytes kRequest = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
const Bytes kReply = {0x01, 0x03, 0x02, 0x00, 0x2A, 0x39, 0x9B};
const Bytes kException = {0x01, 0x83, 0x02, 0xC0, 0xF1};

// Takes the frame by value, so the caller's copy stays without a CRC. The two extra bytes must be
// there before AppendCrc runs: it is handed the length without them and fills them in.
Bytes WithCrc(Bytes frame)
{
    frame.resize(frame.size() + 2);
    modbus::AppendCrc(frame.data(), int(frame.size()) - 2);
    return frame;
}

// The wall clock of the monotonic moment 0: 2026-12-17 08:19:04.032 local time.
std::int64_t Offset()
{
    // Milliseconds times 1000, because the record reckons in microseconds. It is built from local
    // time, so the expected texts hold in whatever time zone the test runs.
    return QDateTime(QDate(2026, 12, 17), QTime(8, 19, 4, 32)).toMSecsSinceEpoch() * 1000;
}

// A log together with the row numbers it announced. The callback holds this object's address, so a
// Recorder must stay where it was made: a copy's log would still report to the first one.
struct Recorder {
    TrafficLog log;
    std::vector<std::size_t> added;
    Recorder()
    {
        log.OnRow = [this](std::size_t i) { added.push_back(i); };
    }
    // The two moments are those of the frame's first and last byte, in microseconds on the
    // monotonic clock. Offset() turns them into the time of day.
    void Sent(const Bytes& b, std::uint64_t first, std::uint64_t last)
    {
        log.AddSent(b.data(), int(b.size()), first, last, Offset());
    }
    void Received(const Bytes& b, std::uint64_t first, std::uint64_t last)
    {
        log.AddReceived(b.data(), int(b.size()), first, last, Offset());
    }
    QString Csv(std::size_t i) const { return log.CsvRow(log.Row(i)); }
};

}  // namespace

// The gap runs from the last byte of the request to the first byte of the reply: 25'340 - 8'300 =
// 17'040 us, shown as 17.0. A row's time is that of its first byte: 04.032 plus 25.340 ms is
// 04.057.
TEST(Traffic, ARequestAndItsReplyGiveGapReplyTimeAndCrc)
{
    Recorder r;
    r.Sent(kRequest, 0, 8'300);
    r.Received(kReply, 25'340, 32'600);
    ASSERT_EQ(r.log.Count(), 2u);
    // The callback comes once for each row, with the row's index and in the order of the rows.
    EXPECT_EQ(r.added, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(r.Csv(0), QStringLiteral("2026-12-17T08:19:04.032,TX,01 03 00 00 00 01 84 0A,8,,,ok,"
                                       "slave 1: 03 read holding registers"));
    EXPECT_EQ(r.Csv(1), QStringLiteral("2026-12-17T08:19:04.057,RX,01 03 02 00 2A 39 9B,7,17.0,17.0,ok,"
                                       "slave 1: 03 read holding registers 0: 42"));
    // HexText ends in a space, while the bytes field of the CSV row above has none.
    EXPECT_EQ(r.log.HexText(r.log.Row(1)), QStringLiteral("01 03 02 00 2A 39 9B "));  // as in the log
    EXPECT_EQ(r.log.TimeOfDay(r.log.Row(1)), QStringLiteral("08:19:04.057"));
    EXPECT_EQ(r.log.Counts().requests, 1u);
    EXPECT_EQ(r.log.Counts().replies, 1u);
    EXPECT_EQ(r.log.Counts().missing, 0u);
}

// No request goes before these frames, so each text rests on the frame's own bytes. Frames too
// short to hold all their parts must still give a text and a verdict, down to a single byte.
TEST(Traffic, VerdictsOnReceivedFrames)
{
    // Slave numbers are shown in decimal and function codes in hex: 0x11 is slave 17, and 0x90
    // without its high bit is function 10. A code without a name is shown as its number, as with
    // exception 07 and function 41.
    const struct {
        Bytes frame;
        const char* crc;
        const char* decoded;
        bool exception;
    } cases[] = {
        {kException, "ok", "slave 1: exception 02 illegal data address (03 read holding registers)", true},
        {{0x01, 0x83, 0x02, 0xC0, 0xF2},
         "bad",
         "slave 1: exception 02 illegal data address (03 read holding registers)",
         true},
        {{0x11, 0x90, 0x0B, 0x0D, 0xCC},
         "bad",
         "slave 17: exception 0B gateway target device failed to respond "
         "(10 write multiple registers)",
         true},
        {{0x05, 0x84, 0x07}, "bad", "slave 5: exception code 07 (04 read input registers)", true},
        {{0x05, 0x41, 0x00, 0x00}, "bad", "slave 5: function 41", false},
        {{0x00, 0x06}, "bad", "broadcast: 06 write single register", false},
        {{0x07}, "bad", "slave 7", false},
    };
    for (const auto& c : cases) {
        Recorder r;
        r.Received(c.frame, 1000, 2000);
        ASSERT_EQ(r.log.Count(), 1u);
        const auto& row = r.log.Row(0);
        EXPECT_EQ(r.log.CrcText(row), QString::fromLatin1(c.crc)) << c.decoded;
        EXPECT_EQ(r.log.Decoded(row), QString::fromLatin1(c.decoded));
        EXPECT_EQ(r.log.Counts().exceptions, c.exception ? 1u : 0u) << c.decoded;
        // A frame too short to carry a CRC counts as a CRC error as well, since its verdict is
        // also "bad".
        EXPECT_EQ(r.log.Counts().crcErrors, QString::fromLatin1(c.crc) == QLatin1String("bad") ? 1u : 0u);
        EXPECT_TRUE(r.log.ReplyText(row).isEmpty()) << "a frame nobody asked for has no reply time";
    }
}

// A read reply holds no addresses, so the range in its text has to come from the request paired
// with it. The value format is chosen for each function code.
TEST(Traffic, AReplyPairedWithItsReadRequestShowsItsValuesInTheGroupsFormat)
{
    const Bytes readRegisters = {0x01, 0x03, 0x00, 0x64, 0x00, 0x02};
    // Worked values: 04 00 and 04 03 are 1024 and 1027. Coil bits are read from the lowest up, so
    // 0xCD gives 1 0 1 1 0 0 1 1, and the next byte adds the last two of the ten asked for. A list
    // with a comma makes the CSV field quoted, hence the inner quotes in some of the expected
    // texts.
    const struct {
        const char* name;
        Bytes request, reply;  // without their CRC
        modbus::ValueChoice choice;
        const char* decoded;
        bool crcBad = false;
    } cases[] = {
        {"registers",
         readRegisters,
         {0x01, 0x03, 0x04, 0x04, 0x00, 0x04, 0x03},
         {},
         "\"slave 1: 03 read holding registers 100-101: 1024, 1027\""},
        {"a float",
         {0x01, 0x04, 0x00, 0x0A, 0x00, 0x02},
         {0x01, 0x04, 0x04, 0x40, 0x49, 0x0F, 0xD0},
         {modbus::ValueFormat::Float32, modbus::WordOrder::ABCD},
         "slave 1: 04 read input registers 10-11: 3.14159"},
        {"coils",
         {0x01, 0x01, 0x00, 0x13, 0x00, 0x0A},
         {0x01, 0x01, 0x02, 0xCD, 0x01},
         {modbus::ValueFormat::Bits},
         "slave 1: 01 read coils 19-28: 1 0 1 1 0 0 1 1 1 0"},
        {"one register",
         {0x01, 0x03, 0x00, 0x64, 0x00, 0x01},
         {0x01, 0x03, 0x02, 0xFF, 0xFE},
         {modbus::ValueFormat::Signed16},
         "slave 1: 03 read holding registers 100: -2"},
        {"a bad CRC",
         readRegisters,
         {0x01, 0x03, 0x04, 0x04, 0x00, 0x04, 0x03},
         {},
         "\"slave 1: 03 read holding registers 100-101 (CRC bad): 1024, 1027\"",
         true},
        {"fewer than asked",
         readRegisters,
         {0x01, 0x03, 0x02, 0x04, 0x00},
         {},
         "slave 1: 03 read holding registers 100-101 (not the count asked): 1024"},
        {"an exception",
         readRegisters,
         {0x01, 0x83, 0x02},
         {},
         "slave 1: exception 02 illegal data address (03 read holding registers)"},
        {"a write",
         {0x01, 0x06, 0x00, 0x64, 0x00, 0x02},
         {0x01, 0x06, 0x00, 0x64, 0x00, 0x02},
         {},
         "slave 1: 06 write single register"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        // Byte 1 of a request is its function code, and the choice is kept under that code. It is
        // set before the frames come.
        r.log.SetValueChoice(c.request[1], c.choice);
        Bytes reply = WithCrc(c.reply);
        // Only the last CRC byte is touched, so the data still decodes and the values are shown
        // along with the note on the CRC.
        if (c.crcBad) reply.back() ^= 1;
        r.Sent(WithCrc(c.request), 0, 8'000);
        r.Received(reply, 20'000, 28'000);
        ASSERT_EQ(r.log.Count(), 2u);
        // Only the end of the row is compared: times and bytes come before the decoded field and
        // are the subject of other tests.
        EXPECT_TRUE(r.Csv(1).endsWith(QString::fromLatin1(c.decoded))) << r.Csv(1).toStdString();
    }
    // A frame that is not the first after the request is no reply, and has no values.
    Recorder r;
    r.Sent(WithCrc(readRegisters), 0, 8'000);
    r.Received(WithCrc(cases[0].reply), 20'000, 28'000);
    // The first reply has used up the request. The same bytes again have nothing to pair with, so
    // their text has neither addresses nor values.
    r.Received(WithCrc(cases[0].reply), 40'000, 48'000);
    EXPECT_EQ(r.log.Decoded(r.log.Row(2)), QStringLiteral("slave 1: 03 read holding registers"));
}

// Listening to a bus another master polls: its requests are known, their replies paired with
// them, and a request of theirs that gets none has its row; the counts keep theirs apart.
TEST(Traffic, AnotherMastersRequestsArePairedWithTheirRepliesWhenListening)
{
    const Bytes theirs = WithCrc({0x03, 0x03, 0x00, 0x00, 0x00, 0x0A});
    // The byte count 0x14 is 20, two bytes for each of the ten registers asked for.
    const Bytes reply = WithCrc({0x03, 0x03, 0x14, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10});
    Recorder r;
    r.log.SetListening(true);
    r.log.SetReplyTimeoutMs(100);
    r.Received(theirs, 0, 700);
    r.Received(reply, 4'700, 7'000);
    r.Received(theirs, 100'000, 100'700);  // and this one gets no reply
    // The second request ended at 100'700 us, so with 100 ms allowed its wait is over at 200'700.
    // This call comes 300 us after that and adds the missing row.
    r.log.Expire(201'000, false, Offset());
    ASSERT_EQ(r.log.Count(), 4u);
    EXPECT_EQ(r.log.Decoded(r.log.Row(0)), QStringLiteral("request to slave 3: 03 read holding registers 0-9"));
    EXPECT_TRUE(r.log.ReplyText(r.log.Row(0)).isEmpty());
    // 4'700 - 700 = 4'000 us, from the end of the other master's request.
    EXPECT_EQ(r.log.ReplyText(r.log.Row(1)), QStringLiteral("4.0"));
    EXPECT_EQ(r.log.Decoded(r.log.Row(1)),
              QStringLiteral("slave 3: 03 read holding registers 0-9: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10"));
    EXPECT_EQ(r.log.Row(3).direction, TrafficDirection::Missing);
    // The flag tells a missing reply to another master from one to us, as both have the direction
    // Missing.
    EXPECT_TRUE(r.log.Row(3).flags & modbus::TrafficRow::kTheirs);
    const modbus::TrafficCounts& c = r.log.Counts();
    EXPECT_EQ(c.theirRequests, 2u);
    EXPECT_EQ(c.theirReplies, 1u);
    EXPECT_EQ(c.theirMissing, 1u);
    EXPECT_EQ(c.requests, 0u);
    EXPECT_EQ(c.replies, 0u);
    EXPECT_EQ(c.missing, 0u);
    EXPECT_EQ(c.crcErrors, 0u);
    // Not listening (the ticks' frames), the same frames are frames nobody asked for.
    Recorder plain;
    // Without listening, a received frame is never taken for a request, so the second one finds
    // nothing to be timed from.
    plain.Received(theirs, 0, 700);
    plain.Received(reply, 4'700, 7'000);
    EXPECT_EQ(plain.log.Decoded(plain.log.Row(0)), QStringLiteral("slave 3: 03 read holding registers"));
    EXPECT_TRUE(plain.log.ReplyText(plain.log.Row(1)).isEmpty());
    EXPECT_EQ(plain.log.Counts().theirRequests, 0u);
}

// A sent frame is "ok" or "none" here, never "bad": bytes that do not end in a matching CRC are
// taken as sent without one, even where the frame is only one byte long.
TEST(Traffic, AFrameSentSaysWhetherItCarriesItsCrc)
{
    const struct {
        Bytes frame;
        const char* crc;
    } cases[] = {
        {kRequest, "ok"}, {{0x01, 0x03, 0x00, 0x00, 0x00, 0x01}, "none"}, {{0x01, 0x03}, "none"}, {{0x07}, "none"}};
    for (const auto& c : cases) {
        Recorder r;
        r.Sent(c.frame, 0, 1000);
        EXPECT_EQ(r.log.CrcText(r.log.Row(0)), QString::fromLatin1(c.crc));
        EXPECT_EQ(r.log.Counts().crcErrors, 0u) << "what we send is no CRC error";
    }
}

// Commas, quotes and line breaks call for quoting, and a quote inside is doubled. An empty text
// stays empty, without quotes.
TEST(Traffic, AFieldIsQuotedOnlyWhereItMustBe)
{
    const struct {
        const char *text, *field;
    } cases[] = {{"slave 1: 03 read holding registers", "slave 1: 03 read holding registers"},
                 {"a, b", "\"a, b\""},
                 {"say \"hi\"", "\"say \"\"hi\"\"\""},
                 {"two\nlines", "\"two\nlines\""},
                 {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(TrafficLog::CsvField(QString::fromLatin1(c.text)), QString::fromLatin1(c.field));
    Recorder r;
    r.Received(kReply, 0, 1);
    // Counting commas gives the number of fields only because the decoded text of this frame has
    // no comma of its own.
    EXPECT_EQ(r.Csv(0).count(QLatin1Char(',')), 7) << "eight fields";
}

TEST(Traffic, ARequestWithoutAReplyGetsAMissingRowAtItsTimeout)
{
    Recorder r;
    r.log.SetReplyTimeoutMs(500);
    r.Sent(kRequest, 0, 8'000);
    std::uint64_t deadline = 0;
    ASSERT_TRUE(r.log.ReplyDeadline(deadline));
    // The wait starts at the request's last byte: 8'000 + 500 * 1000 = 508'000 us.
    EXPECT_EQ(deadline, 508'000u);
    // One microsecond before the deadline nothing may be added.
    r.log.Expire(507'999, false, Offset());
    EXPECT_EQ(r.log.Count(), 1u) << "not yet";
    // The second argument says that bytes are coming in at this moment. The wait is then held open
    // even past the deadline, because the frame may have begun in time.
    r.log.Expire(600'000, true, Offset());
    EXPECT_EQ(r.log.Count(), 1u) << "a frame is still arriving: its end decides";
    r.log.Expire(600'000, false, Offset());
    ASSERT_EQ(r.log.Count(), 2u);
    EXPECT_EQ(r.log.Row(1).direction, TrafficDirection::Missing);
    // The row is stamped with the deadline and not with the moment of the Expire call: 04.032 plus
    // 508 ms is 04.540, though the call came at 600 ms.
    EXPECT_EQ(r.Csv(1), QStringLiteral("2026-12-17T08:19:04.540,NONE,,0,,,,no reply within 500 ms"));
    EXPECT_FALSE(r.log.ReplyDeadline(deadline));
    // The first frame after that is its reply, too late: named and timed so, and not a reply in
    // the counts. Its gap is from the request's last byte.
    r.Received(kReply, 700'000, 707'000);
    // 700'000 - 8'000 = 692'000 us. The missing row between them does not shift the gap, which is
    // measured between frames.
    EXPECT_EQ(r.log.ReplyText(r.log.Row(2)), QStringLiteral("692.0"));
    EXPECT_EQ(r.log.GapText(r.log.Row(2)), QStringLiteral("692.0"));
    EXPECT_EQ(r.log.Decoded(r.log.Row(2)), QStringLiteral("late reply: slave 1: 03 read holding registers 0: 42"));
    // The late frame does not take back the missing reply. It is counted under late alone, so one
    // request is never both answered and missing.
    EXPECT_EQ(r.log.Counts().missing, 1u);
    EXPECT_EQ(r.log.Counts().replies, 0u);
    EXPECT_EQ(r.log.Counts().late, 1u);
    // The one after it is no reply at all.
    r.Received(kReply, 800'000, 807'000);
    EXPECT_TRUE(r.log.ReplyText(r.log.Row(3)).isEmpty());
    EXPECT_EQ(r.log.Decoded(r.log.Row(3)), QStringLiteral("slave 1: 03 read holding registers"));
    EXPECT_EQ(r.log.Counts().late, 1u);
}

TEST(Traffic, AReplyThatBeganInTimeCountsAndALateOneDoesNot)
{
    Recorder r;
    r.log.SetReplyTimeoutMs(100);
    r.Sent(kRequest, 0, 8'000);
    // 8'000 + 100'000 = 108'000 us, and a first byte at exactly that moment is still in time. When
    // the frame ends does not matter.
    r.Received(kReply, 108'000, 115'000);  // its first byte right at the deadline
    EXPECT_EQ(r.log.ReplyText(r.log.Row(1)), QStringLiteral("100.0"));

    r.Sent(kRequest, 200'000, 208'000);
    // The deadline is 308'000 us, so this frame is one microsecond late. No Expire has run, so
    // AddReceived itself has to put the missing row in first: row 3 is the missing reply and row 4
    // the frame.
    r.Received(kReply, 308'001, 315'000);  // the timer was late: the row still comes first
    ASSERT_EQ(r.log.Count(), 5u);
    EXPECT_EQ(r.log.Row(3).direction, TrafficDirection::Missing);
    // The real figure is 100'001 us, which one decimal cannot tell from 100.0. Lateness has to be
    // read from the flag and not from the text.
    EXPECT_EQ(r.log.ReplyText(r.log.Row(4)), QStringLiteral("100.0")) << "a late reply, timed";
    EXPECT_TRUE(r.log.Row(4).flags & modbus::TrafficRow::kLate);
}

TEST(Traffic, TheNextRequestEndsTheWaitAndABroadcastWaitsForNone)
{
    Recorder r;
    r.Sent(kRequest, 0, 8'000);
    // The unanswered first request gets its row before the new one is added, so the missing row
    // stands between the two sent ones. Sent rows have a gap too: 300'000 - 8'000 = 292'000 us.
    r.Sent(kRequest, 300'000, 308'000);
    ASSERT_EQ(r.log.Count(), 3u);
    EXPECT_EQ(r.log.Row(1).direction, TrafficDirection::Missing);
    EXPECT_EQ(r.log.Decoded(r.log.Row(1)), QStringLiteral("no reply before the next request"));
    EXPECT_EQ(r.log.GapText(r.log.Row(2)), QStringLiteral("292.0"));

    Recorder b;
    // Slave address 0 is the Modbus broadcast, which no slave answers. There is no deadline to ask
    // for, and no missing row however late Expire is called.
    const Bytes broadcast = {0x00, 0x06, 0x00, 0x01, 0x00, 0x03, 0x98, 0x1A};
    b.Sent(broadcast, 0, 8'000);
    std::uint64_t deadline;
    EXPECT_FALSE(b.log.ReplyDeadline(deadline));
    b.log.Expire(10'000'000, false, Offset());
    EXPECT_EQ(b.log.Count(), 1u);
}

TEST(Traffic, CountsResetAndTheTimeoutIsClamped)
{
    Recorder r;
    r.Sent(kRequest, 0, 8'000);
    r.Received(kException, 20'000, 25'000);
    EXPECT_EQ(r.log.Counts().exceptions, 1u);
    // Only the counters go back to zero. The rows and their numbering stay as they are.
    r.log.ResetCounts();
    EXPECT_EQ(r.log.Counts().requests, 0u);
    EXPECT_EQ(r.log.Counts().exceptions, 0u);
    EXPECT_EQ(r.log.Count(), 2u) << "the rows stay";
    // Zero is raised to 1 ms, and a value over the limit is cut to kMaxReplyTimeoutMs, not
    // refused.
    r.log.SetReplyTimeoutMs(0);
    EXPECT_EQ(r.log.ReplyTimeoutMs(), 1u);
    r.log.SetReplyTimeoutMs(4'000'000'000u);
    EXPECT_EQ(r.log.ReplyTimeoutMs(), TrafficLog::kMaxReplyTimeoutMs);
}

// Rounds to the nearest tenth, with halves going away from zero: 50 us gives 0.1 and -250 gives
// -0.3. What rounds to zero has no minus sign, so -1 gives 0.0. The mark for "no gap" gives an
// empty text.
TEST(Traffic, MillisecondsWithOneDecimal)
{
    const struct {
        std::int64_t us;
        const char* text;
    } cases[] = {{modbus::TrafficRow::kNoGap, ""},
                 {-1, "0.0"},
                 {0, "0.0"},
                 {49, "0.0"},
                 {50, "0.1"},
                 {17'040, "17.0"},
                 {1'234'567, "1234.6"},
                 {-250, "-0.3"},
                 {-2'500, "-2.5"}};
    for (const auto& c : cases) EXPECT_EQ(TrafficLog::Millis(c.us), QString::fromLatin1(c.text)) << c.us;
}

// Adds four frames of each length from 1 to 256, then reads them all back. One buffer is filled
// anew for each frame, so a log that kept the pointer instead of the bytes would fail, and so
// would one that split a frame: Bytes() must give the whole frame in one piece.
TEST(Traffic, FramesOfEveryLengthKeepTheirBytesAcrossBlocks)
{
    TrafficLog log;
    Bytes frame(256);
    for (int n = 1; n <= 256; ++n)
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < n; ++i) frame[std::size_t(i)] = std::uint8_t(n + i + k);
            log.AddReceived(frame.data(), n, 0, 0, 0);
        }
    ASSERT_EQ(log.Count(), 1024u);
    for (std::size_t r = 0; r < log.Count(); ++r) {
        const auto& row = log.Row(r);
        // Undoes the filling loops: row r has length r / 4 + 1, and r % 4 is its k. Row 5, for
        // example, is the second frame of two bytes.
        const int n = int(r / 4) + 1;
        ASSERT_EQ(row.length, n);
        const std::uint8_t* bytes = log.Bytes(row);
        for (int i = 0; i < n; ++i) ASSERT_EQ(bytes[i], std::uint8_t(n + i + int(r % 4))) << r;
    }
}
