#pragma once
// What a run of repeated requests came to: how many went out, were answered, went unanswered or
// came back corrupted or as exceptions, and the spread of the reply times. Kept in constant room
// whatever the length of the run: the reply times as a histogram, fine where replies usually
// fall.

#include <QString>
#include <cstdint>
#include <map>
#include <vector>

namespace modbus {

// Reply times in microseconds: exact minimum, maximum and mean; percentiles to the histogram's
// step (10 us below 100 ms, 1 ms below 10 s, 100 ms beyond).
class ReplyTimes {
public:
    void Add(std::int64_t us);
    std::uint64_t Count() const { return count_; }
    std::int64_t Last() const { return last_; }
    std::int64_t Min() const { return min_; }
    std::int64_t Max() const { return max_; }
    double Mean() const { return count_ ? double(sum_) / double(count_) : 0.0; }
    // The smallest time that `percent` of the replies took at most; 0 with none.
    std::int64_t Percentile(double percent) const;

private:
    static std::size_t Bin(std::int64_t us);
    static std::int64_t Middle(std::size_t bin);

    std::vector<std::uint32_t> bins_;
    std::uint64_t count_ = 0;
    std::int64_t last_ = 0, min_ = 0, max_ = 0;
    long double sum_ = 0;
};

struct PollStats {
    std::uint64_t requests = 0;   // sent
    std::uint64_t replies = 0;    // a frame came as the reply, whatever its CRC
    std::uint64_t missing = 0;    // none came within the reply timeout
    std::uint64_t crcErrors = 0;  // of the replies
    std::uint64_t exceptions = 0;
    std::map<std::uint8_t, std::uint64_t> exceptionCodes;
    std::uint64_t lateReplies = 0;  // a frame after its request was given up
    std::uint64_t lateCycles = 0;   // a cycle whose moment came while the one before still waited
    std::uint64_t notSent = 0;      // cycles while the port was lost
    std::uint64_t broadcasts = 0;   // requests that wait for no reply
    ReplyTimes times;

    void Reply(std::int64_t us, bool crcBad, bool exception, std::uint8_t code);
    // Requests not answered with a whole frame: no reply or a corrupted one, in percent.
    double LossPercent() const;
    // Every request answered with a normal reply, and every cycle sent.
    bool AllGood() const;
    // "100 requests, 98 replies, 2 no reply, 0 CRC errors, 0 exceptions, loss 2.0 %, reply ms min
    // 6.1 avg 7.0 max 9.8 p95 8.7", the reply figures "-" without a reply.
    QString Summary() const;
};

}  // namespace modbus
