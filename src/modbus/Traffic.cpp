/*
 * Keeps the frames seen on a Modbus line as rows, pairs each reply with its request, and renders
 * rows as text and CSV. AddSent opens a wait for a reply, and AddReceived, Expire or the next
 * AddSent closes it, through shared state: whether a reply is awaited, when the request ended,
 * which row holds it and whose it was. The frames' bytes lie in large blocks, and rows refer to
 * them by offset. Frames must be added in the order they occurred, because gaps and pairing both
 * build on the frame before. Decoding happens on demand from the stored bytes.
 */
#include "modbus/Traffic.h"

#include "modbus/Crc16.h"
#include "modbus/HexLine.h"
#include "modbus/LineFramer.h"

#include <QCoreApplication>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>

namespace modbus {

namespace {

struct Named {
    std::uint8_t code;
    const char* name;
};

const Named kFunctions[] = {
    {0x01, QT_TRANSLATE_NOOP("Traffic", "read coils")},
    {0x02, QT_TRANSLATE_NOOP("Traffic", "read discrete inputs")},
    {0x03, QT_TRANSLATE_NOOP("Traffic", "read holding registers")},
    {0x04, QT_TRANSLATE_NOOP("Traffic", "read input registers")},
    {0x05, QT_TRANSLATE_NOOP("Traffic", "write single coil")},
    {0x06, QT_TRANSLATE_NOOP("Traffic", "write single register")},
    {0x07, QT_TRANSLATE_NOOP("Traffic", "read exception status")},
    {0x08, QT_TRANSLATE_NOOP("Traffic", "diagnostics")},
    {0x0B, QT_TRANSLATE_NOOP("Traffic", "get comm event counter")},
    {0x0C, QT_TRANSLATE_NOOP("Traffic", "get comm event log")},
    {0x0F, QT_TRANSLATE_NOOP("Traffic", "write multiple coils")},
    {0x10, QT_TRANSLATE_NOOP("Traffic", "write multiple registers")},
    {0x11, QT_TRANSLATE_NOOP("Traffic", "report slave ID")},
    {0x14, QT_TRANSLATE_NOOP("Traffic", "read file record")},
    {0x15, QT_TRANSLATE_NOOP("Traffic", "write file record")},
    {0x16, QT_TRANSLATE_NOOP("Traffic", "mask write register")},
    {0x17, QT_TRANSLATE_NOOP("Traffic", "read/write multiple registers")},
    {0x18, QT_TRANSLATE_NOOP("Traffic", "read FIFO queue")},
    {0x2B, QT_TRANSLATE_NOOP("Traffic", "encapsulated interface transport")},
};

const Named kExceptions[] = {
    {0x01, QT_TRANSLATE_NOOP("Traffic", "illegal function")},
    {0x02, QT_TRANSLATE_NOOP("Traffic", "illegal data address")},
    {0x03, QT_TRANSLATE_NOOP("Traffic", "illegal data value")},
    {0x04, QT_TRANSLATE_NOOP("Traffic", "slave device failure")},
    {0x05, QT_TRANSLATE_NOOP("Traffic", "acknowledge")},
    {0x06, QT_TRANSLATE_NOOP("Traffic", "slave device busy")},
    {0x08, QT_TRANSLATE_NOOP("Traffic", "memory parity error")},
    {0x0A, QT_TRANSLATE_NOOP("Traffic", "gateway path unavailable")},
    {0x0B, QT_TRANSLATE_NOOP("Traffic", "gateway target device failed to respond")},
};

// An unknown code yields an empty string rather than null, so callers test the first character to
// choose their numeric wording.
const char* Find(const Named* table, std::size_t size, std::uint8_t code)
{
    for (std::size_t i = 0; i < size; ++i)
        if (table[i].code == code) return table[i].name;
    return "";
}

// The store gives up beyond these, and counts on: a week of a busy bus still fits.
constexpr std::size_t kMaxRows = 20'000'000;
constexpr std::size_t kMaxBlocks = std::size_t(1) << 16;  // offsets are 32 bits

QString Hex2(unsigned value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// The local date and time of a wall-clock moment, to the millisecond: "2026-12-17T08:19:04.032".
// The second's text is kept from the last call, as rows in sight share their seconds.
QString LocalTime(std::int64_t wallUs)
{
    // INT64_MIN can't come out of the division below, so the first call on each thread fills the
    // cache. Being per thread, the buffer needs no lock.
    static thread_local std::int64_t cachedSecond = INT64_MIN;
    static thread_local char cached[32];
    // Rounds down for moments before 1970 as well, so that the milliseconds printed below stay
    // between 0 and 999: -1 us becomes ms -1 and second -1, which leaves 999.
    const std::int64_t ms = wallUs >= 0 ? wallUs / 1000 : -((-wallUs + 999) / 1000);
    const std::int64_t second = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    if (second != cachedSecond) {
        const std::time_t t = std::time_t(second);
        std::tm local{};
        localtime_r(&t, &local);
        std::strftime(cached, sizeof cached, "%Y-%m-%dT%H:%M:%S", &local);
        cachedSecond = second;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%s.%03d", cached, int(ms - second * 1000));
    return QString::fromLatin1(text);
}

}  // namespace

// A field holding a comma, a quote or a line feed is put in quotes with its inner quotes doubled,
// so that a reader doesn't split it: a"b becomes "a""b". Other text passes unchanged.
QString TrafficLog::CsvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return u'"' + quoted + u'"';
}

const char* ExceptionName(std::uint8_t code)
{
    return Find(kExceptions, std::size(kExceptions), code);
}

const char* FunctionName(std::uint8_t function)
{
    return Find(kFunctions, std::size(kFunctions), function);
}

TrafficLog::TrafficLog()
{
    for (std::uint8_t function = 1; function <= 4; ++function) choices_[function - 1] = DefaultValueChoice(function);
}

// Codes outside 01H to 04H have no entry and are ignored; ValueChoiceOf answers them with a
// default choice.
void TrafficLog::SetValueChoice(std::uint8_t function, ValueChoice choice)
{
    if (function >= 1 && function <= 4) choices_[function - 1] = choice;
}

ValueChoice TrafficLog::ValueChoiceOf(std::uint8_t function) const
{
    return function >= 1 && function <= 4 ? choices_[function - 1] : ValueChoice();
}

// Decodes a received row with the help of the request it is paired with, since a read reply does
// not carry its own start address. False for unpaired rows, exceptions and anything that is not a
// reply to a read; request may already have been written by then, so the outputs count only on
// true.
bool TrafficLog::ReplyValues(const TrafficRow& row, ReadRequest& request, DecodedValues& values) const
{
    if (row.direction != TrafficDirection::Received || row.request == 0 || row.length < 2) return false;
    const std::uint8_t* bytes = Bytes(row);
    if (bytes[1] & 0x80) return false;
    // The request field is the row's index plus one, so that 0 can mean no request.
    const TrafficRow& asked = rows_[row.request - 1];
    if (!ParseReadRequest(Bytes(asked), asked.length, request) || request.function != bytes[1]) return false;
    values = DecodeValues(request, bytes, row.length, ValueChoiceOf(request.function));
    return true;
}

void TrafficLog::SetReplyTimeoutMs(std::uint32_t ms)
{
    replyTimeoutMs_ = std::clamp<std::uint32_t>(ms, 1, kMaxReplyTimeoutMs);
}

// Copies the bytes behind the last frame and returns their offset over all blocks. The callers
// check for room first, as nothing here stops the offset from outgrowing 32 bits.
std::uint32_t TrafficLog::Store(const std::uint8_t* data, int count)
{
    const auto size = std::size_t(count);
    // A frame is not split over two blocks: the rest of the old block stays unused, and Bytes can
    // return one plain pointer to the whole frame.
    if (used_ + size > kBlock) {
        blocks_.emplace_back(new std::uint8_t[kBlock]);
        used_ = 0;
    }
    std::copy(data, data + size, blocks_.back().get() + used_);
    const std::size_t offset = (blocks_.size() - 1) * kBlock + used_;
    used_ += size;
    return std::uint32_t(offset);
}

// The reverse of Store: the quotient picks the block and the remainder the place in it. The
// pointer remains good when more frames come, as blocks are added and not moved.
const std::uint8_t* TrafficLog::Bytes(const TrafficRow& row) const
{
    // Rows without bytes have no offset of their own, so looking one up would give another row's
    // data.
    if (row.length == 0) return nullptr;
    return blocks_[row.offset / kBlock].get() + row.offset % kBlock;
}

void TrafficLog::Add(TrafficRow row)
{
    rows_.push_back(row);
    // Called after the row is in place, so the listener can read it by the index it gets.
    if (OnRow) OnRow(rows_.size() - 1);
}

// Starts a row with its wall time and its gap, measured from the last byte of the frame before to
// the first of this one. Must run before Keep, which replaces that last end with this frame's own.
TrafficRow TrafficLog::FrameRow(TrafficDirection direction, int count, std::uint64_t firstUs,
                                std::int64_t wallOffsetUs) const
{
    TrafficRow row;
    row.direction = direction;
    row.wallUs = std::int64_t(firstUs) + wallOffsetUs;
    row.gapUs = anyFrame_ ? std::int64_t(firstUs) - std::int64_t(lastEndUs_) : TrafficRow::kNoGap;
    row.length = std::uint16_t(count);
    return row;
}

void TrafficLog::Keep(TrafficRow row, const std::uint8_t* data, std::uint64_t lastUs)
{
    // Done even when the store is full, so that the timing state still follows the line.
    anyFrame_ = true;
    lastEndUs_ = lastUs;
    // A block limit already reached still allows frames that fit into the last block's remaining
    // room.
    const bool full =
        rows_.size() >= kMaxRows || (blocks_.size() >= kMaxBlocks && used_ + std::size_t(row.length) > kBlock);
    if (full) return;
    row.offset = Store(data, row.length);
    Add(row);
}

// Closes the wait for a reply without one: counts it and adds a row in the reply's place. Reads
// whose request it was, so callers that start a new request must call this before they reset that
// state.
void TrafficLog::GiveUp(std::int64_t wallUs, std::uint8_t flags)
{
    awaiting_ = false;
    // After a timeout the next frame may be the late reply. When a new request has taken over,
    // that frame belongs to the new one instead, so nothing late is expected.
    givenUp_ = !(flags & TrafficRow::kSuperseded);
    if (theirs_) {
        flags |= TrafficRow::kTheirs;
        ++counts_.theirMissing;
        --counts_.missing;  // counted below as ours
    }
    ++counts_.missing;
    // The byte store needs no check here, as such a row holds no bytes.
    if (rows_.size() >= kMaxRows) return;
    TrafficRow missing;
    missing.direction = TrafficDirection::Missing;
    missing.wallUs = wallUs;
    // Holds the timeout in milliseconds for this kind of row, not microseconds as for a reply;
    // Decoded prints it as it is. Storing it keeps old rows right after the timeout is changed.
    missing.replyUs = std::int32_t(replyTimeoutMs_);
    missing.flags = flags;
    Add(missing);
}

void TrafficLog::AddSent(const std::uint8_t* data, int count, std::uint64_t firstUs, std::uint64_t lastUs,
                         std::int64_t wallOffsetUs)
{
    if (count <= 0 || count > 0xFFFF) return;
    ++counts_.requests;
    // Comes before the resets below, because GiveUp needs the old request's owner, and before the
    // new row, so that the missing reply is listed ahead of it.
    if (awaiting_) GiveUp(std::int64_t(firstUs) + wallOffsetUs, TrafficRow::kSuperseded);
    givenUp_ = false;
    theirs_ = false;
    const TrafficRow row = FrameRow(TrafficDirection::Sent, count, firstUs, wallOffsetUs);
    awaiting_ = data[0] != 0;  // a broadcast has no reply
    requestEndUs_ = lastUs;
    // Taken after GiveUp, which may have added a row. If Keep adds none because the store is full,
    // the request gets SIZE_MAX, and its reply is counted but linked to no row.
    const std::size_t before = rows_.size();
    Keep(row, data, lastUs);
    requestRow_ = rows_.size() > before ? before : SIZE_MAX;
}

// Sorts a received frame into one of four cases: the awaited reply, another master's request, a
// late reply, or a frame that belongs to nothing. A reply time of 0 or more marks a frame as
// paired, and the later tests rely on that.
void TrafficLog::AddReceived(const std::uint8_t* data, int count, std::uint64_t firstUs, std::uint64_t lastUs,
                             std::int64_t wallOffsetUs)
{
    if (count <= 0 || count > 0xFFFF) return;
    TrafficRow row = FrameRow(TrafficDirection::Received, count, firstUs, wallOffsetUs);
    std::uint64_t deadline;
    if (ReplyDeadline(deadline)) {
        // The first byte decides, so a long reply that begins in time counts even if it ends after
        // the deadline. With a request ending at 5,000,000 us and a timeout of 1000 ms, a first
        // byte at 5,999,000 us is a reply after 999 ms.
        if (firstUs <= deadline) {
            awaiting_ = false;
            if (theirs_) {
                row.flags |= TrafficRow::kTheirs;
                ++counts_.theirReplies;
                --counts_.replies;  // counted below as ours
            }
            ++counts_.replies;
            // Stamps that put the reply before the request's end give 0, since a negative value
            // would mean unpaired.
            row.replyUs = std::int32_t(std::max<std::int64_t>(0, std::int64_t(firstUs) - std::int64_t(requestEndUs_)));
            if (requestRow_ != SIZE_MAX) row.request = std::uint32_t(requestRow_ + 1);
        } else {
            // Expire may not have run yet, so the timeout is settled here. It sets givenUp_, which
            // lets this same frame go on to the late case below.
            GiveUp(std::int64_t(deadline) + wallOffsetUs, 0);
        }
    }
    // The state is tested before the content: a write's reply can have the same bytes as its
    // request, so a frame is taken for a request only when no reply, timely or late, is expected.
    if (row.replyUs < 0 && !givenUp_ && !awaiting_ && listening_ && IsWholeRequest(data, count)) {
        // Another master's request: its reply comes next, and is paired with it.
        row.flags |= TrafficRow::kRequest | TrafficRow::kTheirs;
        ++counts_.theirRequests;
        theirs_ = true;
        awaiting_ = data[0] != 0;
        requestEndUs_ = lastUs;
        const std::size_t before = rows_.size();
        Keep(row, data, lastUs);
        requestRow_ = rows_.size() > before ? before : SIZE_MAX;
        return;
    }
    // Cleared with the first frame, so at most one frame is tied to a request given up.
    if (row.replyUs < 0 && givenUp_) {
        // The first frame after a request that was given up: its reply, too late.
        givenUp_ = false;
        ++counts_.late;
        row.flags |= TrafficRow::kLate;
        row.replyUs = std::int32_t(std::min<std::int64_t>(
            INT32_MAX, std::max<std::int64_t>(0, std::int64_t(firstUs) - std::int64_t(requestEndUs_))));
        if (requestRow_ != SIZE_MAX) row.request = std::uint32_t(requestRow_ + 1);
    }
    // The CRC and exception checks are independent: a damaged frame with the high bit set in its
    // code counts under both.
    if (!EndsWithItsCrc(data, count)) {
        row.flags |= TrafficRow::kCrcBad;
        ++counts_.crcErrors;
    }
    if (count >= 2 && (data[1] & 0x80)) {
        row.flags |= TrafficRow::kException;
        ++counts_.exceptions;
    }
    Keep(row, data, lastUs);
}

// Stores a note among the frames as UTF-8. It leaves the pairing and the end of the last frame
// alone, so a note between two frames doesn't change their gap.
void TrafficLog::AddEvent(const QString& text, std::int64_t wallUs)
{
    QByteArray utf8 = text.toUtf8();
    // Keeps the length well within the row's 16 bits.
    if (utf8.size() > 1024) utf8.truncate(1024);
    const bool full =
        rows_.size() >= kMaxRows || (blocks_.size() >= kMaxBlocks && used_ + std::size_t(utf8.size()) > kBlock);
    if (full) return;
    TrafficRow row;
    row.direction = TrafficDirection::Event;
    row.wallUs = wallUs;
    row.length = std::uint16_t(utf8.size());
    // An empty text stores nothing; Bytes then gives null, and the row decodes to an empty string.
    if (row.length) row.offset = Store(reinterpret_cast<const std::uint8_t*>(utf8.constData()), row.length);
    Add(row);
}

bool TrafficLog::ReplyDeadline(std::uint64_t& at) const
{
    if (!awaiting_) return false;
    // The product is taken in 64 bits, as a timeout above 4,294,967 ms would overflow 32 bits in
    // microseconds.
    at = requestEndUs_ + std::uint64_t(replyTimeoutMs_) * 1000u;
    return true;
}

void TrafficLog::Expire(std::uint64_t nowUs, bool frameArriving, std::int64_t wallOffsetUs)
{
    std::uint64_t deadline;
    // A frame still coming in may have begun before the deadline, so the decision is left to
    // AddReceived, which knows its first byte.
    if (!ReplyDeadline(deadline) || nowUs < deadline || frameArriving) return;
    // The row bears the moment the wait ran out, not the possibly later one at which this was
    // called.
    GiveUp(std::int64_t(deadline) + wallOffsetUs, 0);
}

QString TrafficLog::TimeOfDay(const TrafficRow& row) const
{
    // Skips the 11 characters of the date and the T.
    return LocalTime(row.wallUs).mid(11);
}

QString TrafficLog::IsoTime(const TrafficRow& row) const
{
    return LocalTime(row.wallUs);
}

QString TrafficLog::DirectionText(const TrafficRow& row) const
{
    switch (row.direction) {
    case TrafficDirection::Sent: return QStringLiteral("TX");
    case TrafficDirection::Received: return QStringLiteral("RX");
    case TrafficDirection::Event: return QStringLiteral("EVENT");
    case TrafficDirection::Missing: break;
    }
    return QStringLiteral("NONE");
}

QString TrafficLog::HexText(const TrafficRow& row) const
{
    if (row.direction == TrafficDirection::Event) return {};
    return HexLine(Bytes(row), row.length);
}

QString TrafficLog::Millis(std::int64_t us)
{
    if (us == TrafficRow::kNoGap) return {};
    // Rounded half away from zero, to one decimal.
    const std::int64_t tenths = us >= 0 ? (us + 50) / 100 : -((-us + 50) / 100);
    // Works on tenths of a millisecond: 1,250 us becomes 13 and prints 1.3.
    const std::int64_t whole = tenths / 10;
    const std::int64_t tenth = tenths % 10 < 0 ? -(tenths % 10) : tenths % 10;
    // Integer division loses the sign when the whole part is 0: -250 us gives -3 tenths, and
    // without this it would read 0.3 instead of -0.3.
    const QString sign = tenths < 0 && whole == 0 ? QStringLiteral("-") : QString();
    return sign + QString::number(whole) + u'.' + QString::number(tenth);
}

QString TrafficLog::GapText(const TrafficRow& row) const
{
    return row.direction == TrafficDirection::Missing || row.direction == TrafficDirection::Event ? QString()
                                                                                                  : Millis(row.gapUs);
}

QString TrafficLog::ReplyText(const TrafficRow& row) const
{
    return row.direction == TrafficDirection::Received && row.replyUs >= 0 ? Millis(row.replyUs) : QString();
}

QString TrafficLog::CrcText(const TrafficRow& row) const
{
    if (row.direction == TrafficDirection::Missing || row.direction == TrafficDirection::Event) return {};
    // A sent frame has no CRC flag, so it is checked here each time. Lacking a CRC it reads "none"
    // and not "bad", as it may have been sent without one on purpose.
    if (row.direction == TrafficDirection::Sent)
        return EndsWithItsCrc(Bytes(row), row.length) ? QStringLiteral("ok") : QStringLiteral("none");
    return (row.flags & TrafficRow::kCrcBad) ? QStringLiteral("bad") : QStringLiteral("ok");
}

// Describes a row in words, from the special kinds to the plain ones. Requests of another master
// and late replies are handled by a call to itself on a copy without the flag, so the recursion
// ends and the inner wording is the same as for ordinary rows.
QString TrafficLog::Decoded(const TrafficRow& row, const TranslateFn& translate) const
{
    // Without a translator the English source text is used.
    auto text = [&](const char* source) { return translate ? translate(source) : QString::fromLatin1(source); };
    if (row.direction == TrafficDirection::Missing) {
        if (row.flags & TrafficRow::kSuperseded)
            return text(QT_TRANSLATE_NOOP("Traffic", "no reply before the next request"));
        return text(QT_TRANSLATE_NOOP("Traffic", "no reply within %1 ms")).arg(row.replyUs);
    }
    const std::uint8_t* bytes = Bytes(row);
    if (row.direction == TrafficDirection::Event)
        return QString::fromUtf8(reinterpret_cast<const char*>(bytes), row.length);
    if (row.length == 0) return {};
    if (row.flags & TrafficRow::kRequest) {
        TrafficRow plain = row;
        plain.flags &= std::uint8_t(~(TrafficRow::kRequest | TrafficRow::kTheirs));
        // As a sent frame the copy is not read as a reply, so the inner text holds slave and
        // function alone and the address range is added here.
        plain.direction = TrafficDirection::Sent;
        QString what = Decoded(plain, translate);
        ReadRequest read;
        if (ParseReadRequest(bytes, row.length, read)) {
            what += u' ' + AddressRange(read);
        }
        return text(QT_TRANSLATE_NOOP("Traffic", "request to %1")).arg(what);
    }
    if (row.flags & TrafficRow::kLate) {
        TrafficRow onTime = row;
        onTime.flags &= std::uint8_t(~TrafficRow::kLate);
        return text(QT_TRANSLATE_NOOP("Traffic", "late reply: %1")).arg(Decoded(onTime, translate));
    }
    const QString slave = bytes[0] == 0 ? text(QT_TRANSLATE_NOOP("Traffic", "broadcast"))
                                        : text(QT_TRANSLATE_NOOP("Traffic", "slave %1")).arg(bytes[0]);
    if (row.length < 2) return slave;
    // An exception sets the high bit of the function code: 83H is an exception to 03H, and the
    // mask finds the name of the function asked.
    const std::uint8_t function = bytes[1] & 0x7F;
    auto named = [&](const char* name) {
        return *name ? Hex2(function) + u' ' + text(name)
                     : text(QT_TRANSLATE_NOOP("Traffic", "function %1")).arg(Hex2(function));
    };
    const QString what = named(FunctionName(function));
    if (row.direction == TrafficDirection::Received && (bytes[1] & 0x80)) {
        // Too short to hold an exception code, so the function is named without one.
        if (row.length < 3)
            return slave + QStringLiteral(": ") + text(QT_TRANSLATE_NOOP("Traffic", "exception (%1)")).arg(what);
        const char* name = ExceptionName(bytes[2]);
        const QString code = *name ? Hex2(bytes[2]) + u' ' + text(name)
                                   : text(QT_TRANSLATE_NOOP("Traffic", "code %1")).arg(Hex2(bytes[2]));
        return slave + QStringLiteral(": ") + text(QT_TRANSLATE_NOOP("Traffic", "exception %1 (%2)")).arg(code, what);
    }
    ReadRequest request;
    DecodedValues values;
    // Sent frames, writes and unpaired replies end here, with the function's name and no values.
    if (!ReplyValues(row, request, values)) return slave + QStringLiteral(": ") + what;
    const QString range = AddressRange(request);
    QString mark;
    // A doubtful reply still shows its values, with the reason in front of them.
    if (values.doubt == ReplyDoubt::Crc)
        mark = QStringLiteral(" (") + text(QT_TRANSLATE_NOOP("Traffic", "CRC bad")) + u')';
    else if (values.doubt == ReplyDoubt::ByteCount)
        mark = QStringLiteral(" (") + text(QT_TRANSLATE_NOOP("Traffic", "not the count asked")) + u')';
    const bool bits = ValueChoiceOf(request.function).format == ValueFormat::Bits && request.function <= 2;
    QStringList numbers;
    for (const Value& v : values.values) numbers << v.text;
    return slave + QStringLiteral(": ") + what + u' ' + range + mark + QStringLiteral(": ") +
           numbers.join(bits ? QStringLiteral(" ") : QStringLiteral(", "));
}

QString TrafficLog::CsvHeader()
{
    return QStringLiteral("time,direction,bytes,length,gap_ms,reply_ms,crc,decoded");
}

QString TrafficLog::CsvRow(const TrafficRow& row) const
{
    QString hex = HexText(row);
    if (hex.endsWith(u' ')) hex.chop(1);
    // The stored length of an event is that of its text, not of bytes on the line, so the column
    // shows 0.
    const int length = row.direction == TrafficDirection::Event ? 0 : row.length;
    // The order must match CsvHeader. The decoded text goes through CsvField because it can hold
    // commas between values, or whatever an event's text contains.
    const QStringList fields = {IsoTime(row), DirectionText(row), hex,          QString::number(length),
                                GapText(row), ReplyText(row),     CrcText(row), CsvField(Decoded(row))};
    return fields.join(u',');
}

}  // namespace modbus
