#pragma once
// The traffic of the line as the program saw it: every frame sent and received with the moments
// of its first and last byte, the gap before it, the reply time of the first frame after a
// request, the CRC verdict, and a row for a reply that did not come. Kept compact, for a day of a
// busy bus.

#include "modbus/Values.h"

#include <QString>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace modbus {

// Event: what the line did (opened, closed, lost, back), its text in the row's bytes.
enum class TrafficDirection : std::uint8_t { Sent, Received, Missing, Event };

// One row. Times are microseconds; `wallUs` is the system's wall clock (since 1970) of the first
// byte, or of the moment a missing reply was given up.
struct TrafficRow {
    std::int64_t wallUs = 0;
    std::int64_t gapUs = kNoGap;  // since the previous frame's last byte, negative where they overlap
    std::int32_t replyUs = -1;    // a reply's time from its request's last byte; -1: not a reply.
                                  // For a missing reply: the timeout it waited, in ms.
    std::uint32_t offset = 0;     // of its bytes in the store
    std::uint16_t length = 0;
    TrafficDirection direction = TrafficDirection::Sent;
    std::uint8_t flags = 0;
    std::uint32_t request = 0;  // a reply: its request's index plus 1; 0: none known

    static constexpr std::int64_t kNoGap = INT64_MIN;  // no frame before it
    static constexpr std::uint8_t kCrcBad = 1;
    static constexpr std::uint8_t kException = 2;
    static constexpr std::uint8_t kSuperseded = 4;  // missing: the next request came first
    static constexpr std::uint8_t kLate = 8;        // received: the first frame after its request was given up
    static constexpr std::uint8_t kTheirs = 16;     // of another master's exchange: its request, reply or none
    static constexpr std::uint8_t kRequest = 32;    // received: another master's request
};

static_assert(sizeof(TrafficRow) <= 32, "a row of a day's record stays small");

struct TrafficCounts {
    std::uint64_t requests = 0;
    std::uint64_t replies = 0;
    std::uint64_t missing = 0;
    std::uint64_t crcErrors = 0;
    std::uint64_t exceptions = 0;
    std::uint64_t late = 0;  // replies that came after their request was given up
    // Another master's exchanges, heard on the line.
    std::uint64_t theirRequests = 0;
    std::uint64_t theirReplies = 0;
    std::uint64_t theirMissing = 0;
};

// The standard name of an exception code ("illegal data address"), in English; empty for a code
// outside the list.
const char* ExceptionName(std::uint8_t code);
// The standard name of a function code ("read holding registers"); empty when it has none.
const char* FunctionName(std::uint8_t function);

// Turns an English source text into the user's language; the English text itself when empty.
using TranslateFn = std::function<QString(const char* source)>;

class TrafficLog {
public:
    static constexpr std::uint32_t kDefaultReplyTimeoutMs = 1000;
    static constexpr std::uint32_t kMaxReplyTimeoutMs = 600000;

    TrafficLog();

    std::uint32_t ReplyTimeoutMs() const { return replyTimeoutMs_; }
    // Whether frames received are the line's own (framed by its gaps), so that another master's
    // request among them is known and its reply paired with it.
    void SetListening(bool listening) { listening_ = listening; }
    // Clamped to 1 ms .. 10 minutes.
    void SetReplyTimeoutMs(std::uint32_t ms);

    // A frame that went onto the line, or came off it: `firstUs` and `lastUs` on the monotonic
    // clock, `wallOffsetUs` what to add to it for the wall clock. A request that still waits for
    // its reply when the next one goes out has none. Frames come in the order they ended.
    void AddSent(const std::uint8_t* data, int count, std::uint64_t firstUs, std::uint64_t lastUs,
                 std::int64_t wallOffsetUs);
    void AddReceived(const std::uint8_t* data, int count, std::uint64_t firstUs, std::uint64_t lastUs,
                     std::int64_t wallOffsetUs);
    // What the line did, at `wallUs` on the wall clock: a row of its own, which times no frame.
    void AddEvent(const QString& text, std::int64_t wallUs);
    // When the request that waits for a reply gives up (monotonic); false when none waits. A
    // broadcast (slave 0) waits for none.
    bool ReplyDeadline(std::uint64_t& at) const;
    // Gives the waiting request up at `nowUs` once its deadline has passed, unless a frame that
    // began before then is still arriving (its end decides).
    void Expire(std::uint64_t nowUs, bool frameArriving, std::int64_t wallOffsetUs);

    std::size_t Count() const { return rows_.size(); }
    const TrafficRow& Row(std::size_t index) const { return rows_[index]; }
    const std::uint8_t* Bytes(const TrafficRow& row) const;
    const TrafficCounts& Counts() const { return counts_; }
    void ResetCounts() { counts_ = TrafficCounts(); }

    // Called with the index of each row as it is added.
    std::function<void(std::size_t index)> OnRow;

    // How the values of a read function's replies are shown (01H to 04H; others are ignored).
    void SetValueChoice(std::uint8_t function, ValueChoice choice);
    ValueChoice ValueChoiceOf(std::uint8_t function) const;
    // The values of a reply row paired with its read request; false for any other row.
    bool ReplyValues(const TrafficRow& row, ReadRequest& request, DecodedValues& values) const;

    // What a row shows. `translate` gives the user's language, nullptr English.
    QString TimeOfDay(const TrafficRow& row) const;      // 08:19:04.032
    QString IsoTime(const TrafficRow& row) const;        // 2026-12-17T08:19:04.032, local time
    QString DirectionText(const TrafficRow& row) const;  // TX, RX, NONE
    QString HexText(const TrafficRow& row) const;        // as the logs have it, trailing blank too
    static QString Millis(std::int64_t us);              // 12.3; empty for kNoGap
    QString GapText(const TrafficRow& row) const;
    QString ReplyText(const TrafficRow& row) const;
    // ok or bad for a frame received; for a frame sent, ok where its last two bytes are the CRC of
    // the rest, none where they are not (a free frame sent without one); empty for NONE.
    QString CrcText(const TrafficRow& row) const;
    QString Decoded(const TrafficRow& row, const TranslateFn& translate = nullptr) const;

    // The capture file's header row and a row of it, each without its line end.
    static QString CsvHeader();
    // A field of it, quoted where it holds a comma, a quote or a line break.
    static QString CsvField(const QString& text);
    QString CsvRow(const TrafficRow& row) const;

private:
    void Add(TrafficRow row);
    std::uint32_t Store(const std::uint8_t* data, int count);
    // A frame's row, timed against the frame before it.
    TrafficRow FrameRow(TrafficDirection direction, int count, std::uint64_t firstUs, std::int64_t wallOffsetUs) const;
    // The frame is the newest; its row and bytes are kept while the store has room.
    void Keep(TrafficRow row, const std::uint8_t* data, std::uint64_t lastUs);
    // The waiting request gets no reply: a row of its own at `wallUs`.
    void GiveUp(std::int64_t wallUs, std::uint8_t flags);

    static constexpr std::size_t kBlock = 1u << 16;  // a frame never spans two blocks
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::size_t used_ = kBlock;  // of the newest block
    std::deque<TrafficRow> rows_;
    TrafficCounts counts_;
    std::uint32_t replyTimeoutMs_ = kDefaultReplyTimeoutMs;

    bool anyFrame_ = false;
    std::uint64_t lastEndUs_ = 0;  // of the newest frame
    bool awaiting_ = false;        // a request waits for its reply
    std::uint64_t requestEndUs_ = 0;
    std::size_t requestRow_ = SIZE_MAX;  // of the newest request, while kept
    bool givenUp_ = false;               // the newest request's reply did not come in time
    bool listening_ = false;
    bool theirs_ = false;  // the request that waits is another master's
    ValueChoice choices_[4];
};

}  // namespace modbus
