/*
 * Counts the outcomes of repeated requests and sorts their reply times into a histogram of three
 * step widths. Bin and Middle are each other's inverse to within a step, so Add and Percentile
 * must keep to the same boundaries. Reply feeds both the counters and the times, and Summary puts
 * them into one line.
 */
#include "modbus/PollStats.h"

#include "modbus/Traffic.h"

#include <algorithm>
#include <cmath>

namespace modbus {

namespace {

constexpr std::int64_t kFineUs = 10, kFineEnd = 100'000;
constexpr std::int64_t kMidUs = 1'000, kMidEnd = 10'000'000;
constexpr std::int64_t kCoarseUs = 100'000, kCoarseEnd = 600'000'000;
constexpr std::size_t kFineBins = kFineEnd / kFineUs;
constexpr std::size_t kMidBins = (kMidEnd - kFineEnd) / kMidUs;
// 10,000 fine, 9,900 middle and 5,901 coarse bins: 25,801 at most, however long the run.
constexpr std::size_t kCoarseBins = (kCoarseEnd - kMidEnd) / kCoarseUs + 1;  // the last takes the rest

}  // namespace

std::size_t ReplyTimes::Bin(std::int64_t us)
{
    us = std::max<std::int64_t>(0, us);
    if (us < kFineEnd) return std::size_t(us / kFineUs);
    if (us < kMidEnd) return kFineBins + std::size_t((us - kFineEnd) / kMidUs);
    // The clamp puts a time of ten minutes or more into the last bin, which bounds the histogram.
    return kFineBins + kMidBins + std::min(kCoarseBins - 1, std::size_t((us - kMidEnd) / kCoarseUs));
}

std::int64_t ReplyTimes::Middle(std::size_t bin)
{
    // Mirrors Bin: 150,200 us falls into bin 10,050, whose middle is 150,500 us.
    if (bin < kFineBins) return std::int64_t(bin) * kFineUs + kFineUs / 2;
    bin -= kFineBins;
    if (bin < kMidBins) return kFineEnd + std::int64_t(bin) * kMidUs + kMidUs / 2;
    bin -= kMidBins;
    return kMidEnd + std::int64_t(bin) * kCoarseUs + kCoarseUs / 2;
}

void ReplyTimes::Add(std::int64_t us)
{
    const std::size_t bin = Bin(us);
    // Grows only as far as the slowest reply so far, so quick replies keep the vector short.
    if (bins_.size() <= bin) bins_.resize(bin + 1);
    ++bins_[bin];
    // The first reply sets both ends; the initial zeros would otherwise stay as the minimum.
    min_ = count_ ? std::min(min_, us) : us;
    max_ = count_ ? std::max(max_, us) : us;
    last_ = us;
    sum_ += us;
    ++count_;
}

std::int64_t ReplyTimes::Percentile(double percent) const
{
    if (!count_) return 0;
    // Nearest rank: the smallest time with at least `percent` of the replies at or below it.
    const auto rank = std::uint64_t(std::max(1.0, std::ceil(percent / 100.0 * double(count_))));
    std::uint64_t seen = 0;
    for (std::size_t bin = 0; bin < bins_.size(); ++bin) {
        seen += bins_[bin];
        // A bin's middle can lie outside the times really seen: a single reply of 12 us has the
        // middle 15, and the clamp gives 12.
        if (seen >= rank) return std::clamp(Middle(bin), min_, max_);
    }
    return max_;
}

void PollStats::Reply(std::int64_t us, bool crcBad, bool exception, std::uint8_t code)
{
    ++replies;
    times.Add(us);
    // A corrupted reply is not looked at for an exception, since its code byte may be wrong too.
    if (crcBad) {
        ++crcErrors;
    } else if (exception) {
        ++exceptions;
        ++exceptionCodes[code];
    }
}

double PollStats::LossPercent() const
{
    // Broadcasts can't be lost, so they leave the divisor: 100 requests with 10 broadcasts, 2
    // missing and 1 bad CRC lose 3 of 90, 3.3 %. The min keeps the unsigned subtraction from
    // wrapping.
    const std::uint64_t asked = requests - std::min(requests, broadcasts);
    return asked ? 100.0 * double(missing + crcErrors) / double(asked) : 0.0;
}

bool PollStats::AllGood() const
{
    return requests > 0 && replies + broadcasts == requests && missing == 0 && crcErrors == 0 && exceptions == 0 &&
           notSent == 0;
}

QString PollStats::Summary() const
{
    QString line = QStringLiteral("%1 requests, %2 replies, %3 no reply, %4 CRC errors, %5 exceptions, loss %6 %")
                       .arg(requests)
                       .arg(replies)
                       .arg(missing)
                       .arg(crcErrors)
                       .arg(exceptions)
                       .arg(LossPercent(), 0, 'f', 1);
    if (!times.Count()) return line + QStringLiteral(", reply ms min - avg - max - p95 -");
    return line + QStringLiteral(", reply ms min %1 avg %2 max %3 p95 %4")
                      .arg(TrafficLog::Millis(times.Min()), TrafficLog::Millis(std::llround(times.Mean())),
                           TrafficLog::Millis(times.Max()), TrafficLog::Millis(times.Percentile(95)));
}

}  // namespace modbus
